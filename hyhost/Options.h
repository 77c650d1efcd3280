// The command line of hyhost.
#ifndef HYHOST_OPTIONS_H
#define HYHOST_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace hyhost {

struct Options {
    std::string command;  // "info", "render", "placeholder" or "help"
    std::string input, output, plugin;
    bool json = false, proxy = false, quiet = false;
    int64_t start = 0;
    int64_t frames = -1;  // -1: the rest of the clip
    int fadeIn = 0, fadeOut = 0;
    bool haveSliders = false;
    float sliders[3] = {0.5f, 0.5f, 0.5f};
    int width = 0, height = 0;  // 0: the clip's size
    int64_t thumbOffset = 0;
};

// Throws UsageError for anything it cannot accept.
Options ParseOptions(const std::vector<std::string> &args);
const char *UsageText();

}  // namespace hyhost

#endif
