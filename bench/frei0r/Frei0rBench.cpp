// The frei0r module as hosts call it (f0r_update on RGBA frames) beside a memcpy of the same frame, in the
// same run: hot (the same buffers again and again) and cold (each iteration the next frame of a pool larger
// than the last-level cache, the memcpy a frame half the pool away), with a streaming copy of the cold frame
// as this machine's floor. Then the ffmpeg program on clean clips (1080p, and 4K for the first pair): with
// the module, with -vf format=rgba alone (the conversions any frei0r filter costs), and doing the same
// replacement with its own geq filter and with Debian's frei0r select0r plus an overlay. A summary with the goals follows the table.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <immintrin.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>

#include "ColdFrames.h"
}

namespace {

struct Module {
    void *handle = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t *, uint32_t *) = nullptr;
    Module()
    {
        handle = dlopen(QM_FREI0R_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            fprintf(stderr, "%s\n", dlerror());
            exit(1);
        }
        reinterpret_cast<int (*)()>(dlsym(handle, "f0r_init"))();
        construct = reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(handle, "f0r_construct"));
        destruct = reinterpret_cast<void (*)(f0r_instance_t)>(dlsym(handle, "f0r_destruct"));
        setParam = reinterpret_cast<void (*)(f0r_instance_t, f0r_param_t, int)>(dlsym(handle, "f0r_set_param_value"));
        update = reinterpret_cast<void (*)(f0r_instance_t, double, const uint32_t *, uint32_t *)>(
            dlsym(handle, "f0r_update"));
    }
};

Module &TheModule()
{
    static Module m;
    return m;
}

struct Buffer {
    uint8_t *src = nullptr, *dst = nullptr;
};

// Frames as hosts allocate them: 64-byte aligned, rows packed.
std::vector<Buffer> MakePool(size_t bytes, bool cold)
{
    size_t count = cold ? std::max<size_t>(4, (2 * LargestCacheFigure(32u << 20)) / (2 * bytes) + 1) : 1;
    std::vector<Buffer> pool(count);
    uint32_t s = 12345;
    for (Buffer &b : pool) {
        b.src = static_cast<uint8_t *>(aligned_alloc(64, bytes));
        b.dst = static_cast<uint8_t *>(aligned_alloc(64, bytes));
        uint32_t *p = reinterpret_cast<uint32_t *>(b.src);
        for (size_t i = 0; i < bytes / 4; ++i) {
            s = s * 1664525u + 1013904223u;
            p[i] = s;
        }
        memset(b.dst, 0x55, bytes);
    }
    return pool;
}

void FreePool(std::vector<Buffer> &pool)
{
    for (Buffer &b : pool) {
        free(b.src);
        free(b.dst);
    }
}

struct Result {
    double ratio, ms, copyMs;
};
std::map<std::string, Result> gModule;

enum Mode { kHot = 0, kCold = 1, kColdStreamCopy = 2 };
const char *const kModeNames[] = {"hot", "cold", "cold-streamcopy"};

void BM_Module(benchmark::State &state)
{
    const unsigned w = unsigned(state.range(0)), h = unsigned(state.range(1));
    const int mode = int(state.range(2));
    const size_t bytes = size_t(w) * h * 4;
    Module &m = TheModule();
    f0r_instance_t in = m.construct(w, h);
    // Thresholds 40, 50, 60 %, any channel, the central half of the frame.
    const double values[] = {0.4, 0.5, 0.6};
    for (int i = 0; i < 3; ++i) {
        double v = values[i];
        m.setParam(in, &v, i);
    }
    const double region[] = {0.25, 0.25, 0.75, 0.75};
    for (int i = 0; i < 4; ++i) {
        double v = region[i];
        m.setParam(in, &v, 5 + i);
    }
    std::vector<Buffer> pool = MakePool(bytes, mode != kHot);
    for (size_t k = 0; k < std::min<size_t>(pool.size(), 8); ++k) {
        m.update(in, 0, reinterpret_cast<const uint32_t *>(pool[k].src), reinterpret_cast<uint32_t *>(pool[k].dst));
        memcpy(pool[k].dst, pool[k].src, bytes);
    }
    double sec = 0, copySec = 0;
    size_t i = 0, n = pool.size();
    for (auto _ : state) {
        Buffer &b = pool[i % n];
        double t0 = Now();
        if (mode == kColdStreamCopy)
            StreamingCopy(b.src, b.dst, bytes);
        else
            m.update(in, 0, reinterpret_cast<const uint32_t *>(b.src), reinterpret_cast<uint32_t *>(b.dst));
        double t1 = Now();
        state.SetIterationTime(t1 - t0);
        sec += t1 - t0;
        if (mode != kHot) {
            Buffer &c = pool[(i + n / 2) % n];
            double t2 = Now();
            memcpy(c.dst, c.src, bytes);
            benchmark::ClobberMemory();
            copySec += Now() - t2;
        }
        ++i;
    }
    const double it = double(state.iterations());
    if (mode == kHot) {
        // Hot, the memcpy runs on its own after the module's iterations, as many of them: taking turns, each
        // would find the buffers as the other left them (the module's streamed target out of the cache).
        for (int k = 0; k < 8; ++k)
            memcpy(pool[0].dst, pool[0].src, bytes);
        double t2 = Now();
        for (benchmark::IterationCount k = 0; k < state.iterations(); ++k) {
            memcpy(pool[0].dst, pool[0].src, bytes);
            benchmark::ClobberMemory();
        }
        copySec = Now() - t2;
    }
    Result r = {sec / copySec, 1e3 * sec / it, 1e3 * copySec / it};
    state.counters["ratio_vs_memcpy"] = r.ratio;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    char key[64];
    snprintf(key, sizeof key, "%-15s %4ux%-4u", kModeNames[mode], w, h);
    gModule[key] = r;
    FreePool(pool);
    m.destruct(in);
}

