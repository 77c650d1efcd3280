// A 1920 x 1080 world made and disposed of every frame, beside a memcpy of one such frame in the same
// run. The combined benchmark reports both times, their ratio and the minor page faults per frame
// (reused pixel memory should make them about zero). Scaled CopyBits is timed too.
#include <Platform/QuickDraw.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 1920, kH = 1080;
const Rect kFrame = {0, 0, kH, kW};

void makeAndDispose() {
    GWorldPtr gw = nullptr;
    if (NewGWorld(&gw, 32, &kFrame, nullptr, nullptr, 0) != noErr) return;
    benchmark::DoNotOptimize(GetPixBaseAddr(GetGWorldPixMap(gw)));
    DisposeGWorld(gw);
}

long minorFaults() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_minflt;
}

void BM_NewDisposeGWorld(benchmark::State &state) {
    for (auto _ : state) makeAndDispose();
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(BM_NewDisposeGWorld);

void BM_MemcpyFrame(benchmark::State &state) {
    std::vector<uint8_t> a(size_t(kW) * kH * 4, 1), b(size_t(kW) * kH * 4, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(a.size()));
}
BENCHMARK(BM_MemcpyFrame);

// Both in one loop, timed separately: ratio = world time / memcpy time.
void BM_GWorldVsMemcpy(benchmark::State &state) {
    std::vector<uint8_t> a(size_t(kW) * kH * 4, 1), b(size_t(kW) * kH * 4, 2);
    makeAndDispose();
    using clock = std::chrono::steady_clock;
    double world = 0, copy = 0;
    long faults0 = minorFaults();
    for (auto _ : state) {
        auto t0 = clock::now();
        makeAndDispose();
        auto t1 = clock::now();
        std::memcpy(b.data(), a.data(), a.size());
        benchmark::ClobberMemory();
        auto t2 = clock::now();
        world += std::chrono::duration<double>(t1 - t0).count();
        copy += std::chrono::duration<double>(t2 - t1).count();
    }
    double n = double(state.iterations());
    state.counters["world_us"] = 1e6 * world / n;
    state.counters["memcpy_us"] = 1e6 * copy / n;
    state.counters["ratio_world_to_memcpy"] = copy > 0 ? world / copy : 0;
    state.counters["minflt_per_frame"] = double(minorFaults() - faults0) / n;
}
BENCHMARK(BM_GWorldVsMemcpy)->Unit(benchmark::kMicrosecond);

// Scaled copies as the dialog's preview makes them: source size -> destination size.
void BM_CopyBitsScaled(benchmark::State &state) {
    auto make = [](long w, long h) {
        GWorldPtr gw = nullptr;
        Rect r = {0, 0, SInt16(h), SInt16(w)};
        NewGWorld(&gw, 32, &r, nullptr, nullptr, 0);
        return gw;
    };
    GWorldPtr a = make(state.range(0), state.range(1)), b = make(state.range(2), state.range(3));
    if (!a || !b) {
        state.SkipWithError("no world");
        return;
    }
    Rect s, d;
    GetPortBounds(a, &s);
    GetPortBounds(b, &d);
    for (auto _ : state) CopyBits(GetPortBitMapForCopyBits(a), GetPortBitMapForCopyBits(b), &s, &d, srcCopy, nullptr);
    DisposeGWorld(a);
    DisposeGWorld(b);
}
BENCHMARK(BM_CopyBitsScaled)
    ->Args({720, 480, 360, 240})
    ->Args({720, 480, 1920, 1080})
    ->Args({1920, 1080, 720, 480})
    ->Args({1920, 1080, 1920, 1080})
    ->Unit(benchmark::kMillisecond);

}  // namespace
