#include "Feeder.h"

#include <cstring>

#include "Error.h"

namespace hyhost {

FrameFeeder::FrameFeeder(Clip &clip) : clip_(clip) { worker_ = std::thread([this] { Work(); }); }

FrameFeeder::~FrameFeeder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void FrameFeeder::Ask(const Job &job) {
    pending_ = job;
    hasPending_ = true;
    wake_.notify_one();
}

void FrameFeeder::Fetch(int64_t index, int width, int height, bool highQuality, uint8_t *dst, long rowBytes) {
    const Job want{index, width, height, highQuality};
    std::vector<uint8_t> px;
    std::string error;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const bool coming = (ready_ && result_ == want) || (busy_ && current_ == want) || (hasPending_ && pending_ == want);
        if (!coming) Ask(want);
        done_.wait(lock, [&] { return ready_ && result_ == want; });
        ready_ = false;
        px.swap(pixels_);
        error.swap(error_);
        // Prepare the next frame while the plug-in works on this one.
        if (index + 1 < clip_.Info().frameCount) Ask(Job{index + 1, width, height, highQuality});
    }
    if (error.empty()) {
        for (int y = 0; y < height; ++y)
            std::memcpy(dst + y * rowBytes, px.data() + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (spare_.capacity() < px.capacity()) spare_.swap(px);
    }
    if (!error.empty()) throw HostError(error);
}

void FrameFeeder::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stop_ || hasPending_; });
        if (stop_) return;
        current_ = pending_;
        hasPending_ = false;
        busy_ = true;
        std::vector<uint8_t> buf;
        buf.swap(spare_);
        lock.unlock();
        std::string error;
        try {
            buf.resize(static_cast<size_t>(current_.width) * current_.height * 4);
            converter_.ToARGB(clip_.Frame(current_.index), buf.data(), current_.width * 4L, current_.width, current_.height,
                              current_.high, clip_.Info().rotation);
        } catch (const std::exception &e) {
            error = e.what();
        }
        lock.lock();
        busy_ = false;
        // A result nobody collected is replaced; its memory is kept for the next frame.
        if (ready_ && spare_.capacity() < pixels_.capacity()) spare_.swap(pixels_);
        pixels_.swap(buf);
        error_ = error;
        result_ = current_;
        ready_ = true;
        done_.notify_all();
    }
}

}  // namespace hyhost
