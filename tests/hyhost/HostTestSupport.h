// Support for the hyhost tests: temporary folders, running the real program, clips written and read back
// with FFmpeg, the preferences file, and an independent computation of the effect and the fade.
#ifndef HYHOST_TESTS_SUPPORT_H
#define HYHOST_TESTS_SUPPORT_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Processes.h"

namespace hytest {

using qmtest::RunResult;
using qmtest::Slurp;

class TempDir : public qmtest::TempDir {
public:
    TempDir() : qmtest::TempDir("hyhost-test") {}
};

// Runs hyhost with these arguments; XDG_CONFIG_HOME and HOME point at configHome; extra variables added.
RunResult RunHost(const std::vector<std::string> &args, const std::string &configHome,
                  const std::map<std::string, std::string> &env = {});

// Pictures: bytes A, R, G, B, rows packed.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    uint8_t *At(int x, int y) { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
    const uint8_t *At(int x, int y) const { return &px[(static_cast<size_t>(y) * width + x) * 4]; }
};

struct Media {
    std::vector<Picture> frames;
    bool hasAudio = false;
    int sampleRate = 0, channels = 0;
    std::vector<int16_t> audio;  // interleaved
    std::string videoCodec, audioCodec;
};

// Writes a lossless clip (FFV1 + FLAC when withAudio, 30 fps, 48 kHz stereo).
void WriteClip(const std::string &path, int width, int height, int frames,
               const std::function<void(int, Picture &)> &draw, bool withAudio,
               const std::function<int16_t(int64_t sample, int channel)> &sound = {});
// Decodes every frame (to A, R, G, B) and the sound (to 16-bit) of a file.
Media ReadMedia(const std::string &path);

// The effect's configuration, as the preferences file stores it.
struct Config {
    double rel[4] = {0, 1, 0, 1};  // Left, Right, Top, Bottom
    int16_t sliders[3] = {17, 0, 0};
    uint16_t color[3] = {0, 0, 0};
    int16_t method = 1;
};
void WritePrefs(const std::string &folder, const Config &c);

Picture ExpectedEffect(const Picture &src, const Config &c);
// The fade's opacity for a frame, or -1 when it is no fade frame (counts already clamped).
int FadeOpacity(int renderFrame, int frameCount, int fadeIn, int fadeOut);
// Untouched over effect at the opacity, each byte rounded to nearest.
Picture Blend(const Picture &untouched, const Picture &effect, int opacity);
// The clamp the plug-in applies to the host's fade counts.
void ClampFades(int frameCount, int &fadeIn, int &fadeOut);

bool FileExists(const std::string &path);
// The whole of a file (empty when it cannot be read).
std::vector<std::string> Lines(const std::string &text);

}  // namespace hytest

#endif
