#include "Options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "Configure.h"
#include "Error.h"
#include "FrameSize.h"

namespace hyhost {

namespace {

const char kInfoUsage[] = "  hyhost info [--plugin BUNDLE] [--config FILE] [--json]\n"
                          "      describes the plug-in as a host sees it\n";
const char kRenderUsage[] =
    "  hyhost render INPUT OUTPUT [--plugin BUNDLE] [--config FILE] [-y|-n] [--start N] [--frames N]\n"
    "                [--fade-in N] [--fade-out N] [--sliders A,B,C] [--size WxH] [--proxy] [--quiet]\n"
    "                [--format mkv|mp4|mov|nut|webm] [--codec NAME] [--crf N] [--preset NAME]\n"
    "                [--audio-codec NAME] [--audio-bitrate N[k]]\n"
    "      renders INPUT (a clip, or 'demo' for the built-in one) through the plug-in into OUTPUT:\n"
    "      .mkv lossless (FFV1 + FLAC), .mp4 (H.264 + AAC), .mov (QuickTime Animation, 32 bits exactly),\n"
    "      .webm (VP9 + Opus), .nut, NAME%04d.png a picture sequence, .png the first frame;\n"
    "      '-' writes to standard output in the --format given\n";
const char kPlaceholderUsage[] =
    "  hyhost placeholder INPUT OUTPUT.png [--plugin BUNDLE] [--config FILE] [-y|-n] [--thumb-offset K]\n"
    "                [--fade-in N] [--fade-out N] [--size WxH]\n"
    "      draws the frame at --thumb-offset as the host's placeholder picture\n";
const char kConfigUsage[] =
    "  hyhost config show [--config FILE] [--json]\n"
    "  hyhost config set [--config FILE] [--thresholds R,G,B] [--red P] [--green P] [--blue P]\n"
    "                [--colour #RRGGBB | --colour R,G,B] [--method any|all] [--region LEFT,TOP,RIGHT,BOTTOM]\n"
    "                [--keep-proportions on|off] [--media ntsc|pal|hd]\n"
    "  hyhost config reset [--config FILE]\n"
    "      shows, changes or resets the effect's configuration, kept in the plug-in's preferences file\n"
    "      (thresholds in percent 0-100; colour channels 0-65535; the region in fractions of the frame)\n";
const char kVersionUsage[] = "  hyhost --version | hyhost version [--plugin BUNDLE]\n"
                             "      prints the versions of hyhost, the plug-in and the FFmpeg libraries\n";
const char kHelpUsage[] = "  hyhost help [COMMAND]\n"
                          "      prints the usage of every command, or of one\n";

int64_t ParseInt(const std::string &opt, const std::string &text, int64_t lo, int64_t hi) {
    errno = 0;
    char *end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || errno == ERANGE || v < lo || v > hi)
        throw UsageError(opt + " needs a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + text + "'");
    return v;
}

// The parts of a comma-separated list; exactly n of them, else an empty vector.
std::vector<std::string> SplitList(const std::string &text, size_t n) {
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t comma = text.find(',', pos);
        parts.push_back(text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (parts.size() != n) parts.clear();
    return parts;
}

bool ParseDouble(const std::string &text, double &v) {
    char *end = nullptr;
    errno = 0;
    v = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == 0 && errno != ERANGE && std::isfinite(v);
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
    const std::vector<std::string> parts = SplitList(text, 3);
    for (size_t i = 0; i < 3; ++i) {
        double v = 0;
        if (parts.empty() || !ParseDouble(parts[i], v) || v < 0.0 || v > 1.0)
            throw UsageError("--sliders needs three values from 0 to 1, such as 0.5,0.5,0.5, not '" + text + "'");
        out[i] = static_cast<float>(v);
    }
}

int ParseThreshold(const std::string &opt, const std::string &text) {
    return static_cast<int>(ParseInt(opt, text, 0, 100));
}

void ParseThresholds(const std::string &text, ConfigChanges &c) {
    const std::vector<std::string> parts = SplitList(text, 3);
    const std::string refusal = "--thresholds needs three whole percentages from 0 to 100, such as 17,0,0, not '" + text + "'";
    if (parts.empty()) throw UsageError(refusal);
    for (size_t i = 0; i < 3; ++i) {
        try {
            c.thresholds[i] = ParseThreshold("--thresholds", parts[i]);
        } catch (const UsageError &) {
            throw UsageError(refusal);
        }
    }
}

ConfigChanges::Colour ParseColour(const std::string &text) {
    ConfigChanges::Colour c;
    const std::string refusal =
        "--colour needs #RRGGBB (hex) or R,G,B (each 0 to 65535), such as #ff8000 or 65535,32768,0, not '" + text + "'";
    if (!text.empty() && text[0] == '#') {
        const std::string hex = text.substr(1);
        if (hex.size() != 6 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) throw UsageError(refusal);
        c.packed = true;
        c.rgb = static_cast<uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
        return c;
    }
    const std::vector<std::string> parts = SplitList(text, 3);
    if (parts.empty()) throw UsageError(refusal);
    for (size_t i = 0; i < 3; ++i) {
        try {
            c.channels[i] = static_cast<uint16_t>(ParseInt("--colour", parts[i], 0, 65535));
        } catch (const UsageError &) {
            throw UsageError(refusal);
        }
    }
    return c;
}

std::array<double, 4> ParseRegion(const std::string &text) {
    const std::vector<std::string> parts = SplitList(text, 4);
    std::array<double, 4> r{};
    for (size_t i = 0; i < 4; ++i)
        if (parts.empty() || !ParseDouble(parts[i], r[i]))
            throw UsageError("--region needs four finite fractions of the frame LEFT,TOP,RIGHT,BOTTOM, such as 0.25,0,1,0.5, not '" +
                             text + "'");
    return r;
}

// Bits a second: a whole number, or with k (thousands) or M (millions), from 1k to 10M.
int64_t ParseBitrate(const std::string &text) {
    std::string digits = text;
    int64_t scale = 1;
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) scale = 1000;
    if (!digits.empty() && digits.back() == 'M') scale = 1000000;
    if (scale > 1) digits.pop_back();
    const std::string refusal = "--audio-bitrate needs bits a second from 1k to 10M, such as 192k, not '" + text + "'";
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) throw UsageError(refusal);
    const int64_t v = std::strtoll(digits.c_str(), nullptr, 10) * scale;
    if (v < 1000 || v > 10000000) throw UsageError(refusal);
    return v;
}

// One of the words, as its number (1 for the first); UsageError naming them otherwise.
int ParseWord(const std::string &opt, const std::string &text, std::initializer_list<const char *> words) {
    int n = 1;
    std::string list;
    for (const char *w : words) {
        if (text == w) return n;
        list += (n > 1 ? (n == static_cast<int>(words.size()) ? " or " : ", ") : "") + std::string(w);
        ++n;
    }
    throw UsageError(opt + " needs " + list + ", not '" + text + "'");
}

bool In(const std::string &opt, std::initializer_list<const char *> list) {
    for (const char *s : list)
        if (opt == s) return true;
    return false;
}

// The options each command takes (the flags among them take no value).
bool Allowed(const Options &o, const std::string &opt) {
    if (o.command == "info") return In(opt, {"--plugin", "--config", "--json"});
    if (o.command == "version") return In(opt, {"--plugin"});
    if (o.command == "render")
        return In(opt, {"--plugin", "--config", "-y", "-n", "--start", "--frames", "--fade-in", "--fade-out", "--sliders",
                        "--size", "--proxy", "--quiet", "--format", "--codec", "--crf", "--preset", "--audio-codec",
                        "--audio-bitrate"});
    if (o.command == "placeholder")
        return In(opt, {"--plugin", "--config", "-y", "-n", "--thumb-offset", "--fade-in", "--fade-out", "--size"});
    if (o.configAction == "show") return In(opt, {"--config", "--json"});
    if (o.configAction == "reset") return In(opt, {"--config"});
    return In(opt, {"--config", "--thresholds", "--red", "--green", "--blue", "--colour", "--color", "--method", "--region",
                    "--keep-proportions", "--media"});
}

bool IsFlag(const std::string &opt) { return In(opt, {"--json", "--proxy", "--quiet", "-y", "-n"}); }

}  // namespace

