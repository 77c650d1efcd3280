/*
 * Turns the words of a command line into one Options value, or throws a UsageError holding one
 * line for the user. ParseOptions settles the command first, because Allowed judges every option
 * by it, then walks the remaining words once, hands each value to a small parser, and last checks
 * the rules that span several options. CommandUsageText doubles as the table of known commands,
 * which IsCommand asks. TakeConfigOption stands apart from that walk: it removes what it reads
 * from the caller's own list of words.
 */
#include "Options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "Configure.h"
#include "Error.h"
#include "FrameSize.h"
#include "Values.h"

namespace hyhost {

namespace {

// These blocks are joined as they stand by UsageText, so each one has to end with a newline and
// bring its own indentation.
const char kInfoUsage[] = "  hyhost info [--plugin BUNDLE] [--config FILE] [--json] [--verbose]\n"
                          "      what the plug-in is and does, its settings and its files (--verbose, --json: and\n"
                          "      what it tells a host through the plug-in interface)\n";
// The text holds a literal %04d, so it has to be printed as plain text and never passed as a
// printf format.
const char kRenderUsage[] =
    "  hyhost render INPUT OUTPUT [--plugin BUNDLE] [--config FILE] [-y|-n] [--start N] [--frames N]\n"
    "                [-ss TIME] [-t TIME | --to TIME] [--fade-in N] [--fade-out N] [--sliders A,B,C] [--size WxH]\n"
    "                [--proxy] [--quiet] [--progress URL] [--format mkv|mp4|mov|nut|webm] [--codec NAME] [--crf N]\n"
    "                [--preset NAME] [--audio-codec NAME] [--audio-bitrate N[k]]\n"
    "      renders INPUT (a clip, '-' for standard input, or 'demo' for the built-in one) through the plug-in into OUTPUT:\n"
    "      .mkv lossless (FFV1 + FLAC), .mp4 (H.264 + AAC), .mov (QuickTime Animation, 32 bits exactly),\n"
    "      .webm (VP9 + Opus), .nut, NAME%04d.png a picture sequence, .png the first frame;\n"
    "      '-' writes to standard output in the --format given; TIME as ffmpeg takes it (5, 5.5, 00:01:05.5, 500ms)\n";
const char kPlaceholderUsage[] =
    "  hyhost placeholder INPUT OUTPUT.png [--plugin BUNDLE] [--config FILE] [-y|-n] [-ss TIME] [-t TIME | --to TIME]\n"
    "                [--thumb-offset K] [--fade-in N] [--fade-out N] [--size WxH]\n"
    "      draws the frame at --thumb-offset of the part -ss, -t and --to choose as the host's placeholder picture\n";
const char kConfigUsage[] =
    "  hyhost config show [--config FILE] [--json]\n"
    "  hyhost config set [--config FILE] [--from-json FILE|-] [--thresholds R,G,B] [--red P] [--green P] [--blue P]\n"
    "                [--colour COLOUR | --colour16 R,G,B] [--method any|all] [--region LEFT,TOP,RIGHT,BOTTOM]\n"
    "                [--region-px X,Y,W,H@WxH] [--keep-proportions on|off] [--media ntsc|pal|hd]\n"
    "  hyhost config reset [--config FILE]\n"
    "      shows, changes or resets the effect's configuration, kept in the plug-in's preferences file\n"
    "      (thresholds in percent 0-100; COLOUR as ffmpeg takes it ('#ff8000', orange) or R,G,B 0-255;\n"
    "      the region in fractions of the frame)\n";
const char kVersionUsage[] = "  hyhost --version | hyhost version [--plugin BUNDLE]\n"
                             "      prints the versions of hyhost, the plug-in and the FFmpeg libraries\n";
const char kHelpUsage[] = "  hyhost help [COMMAND]\n"
                          "      prints the usage of every command, or of one\n";

int64_t ParseInt(const std::string &opt, const std::string &text, int64_t lo, int64_t hi) {
    return WholeNumber(opt, text, lo, hi);
}

// One side of --size: digits alone; a number past long's range is as much too large as its end.
bool ParseSide(const std::string &part, long &out) {
    int64_t v = 0;
    bool tooLarge = false;
    // False makes ParseSize answer with its WIDTHxHEIGHT message, which suits a missing number or
    // a minus sign better than one about the largest frame.
    if (part.empty() || part[0] == '-') return false;
    if (!ReadWholeNumber(part, 0, LONG_MAX, &v, &tooLarge)) {
        if (!tooLarge) return false;
        // LONG_MAX stands in for the number, so that FrameSizeProblem judges the side by size and
        // the user isn't told that the form is wrong.
        v = LONG_MAX;
    }
    out = static_cast<long>(v);
    return true;
}

void ParseSize(const std::string &text, int &w, int &h) {
    const size_t x = text.find_first_of("xX");
    long width = 0, height = 0;
    // The npos test has to come first: npos + 1 wraps to 0, so without it a plain "720" would be
    // read twice, as 720x720. The split is at the first x, so 720x480x2 leaves "480x2" as the
    // height.
    if (x == std::string::npos || !ParseSide(text.substr(0, x), width) || !ParseSide(text.substr(x + 1), height))
        throw UsageError("--size needs WIDTHxHEIGHT, such as 720x480, not " + Excerpt(text));
    // Checked while the sides are still long: narrowed to int first, a huge side could wrap into a
    // small one that passes.
    const std::string problem = FrameSizeProblem(width, height, "--size");
    if (!problem.empty()) throw UsageError(problem);
    w = static_cast<int>(width);
    h = static_cast<int>(height);
}

void ParseSliders(const std::string &text, float out[3]) {
    const std::vector<std::string> parts = SplitList(text, 3);
    for (size_t i = 0; i < 3; ++i) {
        double v = 0;
        // Testing for an empty list is enough only because SplitList is relied on to give three
        // parts or none; the index runs to 2 either way. The values before a refused one are
        // already in out, which does no harm as the exception ends the whole parse.
        if (parts.empty() || !ReadDecimal(parts[i], &v) || v < 0.0 || v > 1.0)
            throw UsageError("--sliders needs three values from 0 to 1, such as 0.5,0.5,0.5, not " + Excerpt(text));
        out[i] = static_cast<float>(v);
    }
}

int ParseThreshold(const std::string &opt, const std::string &text) {
    return static_cast<int>(ParseInt(opt, text, 0, 100));
}

// Sets all three channels at once, in the order R, G, B. Options apply from left to right, so
// "--thresholds 17,0,0 --red 30" ends as 30,0,0 and the other order as 17,0,0.
void ParseThresholds(const std::string &text, ConfigChanges &c) {
    const std::vector<std::string> parts = SplitList(text, 3);
    const std::string refusal = "--thresholds needs three whole percentages from 0 to 100, such as 17,0,0, not " + Excerpt(text);
    if (parts.empty()) throw UsageError(refusal);
    for (size_t i = 0; i < 3; ++i) {
        int64_t v = 0;
        if (!ReadWholeNumber(parts[i], 0, 100, &v)) throw UsageError(refusal);
        c.thresholds[i] = static_cast<int>(v);
    }
}

// Bits a second: a whole number, or with k (thousands) or M (millions), from 1k to 10M.
int64_t ParseBitrate(const std::string &text) {
    std::string digits = text;
    int64_t scale = 1;
    if (!digits.empty() && (digits.back() == 'k' || digits.back() == 'K')) scale = 1000;
    if (!digits.empty() && digits.back() == 'M') scale = 1000000;
    // Only a recognised suffix is cut off: "192k" becomes 192 with scale 1000, while a lower-case
    // "m" stays in the digits. A lone "k" leaves nothing, which the next test refuses.
    if (scale > 1) digits.pop_back();
    const std::string refusal = "--audio-bitrate needs bits a second from 1k to 10M, such as 192k, not " + Excerpt(text);
    int64_t v = 0;
    // The digits are held to 10000000 before they are multiplied, so the product is at most 10^13
    // and cannot overflow 64 bits. The range itself is tested on the product: 192k gives 192000
    // and passes, a bare 192 is below 1000 and is refused.
    if (digits.empty() || digits[0] == '-' || !ReadWholeNumber(digits, 0, 10000000, &v) || v * scale < 1000 ||
        v * scale > 10000000)
        throw UsageError(refusal);
    return v * scale;
}

// One of the words, as its number (1 for the first); UsageError naming them otherwise.
int ParseWord(const std::string &opt, const std::string &text, std::initializer_list<const char *> words) {
    // The list for the message grows while the words are compared, with " or " before the last:
    // "ntsc, pal or hd". The match is exact, capitals included.
    int n = 1;
    std::string list;
    for (const char *w : words) {
        if (text == w) return n;
        list += (n > 1 ? (n == static_cast<int>(words.size()) ? " or " : ", ") : "") + std::string(w);
        ++n;
    }
    throw UsageError(opt + " needs " + list + ", not " + Excerpt(text));
}

bool In(const std::string &opt, std::initializer_list<const char *> list) {
    for (const char *s : list)
        if (opt == s) return true;
    return false;
}

// The options each command takes (the flags among them take no value).
bool Allowed(const Options &o, const std::string &opt) {
    // A new option needs its name here under each command that takes it, in IsFlag if it has no
    // value, and a branch in ParseOptions that stores it.
    if (o.command == "info") return In(opt, {"--plugin", "--config", "--json", "--verbose"});
    if (o.command == "version") return In(opt, {"--plugin"});
    if (o.command == "render")
        return In(opt, {"--plugin", "--config", "-y", "-n", "--start", "--frames", "-ss", "-t", "--to", "--fade-in",
                        "--fade-out", "--sliders", "--size", "--proxy", "--quiet", "--format", "--codec", "--crf", "--preset",
                        "--audio-codec", "--audio-bitrate", "--progress"});
    if (o.command == "placeholder")
        return In(opt, {"--plugin", "--config", "-y", "-n", "-ss", "-t", "--to", "--thumb-offset", "--fade-in", "--fade-out",
                        "--size"});
    // Only config gets this far, since the other commands ParseOptions lets through have returned
    // above. The last list is that of config set.
    if (o.configAction == "show") return In(opt, {"--config", "--json"});
    if (o.configAction == "reset") return In(opt, {"--config"});
    return In(opt, {"--config", "--thresholds", "--red", "--green", "--blue", "--colour", "--color", "--colour16", "--color16",
                    "--method", "--region", "--region-px", "--keep-proportions", "--media", "--from-json"});
}

// An option without a value that was left out here would swallow the next word of the command line
// as its value.
bool IsFlag(const std::string &opt) { return In(opt, {"--json", "--verbose", "--proxy", "--quiet", "-y", "-n"}); }

}  // namespace

// True for configure as well, since it has a usage text; ParseOptions has to turn that one away
// itself.
bool IsCommand(const std::string &name) { return CommandUsageText(name) != nullptr; }

// Null for a name that is no command, which is what IsCommand tests. A command added here becomes
// known to help and to ParseOptions at once, so it needs its options in Allowed too.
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
    // Built on the first call and kept until the program ends, so the pointer returned stays
    // valid.
    static const std::string text = std::string("usage:\n") + kInfoUsage + kRenderUsage + kPlaceholderUsage +
                                    ConfigureUsageText() + kConfigUsage + kVersionUsage + kHelpUsage +
                                    "'hyhost help COMMAND' shows one command; man hyhost tells the whole.\n";
    return text.c_str();
}

