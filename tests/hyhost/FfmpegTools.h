// The ffmpeg and ffprobe programs as the hyhost tests use them: clips made, streams probed, sound decoded.
#ifndef HYHOST_TESTS_FFMPEGTOOLS_H
#define HYHOST_TESTS_FFMPEGTOOLS_H

#include <map>
#include <string>
#include <vector>

#include "HostTestSupport.h"

namespace hytest {

bool HaveProgram(const char *name);

#define NEED_FFMPEG()                                                                                      \
    do {                                                                                                   \
        if (!hytest::HaveProgram("ffmpeg") || !hytest::HaveProgram("ffprobe"))                             \
            GTEST_SKIP() << "the ffmpeg and ffprobe programs (Debian package ffmpeg) are not installed";  \
    } while (0)

// Standard output of a shell command (its standard error goes to /dev/null); the exit status in *status.
std::string Capture(const std::string &cmd, int *status = nullptr);
// Runs ffmpeg with these arguments (a test failure when it fails).
void Ffmpeg(const std::string &args);
// ffprobe's answer as key=value lines (compact, no section names), "" when it has none.
std::string Probe(const std::string &path, const std::string &what);
std::map<std::string, std::string> Fields(const std::string &text);
// A sound track decoded to mono floats at its own rate.
std::vector<float> Samples(const std::string &path, int track, int rate);
// Where a pure tone of this frequency jumps: a gap, a repeat or a cut shows as a sample far from what the two
// beside it predict (x[n-1] + x[n+1] = 2 cos(w) x[n]). Returns the number of such places, ignoring the ends.
int ToneBreaks(const std::vector<float> &s, double freq, int rate, float tolerance);
void WriteText(const std::string &path, const char *text);
// A file's streams in order as "video ffv1,audio flac,...", without MP4's chapter and timecode tracks.
std::string StreamList(const std::string &path);

struct Home {
    TempDir dir;
    RunResult Render(const std::string &in, const std::string &out, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"render", in, out, "--quiet", "-y"};
        args.insert(args.end(), more.begin(), more.end());
        return RunHost(args, dir.Path());
    }
    std::string operator/(const std::string &name) const { return dir / name; }
    // The plug-in's configuration with an empty region: the pictures pass untouched.
    void LeavePicturesUntouched() const {
        Config none;
        none.rel[0] = none.rel[1] = none.rel[2] = none.rel[3] = 0;
        WritePrefs(dir.Path(), none);
    }
};

}  // namespace hytest

#endif
