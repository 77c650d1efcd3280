// The filter as a frei0r module: its ten parameters mapped onto the plug-in's configuration record, and
// each frame through the plug-in's own threshold pass, in the hosts' red, green, blue, alpha byte order.
// Hosts: ffmpeg's frei0r filter, MLT (Kdenlive, Shotcut), GStreamer's frei0r elements.
extern "C" {  // the header declares the entry points without C linkage of its own
#include <frei0r.h>
}

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "FaceConfig.h"
#include "PluginDefines.h"
#include "pixelEffectKernels.h"

#define QM_F0R_API __attribute__((visibility("default")))

namespace {

enum {
    kRedThreshold,
    kGreenThreshold,
    kBlueThreshold,
    kColour,
    kAllChannels,
    kLeft,
    kTop,
    kRight,
    kBottom,
    kConfigurationFile,
    kParamCount
};

struct ParamInfo {
    const char *name;
    int type;
    const char *explanation;
};

const ParamInfo kParams[kParamCount] = {
    {"Red threshold", F0R_PARAM_DOUBLE, "0 to 1 is 0 to 100 %: a red byte below 2.55 x the percent is below it"},
    {"Green threshold", F0R_PARAM_DOUBLE, "0 to 1 is 0 to 100 %, as for red"},
    {"Blue threshold", F0R_PARAM_DOUBLE, "0 to 1 is 0 to 100 %, as for red"},
    {"Colour", F0R_PARAM_COLOR, "the colour that replaced pixels get"},
    {"All channels", F0R_PARAM_BOOL, "replace a pixel when all channels lie below their thresholds (else: any one)"},
    {"Left", F0R_PARAM_DOUBLE, "left edge of the region, a fraction of the frame's width"},
    {"Top", F0R_PARAM_DOUBLE, "top edge of the region, a fraction of the frame's height"},
    {"Right", F0R_PARAM_DOUBLE, "right edge of the region, a fraction of the frame's width"},
    {"Bottom", F0R_PARAM_DOUBLE, "bottom edge of the region, a fraction of the frame's height"},
    {"Configuration file", F0R_PARAM_STRING,
     "empty: the parameters above; saved: the configuration saved by the dialog; else a preferences file's path"},
};

// Whether the frames go on to the host's next step straight from the cache. In MLT (Kdenlive, Shotcut,
// melt) the output buffer comes from MLT's pool and its colour conversion reads it at once: cached stores
// rendered a 1080p FFV1 clip in melt in 0.93 of the time streaming ones took, as fast as Debian's frei0r
// filters. In ffmpeg streaming stores measured faster. The host is MLT when its library is in the process.
std::atomic<bool> gHostReadsFromCache{false};

// One filter in a host: its frame size, the parameters as the host set them, and the configuration read
// from a file while the file parameter names one.
struct Instance {
    unsigned width = 0, height = 0;
    double thresholds[3] = {0.17, 0.0, 0.0};
    f0r_param_color_t colour = {0.0f, 0.0f, 0.0f};
    double allChannels = 0.0;
    double region[4] = {0.0, 0.0, 1.0, 1.0};  // left, top, right, bottom
    std::string configFile;
    bool fileRead = false;  // fileConfig holds what configFile gives
    PluginDataRec fileConfig;
    bool toldSize = false;
};

PluginDataRec ConfigFromParams(const Instance &in)
{
    FaceValues v;
    for (int i = 0; i < 3; i++)
        v.Percent[i] = in.thresholds[i] * 100.0;
    v.Colour[0] = in.colour.r;
    v.Colour[1] = in.colour.g;
    v.Colour[2] = in.colour.b;
    v.AllChannels = in.allChannels >= 0.5;
    v.Region.Left = in.region[0];
    v.Region.Top = in.region[1];
    v.Region.Right = in.region[2];
    v.Region.Bottom = in.region[3];
    return FaceConfigFromValues(v);
}

// The configuration that the file parameter names ("saved": the one the dialog saved); a file that cannot
// be used gives the factory configuration and one line saying why.
PluginDataRec ReadConfigFile(const std::string &Name)
{
    FaceFileName name;
    name.Saved = Name == "saved";
    if (!name.Saved)
        name.Path = Name;
    std::string message;
    PluginDataRec c = FaceReadConfigFile(name, &message);
    if (!message.empty())
        std::fprintf(stderr, "quillmarrow: %s\n", message.c_str());
    return c;
}

}  // namespace

QM_F0R_API int f0r_init(void)
{
    gHostReadsFromCache = dlsym(RTLD_DEFAULT, "mlt_frame_get_image") != nullptr;
    (void)PixelEffectCacheBytes();  // read once here, before hosts start threads
    return 1;
}

QM_F0R_API void f0r_deinit(void) {}

QM_F0R_API void f0r_get_plugin_info(f0r_plugin_info_t *info)
{
    if (info == nullptr)
        return;
    info->name = cMyClearNameC;
    info->author = "Norvix";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 3;
    info->minor_version = 0;
    info->num_params = kParamCount;
    info->explanation = "Replaces the pixels of a region whose red, green and blue lie below thresholds "
                        "(any one or all three) with a colour";
}

