// Frames for GetFrame, decoded and converted on a thread of their own: from each frame fetched on, the next
// ones are prepared at the same size and quality, a few ahead, while the plug-in works, so a sequential
// render overlaps the host's decoding with the plug-in's rendering. A frame asked for out of that order
// drops what was prepared and starts again from it (the clip seeks).
#ifndef HYHOST_FEEDER_H
#define HYHOST_FEEDER_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Clip.h"

namespace hyhost {

class FrameFeeder {
public:
    // ahead: frames prepared in advance at most (the queue's bound, at least 1).
    explicit FrameFeeder(Clip &clip, int ahead = 2);
    ~FrameFeeder();
    FrameFeeder(const FrameFeeder &) = delete;
    FrameFeeder &operator=(const FrameFeeder &) = delete;
    // Frame index as bytes A, R, G, B at width x height into dst; HostError when it cannot be had.
    void Fetch(int64_t index, int width, int height, bool highQuality, uint8_t *dst, long rowBytes);

private:
    struct Shape {
        int width = 0, height = 0;
        bool high = true;
        bool operator==(const Shape &o) const { return width == o.width && height == o.height && high == o.high; }
    };
    struct Result {
        int64_t index;
        std::vector<uint8_t> pixels;  // rows packed
        std::string error;
    };
    void Work();
    void Restart(int64_t index, const Shape &shape);  // with the lock held

    Clip &clip_;
    const size_t ahead_;
    Converter converter_;  // used by the worker only
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    bool stop_ = false;
    Shape shape_;            // of the run being prepared
    int64_t next_ = -1;      // the next frame of the run to prepare; -1: no run
    uint64_t run_ = 0;       // counts restarts, so that a frame of an abandoned run is thrown away
    bool busy_ = false;      // the worker is preparing frame next_ - 1 of the run
    std::deque<Result> ready_;
    std::vector<std::vector<uint8_t>> spare_;  // pixel buffers to use again
    std::thread worker_;
};

}  // namespace hyhost

#endif
