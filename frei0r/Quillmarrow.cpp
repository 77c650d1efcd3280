// The filter as a frei0r module: its ten parameters mapped onto the plug-in's configuration record, and
// each frame through the plug-in's own threshold pass, in the hosts' red, green, blue, alpha byte order.
// Hosts: ffmpeg's frei0r filter, MLT (Kdenlive, Shotcut), GStreamer's frei0r elements.
extern "C" {  // the header declares the entry points without C linkage of its own
#include <frei0r.h>
}

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include <Platform/Files.h>
#include <Platform/QuickDraw.h>

#include "DataHandling.h"
#include "PluginDefines.h"
#include "pixelEffect.h"
#include "pixelEffectKernels.h"
#include "prefsloader.h"
#include "relRects.h"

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

// The platform's resource and file state is one per process: one reader at a time.
std::mutex gReadLock;

PluginDataRec FactoryConfig()
{
    PluginDataRec c;
    std::memset(&c, 0, sizeof c);
    ResetConfig(&c, true);
    return c;
}

// The dialog's slider: a whole percent from 0 to 100, the nearest to Fraction x 100 (NaN: 0).
SInt16 Percent(double Fraction)
{
    double p = Fraction * 100.0;
    if (!(p > 0.0))
        return 0;
    if (p >= 100.0)
        return 100;
    return (SInt16)std::lround(p);
}

// A channel of 0 to 1 as the record's 16-bit channel: round(f x 65535), clamped (NaN: 0).
UInt16 Channel16(float F)
{
    double v = (double)F * 65535.0;
    if (!(v > 0.0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    return (UInt16)std::lround(v);
}

PluginDataRec ConfigFromParams(const Instance &in)
{
    PluginDataRec c = FactoryConfig();
    for (int i = 0; i < 3; i++)
        c.Sliders[i] = Percent(in.thresholds[i]);
    c.Colors[0].Red = Channel16(in.colour.r);
    c.Colors[0].Green = Channel16(in.colour.g);
    c.Colors[0].Blue = Channel16(in.colour.b);
    c.Method = in.allChannels >= 0.5 ? 2 : 1;
    c.StartRel.Left = in.region[0];
    c.StartRel.Top = in.region[1];
    c.StartRel.Right = in.region[2];
    c.StartRel.Bottom = in.region[3];
    return c;
}

// A name for a message on one line: control characters written as \xNN.
std::string OneLine(const std::string &Text)
{
    std::string out;
    for (unsigned char ch : Text) {
        if (ch < 0x20 || ch == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", ch);
            out += esc;
        } else
            out += (char)ch;
    }
    return out;
}

// The configuration that the file parameter names, read with the plug-in's reader; a file that cannot be
// used gives the factory configuration and one line saying why.
PluginDataRec ReadConfigFile(const std::string &Name)
{
    PluginDataRec c = FactoryConfig();
    std::lock_guard<std::mutex> hold(gReadLock);
    FSSpec theSpec;
    std::string path = Name;
    const char *why = nullptr;
    if (Name == "saved") {
        OSErr fileErr = noErr;
        char found[kPlatformMaxPath];
        if (!FindPrefsFile(&theSpec, &fileErr))
            why = "there is no Preferences folder (set HOME or XDG_CONFIG_HOME)";
        else if (PlatformFSSpecGetPath(&theSpec, found, sizeof found) == noErr)
            path = found;
    } else if (PlatformFSSpecFromPath(Name.c_str(), &theSpec) != noErr) {
        why = "it is no usable file name";
    }
    struct stat st;
    if (why == nullptr) {
        if (stat(path.c_str(), &st) != 0)
            why = errno == ENOENT ? "there is no such file" : std::strerror(errno);
        else if (!S_ISREG(st.st_mode))
            why = "it is not a regular file";
        else if (!ReadConfigFrom(&theSpec, &c)) {
            c = FactoryConfig();  // nothing of a refused record is taken
            why = "it holds no configuration of this version";
        }
    }
    if (why != nullptr)
        std::fprintf(stderr, "quillmarrow: the configuration file '%s' cannot be used (%s); the factory "
                             "configuration is used\n", OneLine(path).c_str(), why);
    return c;
}

}  // namespace

QM_F0R_API int f0r_init(void)
{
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
    if (!PlatformFrameSizeFits((long)in->width, (long)in->height)) {
        if (!in->toldSize) {
            in->toldSize = true;
            std::fprintf(stderr, "quillmarrow: a frame of %ux%u pixels is not one the filter takes (1 to %d a "
                                 "side); it passes unchanged\n", in->width, in->height, (int)kPlatformMaxWorldSide);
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

    // The region in this frame, and the test, as the plug-in's pass makes them for a host's frame.
    const Rect frame = {0, 0, (SInt16)in->height, (SInt16)in->width};
    const Rect active = Rel2Rect(config.StartRel, frame);
    PixelTestRec test;
    PixelTestFromConfig(&config, &test);
    test.Order = kPixelOrderRGBA;
    const SInt32 rowBytes = (SInt32)in->width * 4;
    // Frames come from the host's decoder and conversions and go on to its next filter: written with
    // streaming stores, which in ffmpeg measured faster than cached ones, also when a conversion reads the
    // result next. The setting is the calling thread's; hosts call from several.
    PixelEffectSetFreshFrames(true);
    // A large frame is shared out among the module's one pool of threads, which every instance shares: a
    // host's single filter thread would otherwise spend on the copy alone a good part of its frame time.
    PixelEffectRowsBanded(reinterpret_cast<const UInt8 *>(inframe), rowBytes, reinterpret_cast<UInt8 *>(outframe),
                          rowBytes, (SInt32)in->width, (SInt32)in->height, active, true, &test);
}

QM_F0R_API void f0r_update2(f0r_instance_t instance, double time, const uint32_t *inframe1, const uint32_t *inframe2,
                            const uint32_t *inframe3, uint32_t *outframe)
{
    (void)inframe2;
    (void)inframe3;
    f0r_update(instance, time, inframe1, outframe);
}
