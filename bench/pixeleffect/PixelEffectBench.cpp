// The threshold pass (DoPixelEffect, the per-frame path) beside a memcpy of the same frame, measured in
// the same run. Hot: the same buffers again and again, as the dialog's preview renders them. Cold: every
// iteration takes the next frame from a pool of buffers larger than the last-level cache, as video frames
// arrive, and says so the way the host glue's per-frame path does (PixelEffectSetFreshFrames); the memcpy
// then takes a frame half the pool away, equally cold. Each benchmark reports ratio_vs_memcpy; a summary
// with the goals follows the table.
#include <benchmark/benchmark.h>

#include <Platform/QuickDraw.h>

#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <immintrin.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "DataHandling.h"
#include "callPixelFX.h"
#include "commonprocs.h"
#include "pixelEffect.h"
#include "pixelEffectKernels.h"

#include "ColdFrames.h"

namespace {

struct Frame {
    GWorldPtr src = nullptr, dst = nullptr;
    uint8_t *srcBase = nullptr, *dstBase = nullptr;
    size_t bytes = 0;
};

uint8_t *Base(GWorldPtr gw)
{
    return reinterpret_cast<uint8_t *>(GetPixBaseAddr(GetGWorldPixMap(gw)));
}

std::vector<Frame> MakePool(int w, int h, bool cold)
{
    Rect r = {0, 0, SInt16(h), SInt16(w)};
    size_t frameBytes = size_t(w) * 4 * h;
    size_t count = 1;
    if (cold)
        count = std::max<size_t>(4, (2 * LargestCacheFigure(size_t(PixelEffectCacheBytes()))) / (2 * frameBytes) + 1);
    std::vector<Frame> pool(count);
    uint32_t s = 12345;
    for (Frame &f : pool) {
        f.src = AllocateRectGWorld(r);
        f.dst = AllocateRectGWorld(r);
        if (!f.src || !f.dst) {
            fprintf(stderr, "no buffer for %dx%d\n", w, h);
            exit(1);
        }
        f.srcBase = Base(f.src);
        f.dstBase = Base(f.dst);
        f.bytes = size_t(GetPixRowBytes(GetGWorldPixMap(f.src))) * h;
        // Pixels of every kind, so that the test goes both ways; every page touched.
        uint32_t *p = reinterpret_cast<uint32_t *>(f.srcBase);
        for (size_t i = 0; i < f.bytes / 4; ++i) {
            s = s * 1664525u + 1013904223u;
            p[i] = s;
        }
        memset(f.dstBase, 0x55, f.bytes);
    }
    return pool;
}

void FreePool(std::vector<Frame> &pool)
{
    for (Frame &f : pool) {
        DisposeGWorld(f.src);
        DisposeGWorld(f.dst);
    }
    pool.clear();
}

struct Result {
    double ratio;
    double effectMs, copyMs;
};
std::map<std::string, Result> gResults;

enum Region { kWhole = 0, kCentralHalf = 1 };
enum Mode { kHot = 0, kCold = 1, kColdUnstated = 2, kColdStreamCopy = 3 };

void BM_PixelEffect(benchmark::State &state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const int region = int(state.range(2)), method = int(state.range(3)), mode = int(state.range(4));
    PixelEffectForcePath(kPixelPathAuto);
    PixelEffectForceStores(kPixelStoresAuto);
    PixelEffectSetFreshFrames(mode == kCold);

    std::vector<Frame> pool = MakePool(w, h, mode != kHot);
    PluginDataRec config;
    memset(&config, 0, sizeof config);
    ResetConfig(&config, true);
    config.Sliders[0] = 40;
    config.Sliders[1] = 50;
    config.Sliders[2] = 60;
    config.Method = SInt16(method);
    if (region == kCentralHalf)
        config.StartRel = RelRect{0.25, 0.75, 0.25, 0.75};

    // Warm up the code, the clock and (hot) the caches before measuring.
    for (size_t k = 0; k < std::min<size_t>(pool.size(), 16); ++k) {
        DoPixelEffect(pool[k].src, pool[k].dst, &config, 0, 1);
        memcpy(pool[k].dstBase, pool[k].srcBase, pool[k].bytes);
    }
    double effectSec = 0, copySec = 0;
    size_t i = 0, n = pool.size();
    for (auto _ : state) {
        Frame &f = pool[i % n];
        double t0 = Now();
        if (mode == kColdStreamCopy)
            StreamingCopy(f.srcBase, f.dstBase, f.bytes);
        else
            DoPixelEffect(f.src, f.dst, &config, 0, 1);
        double t1 = Now();
        state.SetIterationTime(t1 - t0);
        effectSec += t1 - t0;

        Frame &g = pool[(i + n / 2) % n];
        double t2 = Now();
        memcpy(g.dstBase, g.srcBase, g.bytes);
        benchmark::ClobberMemory();
        copySec += Now() - t2;
        ++i;
    }
    double iterations = double(state.iterations());
    Result r = {effectSec / copySec, 1e3 * effectSec / iterations, 1e3 * copySec / iterations};
    state.counters["ratio_vs_memcpy"] = r.ratio;
    state.counters["memcpy_ms"] = r.copyMs;
    state.counters["frames_in_pool"] = double(n);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pool[0].bytes));
    char key[128];
    const char *modeName = mode == kHot ? "hot" : mode == kCold ? "cold" : mode == kColdUnstated ? "cold-unstated"
                                                                                            : "cold-streamcopy";
    snprintf(key, sizeof key, "%-15s %4dx%-4d %-12s method %d", modeName, w, h,
             region == kWhole ? "whole" : "central-half", method);
    gResults[key] = r;
    FreePool(pool);
    PixelEffectSetFreshFrames(false);
}

