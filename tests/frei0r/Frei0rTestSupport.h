// Support for the frei0r module's tests: temporary folders, commands run with their output, RGBA frames,
// and the filter's rule computed here, apart from the engine, as a user reads it.
#ifndef QM_FREI0R_TEST_SUPPORT_H
#define QM_FREI0R_TEST_SUPPORT_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Processes.h"

namespace f0rtest {

using qmtest::RunResult;

class TempDir : public qmtest::TempDir {
public:
    TempDir() : qmtest::TempDir("qm-frei0r-test") {}
};

// Runs argv[0] (found on PATH) with the arguments, standard input from /dev/null, HOME and XDG_CONFIG_HOME
// at home, the extra variables set; killed after 240 s.
RunResult RunProgram(const std::vector<std::string> &argv, const std::string &home,
              const std::map<std::string, std::string> &env = {});
// melt's argv run as RunProgram runs a host, writing the output file out. melt 7.12's avformat consumer marks
// itself running only after starting its thread, so a render that thread finishes first (a clip of a frame
// or two on a loaded machine) leaves melt waiting for ever, or ends it having written nothing. Such a run is
// ended after 60 s and tried again, up to three times.
RunResult RunMelt(const std::vector<std::string> &argv, const std::string &home,
                  const std::map<std::string, std::string> &env, const std::string &out);
// Whether a program of that name is on PATH.
bool HaveProgram(const std::string &name);

// A frame: bytes R, G, B, A, rows packed.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> px;
    Frame() = default;
    Frame(int w, int h) : width(w), height(h), px(size_t(w) * h * 4) {}
    uint8_t *At(int x, int y) { return &px[(size_t(y) * width + x) * 4]; }
    const uint8_t *At(int x, int y) const { return &px[(size_t(y) * width + x) * 4]; }
};

// Pixels of every kind near the thresholds: a deterministic pattern of the frame's index.
Frame Pattern(int width, int height, int index);

// The filter's settings as a user gives them.
struct Settings {
    int percent[3] = {17, 0, 0};       // red, green, blue thresholds, whole percent
    uint16_t colour[3] = {0, 0, 0};    // 16-bit channels
    bool all = false;                  // all channels below (else any one)
    double left = 0, top = 0, right = 1, bottom = 1;
};

// The result of the filter on a frame: inside the region (edges at trunc(size x fraction), clipped to the
// frame) a pixel whose channels lie below trunc(percent x 2.55) (all or any) becomes the colour's high
// bytes with alpha 255; every other pixel stays.
Frame Expected(const Frame &in, const Settings &s);

// Frames of raw RGBA video, one after another.
std::vector<Frame> ReadRaw(const std::string &path, int width, int height);
void WriteRaw(const std::string &path, const std::vector<Frame> &frames);
// A lossless clip of these frames (FFV1, 25 fps) written with the ffmpeg program; false when it failed.
bool WriteClip(const std::string &path, const std::vector<Frame> &frames, const std::string &home);
// The frames of a clip as raw RGBA, decoded with the ffmpeg program.
std::vector<Frame> DecodeClip(const std::string &path, int width, int height, const std::string &home);

// Saves one configuration with `hyhost config set` (the plug-in's own writer, as the dialog saves), into
// the preferences file `where` names (--config FILE, or nothing for the user's own under home); the
// settings it saves. Empty status text when it worked, else hyhost's error.
std::string SaveWithHyhost(const std::string &hyhost, const std::string &home, const std::vector<std::string> &where);
Settings SavedSettings();

// The first pixel where two frames differ, as text, or "" when they are equal.
std::string FirstDifference(const Frame &got, const Frame &want);

}  // namespace f0rtest

#endif
