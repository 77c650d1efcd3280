// The native filter's cost per 1080p and 4K frame inside MLT, in process: a frame holding an RGBA image
// through the filter's get_image, with threads=1 (one pass; 4K in bands on the engine's pool) and over MLT's
// slice threads, hot (the same image again) and cold (each frame the next of a pool larger than the
// last-level cache, as frames come from a decoder). Shows whether MLT's slice threads pay for themselves.
#include <benchmark/benchmark.h>

#include <framework/mlt.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ColdFrames.h"
#include "PassBench.h"

namespace {

mlt_profile gProfile = nullptr;

bool Init()
{
    if (gProfile != nullptr)
        return true;
    if (mlt_factory_init(QM_MLT_REPOSITORY) == nullptr)
        return false;
    gProfile = mlt_profile_init("atsc_1080p_25");
    return gProfile != nullptr;
}

// One frame of Width x Height through the filter, in place on Image.
void Pass(mlt_filter Filter, uint8_t *Image, int Width, int Height)
{
    mlt_frame frame = mlt_frame_init(nullptr);
    mlt_properties props = MLT_FRAME_PROPERTIES(frame);
    mlt_frame_set_image(frame, Image, Width * Height * 4, nullptr);
    mlt_properties_set_int(props, "format", mlt_image_rgba);
    mlt_properties_set_int(props, "width", Width);
    mlt_properties_set_int(props, "height", Height);
    mlt_filter_process(Filter, frame);
    mlt_image_format format = mlt_image_rgba;
    int width = Width, height = Height;
    uint8_t *out = nullptr;
    mlt_frame_get_image(frame, &out, &format, &width, &height, 1);
    benchmark::DoNotOptimize(out);
    mlt_frame_close(frame);
}

void BM_NativePass(benchmark::State &state)
{
    const int threads = int(state.range(0));
    const bool cold = state.range(1) != 0;
    const int width = state.range(2) == 2160 ? 3840 : 1920, height = int(state.range(2));
    const size_t kFrameBytes = size_t(width) * height * 4;
    if (!Init()) {
        state.SkipWithError("MLT did not start");
        return;
    }
    mlt_filter filter = mlt_factory_filter(gProfile, "quillmarrow", nullptr);
    if (filter == nullptr) {
        state.SkipWithError("the filter did not load");
        return;
    }
    mlt_properties p = MLT_FILTER_PROPERTIES(filter);
    mlt_properties_set(p, "red", "40");
    mlt_properties_set(p, "green", "50");
    mlt_properties_set(p, "blue", "60");
    mlt_properties_set(p, "colour", "#00ff00");
    mlt_properties_set(p, "rect", "25% 25% 50% 50%");
    mlt_properties_set_int(p, "threads", threads);
    const size_t count = cold ? LargestCacheFigure(size_t(32) << 20) * 2 / kFrameBytes + 1 : 1;
    std::vector<std::vector<uint8_t>> pool(count, std::vector<uint8_t>(kFrameBytes));
    for (auto &f : pool)
        for (size_t i = 0; i < f.size(); ++i)
            f[i] = uint8_t((i * 2654435761u) >> 13);
    size_t next = 0;
    std::vector<double> times;
    for (auto _ : state) {
        uint8_t *image = pool[next].data();
        next = (next + 1) % pool.size();
        const double t0 = Now();
        Pass(filter, image, width, height);
        const double t = Now() - t0;
        times.push_back(t);
        state.SetIterationTime(t);
    }
    mlt_filter_close(filter);
    std::sort(times.begin(), times.end());
    const std::string key = std::to_string(height) + "p " + (cold ? "cold" : "hot") + ", threads=" + std::to_string(threads);
    gPassMs[key] = times.empty() ? 0 : times[times.size() / 2] * 1e3;
    state.counters["median_ms"] = gPassMs[key];
}
BENCHMARK(BM_NativePass)
    ->ArgsProduct({{1, 0, 4}, {0, 1}, {1080, 2160}})
    ->ArgNames({"threads", "cold", "h"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace

std::map<std::string, double> gPassMs;
