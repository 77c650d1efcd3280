/*
 * Runs the media programs that host the filter and works out, without the module, what each output
 * pixel must be. Source frames come from a seeded generator, travel to the hosts as raw RGBA or as
 * a lossless clip, and come back as a list of frames read from raw bytes. A second, plain
 * implementation of the filter's rule turns a source frame and its settings into the wanted frame,
 * and a comparison names the first pixel that differs. Failures are reported through return values
 * (a status, false, an empty list or a message), so the calling test has to check them.
 */
#include "Frei0rTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace f0rtest {

using qmtest::Slurp;

RunResult RunProgram(const std::vector<std::string> &argv, const std::string &home, const std::map<std::string, std::string> &env)
{
    // The hosts run as on a render farm, without a display.
    return qmtest::RunProgram(argv, home, env, {"DISPLAY", "WAYLAND_DISPLAY"});
}

RunResult RunMelt(const std::vector<std::string> &argv, const std::string &home,
                  const std::map<std::string, std::string> &env, const std::string &out)
{
    RunResult r;
    for (int attempt = 0; attempt < 3; ++attempt) {
        // An output left by an earlier attempt would make a run that wrote nothing look complete,
        // so it goes first.
        std::remove(out.c_str());
        r = qmtest::RunProgram(argv, home, env, {"DISPLAY", "WAYLAND_DISPLAY"}, 60);
        // A run that lost the race ends with status 0 and its output empty or not made at all.
        struct stat st;
        const bool wroteNothing = r.status == 0 && (stat(out.c_str(), &st) != 0 || st.st_size == 0);
        // Only a timeout or a successful run without output is tried again; any other failure
        // status leaves the loop at once. After the third attempt the last result is returned as
        // it is, so status 0 does not promise an output file.
        if (r.status != 128 + SIGALRM && !wroteNothing)
            break;
    }
    return r;
}

bool HaveProgram(const std::string &name)
{
    std::string cmd = "command -v '" + name + "' >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

Frame Pattern(int width, int height, int index)
{
    Frame f(width, height);
    // The generator is a 32-bit xorshift, which would stay at 0 for ever if seeded with 0. Small
    // indices keep the seed away from that and give each frame its own sequence.
    uint32_t state = 2463534242u + 977u * uint32_t(index);
    for (size_t i = 0; i < f.px.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            // Half of the bytes near the thresholds the tests use, half anywhere.
            f.px[i + c] = state & 1 ? uint8_t(state >> 8) : uint8_t(35 + (state >> 8) % 100);
        }
        f.px[i + 3] = 255;
    }
    return f;
}

static int Edge(int size, double fraction)
{
    double p = double(size) * fraction;
    if (!(p == p))
        return 0;
    return int(std::max(-1e9, std::min(1e9, std::trunc(p))));
}

Frame Expected(const Frame &in, const Settings &s)
{
    Frame out = in;
    int t[3];
    // 17 % gives 43.35, so 43, and the strict comparison below replaces 42 but not 43. In doubles
    // 100 x 2.55 falls just short of 255, so 100 % gives 254 and bytes 254 and 255 are never below
    // it.
    for (int c = 0; c < 3; ++c)
        t[c] = int(std::trunc(double(s.percent[c]) * 2.55));
    // The region is half open: width 61 with 0.25 to 0.75 covers columns 15 to 44. Equal or
    // inverted edges leave the loops nothing to do.
    const int x0 = std::max(0, Edge(in.width, s.left)), x1 = std::min(in.width, Edge(in.width, s.right));
    const int y0 = std::max(0, Edge(in.height, s.top)), y1 = std::min(in.height, Edge(in.height, s.bottom));
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            const uint8_t *p = in.At(x, y);
            const bool r = p[0] < t[0], g = p[1] < t[1], b = p[2] < t[2];
            // A threshold of 0 is met by no byte, so with all channels required a single 0 keeps
            // the whole frame unchanged.
            if (s.all ? (r && g && b) : (r || g || b)) {
                uint8_t *q = out.At(x, y);
                q[0] = uint8_t(s.colour[0] >> 8), q[1] = uint8_t(s.colour[1] >> 8), q[2] = uint8_t(s.colour[2] >> 8);
                q[3] = 255;
            }
        }
    return out;
}

