// The filter as a native MLT service, filter `quillmarrow`: its properties (an animated rectangle for the
// region, animated thresholds, a colour, the method, a configuration file) mapped onto the plug-in's
// configuration record, and each frame through the plug-in's own pass, in place on MLT's RGBA image,
// optionally split over MLT's slice threads. Hosts: melt, Kdenlive, Shotcut.
#include <framework/mlt.h>

#include <dlfcn.h>
#include <limits.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "FaceConfig.h"
#include "PluginDefines.h"
#include "pixelEffectKernels.h"

#define QM_MLT_API __attribute__((visibility("default")))

namespace {

const char kServiceName[] = "quillmarrow";
const char kStateProperty[] = "_quillmarrow";
const char kMetadataFile[] = "filter_quillmarrow.yml";

// What one filter keeps between frames: the configuration of the file it was last told to use, with what
// that file was then, so that a file is read again only when its name or its contents change (an editor
// left open while the dialog saves); and what it has said already, so that a fault is told once.
struct FilterState {
    std::mutex lock;
    bool haveFile = false;
    std::string filePath;
    FaceFileStamp fileStamp;
    PluginDataRec fileConfig;
    std::string toldFile;
    bool toldSize = false;
    bool toldMethod = false;
};

void DeleteState(void *State)
{
    delete static_cast<FilterState *>(State);
}

// The region of the `rect` property at this frame, in fractions of the frame. In percent (`10% 20% 50%
// 40%`) the values are fractions of the frame already; else they are pixels of the profile, as MLT's own
// geometry properties take them, so that a preview at another size keeps the region in its place.
RelRect RegionAt(mlt_properties Props, mlt_profile Profile, mlt_position Position, mlt_position Length)
{
    RelRect whole = {0.0, 1.0, 0.0, 1.0};
    const char *text = mlt_properties_get(Props, "rect");
    if (text == nullptr || text[strspn(text, " \t")] == '\0')
        return whole;
    mlt_rect r = mlt_properties_anim_get_rect(Props, "rect", Position, Length);
    RelRect region;
    if (std::strchr(text, '%') != nullptr) {
        region.Left = r.x;
        region.Top = r.y;
        region.Right = r.x + r.w;
        region.Bottom = r.y + r.h;
    } else {
        const double width = Profile != nullptr && Profile->width > 0 ? Profile->width : 1920.0;
        const double height = Profile != nullptr && Profile->height > 0 ? Profile->height : 1080.0;
        region.Left = FaceFractionOfPixels(r.x, width);
        region.Top = FaceFractionOfPixels(r.y, height);
        region.Right = FaceFractionOfPixels(r.x + r.w, width);
        region.Bottom = FaceFractionOfPixels(r.y + r.h, height);
    }
    return region;
}

// The configuration for this frame: the saved one when `saved` is set, else the file `resource` names,
// else the properties at the frame's position.
PluginDataRec ConfigAt(mlt_filter Filter, mlt_frame Frame, FilterState *State)
{
    mlt_properties props = MLT_FILTER_PROPERTIES(Filter);
    mlt_service_lock(MLT_FILTER_SERVICE(Filter));
    const bool saved = mlt_properties_get_int(props, "saved") != 0;
    const char *resource = mlt_properties_get(props, "resource");
    FaceFileName name;
    name.Saved = saved;
    if (!saved && resource != nullptr)
        name.Path = resource;
    if (!saved && name.Path.empty()) {
        const mlt_position position = mlt_filter_get_position(Filter, Frame);
        const mlt_position length = mlt_filter_get_length2(Filter, Frame);
        FaceValues values;
        values.Percent[0] = mlt_properties_anim_get_double(props, "red", position, length);
        values.Percent[1] = mlt_properties_anim_get_double(props, "green", position, length);
        values.Percent[2] = mlt_properties_anim_get_double(props, "blue", position, length);
        const mlt_color colour = mlt_properties_anim_get_color(props, "colour", position, length);
        values.Colour[0] = colour.r / 255.0;
        values.Colour[1] = colour.g / 255.0;
        values.Colour[2] = colour.b / 255.0;
        const char *method = mlt_properties_get(props, "method");
        values.AllChannels = method != nullptr && strcasecmp(method, "all") == 0;
        const std::string badMethod =
            method != nullptr && *method && !values.AllChannels && strcasecmp(method, "any") != 0 ? method : "";
        values.Region = RegionAt(props, mlt_service_profile(MLT_FILTER_SERVICE(Filter)), position, length);
        mlt_service_unlock(MLT_FILTER_SERVICE(Filter));
        if (!badMethod.empty()) {
            std::lock_guard<std::mutex> hold(State->lock);
            if (!State->toldMethod) {
                State->toldMethod = true;
                mlt_log_warning(MLT_FILTER_SERVICE(Filter), "the method '%s' is neither 'any' nor 'all'; 'any' is "
                                "used\n", badMethod.c_str());
            }
        }
        return FaceConfigFromValues(values);
    }
    mlt_service_unlock(MLT_FILTER_SERVICE(Filter));

    const std::string path = FaceFilePath(name);
    const FaceFileStamp stamp = FaceStampFile(path);
    std::lock_guard<std::mutex> hold(State->lock);
    if (!State->haveFile || State->filePath != path || State->fileStamp != stamp) {
        std::string message;
        State->fileConfig = FaceReadConfigFile(name, &message);
        State->filePath = path;
        State->fileStamp = stamp;
        State->haveFile = true;
        if (message != State->toldFile) {
            State->toldFile = message;
            if (!message.empty())
                mlt_log_warning(MLT_FILTER_SERVICE(Filter), "%s\n", message.c_str());
        }
    }
    return State->fileConfig;
}

// One slice of a frame for MLT's slice threads: its rows, of the whole frame's region. Not marked fresh: MLT
// hands the filter an image its conversion has just written, still in the cache, and reads it again next;
// cached stores measured four times faster there than streaming ones (bench_mlt), and the pass still
// streams a frame larger than the cache.
struct SliceJob {
    const PluginDataRec *config;
    uint8_t *image;
    int width, height;
};

int RunSlice(int id, int index, int jobs, void *cookie)
{
    (void)id;
    const SliceJob *job = static_cast<const SliceJob *>(cookie);
    const long first = (long)job->height * index / jobs, end = (long)job->height * (index + 1) / jobs;
    if (end > first)
        FaceRenderRows(*job->config, job->image, job->image, (long)job->width * 4, job->width, job->height, first,
                       end - first, false);
    return 0;
}

// How many of MLT's slices a frame is split into: the `threads` property (1: none; 0: as many as MLT's slice
// pool has threads, as MLT's own filters take it), never more than one slice for every 16 rows. MLT's slices
// measured slower than one pass on a 1080p frame (bench_mlt), so 1 is the default.
int SliceCount(mlt_properties Props, int Height)
{
    int wanted = mlt_properties_get_int(Props, "threads");
    if (wanted == 0)
        wanted = mlt_slices_count_normal();
    if (wanted > Height / 16)
        wanted = Height / 16;
    return wanted > 1 ? wanted : 1;
}

int GetImage(mlt_frame Frame, uint8_t **Image, mlt_image_format *Format, int *Width, int *Height, int Writable)
{
    (void)Writable;  // the filter always writes: the image is asked for writable
    mlt_filter filter = static_cast<mlt_filter>(mlt_frame_pop_service(Frame));
    *Format = mlt_image_rgba;
    int error = mlt_frame_get_image(Frame, Image, Format, Width, Height, 1);
    if (error != 0 || *Image == nullptr || *Format != mlt_image_rgba)
        return error;
    mlt_properties props = MLT_FILTER_PROPERTIES(filter);
    FilterState *state = static_cast<FilterState *>(mlt_properties_get_data(props, kStateProperty, nullptr));
    if (state == nullptr)
        return 0;
    std::string message;
    if (!FaceFrameFits(*Width, *Height, &message)) {
        std::lock_guard<std::mutex> hold(state->lock);
        if (!state->toldSize) {
            state->toldSize = true;
            mlt_log_warning(MLT_FILTER_SERVICE(filter), "%s\n", message.c_str());
        }
        return 0;
    }
    const PluginDataRec config = ConfigAt(filter, Frame, state);
    SliceJob job = {&config, *Image, *Width, *Height};
    const int slices = SliceCount(props, *Height);
    if (slices > 1)
        mlt_slices_run_normal(slices, RunSlice, &job);
    else  // one pass on this thread; a frame of a 4K size or more in bands on the engine's small pool
        FaceRenderBanded(config, *Image, *Image, (long)*Width * 4, *Width, *Height, false);
    return 0;
}

mlt_frame Process(mlt_filter Filter, mlt_frame Frame)
{
    mlt_frame_push_service(Frame, Filter);
    mlt_frame_push_get_image(Frame, GetImage);
    return Frame;
}

mlt_filter Init(mlt_profile Profile, mlt_service_type Type, const char *Id, char *Arg)
{
    (void)Profile;
    (void)Type;
    (void)Id;
    FilterState *state = new (std::nothrow) FilterState;
    if (state == nullptr)
        return nullptr;
    state->fileConfig = FaceFactoryConfig();
    mlt_filter filter = mlt_filter_new();
    if (filter == nullptr) {
        delete state;
        return nullptr;
    }
    (void)PixelEffectCacheBytes();  // read once here, before the frames' threads ask for it
    mlt_properties props = MLT_FILTER_PROPERTIES(filter);
    mlt_properties_set_data(props, kStateProperty, state, 0, DeleteState, nullptr);
    mlt_properties_set(props, "rect", "0% 0% 100% 100%");
    mlt_properties_set_double(props, "red", 17.0);
    mlt_properties_set_double(props, "green", 0.0);
    mlt_properties_set_double(props, "blue", 0.0);
    mlt_properties_set(props, "colour", "#000000");
    mlt_properties_set(props, "method", "any");
    mlt_properties_set(props, "resource", Arg != nullptr ? Arg : "");
    mlt_properties_set_int(props, "saved", 0);
    mlt_properties_set_int(props, "threads", 1);
    filter->process = Process;
    return filter;
}

// The metadata file: in MLT's data folder (MLT_DATA) when installed there, else in share/mlt-7 of the prefix
// the module lies in (an install under another prefix, or the build tree).
std::string MetadataPath()
{
    const char *data = mlt_environment("MLT_DATA");
    if (data != nullptr && *data) {
        std::string path = std::string(data) + "/" + kServiceName + "/" + kMetadataFile;
        if (access(path.c_str(), R_OK) == 0)
            return path;
    }
    Dl_info info;
    char real[PATH_MAX];
    if (dladdr(reinterpret_cast<void *>(&MetadataPath), &info) == 0 || info.dli_fname == nullptr ||
        realpath(info.dli_fname, real) == nullptr)
        return std::string();
    std::string dir = real;
    dir.erase(dir.rfind('/'));
    return dir + "/../../share/mlt-7/" + kServiceName + "/" + kMetadataFile;
}

mlt_properties Metadata(mlt_service_type Type, const char *Id, void *Data)
{
    (void)Type;
    (void)Id;
    (void)Data;
    const std::string path = MetadataPath();
    return path.empty() ? nullptr : mlt_properties_parse_yaml(path.c_str());
}

}  // namespace

extern "C" QM_MLT_API MLT_REPOSITORY
{
    MLT_REGISTER(mlt_service_filter_type, kServiceName, Init);
    MLT_REGISTER_METADATA(mlt_service_filter_type, kServiceName, Metadata, nullptr);
}
