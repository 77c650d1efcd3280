// libFuzzer target: any bytes as a clip, opened from memory through hyhost's own clip code (the same as
// for a file): the frame table, frames at a few indices in an order that makes it seek (first, last,
// middle, back to the start), each converted to the plug-in's pixels as GetFrame converts them, and the
// sound and the time of each. A clip may be refused with HostError; it must never crash, hang or leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Clip.h"
#include "Error.h"

extern "C" {
#include <libavutil/log.h>
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    enum { kWidth = 32, kHeight = 24, kSamples = 1600 };
    try {
        auto clip = hyhost::OpenVideoMemory(data, size, "fuzz input");
        const int64_t n = clip->Info().frameCount;
        hyhost::Converter converter;
        std::vector<uint8_t> pixels(kWidth * kHeight * 4);
        std::vector<float> sound(static_cast<size_t>(kSamples) * std::max(1, clip->Info().channels));
        const int64_t order[] = {0, n - 1, n / 2, 1, 0};
        for (size_t k = 0; k < sizeof order / sizeof order[0]; ++k) {
            const int64_t i = order[k];
            if (i < 0 || i >= n) continue;
            try {
                converter.ToARGB(clip->Frame(i), pixels.data(), kWidth * 4, kWidth, kHeight, k % 2 == 0,
                                 clip->Info().rotation);
            } catch (const hyhost::HostError &) {
                // a frame that cannot be had is refused; the next one is still asked for
            }
            (void)clip->FramePts(i);  // the frame's time, as the output gets it
            clip->Audio(clip->FirstSampleOfFrame(i), kSamples, sound.data());
        }
    } catch (const hyhost::HostError &) {
    }
    return 0;
}
