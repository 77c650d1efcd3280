#include "Commands.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ostream>
#include <sstream>

#include <Platform/CoreFoundation.h>

#include "Config.h"
#include "Error.h"
#include "FrameSize.h"
#include "OutputFile.h"
#include "Progress.h"
#include "Session.h"
#include "Values.h"
#include "Writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/mathematics.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace hyhost {

namespace {

volatile sig_atomic_t gInterrupted = 0;
volatile sig_atomic_t gOnTerminal = 0;  // standard error is a terminal: a progress bar may hold its line

// The first Ctrl-C stops the render cleanly; a second one ends it at once (the outputs being written are
// unnamed or swept by the next run, so nothing half-made stays in place).
void OnInterrupt(int) {
    if (gInterrupted) {
        static const char kLine[] = "\nhyhost: interrupted again; stopped at once, nothing written\n";
        const int skip = gOnTerminal ? 0 : 1;  // a new line first only where a progress bar may be
        ssize_t ignored = write(STDERR_FILENO, kLine + skip, sizeof kLine - 1 - skip);
        (void)ignored;
        _exit(130);
    }
    gInterrupted = 1;
}

// Ctrl-C (or a polite kill) during a render stops the loop; the output is then closed properly.
class InterruptScope {
public:
    InterruptScope() {
        gInterrupted = 0;
        gOnTerminal = isatty(STDERR_FILENO);
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = OnInterrupt;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGINT, &sa, &oldInt_);
        sigaction(SIGTERM, &sa, &oldTerm_);
    }
    ~InterruptScope() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }

private:
    struct sigaction oldInt_, oldTerm_;
};

// A Ctrl-C that came before the first frame: nothing is written.
struct Interrupted {};

void StopIfInterrupted() {
    if (gInterrupted) throw Interrupted{};
}

std::string PluginPath(const Options &o) { return o.plugin.empty() ? DefaultPluginPath() : o.plugin; }

std::unique_ptr<Clip> OpenClip(const std::string &input) {
    if (input == "demo") return MakeDemoClip();
    return OpenVideoFile(input);
}

// A text field the plug-in filled (Mac OS Roman, NUL-terminated within size) as UTF-8.
std::string FieldText(const char *field, size_t size) {
    std::string raw(field, strnlen(field, size));
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, raw.c_str(), kCFStringEncodingMacRoman);
    if (!s) return raw;
    const char *utf8 = PlatformCFStringUTF8(s);
    std::string out = utf8 ? utf8 : raw;
    CFRelease(s);
    return out;
}