void Sizes(benchmark::internal::Benchmark *b)
{
    const int sizes[][2] = {{720, 480}, {1920, 1080}, {3840, 2160}};
    for (int mode : {kHot, kCold})
        for (auto &s : sizes)
            for (int region : {kWhole, kCentralHalf})
                for (int method : {1, 2})
                    b->Args({s[0], s[1], region, method, mode});
    // Cold frames that fit in the cache when the caller does not say they are fresh: the size rule keeps
    // cached stores, for a reader that follows at once. For comparison only.
    for (int i = 0; i < 2; ++i)
        b->Args({sizes[i][0], sizes[i][1], kWhole, 1, kColdUnstated});
    // What this machine allows: a streaming copy of the cold frame beside the same memcpy.
    if (__builtin_cpu_supports("avx2"))
        for (auto &s : sizes)
            b->Args({s[0], s[1], kWhole, 1, kColdStreamCopy});
}

BENCHMARK(BM_PixelEffect)
    ->Apply(Sizes)
    ->ArgNames({"w", "h", "region", "method", "mode"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printf("\nPixelEffect beside memcpy of the same frame (same run). Path %d (1 scalar, 2 SSE2, 3 AVX2); "
           "last-level cache taken as %lld bytes.\n",
           int(PixelEffectCurrentPath()), (long long)PixelEffectCacheBytes());
    printf("%-52s %10s %10s %8s  %s\n", "case", "effect ms", "memcpy ms", "ratio", "goal");
    for (auto &kv : gResults) {
        const std::string &k = kv.first;
        const Result &r = kv.second;
        std::string goal;
        bool small = k.find("720x480") != std::string::npos || k.find("1920x1080") != std::string::npos;
        if (k.rfind("hot", 0) == 0 && small)
            goal = r.ratio <= 1.1 ? "<= 1.1: met" : "<= 1.1: NOT met";
        else if (k.rfind("cold ", 0) == 0)
            goal = r.ratio <= 0.7 ? "<= 0.7: met" : "<= 0.7: NOT met";
        printf("%-52s %10.3f %10.3f %8.3f  %s\n", k.c_str(), r.effectMs, r.copyMs, r.ratio, goal.c_str());
    }
    return 0;
}
