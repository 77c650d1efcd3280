// Frames for GetFrame, decoded and converted on a thread of their own: after each fetch the next frame is
// prepared at the same size and quality while the plug-in works, so a sequential render overlaps the host's
// decoding with the plug-in's rendering.
#ifndef HYHOST_FEEDER_H
#define HYHOST_FEEDER_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Clip.h"

namespace hyhost {

class FrameFeeder {
public:
    explicit FrameFeeder(Clip &clip);
    ~FrameFeeder();
    FrameFeeder(const FrameFeeder &) = delete;
    FrameFeeder &operator=(const FrameFeeder &) = delete;
    // Frame index as bytes A, R, G, B at width x height into dst; HostError when it cannot be had.
    void Fetch(int64_t index, int width, int height, bool highQuality, uint8_t *dst, long rowBytes);

private:
    struct Job {
        int64_t index = -1;
        int width = 0, height = 0;
        bool high = true;
        bool operator==(const Job &o) const {
            return index == o.index && width == o.width && height == o.height && high == o.high;
        }
    };
    void Work();
    void Ask(const Job &job);  // with the lock held

    Clip &clip_;
    Converter converter_;  // used by the worker only
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool stop_ = false;
    bool hasPending_ = false, busy_ = false, ready_ = false;
    Job pending_, current_, result_;
    std::vector<uint8_t> pixels_, spare_;
    std::string error_;
    std::thread worker_;
};

}  // namespace hyhost

#endif