std::string Json(const std::string &s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void Check(Session &s, int result, const std::string &what) {
    if (result == kPluginOK) return;
    std::string msg = "the plug-in failed " + what + ": " + ResultName(result);
    if (!s.LastCallbackError().empty()) msg += " (" + s.LastCallbackError() + ")";
    throw HostError(msg);
}

// Sends kPlugTerminate when the effect was begun and not ended, whatever happens in between.
class EffectScope {
public:
    explicit EffectScope(Session &s) : s_(s) {}
    ~EffectScope() {
        if (open_) s_.Call(kPlugTerminate);
    }
    void Begin() {
        open_ = true;
        Check(s_, s_.Call(kPlugInitialize), "to begin the effect");
    }
    void End() {
        open_ = false;
        Check(s_, s_.Call(kPlugTerminate), "to end the effect");
    }

private:
    Session &s_;
    bool open_ = false;
};

// The file an output of one picture or one media file is written to: a picture's name follows the one rule
// for picture names (%% is a per cent sign), a media file's is taken as it is, as ffmpeg does.
std::string OutputFileName(const Options &o, OutputKind kind) {
    return kind == OutputKind::Png ? ExpandPattern(o.output, 0) : o.output;
}

// A render onto its own input would replace the clip the user still has nothing else of: refused. Names are
// compared by the file they name, so that ./clip.mkv and clip.mkv are the same.
void RefuseOutputOntoInput(const Options &o, OutputKind kind, int64_t frames) {
    if (o.input == "demo") return;
    struct stat in;
    if (stat(o.input.c_str(), &in) != 0) return;
    auto same = [&](const std::string &name) {
        struct stat out;
        return stat(name.c_str(), &out) == 0 && out.st_dev == in.st_dev && out.st_ino == in.st_ino;
    };
    if (kind != OutputKind::PngSequence) {
        if (same(OutputFileName(o, kind)))
            throw UsageError("OUTPUT " + Quote(OutputFileName(o, kind)) + " is the INPUT file; write the render to another name");
        return;
    }
    for (int64_t i = 0; i < frames; ++i) {
        if (i % 256 == 0) StopIfInterrupted();
        const std::string name = ExpandPattern(o.output, i);
        if (same(name)) throw UsageError("picture " + std::to_string(i) + " of OUTPUT " + Quote(o.output) + " would be " + Quote(name) +
                                         ", the INPUT file; write the render to another name");
    }
}

// Standard output that is the input file (render in.mkv - 1<>in.mkv) would be overwritten while it is read.
void RefuseStdoutOntoInput(const Options &o) {
    struct stat in, out;
    if (o.input == "demo" || stat(o.input.c_str(), &in) != 0 || fstat(STDOUT_FILENO, &out) != 0) return;
    if (S_ISREG(out.st_mode) && out.st_dev == in.st_dev && out.st_ino == in.st_ino)
        throw UsageError("standard output is the INPUT file " + Quote(o.input) + "; write the render to another file");
}

// Like ffmpeg: -y overwrites, -n never does, and with neither the user is asked on a terminal; elsewhere the
// render is refused, since nobody could answer.
void ConfirmOverwrite(const Options &o, OutputKind kind, int64_t frames) {
    std::string existing;
    struct stat st;
    if (kind != OutputKind::PngSequence) {
        const std::string name = OutputFileName(o, kind);
        if (lstat(name.c_str(), &st) == 0) existing = name;
    } else {
        for (int64_t i = 0; i < frames && existing.empty(); ++i) {
            if (i % 256 == 0) StopIfInterrupted();
            const std::string name = ExpandPattern(o.output, i);
            if (lstat(name.c_str(), &st) == 0) existing = name;
        }
    }
    if (existing.empty() || o.overwrite == Overwrite::Always) return;
    if (o.overwrite == Overwrite::Never) throw HostError(Quote(existing) + " exists and -n never overwrites; nothing written");
    if (!isatty(STDIN_FILENO) || !isatty(STDERR_FILENO))
        throw HostError(Quote(existing) + " exists; pass -y to overwrite it (or -n to keep it)");
    std::fprintf(stderr, "hyhost: %s exists. Overwrite? [y/N] ", Quote(existing).c_str());
    std::fflush(stderr);
    char answer[16] = {0};
    if (!std::fgets(answer, sizeof answer, stdin) || (answer[0] != 'y' && answer[0] != 'Y'))
        throw HostError("not overwriting " + Quote(existing) + "; nothing written");
}

int64_t FrameTimeUs(const Clip &clip, int64_t index) {
    return av_rescale_q(clip.FramePts(index), clip.Info().timeBase, AVRational{1, 1000000});
}

// Where the clip's last frame ends, in microseconds after frame 0: it lasts as long as its frames do on
// average (as its frame rate says, for a clip of one frame).
int64_t ClipEndUs(const Clip &clip) {
    const ClipInfo &ci = clip.Info();
    const int64_t last = FrameTimeUs(clip, ci.frameCount - 1);
    int64_t frame = ci.fps.num > 0 ? av_rescale(1000000, ci.fps.den, ci.fps.num) : 40000;
    if (ci.frameCount > 1 && last > 0) frame = last / (ci.frameCount - 1);
    return last + frame;
}

// The first frame that shows at or after us (frameCount when none does), as ffmpeg's -ss and -t cut.
int64_t FirstFrameFrom(const Clip &clip, int64_t us) {
    int64_t lo = 0, hi = clip.Info().frameCount;
    while (lo < hi) {
        const int64_t mid = lo + (hi - lo) / 2;
        if (FrameTimeUs(clip, mid) < us) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

struct Range {
    int64_t start = 0, frames = 0;
};

// The part of the clip to render, from --start/--frames or -ss/-t/--to; checked without overflow before
// anything starts. Asking past the end renders to the end, with one line saying so, as ffmpeg does.
Range ChooseRange(const Options &o, const Clip &clip) {
    const int64_t count = clip.Info().frameCount;
    Range r;
    if (o.seekUs >= 0) {
        r.start = FirstFrameFrom(clip, o.seekUs);
        if (r.start >= count)
            throw UsageError("-ss " + TimeText(o.seekUs) + " is past the clip's end (" + TimeText(ClipEndUs(clip)) + ", " +
                             std::to_string(count) + " frames)");
    } else {
        r.start = o.start;
        if (r.start >= count)
            throw UsageError("--start " + std::to_string(r.start) + " is past the clip's end (" + std::to_string(count) + " frames)");
    }
    const int64_t left = count - r.start;
    const int64_t fromUs = o.seekUs >= 0 ? o.seekUs : FrameTimeUs(clip, r.start);
    int64_t endUs = -1;
    if (o.durationUs >= 0) endUs = fromUs > INT64_MAX - o.durationUs ? INT64_MAX : fromUs + o.durationUs;
    if (o.toUs >= 0) endUs = o.toUs;
    if (endUs >= 0) {
        r.frames = std::max<int64_t>(1, FirstFrameFrom(clip, endUs) - r.start);
        if (endUs > ClipEndUs(clip))
            std::fprintf(stderr, "hyhost: %s %s runs past the clip's end (%s): rendering the %lld frames to its end\n",
                         o.durationUs >= 0 ? "-t" : "--to", TimeText(o.durationUs >= 0 ? o.durationUs : o.toUs).c_str(),
                         TimeText(ClipEndUs(clip)).c_str(), static_cast<long long>(r.frames));
    } else if (o.frames < 0) {
        r.frames = left;
    } else if (o.frames > left) {
        r.frames = left;
        std::fprintf(stderr, "hyhost: --frames %lld from frame %lld runs past the clip's end (%lld frames): rendering the %lld frames to its end\n",
                     static_cast<long long>(o.frames), static_cast<long long>(r.start), static_cast<long long>(count),
                     static_cast<long long>(r.frames));
    } else {
        r.frames = o.frames;
    }
    return r;
}

// An OUTPUT that is a FIFO or a character device is written into as a stream, as standard output is, never
// replaced by a file (-n, -y and the question hold for it as for a file); a folder, a block device or a
// socket is refused. -n also holds when the output is put in place.
void PrepareOutputPlace(const Options &o, OutputSpec &theSpec, StreamOutput &stream) {
    theSpec.noReplace = o.overwrite == Overwrite::Never;
    if (theSpec.toStdout || theSpec.kind == OutputKind::PngSequence) return;
    const OutputPlace place = PlaceOf(o.output);
    if (place.kind == OutputPlace::Refused)
        throw HostError("OUTPUT " + Quote(o.output) + " is " + place.what + "; name a file, a FIFO or a character device");
    if (place.kind != OutputPlace::Stream) return;
    ConfirmOverwrite(o, theSpec.kind, 1);
    stream.Open(o.output, &gInterrupted);
    theSpec.toStdout = true;
    theSpec.streamFd = stream.Fd();
}

void SetFilter(Session &s, const Options &o) {
    s.Filter().fadeIn = o.fadeIn;
    s.Filter().fadeOut = o.fadeOut;
    for (int i = 0; i < 3; ++i)
        s.Filter().sliders[i] = o.haveSliders ? o.sliders[i] : s.Params().getInfo2->filterSliders[i].defaultValue;
}

}  // namespace

namespace {

// A value of a bundle's Info.plist ("?" when it has none).
std::string BundleValue(CFBundleRef bundle, CFStringRef key) {
    CFStringRef v = bundle ? CFBundleGetValueForInfoDictionaryKey(bundle, key) : nullptr;
    const char *text = v ? PlatformCFStringUTF8(v) : nullptr;
    return text ? text : "?";
}

CFBundleRef OpenBundleInfo(const std::string &path) {
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = s ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, s, kCFURLPOSIXPathStyle, true) : nullptr;
    if (s) CFRelease(s);
    CFBundleRef bundle = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
    if (url) CFRelease(url);
    return bundle;
}

const char kWhatItDoes[] =
    "Inside a region of every frame it replaces each pixel whose red, green and blue lie under three thresholds\n"
    "(all three, or any one) with a chosen colour, fading the effect in and out near the clip's ends.";

std::string OneParagraph(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

std::string Indented(const std::string &text) {
    std::string out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) out += "  " + line + "\n";
    return out;
}

}  // namespace

int RunInfo(const Options &o, std::ostream &out) {
    PluginBundle bundle(PluginPath(o));
    auto clip = MakeDemoClip();
    Session s(bundle, *clip, kDemoWidth, kDemoHeight);
    HYPluginParams &p = s.Params();
    p.getInfo2->selectedFrames = kDemoFrames;
    p.frameCount = kDemoFrames;
    Check(s, s.Call(kPlugGetInfo), "to describe itself");
    const HYPluginGetInfo &g1 = *p.getInfo;
    const HY2PluginGetInfo &g2 = *p.getInfo2;
    const HY3PluginGetInfo &g3 = *p.getInfo3;
    CFBundleRef plist = OpenBundleInfo(bundle.Path());
    const std::string name = BundleValue(plist, CFSTR("CFBundleName")),
                      version = BundleValue(plist, CFSTR("CFBundleShortVersionString"));
    if (plist) CFRelease(plist);
    const std::string prefs = PreferencesFilePath(), manual = bundle.Path() + "/Contents/Resources/manual.pdf";
    const std::string button = FieldText(g3.buttonTitle, sizeof g3.buttonTitle);
    struct stat st;
    const bool haveManual = stat(manual.c_str(), &st) == 0;
    if (o.json) {
        std::ostringstream config;
        ShowConfiguration(config, true);
        std::string configuration = config.str();
        while (!configuration.empty() && configuration.back() == '\n') configuration.pop_back();
        out << "{\n  \"name\": " << Json(name) << ",\n  \"version\": " << Json(version) << ",\n  \"bundle\": " << Json(bundle.Path())
            << ",\n  \"description\": " << Json(OneParagraph(kWhatItDoes)) << ",\n  \"configuration\": " << configuration
            << ",\n  \"preferencesFile\": " << Json(prefs) << ",\n  \"manual\": " << (haveManual ? Json(manual) : "null")
            << ",\n  \"pluginType\": " << int(g1.pluginType) << ",\n  \"pluginFlags\": " << g1.pluginFlags
            << ",\n  \"framesToBeRendered\": " << g1.framesToBeRendered << ",\n  \"takeFromClipBefore\": " << g1.takeFromClipBefore
            << ",\n  \"takeFromClipAfter\": " << g1.takeFromClipAfter << ",\n  \"baseMemoryNeeded\": " << g2.baseMemoryNeeded
            << ",\n  \"group\": " << Json(FieldText(g2.group, sizeof g2.group))
            << ",\n  \"buttonTitle\": " << Json(button) << ",\n  \"sliders\": [";
        for (int i = 0; i < 3; ++i) {
            const HYPluginFilterSliderInfo &sl = g2.filterSliders[i];
            char dv[32];
            std::snprintf(dv, sizeof dv, "%.9g", static_cast<double>(sl.defaultValue));
            out << (i ? ",\n" : "\n") << "    {\"label\": " << Json(FieldText(sl.label, sizeof sl.label))
                << ", \"minLabel\": " << Json(FieldText(sl.minLabel, sizeof sl.minLabel))
                << ", \"maxLabel\": " << Json(FieldText(sl.maxLabel, sizeof sl.maxLabel)) << ", \"defaultValue\": " << dv << "}";
        }
        out << "\n  ]\n}\n";
        return 0;
    }
    // What a user needs: what the plug-in is and does, how it is set now, and the files it uses.
    out << name << " " << version << ", a video filter plug-in\n"
        << Indented(kWhatItDoes)
        << "  Its button \"" << button << "\" opens its dialog: hyhost configure INPUT.\n"
        << "\nSettings (hyhost config show; change them with hyhost config set or the dialog):\n";
    std::ostringstream config;
    const bool stored = ShowConfiguration(config, false);
    out << Indented(config.str());
    out << "\nFiles:\n"
        << "  plug-in           " << bundle.Path() << "\n"
        << "  preferences       " << prefs << (stored ? "" : " (holds no configuration yet: the defaults above)") << "\n"
        << "  manual            " << (haveManual ? manual : std::string("none in the bundle")) << "\n";
    if (!o.verbose) return 0;
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%08x", g1.pluginFlags);
    out << "\nPlug-in interface:\n"
        << "  pluginType           " << int(g1.pluginType) << (g1.pluginType == kPluginFilterType ? " (filter)" : "") << "\n"
        << "  pluginFlags          " << flags << "\n"
        << "  framesToBeRendered   " << g1.framesToBeRendered << "\n"
        << "  takeFromClipBefore   " << g1.takeFromClipBefore << "\n"
        << "  takeFromClipAfter    " << g1.takeFromClipAfter << "\n"
        << "  baseMemoryNeeded     " << g2.baseMemoryNeeded << "\n"
        << "  group                " << FieldText(g2.group, sizeof g2.group) << "\n"
        << "  buttonTitle          " << button << "\n";
    for (int i = 0; i < 3; ++i) {
        const HYPluginFilterSliderInfo &sl = g2.filterSliders[i];
        out << "  slider " << i + 1 << "             " << FieldText(sl.label, sizeof sl.label) << " ("
            << FieldText(sl.minLabel, sizeof sl.minLabel) << " .. " << FieldText(sl.maxLabel, sizeof sl.maxLabel)
            << "), default " << sl.defaultValue << "\n";
    }
    return 0;
}

int RunVersion(const Options &o, std::ostream &out) {
    out << "hyhost " HYHOST_VERSION "\n";
    const std::string path = PluginPath(o);
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, path.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = s ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, s, kCFURLPOSIXPathStyle, true) : nullptr;
    if (s) CFRelease(s);
    CFBundleRef bundle = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
    if (url) CFRelease(url);
    if (bundle) {
        auto value = [&](CFStringRef key) {
            CFStringRef v = CFBundleGetValueForInfoDictionaryKey(bundle, key);
            const char *text = v ? PlatformCFStringUTF8(v) : nullptr;
            return std::string(text ? text : "?");
        };
        out << "plug-in " << value(CFSTR("CFBundleName")) << " " << value(CFSTR("CFBundleShortVersionString")) << " ("
            << path << ")\n";
        CFRelease(bundle);
    } else {
        const char *why = PlatformBundleLastError();
        out << "plug-in: none at " << path << (why && *why ? std::string(" (") + why + ")" : std::string()) << "\n";
    }
    auto lib = [&](const char *name, unsigned v) {
        out << name << " " << AV_VERSION_MAJOR(v) << "." << AV_VERSION_MINOR(v) << "." << AV_VERSION_MICRO(v) << "\n";
    };
    lib("libavformat", avformat_version());
    lib("libavcodec", avcodec_version());
    lib("libavutil", avutil_version());
    lib("libswscale", swscale_version());
    lib("libswresample", swresample_version());
    return 0;
}

