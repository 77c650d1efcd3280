#include "Options.h"

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdlib>

#include "Error.h"
#include "FrameSize.h"

namespace hyhost {

const char *UsageText() {
    return "usage:\n"
           "  hyhost info [--plugin BUNDLE] [--json]\n"
           "  hyhost render INPUT OUTPUT [--plugin BUNDLE] [--start N] [--frames N] [--fade-in N] [--fade-out N]\n"
           "                [--sliders A,B,C] [--size WxH] [--proxy] [--quiet]\n"
           "  hyhost placeholder INPUT OUTPUT.png [--plugin BUNDLE] [--thumb-offset K] [--fade-in N] [--fade-out N]\n"
           "                [--size WxH]\n"
           "INPUT is a video file or 'demo' (the built-in clip). OUTPUT: .mkv lossless (FFV1 + FLAC),\n"
           ".mp4 (H.264 + AAC), NAME%04d.png a picture sequence, .png the first frame.\n";
}

namespace {

int64_t ParseInt(const std::string &opt, const std::string &text, int64_t lo, int64_t hi) {
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || errno == ERANGE || v < lo || v > hi)
        throw UsageError(opt + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + text + "'");
    return v;
}

// One side of --size: digits alone; a number past long's range is as much too large as its end.
bool ParseSide(const std::string &part, long &out) {
    if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return false;
    errno = 0;
    out = std::strtol(part.c_str(), nullptr, 10);
    if (errno == ERANGE) out = LONG_MAX;
    return true;
}

void ParseSize(const std::string &text, int &w, int &h) {
    const size_t x = text.find_first_of("xX");
    long width = 0, height = 0;
    if (x == std::string::npos || !ParseSide(text.substr(0, x), width) || !ParseSide(text.substr(x + 1), height))
        throw UsageError("--size needs WIDTHxHEIGHT, such as 720x480, not '" + text + "'");
    const std::string problem = FrameSizeProblem(width, height, "--size");
    if (!problem.empty()) throw UsageError(problem);
    w = static_cast<int>(width);
    h = static_cast<int>(height);
}

void ParseSliders(const std::string &text, float out[3]) {
    size_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', pos);
        const std::string part = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        char *end = nullptr;
        errno = 0;
        const double v = std::strtod(part.c_str(), &end);
        if (part.empty() || *end != 0 || !std::isfinite(v) || v < 0.0 || v > 1.0 || (i < 2) != (comma != std::string::npos))
            throw UsageError("--sliders needs three values from 0 to 1, such as 0.5,0.5,0.5, not '" + text + "'");
        out[i] = static_cast<float>(v);
        pos = comma + 1;
    }
}

}  // namespace

Options ParseOptions(const std::vector<std::string> &args) {
    Options o;
    if (args.empty()) throw UsageError("no command given");
    o.command = args[0];
    if (o.command == "help" || o.command == "--help" || o.command == "-h") {
        o.command = "help";
        return o;
    }
    if (o.command != "info" && o.command != "render" && o.command != "placeholder")
        throw UsageError("unknown command '" + o.command + "'");

    std::vector<std::string> positional;
    auto allowed = [&](const std::string &opt) {
        static const char *const info[] = {"--plugin", "--json"};
        static const char *const render[] = {"--plugin", "--start", "--frames", "--fade-in", "--fade-out",
                                             "--sliders", "--size", "--proxy", "--quiet"};
        static const char *const place[] = {"--plugin", "--thumb-offset", "--fade-in", "--fade-out", "--size"};
        auto in = [&](auto &list) {
            for (const char *s : list)
                if (opt == s) return true;
            return false;
        };
        if (o.command == "info") return in(info);
        if (o.command == "render") return in(render);
        return in(place);
    };
    for (size_t i = 1; i < args.size(); ++i) {
        std::string a = args[i];
        if (a.size() < 3 || a.compare(0, 2, "--") != 0) {
            positional.push_back(a);
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t eq = a.find('=');
        if (eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        }
        if (a == "--help") {
            o.command = "help";
            return o;
        }
        if (!allowed(a)) throw UsageError("unknown option '" + a + "' for " + o.command);
        const bool flag = a == "--json" || a == "--proxy" || a == "--quiet";
        if (flag) {
            if (hasValue) throw UsageError(a + " takes no value");
            if (a == "--json") o.json = true;
            if (a == "--proxy") o.proxy = true;
            if (a == "--quiet") o.quiet = true;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            value = args[++i];
        }
        if (a == "--plugin") {
            if (value.empty()) throw UsageError("--plugin needs a bundle");
            o.plugin = value;
        } else if (a == "--start") {
            o.start = ParseInt(a, value, 0, INT32_MAX);
        } else if (a == "--frames") {
            o.frames = ParseInt(a, value, 1, INT64_MAX);
        } else if (a == "--fade-in") {
            o.fadeIn = static_cast<int>(ParseInt(a, value, 0, INT32_MAX));
        } else if (a == "--fade-out") {
            o.fadeOut = static_cast<int>(ParseInt(a, value, 0, INT32_MAX));
        } else if (a == "--sliders") {
            ParseSliders(value, o.sliders);
            o.haveSliders = true;
        } else if (a == "--size") {
            ParseSize(value, o.width, o.height);
        } else if (a == "--thumb-offset") {
            o.thumbOffset = ParseInt(a, value, 0, INT32_MAX);
        }
    }
    const size_t want = o.command == "info" ? 0 : 2;
    if (positional.size() < want)
        throw UsageError(o.command + " needs " + (want == 2 ? "an INPUT and an OUTPUT" : "no file"));
    if (positional.size() > want) throw UsageError("unexpected argument '" + positional[want] + "'");
    if (want == 2) {
        o.input = positional[0];
        o.output = positional[1];
        if (o.input.empty() || o.output.empty()) throw UsageError("empty file name");
    }
    return o;
}

}  // namespace hyhost