// Takes every --config out of args and returns the last FILE, or an empty string when there was
// none. From "info --config a --json" it returns "a" and leaves "info --json".
std::string TakeConfigOption(std::vector<std::string> &args) {
    std::string file;
    for (size_t i = 0; i < args.size();) {
        // Words after "--" are file names, even one spelled --config, so they stay.
        if (args[i] == "--") break;
        if (args[i] == "--config" || args[i].compare(0, 9, "--config=") == 0) {
            // "--config" has 8 characters, so anything longer is the form with "=", and its FILE
            // starts at character 9. "--config=" with nothing after it counts as this form and is
            // refused as empty.
            const bool inline_ = args[i].size() > 8;
            if (!inline_ && i + 1 >= args.size()) throw UsageError("--config needs a FILE");
            file = inline_ ? args[i].substr(9) : args[i + 1];
            if (file.empty()) throw UsageError("--config needs a FILE");
            // One word goes for the "=" form, two for the other. The index stays put, because the
            // next word has moved into this place.
            args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i + (inline_ ? 1 : 2)));
            continue;
        }
        ++i;
    }
    return file;
}

// Expects the command as args[0], without the program's name. The first problem throws, so a
// caller never sees half-read options. A repeated option replaces the earlier one, also where two
// spellings share a field: of -y and -n, or --region and --region-px, the later wins.
Options ParseOptions(const std::vector<std::string> &args) {
    Options o;
    if (args.empty()) throw UsageError("no command given");
    o.command = args[0];
    size_t first = 1;
    if (o.command == "--help" || o.command == "-h") o.command = "help";
    if (o.command == "--version") o.command = "version";
    if (o.command == "help") {
        if (args.size() > 2) throw UsageError("help takes one COMMAND, not " + Excerpt(args[2]));
        if (args.size() == 2) {
            if (!IsCommand(args[1])) throw UsageError("unknown command " + Excerpt(args[1]));
            o.helpTopic = args[1];
        }
        return o;
    }
    // configure passes IsCommand for the sake of help, but has no options in Allowed, so it is
    // refused here.
    if (!IsCommand(o.command) || o.command == "configure") throw UsageError("unknown command " + Excerpt(o.command));
    if (o.command == "config") {
        // A word with a dash is taken as an option, so "config --json" is told that the action is
        // missing.
        if (args.size() < 2 || args[1].compare(0, 1, "-") == 0) throw UsageError("config needs show, set or reset");
        o.configAction = args[1];
        if (o.configAction != "show" && o.configAction != "set" && o.configAction != "reset")
            throw UsageError("config needs show, set or reset, not " + Excerpt(o.configAction));
        first = 2;
    }

    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (size_t i = first; i < args.size(); ++i) {
        std::string a = args[i];
        // A lone "-" is a file name here, standing for standard input or output. An empty word is
        // kept as well, so that the check at the end can name it as an empty file name.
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
        // Only options with two dashes split, and at the first "=", so the value may hold more of
        // them. "-ss=5" stays whole and is refused as unknown.
        if (a.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        }
        // Returns before the checks below, so "render --help" works without INPUT and OUTPUT.
        if (a == "--help" || a == "-h") {
            o.helpTopic = o.command;
            o.command = "help";
            return o;
        }
        // Comes before the value is read, so an option of another command is called unknown
        // whatever follows it. The branches below need not ask which command is running.
        if (!Allowed(o, a)) {
            const std::string where = o.command == "config" ? "config " + o.configAction : o.command;
            throw UsageError("unknown option " + Excerpt(a) + " for " + where);
        }
        if (IsFlag(a)) {
            if (hasValue) throw UsageError(a + " takes no value");
            if (a == "--json") o.json = true;
            if (a == "--verbose") o.verbose = true;
            if (a == "--proxy") o.proxy = true;
            if (a == "--quiet") o.quiet = true;
            if (a == "-y") o.overwrite = Overwrite::Always;
            if (a == "-n") o.overwrite = Overwrite::Never;
            continue;
        }
        if (!hasValue) {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            // The next word is taken even when it starts with a dash, which lets "--from-json -"
            // mean standard input.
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
            // Kept apart from the number because "--start 0" is a choice too and has to clash with
            // -ss.
            o.startGiven = true;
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
            const Rgb8 rgb = ParseColour(a, value);
            // Packed as 0xRRGGBB: #ff8000 gives 255 << 16 | 128 << 8 | 0, which is 0xff8000. The
            // leading true marks this 8-bit form; --colour16 fills the same field with false and
            // its own three values, so the later of the two options holds.
            c.colour = ConfigChanges::Colour{true, static_cast<uint32_t>(rgb.r << 16 | rgb.g << 8 | rgb.b), {}};
        } else if (a == "--colour16" || a == "--color16") {
            c.colour = ConfigChanges::Colour{false, 0, ParseColour16(a, value)};
        } else if (a == "--from-json") {
            if (value.empty()) throw UsageError("--from-json needs a FILE, or - for standard input");
            c.fromJson = value;
        } else if (a == "--method") {
            c.method = ParseWord(a, value, {"any", "all"});
        } else if (a == "--region") {
            c.region = ParseRegion(a, value);
        } else if (a == "--region-px") {
            c.region = ParseRegionPixels(a, value);
        } else if (a == "-ss" || a == "-t" || a == "--to") {
            (a == "-ss" ? o.seekUs : a == "-t" ? o.durationUs : o.toUs) = ParseTime(a, value);
        } else if (a == "--progress") {
            if (value.empty()) throw UsageError("--progress needs a URL: a file, pipe:1 or pipe:2");
            o.progressUrl = value;
        } else if (a == "--keep-proportions") {
            // ParseWord gives 1 for on and 2 for off, both true as a bool, hence the comparison.
            c.keepProportions = ParseWord(a, value, {"on", "off"}) == 1;
        } else if (a == "--media") {
            c.media = ParseWord(a, value, {"ntsc", "pal", "hd"});
        } else if (a == "--format") {
            // Called only for its refusal of other words; the word itself is what is kept.
            ParseWord(a, value, {"mkv", "mp4", "mov", "nut", "webm"});
            o.format = value;
        } else if (a == "--codec" || a == "--preset" || a == "--audio-codec") {
            if (value.empty()) throw UsageError(a + " needs a NAME");
            (a == "--codec" ? o.codec : a == "--preset" ? o.preset : o.audioCodec) = value;
        } else if (a == "--crf") {
            // The range is the encoder's, checked once the encoder is known, so that one message gives it.
            int64_t crf = 0;
            // The bound of 1000 only keeps the number small enough for an int. A 60 passes here,
            // and ChooseEncoding then refuses it for libx264, whose range ends at 51.
            if (!ReadWholeNumber(value, 0, 1000, &crf))
                throw UsageError("--crf needs a whole number, 0 the best (libx264 and libx265 take 0 to 51, libvpx-vp9 0 to 63), not " +
                                 Excerpt(value));
            o.crf = static_cast<int>(crf);
        } else if (a == "--audio-bitrate") {
            o.audioBitrate = ParseBitrate(value);
        }
    }
    // configAction is set for the config command alone, so the command needs no test of its own.
    if (o.configAction == "set") {
        const ConfigChanges &c = o.changes;
        if (!c.thresholds[0] && !c.thresholds[1] && !c.thresholds[2] && !c.colour && !c.method && !c.region &&
            !c.keepProportions && !c.media && c.fromJson.empty())
            throw UsageError("config set needs something to set, such as --thresholds 20,0,0");
    }
    // A negative time or frame count means the option was not given, so each test for >= 0 asks
    // whether it was. The end may come from one of -t, --to and --frames, the start from one of
    // -ss and --start.
    if (o.durationUs >= 0 && o.toUs >= 0) throw UsageError("-t and --to both say where the render ends: give one of them");
    if (o.seekUs >= 0 && o.startGiven) throw UsageError("-ss and --start both say where the render starts: give one of them");
    if ((o.durationUs >= 0 || o.toUs >= 0) && o.frames >= 0)
        throw UsageError(std::string(o.durationUs >= 0 ? "-t" : "--to") + " and --frames both say where the render ends: give one of them");
    if (o.durationUs == 0) throw UsageError("-t needs a time above 0, not '0'");
    // Without -ss the start counts as 0, so "--to 0" is refused, as is "-ss 10 --to 10", which
    // would leave nothing to render.
    if (o.toUs >= 0 && o.toUs <= (o.seekUs < 0 ? 0 : o.seekUs))
        throw UsageError("--to " + TimeText(o.toUs) + " is not after the start (" + TimeText(o.seekUs < 0 ? 0 : o.seekUs) + ")");
    // The other commands take no file names, so in "info clip.mov" the clip is reported as
    // unexpected.
    const size_t want = o.command == "render" || o.command == "placeholder" ? 2 : 0;
    if (positional.size() < want) throw UsageError(o.command + " needs an INPUT and an OUTPUT");
    if (positional.size() > want) throw UsageError("unexpected argument " + Excerpt(positional[want]));
    if (want == 2) {
        o.input = positional[0];
        o.output = positional[1];
        if (o.input.empty() || o.output.empty()) throw UsageError("empty file name");
    }
    // Has to follow the lines that fill o.output. The three spellings are those that mean standard
    // output, where progress lines would mix with the bytes of the render.
    if (!o.progressUrl.empty() && o.output == "-" && (o.progressUrl == "pipe:1" || o.progressUrl == "pipe:" || o.progressUrl == "-"))
        throw UsageError("--progress " + Excerpt(o.progressUrl) + " would go into the render on standard output: use pipe:2 or a file");
    return o;
}

}  // namespace hyhost