// The kind of output asked for, and whether it goes to standard output; UsageError for what cannot be.
OutputKind RenderOutputKind(const Options &o, bool &toStdout) {
    toStdout = o.output == "-";
    if (toStdout && o.format.empty())
        throw UsageError("OUTPUT '-' (standard output) needs --format mkv, mp4, mov, nut or webm");
    const OutputKind kind = o.format.empty() ? OutputKindOf(o.output) : OutputKindOfFormat(o.format);
    if (!IsMediaKind(kind) && (!o.codec.empty() || o.crf >= 0 || !o.preset.empty() || !o.audioCodec.empty() || o.audioBitrate > 0))
        throw UsageError("--codec, --crf, --preset, --audio-codec and --audio-bitrate are for video outputs, not pictures");
    if (toStdout && isatty(STDOUT_FILENO))
        throw UsageError("standard output is a terminal: send it into a pipe (| ffplay -) or a file, or name an OUTPUT");
    return kind;
}

namespace {

int Render(const Options &o, OutputKind kind, bool toStdout, Clip &clip) {
    const ClipInfo &ci = clip.Info();
    const Range range = ChooseRange(o, clip);
    const int64_t frames = range.frames;
    const int w = o.width ? o.width : ci.width, h = o.height ? o.height : ci.height;
    if (!o.width) RequireFrameSize(ci.width, ci.height, "input " + Quote(o.input));
    if (!toStdout) RefuseOutputOntoInput(o, kind, frames);
    else RefuseStdoutOntoInput(o);

    // The output first: a place that cannot be written fails before any work.
    OutputSpec theSpec = OutputSpecFor(clip, range.start, frames, w, h);
    theSpec.path = kind == OutputKind::PngSequence ? o.output : OutputFileName(o, kind);
    theSpec.kind = kind;
    theSpec.audio = ci.hasAudio && !o.proxy;  // a proxy render has no sound
    theSpec.toStdout = toStdout;
    theSpec.choice.video = o.codec;
    theSpec.choice.crf = o.crf;
    theSpec.choice.preset = o.preset;
    theSpec.choice.audio = o.audioCodec;
    theSpec.choice.audioBitrate = o.audioBitrate;
    theSpec.frames = frames;
    StreamOutput stream;
    PrepareOutputPlace(o, theSpec, stream);
    auto writer = MakeWriter(theSpec);
    // Asked once everything that can be refused at once has been.
    if (!theSpec.toStdout) ConfirmOverwrite(o, kind, kind == OutputKind::Png ? 1 : frames);

    PluginBundle bundle(PluginPath(o));
    Session s(bundle, clip, w, h);
    HYPluginParams &p = s.Params();
    p.getInfo2->selectedFrames = static_cast<SInt32>(frames);
    p.startFrame = static_cast<SInt32>(range.start);
    p.frameCount = static_cast<SInt32>(frames);
    p.renderFrame = 0;
    p.proxyOnly = o.proxy;
    Check(s, s.Call(kPlugGetInfo), "to describe itself");
    SetFilter(s, o);
    StopIfInterrupted();

    EffectScope effect(s);
    effect.Begin();
    const int64_t count = kind == OutputKind::Png ? 1 : frames;
    Progress progress(count, !o.quiet, o.progressUrl);
    // How much video the frames done make: to the next frame's time, the clip's end after its last frame.
    const int64_t startUs = FrameTimeUs(clip, range.start);
    auto videoUs = [&](int64_t done) {
        const int64_t next = range.start + done;
        return (next < ci.frameCount ? FrameTimeUs(clip, next) : ClipEndUs(clip)) - startUs;
    };
    int64_t done = 0;
    long rowBytes = 0;
    const uint8_t *pixels = s.OutputPixels(&rowBytes);
    for (; done < count && !gInterrupted; ++done) {
        p.renderFrame = static_cast<SInt32>(done);
        s.BeginOutputFrame(done);
        const int r = s.Call(kPlugDoFrame);
        s.EndOutputFrame();
        if (r != kPluginOK) {
            progress.Done();
            Check(s, r, "to render frame " + std::to_string(done) + " (clip frame " + std::to_string(range.start + done) + ")");
        }
        OutputFrame out;
        out.argb = pixels;
        out.rowBytes = rowBytes;
        out.pts = s.OutputPts(done);
        out.audio = s.FrameAudio().data();
        out.samples = theSpec.audio ? s.FrameAudioSamples() : 0;
        writer->Write(out);
        progress.Update(done + 1, videoUs(done + 1));
    }
    progress.Done();
    effect.End();
    if (gInterrupted && done == 0) throw Interrupted{};  // the writer's temporary file goes with it
    writer->Finish();
    if (const int64_t repeated = clip.FramesRepeated())
        std::fprintf(stderr, "hyhost: %lld %s could not be decoded and %s the frame before %s\n", static_cast<long long>(repeated),
                     repeated == 1 ? "frame" : "frames", repeated == 1 ? "repeats" : "repeat", repeated == 1 ? "it" : "them");
    if (gInterrupted) {
        std::fprintf(stderr, "hyhost: interrupted; %lld of %lld frames written to %s\n", static_cast<long long>(done),
                     static_cast<long long>(count), toStdout ? "standard output" : Quote(o.output).c_str());
        return 130;
    }
    progress.Done(true, kind == OutputKind::PngSequence ? o.output : OutputFileName(o, kind));
    return 0;
}

}  // namespace

