// The command line of hyhost.
#ifndef HYHOST_OPTIONS_H
#define HYHOST_OPTIONS_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hyhost {

// What `config set` names; every field left empty keeps what the file holds.
struct ConfigChanges {
    std::optional<int> thresholds[3];  // percent, 0 to 100: red, green, blue
    // The replacement colour: 8-bit packed (0xRRGGBB, from --colour) or 16-bit channels (from --colour16).
    struct Colour {
        bool packed = false;
        uint32_t rgb = 0;
        std::array<uint16_t, 3> channels{};
    };
    std::optional<Colour> colour;
    std::optional<int> method;  // 1 any channel below its threshold, 2 all channels below
    std::optional<std::array<double, 4>> region;  // left, top, right, bottom: fractions of the frame
    std::optional<bool> keepProportions;
    std::optional<int> media;  // 1 NTSC, 2 PAL, 3 HD
    std::string fromJson;      // --from-json: a file of what `config show --json` prints, or '-' for standard input
};

enum class Overwrite { Ask, Always, Never };  // neither, -y, -n

struct Options {
    std::string command;  // "info", "render", "placeholder", "config", "version" or "help"
    std::string helpTopic;     // help: the command asked about, empty for all
    std::string configAction;  // config: "show", "set" or "reset"
    std::string input, output, plugin;
    std::string configFile;  // --config: the preferences file of this run, empty for the user's own
    bool json = false, verbose = false, proxy = false, quiet = false;
    Overwrite overwrite = Overwrite::Ask;
    int64_t start = 0;
    bool startGiven = false;  // --start was given (even as 0)
    int64_t frames = -1;  // -1: the rest of the clip
    int fadeIn = 0, fadeOut = 0;
    bool haveSliders = false;
    float sliders[3] = {0.5f, 0.5f, 0.5f};
    int width = 0, height = 0;  // 0: the clip's size
    int64_t thumbOffset = 0;
    // -ss, -t and --to in microseconds (-1: not given): the part of the clip by time, beside --start/--frames.
    int64_t seekUs = -1, durationUs = -1, toUs = -1;
    std::string progressUrl;  // --progress: where ffmpeg's -progress blocks go
    ConfigChanges changes;
    // render's media outputs: --format (for OUTPUT '-', standard output, or over the name's extension) and
    // the encoders.
    std::string format;
    std::string codec, preset, audioCodec;
    int crf = -1;
    int64_t audioBitrate = 0;
};

// Throws UsageError for anything it cannot accept. "configure" is parsed by its own command.
Options ParseOptions(const std::vector<std::string> &args);
// Takes `--config FILE` (or --config=FILE) out of args; the last one given wins. UsageError when FILE is missing.
std::string TakeConfigOption(std::vector<std::string> &args);

// The usage of every command, or of one ("info", "render", ...); null for a name that is no command.
const char *UsageText();
const char *CommandUsageText(const std::string &command);
bool IsCommand(const std::string &name);

}  // namespace hyhost

#endif
