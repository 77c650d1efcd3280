#include "Feeder.h"

#include <algorithm>
#include <cstring>

#include "Error.h"

namespace hyhost {

FrameFeeder::FrameFeeder(Clip &clip, int ahead) : clip_(clip), ahead_(static_cast<size_t>(std::max(1, ahead))) {
    worker_ = std::thread([this] { Work(); });
}

FrameFeeder::~FrameFeeder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void FrameFeeder::Restart(int64_t index, const Shape &shape) {
    for (Result &r : ready_) spare_.push_back(std::move(r.pixels));
    ready_.clear();
    shape_ = shape;
    next_ = index;
    ++run_;
    wake_.notify_one();
}

void FrameFeeder::Fetch(int64_t index, int width, int height, bool highQuality, uint8_t *dst, long rowBytes) {
    // The worker makes frames of the clip only: one outside it would never come.
    if (index < 0 || index >= clip_.Info().frameCount)
        throw HostError("frame " + std::to_string(index) + " is outside the clip (" + std::to_string(clip_.Info().frameCount) + " frames)");
    const Shape want{width, height, highQuality};
    Result got;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Frames of the run before this one are of no more use.
        auto dropEarlier = [&] {
            while (!ready_.empty() && ready_.front().index < index) {
                spare_.push_back(std::move(ready_.front().pixels));
                ready_.pop_front();
                wake_.notify_one();
            }
        };
        if (shape_ == want) dropEarlier();
        // It comes when it is the first one ready, the one being made, or the next to be made.
        const bool coming = shape_ == want && next_ >= 0 &&
                            (!ready_.empty() ? ready_.front().index == index : (index == next_ || (busy_ && index == next_ - 1)));
        if (!coming) Restart(index, want);
        for (;;) {
            dropEarlier();
            if (!ready_.empty() && ready_.front().index == index) break;
            done_.wait(lock);
        }
        got = std::move(ready_.front());
        ready_.pop_front();
        wake_.notify_one();  // room for the next frame ahead
    }
    if (got.error.empty()) {
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + y * rowBytes, got.pixels.data() + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.size() < ahead_ + 2) spare_.push_back(std::move(got.pixels));  // all that can be in flight
    }
    if (!got.error.empty()) throw HostError(got.error);
}

void FrameFeeder::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || (next_ >= 0 && next_ < clip_.Info().frameCount && ready_.size() < ahead_); });
        if (stop_) return;
        const int64_t index = next_++;
        const Shape shape = shape_;
        const uint64_t run = run_;
        std::vector<uint8_t> buf;
        if (!spare_.empty()) {
            buf = std::move(spare_.back());
            spare_.pop_back();
        }
        busy_ = true;
        lock.unlock();
        std::string error;
        try {
            buf.resize(static_cast<size_t>(shape.width) * shape.height * 4);
            converter_.ToARGB(clip_.Frame(index), buf.data(), shape.width * 4L, shape.width, shape.height, shape.high,
                              clip_.Info().rotation);
        } catch (const std::exception &e) {
            error = e.what();
        }
        lock.lock();
        busy_ = false;
        if (run == run_) {
            ready_.push_back(Result{index, std::move(buf), error});
            done_.notify_all();
        } else {
            spare_.push_back(std::move(buf));  // the run was abandoned while this frame was made
        }
    }
}

}  // namespace hyhost
