// EffectDrives for whole frames through an in-process fake host, beside a memcpy of the same frame in the
// same run. The host's fetch copies a prepared frame into the buffer it serves; on fade frames its Blit
// blends the untouched copy over the result. Goal: at most 3.5x the memcpy of one frame.
#include "../support/MemcpyReference.h"
#include <benchmark/benchmark.h>

#include <Platform/Memory.h>
#include <Platform/QuickDraw.h>

#include "HYPluginGlue.h"
#include "engineFX.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The callbacks ignore their instance argument and read the one global object. BM_EffectDrives
// replaces both worlds on each call and disposes of them at its end, so the pointers are valid
// only between those points.
struct FakeHost {
    GWorldPtr prepared = nullptr;  // the decoded frame
    GWorldPtr served = nullptr;    // what GetFrame hands out, refilled on every fetch
    HYPluginFilterInfo filterInfo = {{0.5f, 0.5f, 0.5f}, 0, 0};
};
FakeHost gHost;

GWorldPtr MakeWorld(int w, int h)
{
    GWorldPtr world = nullptr;
    Rect r = {0, 0, (SInt16)h, (SInt16)w};
    if (NewGWorld(&world, 32, &r, nullptr, nullptr, 0) != noErr)
        abort();
    return world;
}

// With equal strides one memcpy moves all h rows, padding included. Otherwise each row is copied
// at the shorter stride, so neither buffer is overrun. Both worlds must have at least h rows.
void CopyWorld(GWorldPtr from, GWorldPtr to, int h)
{
    PixMapHandle a = GetGWorldPixMap(from), b = GetGWorldPixMap(to);
    const char *src = GetPixBaseAddr(a);
    char *dst = GetPixBaseAddr(b);
    long sr = GetPixRowBytes(a), dr = GetPixRowBytes(b);
    if (sr == dr) {
        std::memcpy(dst, src, (size_t)sr * h);
        return;
    }
    for (int y = 0; y < h; y++)
        std::memcpy(dst + y * dr, src + y * sr, (size_t)(sr < dr ? sr : dr));
}

Ptr HostNewPtrClear(Size size) { return NewPtrClear(size); }
void HostDisposePtr(Ptr p) { DisposePtr(p); }

// Every frame number gets the same picture. The refill discards whatever was written into the
// served buffer during the previous frame, and because it happens inside EffectDrives, each fetch
// adds about one memcpy to the time measured there.
HYPluginResult HostGetFrame(void *, SInt32, GWorldPtr *out, SInt16, SInt16 h, HYRefDVQuality, SInt16 *volume,
                            HYFrameCookie *cookie)
{
    CopyWorld(gHost.prepared, gHost.served, h);
    *out = gHost.served;
    *volume = 256;
    *cookie = &gHost;
    return kPluginOK;
}

// Nothing is freed here: the served world belongs to the benchmark and is used again for the next
// fetch.
HYPluginResult HostRelease(void *, HYFrameCookie) { return kPluginOK; }
HYPluginResult HostMix(void *, HYFrameCookie, SInt32) { return kPluginOK; }

// The size comes from srcRect alone and dstRect supplies only the top left corner, so this neither
// scales nor clips. Both rectangles must lie inside their pixmaps.
HYPluginResult HostBlit(PixMapHandle src, PixMapHandle dst, const Rect *srcRect, const Rect *dstRect, SInt16 opacity)
{
    const uint8_t *s = (const uint8_t *)GetPixBaseAddr(src);
    uint8_t *d = (uint8_t *)GetPixBaseAddr(dst);
    long sr = GetPixRowBytes(src), dr = GetPixRowBytes(dst);
    int w = srcRect->Right - srcRect->Left, h = srcRect->Bottom - srcRect->Top;
    // A host's blend: a weight of 0..256 and a shift, which the compiler vectorises.
    uint16_t a = (uint16_t)(opacity + (opacity >> 7)), b = (uint16_t)(256 - a);
    // The two weights add up to 256. Opacity 255 becomes 255 + 1 = 256 and leaves only the source,
    // 128 becomes 129 against 127, and 0 keeps the destination. The largest sum is 255 * 256 =
    // 65280, which still fits the 16 bits it is cut to before the shift.
    for (int y = 0; y < h; y++) {
        const uint8_t *__restrict sp = s + (srcRect->Top + y) * sr + 4 * srcRect->Left;
        uint8_t *__restrict dp = d + (dstRect->Top + y) * dr + 4 * dstRect->Left;
        for (int i = 0; i < 4 * w; i++)
            dp[i] = (uint8_t)((uint16_t)(sp[i] * a + dp[i] * b) >> 8);
    }
    return kPluginOK;
}

// This hands out the address of the shared record, not a copy, so the fade length that
// BM_EffectDrives stores there is what the caller reads. The matching release therefore has
// nothing to do.
HYPluginResult HostGetFilterInfo(void *, HYPluginFilterInfo **out)
{
    *out = &gHost.filterInfo;
    return kPluginOK;
}
HYPluginResult HostReleaseFilterInfo(void *, HYPluginFilterInfo *) { return kPluginOK; }