QM_F0R_API void f0r_get_param_info(f0r_param_info_t *info, int param_index)
{
    if (info == nullptr || param_index < 0 || param_index >= kParamCount)
        return;
    info->name = kParams[param_index].name;
    info->type = kParams[param_index].type;
    info->explanation = kParams[param_index].explanation;
}

QM_F0R_API f0r_instance_t f0r_construct(unsigned int width, unsigned int height)
{
    Instance *in = new (std::nothrow) Instance;
    if (in == nullptr)
        return nullptr;
    in->width = width;
    in->height = height;
    return in;
}

QM_F0R_API void f0r_destruct(f0r_instance_t instance)
{
    delete static_cast<Instance *>(instance);
}

QM_F0R_API void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index)
{
    Instance *in = static_cast<Instance *>(instance);
    if (in == nullptr || param == nullptr)
        return;
    switch (param_index) {
        case kRedThreshold:
        case kGreenThreshold:
        case kBlueThreshold:
            in->thresholds[param_index - kRedThreshold] = *static_cast<const f0r_param_double *>(param);
            break;
        case kColour:
            in->colour = *static_cast<const f0r_param_color_t *>(param);
            break;
        case kAllChannels:
            in->allChannels = *static_cast<const f0r_param_bool *>(param);
            break;
        case kLeft:
        case kTop:
        case kRight:
        case kBottom:
            in->region[param_index - kLeft] = *static_cast<const f0r_param_double *>(param);
            break;
        case kConfigurationFile: {
            const char *text = *static_cast<const f0r_param_string *>(param);
            std::string value = text != nullptr ? text : "";
            // Hosts set every parameter before every frame: the file is read again only when its name changes.
            if (value != in->configFile) {
                try {
                    in->configFile = value;
                } catch (const std::bad_alloc &) {
                    in->configFile.clear();
                }
                in->fileRead = false;
            }
            break;
        }
        default:
            break;
    }
}

QM_F0R_API void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index)
{
    Instance *in = static_cast<Instance *>(instance);
    if (in == nullptr || param == nullptr)
        return;
    switch (param_index) {
        case kRedThreshold:
        case kGreenThreshold:
        case kBlueThreshold:
            *static_cast<f0r_param_double *>(param) = in->thresholds[param_index - kRedThreshold];
            break;
        case kColour:
            *static_cast<f0r_param_color_t *>(param) = in->colour;
            break;
        case kAllChannels:
            *static_cast<f0r_param_bool *>(param) = in->allChannels >= 0.5 ? 1.0 : 0.0;
            break;
        case kLeft:
        case kTop:
        case kRight:
        case kBottom:
            *static_cast<f0r_param_double *>(param) = in->region[param_index - kLeft];
            break;
        case kConfigurationFile:
            *static_cast<f0r_param_string *>(param) = const_cast<char *>(in->configFile.c_str());
            break;
        default:
            break;
    }
}

QM_F0R_API void f0r_update(f0r_instance_t instance, double time, const uint32_t *inframe, uint32_t *outframe)
{
    (void)time;  // no fades: every frame follows the parameters in force for it
    Instance *in = static_cast<Instance *>(instance);
    if (in == nullptr || inframe == nullptr || outframe == nullptr)
        return;
    const size_t frameBytes = (size_t)in->width * in->height * 4;
    std::string message;
    if (!FaceFrameFits((long)in->width, (long)in->height, &message)) {
        if (!in->toldSize) {
            in->toldSize = true;
            std::fprintf(stderr, "quillmarrow: %s\n", message.c_str());
        }
        if (outframe != inframe && frameBytes > 0)
            std::memmove(outframe, inframe, frameBytes);
        return;
    }

    PluginDataRec config;
    if (in->configFile.empty())
        config = ConfigFromParams(*in);
    else {
        if (!in->fileRead) {
            in->fileConfig = ReadConfigFile(in->configFile);
            in->fileRead = true;
        }
        config = in->fileConfig;
    }
    // Frames come from the host's decoder and conversions and go on to its next filter: written with
    // streaming stores, which in ffmpeg measured faster than cached ones, also when a conversion reads the
    // result next; in MLT with cached ones while the frame fits the cache (see gHostReadsFromCache). A large
    // frame is shared out in bands among the module's one pool of threads, which every instance shares.
    FaceRenderBanded(config, reinterpret_cast<const UInt8 *>(inframe), reinterpret_cast<UInt8 *>(outframe),
                     (long)in->width * 4, (long)in->width, (long)in->height, !gHostReadsFromCache.load());
}

QM_F0R_API void f0r_update2(f0r_instance_t instance, double time, const uint32_t *inframe1, const uint32_t *inframe2,
                            const uint32_t *inframe3, uint32_t *outframe)
{
    (void)inframe2;
    (void)inframe3;
    f0r_update(instance, time, inframe1, outframe);
}