void Sizes(benchmark::internal::Benchmark *b)
{
    for (int mode : {kHot, kCold})
        for (auto s : {std::pair<int, int>{1920, 1080}, {3840, 2160}})
            b->Args({s.first, s.second, mode});
    if (__builtin_cpu_supports("avx2"))
        for (auto s : {std::pair<int, int>{1920, 1080}, {3840, 2160}})
            b->Args({s.first, s.second, kColdStreamCopy});
}

BENCHMARK(BM_Module)->Apply(Sizes)->ArgNames({"w", "h", "mode"})->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(0.5);

// ---- The ffmpeg program ----

std::string gDir;

// Runs a shell command (ffmpeg's output discarded); false when it failed.
bool Shell(const std::string &command)
{
    return system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// A clean H.264 clip of 4 seconds (100 frames; test pictures without grain, where the decoder is fast and
// what the filters add shows), made once for each size: 1080p and 4K.
std::map<int, std::string> gClips;
const std::string &Clip(int height = 1080)
{
    if (gDir.empty()) {
        char tmpl[] = "/tmp/bench-frei0r-XXXXXX";
        if (mkdtemp(tmpl) == nullptr)
            exit(1);
        gDir = tmpl;
    }
    std::string &clip = gClips[height];
    if (clip.empty()) {
        clip = gDir + "/clip" + std::to_string(height) + ".mp4";
        const std::string size = height == 2160 ? "3840x2160" : "1920x1080";
        if (!Shell("ffmpeg -nostdin -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -t 4 -c:v libx264 -preset veryfast "
                   "-pix_fmt yuv420p '" + clip + "'")) {
            fprintf(stderr, "the ffmpeg program could not make the clip\n");
            exit(1);
        }
    }
    return clip;
}

// Thresholds 40, 50, 60 %, any channel, replaced by green, the central half of the frame, in each form.
const char *const kModuleFilter = "-vf 'frei0r=filter_name=quillmarrow:filter_params=0.4|0.5|0.6|0/1/0|n|0.25|0.25|0.75|0.75'";
const char *const kVariants[][2] = {
    {"format=rgba alone", "-vf format=rgba"},
    {"the module", kModuleFilter},
    {"geq (ffmpeg's own filters)",
     "-vf \"format=rgba,geq=r='if((lt(r(X,Y),102)+lt(g(X,Y),127)+lt(b(X,Y),153))*between(X,W/4,3*W/4-1)*between(Y,H/4,3*H/"
     "4-1),0,r(X,Y))':g='if((lt(r(X,Y),102)+lt(g(X,Y),127)+lt(b(X,Y),153))*between(X,W/4,3*W/4-1)*between(Y,H/4,3*H/4-1),"
     "255,g(X,Y))':b='if((lt(r(X,Y),102)+lt(g(X,Y),127)+lt(b(X,Y),153))*between(X,W/4,3*W/4-1)*between(Y,H/4,3*H/4-1),0,b("
     "X,Y))':a='alpha(X,Y)'\""},
    // select0r keys a box of colours (all channels near dark values, the nearest it comes to the rule) to
    // transparent in the central half, which is laid over the colour and back onto the frame.
    {"select0r + overlay (Debian's frei0r)",
     "-filter_complex \"[0:v]format=rgba,split[a][b];[b]crop=iw/2:ih/2:iw/4:ih/4,frei0r=filter_name=select0r:filter_params="
     "0.2/0.25/0.3|y|0.2|0.25|0.3|0|0|0|0|0[key];color=c=0x00ff00:s=960x540:r=25[bg];[bg][key]overlay=shortest=1[rep];"
     "[a][rep]overlay=W/4:H/4\""},
};
std::map<int, double> gFfmpegSec;  // median wall seconds of each variant at 1080p
struct Pairs {
    double rgbaSec, moduleSec, ratio;
};
std::map<int, Pairs> gPairs;  // by height: the medians of the module over format=rgba, run by run

std::string FfmpegCommand(int variant, int height = 1080)
{
    return "FREI0R_PATH='" QM_FREI0R_DIR "' ffmpeg -nostdin -v error -i '" + Clip(height) + "' " + kVariants[variant][1] +
           " -f null -";
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ffmpeg with the module and with format=rgba alone, in turn, so that the machine's drift falls on both;
// the ratio is taken pair by pair. At 1080p and 4K.
void BM_FfmpegModuleVsRgba(benchmark::State &state)
{
    const int height = int(state.range(0));
    std::vector<double> rgba, module, ratios;
    for (auto _ : state) {
        double t0 = Now();
        bool ok = Shell(FfmpegCommand(0, height));
        double t1 = Now();
        ok = ok && Shell(FfmpegCommand(1, height));
        double t2 = Now();
        if (!ok) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        rgba.push_back(t1 - t0);
        module.push_back(t2 - t1);
        ratios.push_back((t2 - t1) / (t1 - t0));
        state.SetIterationTime(t2 - t1);
    }
    if (height == 1080) {
        gFfmpegSec[0] = Median(rgba);
        gFfmpegSec[1] = Median(module);
    }
    gPairs[height] = Pairs{Median(rgba), Median(module), Median(ratios)};
    state.counters["ratio_vs_rgba"] = Median(ratios);
}
BENCHMARK(BM_FfmpegModuleVsRgba)->Arg(1080)->Arg(2160)->ArgNames({"height"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(9);

// What a user would otherwise write, once each (geq evaluates its expressions per pixel: slow).
void BM_FfmpegWithout(benchmark::State &state)
{
    const int variant = int(state.range(0));
    for (auto _ : state) {
        double t0 = Now();
        if (!Shell(FfmpegCommand(variant))) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        gFfmpegSec[variant] = Now() - t0;
        state.SetIterationTime(gFfmpegSec[variant]);
    }
    state.SetLabel(kVariants[variant][0]);
}
BENCHMARK(BM_FfmpegWithout)->DenseRange(2, 3)->ArgNames({"variant"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (!gModule.empty()) {
        printf("\nThe frei0r module (f0r_update, RGBA) beside memcpy of the same frame, same run:\n");
        printf("%-26s %10s %10s %8s  %s\n", "case", "module ms", "memcpy ms", "ratio", "goal");
    }
    for (auto &kv : gModule) {
        const std::string &k = kv.first;
        const Result &r = kv.second;
        std::string goal;
        if (k.rfind("hot", 0) == 0)
            goal = r.ratio <= 1.1 ? "<= 1.1: met" : "<= 1.1: NOT met";
        else if (k.rfind("cold ", 0) == 0) {
            // The other goal: within 1.1x of the streaming copy of the same size.
            auto f = gModule.end();
            const std::string size = k.substr(16);
            for (auto &kk : gModule)
                if (kk.first.rfind("cold-streamcopy", 0) == 0 && kk.first.substr(16) == size)
                    f = gModule.find(kk.first);
            double vsFloor = f != gModule.end() ? r.ms / f->second.ms : 0;
            char text[96];
            snprintf(text, sizeof text, "<= 0.7: %s; %.3fx the streaming copy (<= 1.1: %s)",
                     r.ratio <= 0.7 ? "met" : "NOT met", vsFloor, vsFloor > 0 && vsFloor <= 1.1 ? "met" : "NOT met");
            goal = text;
        }
        printf("%-26s %10.3f %10.3f %8.3f  %s\n", k.c_str(), r.ms, r.copyMs, r.ratio, goal.c_str());
    }
    if (gFfmpegSec.count(0) && gFfmpegSec.count(1)) {
        printf("\nffmpeg on a 1920x1080 H.264 clip of 100 frames to -f null, wall time (medians), same run:\n");
        for (auto &kv : gFfmpegSec)
            printf("%-40s %8.3f s  %6.3fx format=rgba alone\n", kVariants[kv.first][0], kv.second,
                   kv.second / gFfmpegSec[0]);
    }
    for (auto &kv : gPairs)
        printf("clean %s clip, the module / format=rgba alone, median of the pairs' own ratios: %.3f (goal <= 1.05: %s; "
               "medians %.3f s vs %.3f s)\n",
               kv.first == 2160 ? "3840x2160" : "1920x1080", kv.second.ratio, kv.second.ratio <= 1.05 ? "met" : "NOT met",
               kv.second.moduleSec, kv.second.rgbaSec);
    if (!gDir.empty())
        Shell("rm -rf '" + gDir + "'");
    return 0;
}
