#include "FfmpegTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace hytest {

bool HaveProgram(const char *name) {
    const std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Standard output of a shell command (its standard error goes to /dev/null); the exit status in *status.
std::string Capture(const std::string &cmd, int *status) {
    FILE *p = popen((cmd + " 2>/dev/null").c_str(), "r");
    std::string out;
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

void Ffmpeg(const std::string &args) {
    int status = 0;
    Capture("ffmpeg -nostdin -y -v error " + args, &status);
    ASSERT_EQ(status, 0) << "ffmpeg " << args;
}

// ffprobe's answer as key=value lines (compact, no section names), "" when it has none.
std::string Probe(const std::string &path, const std::string &what) {
    return Capture("ffprobe -v error " + what + " -of default=noprint_wrappers=1 '" + path + "'");
}

std::map<std::string, std::string> Fields(const std::string &text) {
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos && !m.count(line.substr(0, eq))) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

// A sound track decoded to mono floats at its own rate.
std::vector<float> Samples(const std::string &path, int track, int rate) {
    const std::string raw = Capture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:" + std::to_string(track) +
                                    " -ac 1 -ar " + std::to_string(rate) + " -f f32le -");
    std::vector<float> s(raw.size() / 4);
    std::memcpy(s.data(), raw.data(), s.size() * 4);
    return s;
}

// Where a pure tone of this frequency jumps: a gap, a repeat or a cut shows as a sample far from what the two
// beside it predict (x[n-1] + x[n+1] = 2 cos(w) x[n]). Returns the number of such places, ignoring the ends.
int ToneBreaks(const std::vector<float> &s, double freq, int rate, float tolerance) {
    const double k = 2 * std::cos(2 * 3.14159265358979323846 * freq / rate);
    int breaks = 0;
    for (size_t n = 2048; n + 2048 < s.size(); ++n)
        if (std::fabs(s[n - 1] + s[n + 1] - k * s[n]) > tolerance) {
            ++breaks;
            n += 64;  // one break, not the samples around it
        }
    return breaks;
}

void WriteText(const std::string &path, const char *text) {
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text, f);
    ASSERT_EQ(std::fclose(f), 0) << path;
}

// A file's streams in order as "video ffv1,audio flac,...", without MP4's chapter and timecode tracks.
std::string StreamList(const std::string &path) {
    std::string streams;
    std::istringstream lines(Capture("ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos || line.compare(comma + 1, std::string::npos, "data") == 0) continue;
        if (!streams.empty()) streams += ",";
        streams += line.substr(comma + 1) + " " + line.substr(0, comma);
    }
    return streams;
}

}  // namespace hytest
