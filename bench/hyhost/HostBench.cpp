// hyhost against Debian's ffmpeg program on the same clip (1920x1080, 10 seconds at 30 frames a second, with
// sound, H.264 + AAC as a camera gives it), with the same encoder settings and no filter on ffmpeg's side:
// for each output (H.264 and FFV1) the three commands run in turn, alternating, and the run prints the ratios
// of wall time and of peak memory measured in it: hyhost with the Quillmarrow plug-in over ffmpeg, hyhost with
// a pass-through plug-in over ffmpeg, and Quillmarrow over the pass-through.
// Goals: wall time at most 1.05 x ffmpeg's to H.264 and 1.0 x to FFV1, peak memory at most 1.25 x; the
// plug-in at most 1.10 x the pass-through.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

std::string gDir;
bool gHaveFfmpeg = false;

struct Figure {
    double seconds = 1e30;
    long peakKiB = 0;
};

// Runs a program (found on PATH when it has no slash) with the output of both streams thrown away; its wall
// time and peak resident memory. seconds < 0 when it failed.
Figure Run(const std::string &exe, const std::vector<std::string> &args) {
    const auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", gDir.c_str(), 1);
        setenv("HOME", gDir.c_str(), 1);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        freopen("/dev/null", "r", stdin);
        std::vector<std::string> copy = args;
        std::vector<char *> argv;
        std::string name = exe;
        argv.push_back(name.data());
        for (auto &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execvp(exe.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    Figure f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.peakKiB = ru.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) f.seconds = -1;
    return f;
}

void Prepare() {
    char tmpl[] = "/tmp/hyhost-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    gDir = tmpl;
    gHaveFfmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
    if (!gHaveFfmpeg) return;
    // Moving test pictures with a camera's grain, and a tone.
    const Figure f = Run("ffmpeg", {"-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=10", "-f", "lavfi", "-i",
                                    "sine=frequency=440:duration=10:sample_rate=48000", "-vf", "noise=alls=12:allf=t", "-ac", "2",
                                    "-c:v", "libx264", "-preset", "fast", "-crf", "20", "-pix_fmt", "yuv420p", "-g", "30", "-c:a",
                                    "aac", gDir + "/input.mp4"});
    if (f.seconds < 0) gHaveFfmpeg = false;
}

struct Encoding {
    const char *name;
    const char *out;                 // the output's name: it chooses hyhost's encoding
    std::vector<std::string> ffmpeg;  // ffmpeg's options for the same encoding
};

const Encoding kEncodings[] = {
    {"h264", "out.mp4",
     {"-c:v", "libx264", "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart"}},
    // hyhost keeps the plug-in's 32-bit pixels exactly: bytes B, G, R, A, 24 slices with checksums.
    {"ffv1", "out.mkv", {"-c:v", "ffv1", "-level", "3", "-slices", "24", "-slicecrc", "1", "-g", "30", "-pix_fmt", "bgra", "-c:a", "flac"}},
};

enum { kFfmpeg, kQuillmarrow, kPassthrough, kCommands };
const char *const kNames[kCommands] = {"ffmpeg", "quillmarrow", "passthrough"};

Figure RunOne(const Encoding &e, int which) {
    const std::string in = gDir + "/input.mp4", out = gDir + "/" + e.out;
    if (which == kFfmpeg) {
        std::vector<std::string> args = {"-y", "-nostdin", "-i", in};
        args.insert(args.end(), e.ffmpeg.begin(), e.ffmpeg.end());
        args.push_back(out);
        return Run("ffmpeg", args);
    }
    return Run(HYHOST_EXE, {"render", in, out, "-y", "--plugin", which == kQuillmarrow ? QM_BUNDLE : PASSTHROUGH_BUNDLE, "--quiet"});
}

std::vector<std::string> gSummary;

// Each iteration runs the three commands one after the other, in an order that turns each time, so that a
// machine busy with other work slows all alike; the best time and the highest peak of each give the ratios.
void Compare(benchmark::State &state, const Encoding *e) {
    if (!gHaveFfmpeg) {
        state.SkipWithError("the ffmpeg program (Debian package ffmpeg) is not installed");
        return;
    }
    Figure best[kCommands];
    int turn = 0;
    for (auto _ : state) {
        for (int k = 0; k < kCommands; ++k) {
            const int which = (turn + k) % kCommands;
            const Figure f = RunOne(*e, which);
            if (f.seconds < 0) {
                state.SkipWithError((std::string(kNames[which]) + " failed").c_str());
                return;
            }
            best[which].seconds = std::min(best[which].seconds, f.seconds);
            best[which].peakKiB = std::max(best[which].peakKiB, f.peakKiB);
        }
        ++turn;
        state.SetIterationTime(best[kQuillmarrow].seconds);
    }
    for (int k = 0; k < kCommands; ++k) {
        state.counters[std::string(kNames[k]) + "_s"] = best[k].seconds;
        state.counters[std::string(kNames[k]) + "_MiB"] = best[k].peakKiB / 1024.0;
    }
    const double timeGoal = std::string(e->name) == "h264" ? 1.05 : 1.0;
    char line[512];
    for (int k : {kQuillmarrow, kPassthrough}) {
        std::snprintf(line, sizeof line, "%s: hyhost+%s / ffmpeg: wall time %.3f (goal <= %.2f; %.2f s vs %.2f s), peak memory %.3f (goal <= 1.25; %.0f MiB vs %.0f MiB)",
                      e->name, kNames[k], best[k].seconds / best[kFfmpeg].seconds, timeGoal, best[k].seconds, best[kFfmpeg].seconds,
                      static_cast<double>(best[k].peakKiB) / best[kFfmpeg].peakKiB, best[k].peakKiB / 1024.0, best[kFfmpeg].peakKiB / 1024.0);
        gSummary.push_back(line);
    }
    std::snprintf(line, sizeof line, "%s: quillmarrow / passthrough: wall time %.3f (goal <= 1.10), peak memory %.3f", e->name,
                  best[kQuillmarrow].seconds / best[kPassthrough].seconds,
                  static_cast<double>(best[kQuillmarrow].peakKiB) / best[kPassthrough].peakKiB);
    gSummary.push_back(line);
    state.counters["time_ratio"] = best[kQuillmarrow].seconds / best[kFfmpeg].seconds;
    state.counters["memory_ratio"] = static_cast<double>(best[kQuillmarrow].peakKiB) / best[kFfmpeg].peakKiB;
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Prepare();
    for (const Encoding &e : kEncodings)
        benchmark::RegisterBenchmark((std::string("hyhost_render_1080p_10s/") + e.name + "/vs_ffmpeg").c_str(), Compare, &e)
            ->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string &s : gSummary) std::printf("%s\n", s.c_str());
    std::system(("rm -rf '" + gDir + "'").c_str());
    return 0;
}