int RunRender(const Options &o) {
    bool toStdout = false;
    const OutputKind kind = RenderOutputKind(o, toStdout);
    auto clip = OpenClip(o.input);
    // Ctrl-C from here on stops the render cleanly; before the first frame it leaves nothing behind.
    InterruptScope interrupts;
    try {
        return Render(o, kind, toStdout, *clip);
    } catch (const Interrupted &) {
        std::fprintf(stderr, "hyhost: interrupted before the first frame; nothing written to %s\n",
                     toStdout ? "standard output" : Quote(o.output).c_str());
        return 130;
    }
}

int RunPlaceholder(const Options &o) {
    if (OutputKindOf(o.output) != OutputKind::Png)
        throw UsageError("placeholder writes one picture: OUTPUT must end in .png and hold no picture number (%d)");
    auto clip = OpenClip(o.input);
    const ClipInfo &ci = clip->Info();
    const Range range = ChooseRange(o, *clip);
    if (o.thumbOffset >= range.frames)
        throw UsageError("--thumb-offset " + std::to_string(o.thumbOffset) + " is past the " +
                         (range.frames == ci.frameCount ? "clip's end (" : "part chosen (") + std::to_string(range.frames) +
                         " frames)");
    const int w = o.width ? o.width : ci.width, h = o.height ? o.height : ci.height;
    if (!o.width) RequireFrameSize(ci.width, ci.height, "input " + Quote(o.input));
    InterruptScope interrupts;
    try {
        RefuseOutputOntoInput(o, OutputKind::Png, 1);
        OutputSpec theSpec;
        theSpec.path = OutputFileName(o, OutputKind::Png);
        theSpec.kind = OutputKind::Png;
        theSpec.width = w;
        theSpec.height = h;
        StreamOutput stream;
        PrepareOutputPlace(o, theSpec, stream);
        auto writer = MakeWriter(theSpec);
        if (!theSpec.toStdout) ConfirmOverwrite(o, OutputKind::Png, 1);
        PluginBundle bundle(PluginPath(o));
        Session s(bundle, *clip, w, h);
        HYPluginParams &p = s.Params();
        p.getInfo2->selectedFrames = static_cast<SInt32>(range.frames);
        p.startFrame = static_cast<SInt32>(range.start);
        p.frameCount = static_cast<SInt32>(range.frames);
        p.renderFrame = 0;
        Check(s, s.Call(kPlugGetInfo), "to describe itself");
        SetFilter(s, o);

        p.getInfo->bestThumbOffset = static_cast<SInt32>(o.thumbOffset);
        Check(s, s.Call(kPlugFilePlaceHolder), "to draw the placeholder");
        StopIfInterrupted();
        long rowBytes = 0;
        const uint8_t *pixels = s.OutputPixels(&rowBytes);
        writer->Write(pixels, rowBytes, nullptr, 0);
        writer->Finish();
        return 0;
    } catch (const Interrupted &) {
        std::fprintf(stderr, "hyhost: interrupted; nothing written to %s\n", Quote(o.output).c_str());
        return 130;
    }
}

}  // namespace hyhost
