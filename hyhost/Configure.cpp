// hyhost configure INPUT [--plugin BUNDLE] [--frame N] [--start N] [--frames N]
//
// A host renders before the plug-in's button can be pressed, and the plug-in remembers that render's
// startFrame and frameCount for its dialog: so frame 0 is rendered first (begin, one frame, end), then
// kPlugCustomButtonClick is sent with renderFrame --frame. The dialog runs on whatever display the
// platform picks (a real window, or headless with a script).
#include "Configure.h"

#include <cerrno>
#include <cstdlib>

#include "Clip.h"
#include "Error.h"
#include "FrameSize.h"
#include "HYPlugin.h"
#include "Session.h"
#include "Values.h"

namespace hyhost {

namespace {

struct ConfigureOptions {
    std::string input, plugin;
    int64_t frame = 0, start = 0;
    int64_t frames = -1;  // -1: the rest of the clip
};

int64_t Number(const std::string &opt, const std::string &text, int64_t lo, int64_t hi) {
    return WholeNumber(opt, text, lo, hi);
}

ConfigureOptions Parse(const std::vector<std::string> &args) {
    ConfigureOptions o;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            positional.push_back(a);
            continue;
        }
        std::string value;
        const size_t eq = a.find('=');
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
        } else {
            if (a != "--plugin" && a != "--frame" && a != "--start" && a != "--frames")
                throw UsageError("unknown option " + Excerpt(a) + " for configure");
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            value = args[++i];
        }
        if (a == "--plugin") {
            if (value.empty()) throw UsageError("--plugin needs a bundle");
            o.plugin = value;
        } else if (a == "--frame") {
            o.frame = Number(a, value, 0, INT32_MAX);
        } else if (a == "--start") {
            o.start = Number(a, value, 0, INT32_MAX);
        } else if (a == "--frames") {
            o.frames = Number(a, value, 1, INT32_MAX);
        } else {
            throw UsageError("unknown option " + Excerpt(a) + " for configure");
        }
    }
    if (positional.empty()) throw UsageError("configure needs an INPUT");
    if (positional.size() > 1) throw UsageError("unexpected argument " + Excerpt(positional[1]));
    o.input = positional[0];
    if (o.input.empty()) throw UsageError("empty file name");
    return o;
}

void Check(Session &s, int result, const std::string &what) {
    if (result == kPluginOK) return;
    std::string msg = "the plug-in failed " + what + ": " + ResultName(result);
    if (!s.LastCallbackError().empty()) msg += " (" + s.LastCallbackError() + ")";
    throw HostError(msg);
}

}  // namespace

const char *ConfigureUsageText() {
    return "  hyhost configure INPUT [--plugin BUNDLE] [--config FILE] [--frame N] [--start N] [--frames N]\n"
           "      renders frame 0, then presses the plug-in's button: its dialog opens on frame N of the range\n";
}

int RunConfigure(const std::vector<std::string> &args) {
    const ConfigureOptions o = Parse(args);
    std::unique_ptr<Clip> clip = o.input == "demo" ? MakeDemoClip() : OpenVideoFile(o.input);
    const ClipInfo &ci = clip->Info();
    if (o.start >= ci.frameCount)
        throw UsageError("--start " + std::to_string(o.start) + " is past the clip's end (" +
                         std::to_string(ci.frameCount) + " frames)");
    const int64_t frames = o.frames < 0 ? ci.frameCount - o.start : o.frames;
    if (o.start + frames > ci.frameCount)
        throw UsageError("--frames " + std::to_string(frames) + " from --start " + std::to_string(o.start) +
                         " runs past the clip's end (" + std::to_string(ci.frameCount) + " frames)");
    if (o.frame >= frames)
        throw UsageError("--frame " + std::to_string(o.frame) + " is past the range of " + std::to_string(frames) +
                         " frames");

    RequireFrameSize(ci.width, ci.height, "input '" + o.input + "'");
    PluginBundle bundle(o.plugin.empty() ? DefaultPluginPath() : o.plugin);
    Session s(bundle, *clip, ci.width, ci.height);
    HYPluginParams &p = s.Params();
    p.getInfo2->selectedFrames = static_cast<SInt32>(frames);
    p.startFrame = static_cast<SInt32>(o.start);
    p.frameCount = static_cast<SInt32>(frames);
    p.renderFrame = 0;
    Check(s, s.Call(kPlugGetInfo), "to describe itself");
    for (int i = 0; i < 3; ++i) s.Filter().sliders[i] = p.getInfo2->filterSliders[i].defaultValue;

    // The render a host has done by the time its user can press the button.
    Check(s, s.Call(kPlugInitialize), "to begin the effect");
    s.BeginOutputFrame(0);
    const int rendered = s.Call(kPlugDoFrame);
    s.EndOutputFrame();
    const int ended = s.Call(kPlugTerminate);
    Check(s, rendered, "to render frame 0");
    Check(s, ended, "to end the effect");

    p.startFrame = static_cast<SInt32>(o.start);
    p.renderFrame = static_cast<SInt32>(o.frame);
    // The dialog's choice (OK or Cancel) is the plug-in's business: the command succeeds either way.
    Check(s, s.Call(kPlugCustomButtonClick), "to run its dialog");
    return 0;
}

}  // namespace hyhost