// The table is filled by position, so the entries must stay in the order in which HYProcs declares
// its members.
HYProcs gProcs = {HostNewPtrClear, HostDisposePtr, HostGetFrame,      HostRelease,
                  HostBlit,        HostMix,        HostGetFilterInfo, HostReleaseFilterInfo};

void SetUpEngine()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    char pattern[] = "/tmp/qm-bench-effectdrives-XXXXXX";
    const char *dir = mkdtemp(pattern);
    if (dir)
        setenv("XDG_CONFIG_HOME", dir, 1);
    InitEngine();
    gEngineInited = true;
    UInt32 size = 0;
    pGetConfigSize(&size);
    gEngineData = NewPtrClear((Size)size);
    InitMyPlugIn(gEngineData);
}

// The fixed seed gives the same noise in every run, so timings compare like with like. Only the
// top eight bits of each step are used, since the low bits of such a generator repeat after short
// periods.
void FillFrame(GWorldPtr world, int w, int h)
{
    PixMapHandle pm = GetGWorldPixMap(world);
    uint8_t *base = (uint8_t *)GetPixBaseAddr(pm);
    long rb = GetPixRowBytes(pm);
    uint32_t seed = 12345;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < 4 * w; x++) {
            seed = seed * 1664525u + 1013904223u;
            base[y * rb + x] = (uint8_t)(seed >> 24);
        }
}

// Keys look like "720x480" or "720x480 fade". Both time maps are written together, so a key found
// in one is also in the other.
std::map<std::string, double> gMemcpyNs, gDrivesNs;
std::map<std::string, int64_t> gIterations;

void BM_Memcpy(benchmark::State &state)
{
    size_t bytes = (size_t)state.range(0) * state.range(1) * 4;
    std::vector<char> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        // Without this and the clobber below, the compiler could see that the copied bytes are
        // never read and drop the memcpy.
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)bytes);
}

// range(2): 0 a plain frame, 1 a fade frame.
void BM_EffectDrives(benchmark::State &state)
{
    SetUpEngine();
    int w = (int)state.range(0), h = (int)state.range(1);
    bool fade = state.range(2) != 0;
    gHost.prepared = MakeWorld(w, h);
    gHost.served = MakeWorld(w, h);
    FillFrame(gHost.prepared, w, h);
    GWorldPtr out = MakeWorld(w, h);
    // The fade length has to be set before EffectBegins. Frame 10, chosen below for fade runs,
    // lies inside a fade of 30 frames; plain runs have no fade at all and use frame 100 of 300.
    gHost.filterInfo.fadeInFrames = fade ? 30 : 0;

    HYPluginParams p;
    // Fields not assigned below are left as zero or null.
    std::memset(&p, 0, sizeof p);
    p.interfaceVersion = 5;
    p.instance = &gHost;
    p.procs = &gProcs;
    p.frameCount = 300;
    p.frameRect = Rect{0, 0, (SInt16)h, (SInt16)w};
    p.frame = out;
    p.selector = kPlugInitialize;
    if (EffectBegins(0, &p) != kPluginOK)
        state.SkipWithError("begin failed");
    // The same parameter block serves all three calls, with only the selector changed: initialise,
    // then frames, then terminate. Each iteration renders the same frame number into the same
    // output world.
    p.selector = kPlugDoFrame;
    p.renderFrame = fade ? 10 : 100;

    std::string key = std::to_string(w) + "x" + std::to_string(h) + (fade ? " fade" : "");
    double memcpyNs = TimeMemcpyNs((size_t)w * h * 4);
    auto start = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        if (EffectDrives(0, &p) != kPluginOK)
            state.SkipWithError("frame failed");
        n++;
    }
    double drivesNs = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / n;
    // The library calls a case several times with growing counts: keep the longest run.
    if (n >= gIterations[key]) {
        gIterations[key] = n;
        gDrivesNs[key] = drivesNs;
        gMemcpyNs[key] = memcpyNs;
    }
    state.counters["x_memcpy"] = drivesNs / memcpyNs;
    state.SetBytesProcessed(n * (int64_t)w * h * 4);

    // The effect is ended before the worlds go, because the parameter block still points at the
    // output and the host still serves the other two.
    p.selector = kPlugTerminate;
    EffectEnds(0, &p);
    DisposeGWorld(out);
    DisposeGWorld(gHost.served);
    DisposeGWorld(gHost.prepared);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Args({720, 480})->Args({1920, 1080});
BENCHMARK(BM_EffectDrives)
    ->Args({720, 480, 0})
    ->Args({720, 480, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->MinTime(0.5);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nEffectDrives per frame against memcpy of the frame, same run (goal <= 3.5x on plain frames):\n");
    // The map sorts its keys as text, so "1920x1080" is printed before "720x480", and each plain
    // size comes just before its fade case.
    for (const auto &[key, ns] : gDrivesNs)
        std::printf("  %-16s %10.1f us   memcpy %8.1f us   ratio %.2fx\n", key.c_str(), ns / 1000.0,
                    gMemcpyNs[key] / 1000.0, ns / gMemcpyNs[key]);
    benchmark::Shutdown();
    return 0;
}
