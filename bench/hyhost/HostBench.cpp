// hyhost against Debian's ffmpeg program on the same clip (10 seconds at 1080p, 4 at 4K, 30 frames a second,
// with sound, H.264 + AAC as a camera gives it; with a camera's grain and clean), with the same encoder
// settings and no filter on ffmpeg's side: for each clip and output (H.264 and FFV1) three commands run in
// turn: ffmpeg, hyhost with a pass-through plug-in, and hyhost with Quillmarrow set to change no pixel (all
// thresholds 0). The run prints, beside each other, the median times and the medians of each run's own
// ratios of wall time over ffmpeg's, and of peak memory.
// Goals: wall time at most 1.05 x ffmpeg's, peak memory at most 1.25 x.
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

struct ClipKind {
    const char *name;  // in the benchmark's name
    int width, height, seconds;
    bool noise;
};
// The camera's clip with grain (each frame costs the encoder much) and a clean one (screen recordings,
// animation, titles: the encoder is fast, and what the host adds shows), at 1080p and at 4K (shorter).
const ClipKind kClips[] = {
    {"1080p_noisy", 1920, 1080, 10, true},
    {"1080p_clean", 1920, 1080, 10, false},
    {"4k_noisy", 3840, 2160, 4, true},
    {"4k_clean", 3840, 2160, 4, false},
};

std::string ClipPath(const ClipKind &k) { return gDir + "/" + k.name + ".mp4"; }

// Made on first use: test pictures with or without a camera's grain, and a tone.
bool MakeClip(const ClipKind &k) {
    if (access(ClipPath(k).c_str(), R_OK) == 0) return true;
    const std::string size = std::to_string(k.width) + "x" + std::to_string(k.height), secs = std::to_string(k.seconds);
    std::vector<std::string> args = {"-y", "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=30:duration=" + secs, "-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=" + secs + ":sample_rate=48000"};
    if (k.noise) args.insert(args.end(), {"-vf", "noise=alls=12:allf=t"});
    args.insert(args.end(), {"-ac", "2", "-c:v", "libx264", "-preset", "fast", "-crf", "20", "-pix_fmt", "yuv420p", "-g", "30", "-c:a", "aac",
                             ClipPath(k)});
    return Run("ffmpeg", args).seconds >= 0;
}

void Prepare() {
    char tmpl[] = "/tmp/hyhost-bench-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    gDir = tmpl;
    gHaveFfmpeg = std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
    if (Run(HYHOST_EXE, {"config", "set", "--config", gDir + "/nochange.prefs", "--thresholds", "0,0,0"}).seconds < 0) std::abort();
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
const char *const kNames[kCommands] = {"ffmpeg", "quillmarrow", "passthrough"};  // quillmarrow: changing nothing

Figure RunOne(const ClipKind &k, const Encoding &e, int which) {
    const std::string in = ClipPath(k), out = gDir + "/" + e.out;
    if (which == kFfmpeg) {
        std::vector<std::string> args = {"-y", "-nostdin", "-i", in};
        args.insert(args.end(), e.ffmpeg.begin(), e.ffmpeg.end());
        args.push_back(out);
        return Run("ffmpeg", args);
    }
    if (which == kPassthrough) return Run(HYHOST_EXE, {"render", in, out, "-y", "--plugin", PASSTHROUGH_BUNDLE, "--quiet"});
    // Its whole pass, with a picture the encoder sees exactly as from the pass-through.
    return Run(HYHOST_EXE, {"render", in, out, "-y", "--plugin", QM_BUNDLE, "--config", gDir + "/nochange.prefs", "--quiet"});
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Case {
    const ClipKind *clip;
    const Encoding *enc;
};

std::vector<std::string> gSummary;

// Each iteration runs the three commands one after the other, in an order that turns each time, so that a
// machine busy with other work slows all alike; each iteration's ratios are taken within it, and the
// medians of those (and of the times) are printed. Peak memory is the highest of each command's runs.
void Compare(benchmark::State &state, Case c) {
    if (!gHaveFfmpeg) {
        state.SkipWithError("the ffmpeg program (Debian package ffmpeg) is not installed");
        return;
    }
    if (!MakeClip(*c.clip)) {
        state.SkipWithError("the ffmpeg program could not make the clip");
        return;
    }
    std::vector<double> secs[kCommands], ratio[kCommands];
    long peak[kCommands] = {0, 0, 0};
    int turn = 0;
    for (auto _ : state) {
        Figure f[kCommands];
        for (int k = 0; k < kCommands; ++k) {
            const int which = (turn + k) % kCommands;
            f[which] = RunOne(*c.clip, *c.enc, which);
            if (f[which].seconds < 0) {
                state.SkipWithError((std::string(kNames[which]) + " failed").c_str());
                return;
            }
            peak[which] = std::max(peak[which], f[which].peakKiB);
        }
        for (int k = 0; k < kCommands; ++k) {
            secs[k].push_back(f[k].seconds);
            ratio[k].push_back(f[k].seconds / f[kFfmpeg].seconds);
        }
        ++turn;
        state.SetIterationTime(f[kPassthrough].seconds);
    }
    for (int k = 0; k < kCommands; ++k) {
        state.counters[std::string(kNames[k]) + "_s"] = Median(secs[k]);
        state.counters[std::string(kNames[k]) + "_MiB"] = peak[k] / 1024.0;
    }
    char line[640];
    for (int k : {kPassthrough, kQuillmarrow}) {
        const double r = Median(ratio[k]), m = static_cast<double>(peak[k]) / peak[kFfmpeg];
        std::snprintf(line, sizeof line,
                      "%-11s %-4s hyhost+%-11s / ffmpeg: wall %.3f (%s; %.2f s vs %.2f s), peak memory %.3f (%s; %.0f vs %.0f MiB)",
                      c.clip->name, c.enc->name, kNames[k], r, r <= 1.05 ? "goal <= 1.05 met" : "goal <= 1.05 NOT met", Median(secs[k]),
                      Median(secs[kFfmpeg]), m, m <= 1.25 ? "goal <= 1.25 met" : "goal <= 1.25 NOT met", peak[k] / 1024.0,
                      peak[kFfmpeg] / 1024.0);
        gSummary.push_back(line);
    }
    state.counters["passthrough_ratio"] = Median(ratio[kPassthrough]);
    state.counters["quillmarrow_ratio"] = Median(ratio[kQuillmarrow]);
}

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Prepare();
    for (const ClipKind &k : kClips)
        for (const Encoding &e : kEncodings)
            benchmark::RegisterBenchmark((std::string("hyhost_render/") + k.name + "/" + e.name + "/vs_ffmpeg").c_str(), Compare, Case{&k, &e})
                ->Iterations(5)->UseManualTime()->Unit(benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\nMedians of the runs' own ratios (the commands of each run in turn, same clip, same encoder settings):\n");
    for (const std::string &s : gSummary) std::printf("%s\n", s.c_str());
    std::system(("rm -rf '" + gDir + "'").c_str());
    return 0;
}