std::vector<Frame> ReadRaw(const std::string &path, int width, int height)
{
    const std::string bytes = Slurp(path);
    const size_t frameBytes = size_t(width) * height * 4;
    std::vector<Frame> frames;
    // A size of zero would never advance, hence the first condition. A trailing part shorter than
    // a frame is dropped, so callers compare the number of frames too.
    for (size_t at = 0; frameBytes > 0 && at + frameBytes <= bytes.size(); at += frameBytes) {
        Frame f(width, height);
        std::memcpy(f.px.data(), bytes.data() + at, frameBytes);
        frames.push_back(std::move(f));
    }
    return frames;
}

void WriteRaw(const std::string &path, const std::vector<Frame> &frames)
{
    std::ofstream f(path, std::ios::binary);
    for (const Frame &fr : frames)
        f.write(reinterpret_cast<const char *>(fr.px.data()), std::streamsize(fr.px.size()));
}

// All frames must have the first one's size, as the raw file carries none. Storing bgra keeps the
// clip in RGB; a YUV format would round the pixels.
bool WriteClip(const std::string &path, const std::vector<Frame> &frames, const std::string &home)
{
    if (frames.empty())
        return false;
    const std::string raw = path + ".rgba";
    WriteRaw(raw, frames);
    const std::string size = std::to_string(frames[0].width) + "x" + std::to_string(frames[0].height);
    RunResult r = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgba", "-s", size,
                       "-r", "25", "-i", raw, "-c:v", "ffv1", "-pix_fmt", "bgra", path},
                      home);
    std::remove(raw.c_str());
    return r.status == 0;
}

std::vector<Frame> DecodeClip(const std::string &path, int width, int height, const std::string &home)
{
    const std::string raw = path + ".decoded.rgba";
    RunResult r = RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgba", raw},
                      home);
    if (r.status != 0)
        return {};
    return ReadRaw(raw, width, height);
}

std::string SaveWithHyhost(const std::string &hyhost, const std::string &home, const std::vector<std::string> &where)
{
    std::vector<std::string> args = {hyhost, "config", "set"};
    args.insert(args.end(), where.begin(), where.end());
    // These values and the ones in SavedSettings describe the same configuration and must be
    // changed together.
    for (const char *a : {"--thresholds", "30,55,20", "--colour16", "65535,0,32768", "--method", "all", "--region",
                          "0.1,0,0.9,0.6"})
        args.push_back(a);
    RunResult r = RunProgram(args, home);
    return r.status == 0 ? "" : "hyhost config set failed: " + r.err;
}

Settings SavedSettings()
{
    Settings s;
    s.percent[0] = 30, s.percent[1] = 55, s.percent[2] = 20;
    // 65535 is 0xFFFF and becomes 0xFF00 = 65280; 32768 is 0x8000 and loses nothing.
    s.colour[0] = 65280, s.colour[2] = 32768;  // the colour box keeps 8 bits a channel
    s.all = true;
    s.left = 0.1, s.top = 0, s.right = 0.9, s.bottom = 0.6;
    return s;
}

std::string FirstDifference(const Frame &got, const Frame &want)
{
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", wanted " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    for (int y = 0; y < got.height; ++y)
        for (int x = 0; x < got.width; ++x)
            if (std::memcmp(got.At(x, y), want.At(x, y), 4) != 0) {
                const uint8_t *g = got.At(x, y), *w = want.At(x, y);
                std::ostringstream s;
                s << "pixel (" << x << ", " << y << "): " << int(g[0]) << "," << int(g[1]) << "," << int(g[2]) << ","
                  << int(g[3]) << " wanted " << int(w[0]) << "," << int(w[1]) << "," << int(w[2]) << "," << int(w[3]);
                return s.str();
            }
    return "";
}

}  // namespace f0rtest