bool IsCommand(const std::string &name) { return CommandUsageText(name) != nullptr; }

const char *CommandUsageText(const std::string &command) {
    if (command == "info") return kInfoUsage;
    if (command == "render") return kRenderUsage;
    if (command == "placeholder") return kPlaceholderUsage;
    if (command == "configure") return ConfigureUsageText();
    if (command == "config") return kConfigUsage;
    if (command == "version") return kVersionUsage;
    if (command == "help") return kHelpUsage;
    return nullptr;
}

const char *UsageText() {
    static const std::string text = std::string("usage:\n") + kInfoUsage + kRenderUsage + kPlaceholderUsage +
                                    ConfigureUsageText() + kConfigUsage + kVersionUsage + kHelpUsage +
                                    "'hyhost help COMMAND' shows one command; man hyhost tells the whole.\n";
    return text.c_str();
}

std::string TakeConfigOption(std::vector<std::string> &args) {
    std::string file;
    for (size_t i = 0; i < args.size();) {
        if (args[i] == "--") break;
        if (args[i] == "--config" || args[i].compare(0, 9, "--config=") == 0) {
            const bool inline_ = args[i].size() > 8;
            if (!inline_ && i + 1 >= args.size()) throw UsageError("--config needs a FILE");
            file = inline_ ? args[i].substr(9) : args[i + 1];
            if (file.empty()) throw UsageError("--config needs a FILE");
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + (inline_ ? 1 : 2)));
            continue;
        }
        ++i;
    }
    return file;
}

Options ParseOptions(const std::vector<std::string> &args) {
    Options o;
    if (args.empty()) throw UsageError("no command given");
    o.command = args[0];
    size_t first = 1;
    if (o.command == "--help" || o.command == "-h") o.command = "help";
    if (o.command == "--version") o.command = "version";
    if (o.command == "help") {
        if (args.size() > 2) throw UsageError("help takes one COMMAND, not '" + args[2] + "'");
        if (args.size() == 2) {
            if (!IsCommand(args[1])) throw UsageError("unknown command '" + args[1] + "'");
            o.helpTopic = args[1];
        }
        return o;
    }
    if (!IsCommand(o.command) || o.command == "configure") throw UsageError("unknown command '" + o.command + "'");
    if (o.command == "config") {
        if (args.size() < 2 || args[1].compare(0, 1, "-") == 0) throw UsageError("config needs show, set or reset");
        o.configAction = args[1];
        if (o.configAction != "show" && o.configAction != "set" && o.configAction != "reset")
            throw UsageError("config needs show, set or reset, not '" + o.configAction + "'");
        first = 2;
    }

    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = first; i < args.size(); ++i) {
        std::string a = args[i];
        if (optionsEnded || a == "-" || a.empty() || a[0] != '-') {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        const size_t eq = a.find('=');
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        }
        if (a == "--help" || a == "-h") {
            o.helpTopic = o.command;
            o.command = "help";
            return o;
        }
        if (!Allowed(o, a)) {
            const std::string where = o.command == "config" ? "config " + o.configAction : o.command;
            throw UsageError("unknown option '" + a + "' for " + where);
        }
        if (IsFlag(a)) {
            if (hasValue) throw UsageError(a + " takes no value");
            if (a == "--json") o.json = true;
            if (a == "--proxy") o.proxy = true;
            if (a == "--quiet") o.quiet = true;
            if (a == "-y") o.overwrite = Overwrite::Always;
            if (a == "-n") o.overwrite = Overwrite::Never;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            value = args[++i];
        }
        ConfigChanges &c = o.changes;
        if (a == "--plugin") {
            if (value.empty()) throw UsageError("--plugin needs a bundle");
            o.plugin = value;
        } else if (a == "--config") {
            if (value.empty()) throw UsageError("--config needs a FILE");
            o.configFile = value;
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
        } else if (a == "--thresholds") {
            ParseThresholds(value, c);
        } else if (a == "--red" || a == "--green" || a == "--blue") {
            c.thresholds[a == "--red" ? 0 : a == "--green" ? 1 : 2] = ParseThreshold(a, value);
        } else if (a == "--colour" || a == "--color") {
            c.colour = ParseColour(value);
        } else if (a == "--method") {
            c.method = ParseWord(a, value, {"any", "all"});
        } else if (a == "--region") {
            c.region = ParseRegion(value);
        } else if (a == "--keep-proportions") {
            c.keepProportions = ParseWord(a, value, {"on", "off"}) == 1;
        } else if (a == "--media") {
            c.media = ParseWord(a, value, {"ntsc", "pal", "hd"});
        } else if (a == "--format") {
            ParseWord(a, value, {"mkv", "mp4", "mov", "nut", "webm"});
            o.format = value;
        } else if (a == "--codec" || a == "--preset" || a == "--audio-codec") {
            if (value.empty()) throw UsageError(a + " needs a NAME");
            (a == "--codec" ? o.codec : a == "--preset" ? o.preset : o.audioCodec) = value;
        } else if (a == "--crf") {
            o.crf = static_cast<int>(ParseInt(a, value, 0, 63));
        } else if (a == "--audio-bitrate") {
            o.audioBitrate = ParseBitrate(value);
        }
    }
    if (o.configAction == "set") {
        const ConfigChanges &c = o.changes;
        if (!c.thresholds[0] && !c.thresholds[1] && !c.thresholds[2] && !c.colour && !c.method && !c.region &&
            !c.keepProportions && !c.media)
            throw UsageError("config set needs something to set, such as --thresholds 20,0,0");
    }
    const size_t want = o.command == "render" || o.command == "placeholder" ? 2 : 0;
    if (positional.size() < want) throw UsageError(o.command + " needs an INPUT and an OUTPUT");
    if (positional.size() > want) throw UsageError("unexpected argument '" + positional[want] + "'");
    if (want == 2) {
        o.input = positional[0];
        o.output = positional[1];
        if (o.input.empty() || o.output.empty()) throw UsageError("empty file name");
    }
    return o;
}

}  // namespace hyhost
