// The built-in demo clip: moving shapes over gradients that sweep every channel from dark to bright, with a
// tone on its sound track. Every frame is a pure function of its index, so random access is exact.
#include <cmath>
#include <cstring>
#include <vector>

#include "Clip.h"
#include "Error.h"

extern "C" {
#include <libavutil/imgutils.h>
}

namespace hyhost {

namespace {

constexpr double kPi = 3.14159265358979323846;

inline uint8_t ToByte(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 255.0) return 255;
    return static_cast<uint8_t>(v + 0.5);
}

struct Shape {
    double cx, cy;
    uint8_t r, g, b;
};

inline void Put(uint8_t *p, uint8_t r, uint8_t g, uint8_t b) {
    p[0] = 255;
    p[1] = r;
    p[2] = g;
    p[3] = b;
}

}  // namespace

void DrawDemoFrame(int64_t index, uint8_t *argb, long rowBytes) {
    const int w = kDemoWidth, h = kDemoHeight;
    const double t = static_cast<double>(index) / kDemoFrames;  // 0 .. 1 over the clip

    // Red sweeps across the frame in bands that drift to the right: its dark troughs are what the default
    // configuration turns black. Green runs down the frame, blue along the diagonal, both drifting.
    std::vector<uint8_t> red(w), green(h), blue(w + h);
    for (int x = 0; x < w; ++x) red[x] = ToByte(127.5 + 127.5 * std::sin(2 * kPi * (x / 480.0 - t * 2)));
    for (int y = 0; y < h; ++y) green[y] = ToByte(255.0 * std::fabs(std::fmod(y / 479.0 + t, 2.0) - 1.0));
    for (int d = 0; d < w + h; ++d) blue[d] = ToByte(127.5 + 127.5 * std::cos(2 * kPi * (d / 600.0 + t)));

    for (int y = 0; y < h; ++y) {
        uint8_t *p = argb + y * rowBytes;
        for (int x = 0; x < w; ++x, p += 4) Put(p, red[x], green[y], blue[x + y]);
    }

    // A bright disc crossing left to right (never replaced), a sky-blue square on a Lissajous path (no red:
    // replaced), and a dark grey ring rising through the frame (red 40: replaced).
    const double a = 2 * kPi * t;
    const Shape disc{60 + 600 * t, 150 + 40 * std::sin(3 * a), 235, 240, 250};
    const Shape square{360 + 250 * std::sin(2 * a), 240 + 150 * std::sin(3 * a + 0.5), 10, 180, 255};
    const Shape ring{560 - 40 * std::sin(a), 420 - 360 * t, 40, 40, 40};
    for (int y = 0; y < h; ++y) {
        uint8_t *row = argb + y * rowBytes;
        for (int x = 0; x < w; ++x) {
            const double dx = x - disc.cx, dy = y - disc.cy;
            if (dx * dx + dy * dy <= 55.0 * 55.0) Put(row + 4 * x, disc.r, disc.g, disc.b);
            if (std::fabs(x - square.cx) <= 45 && std::fabs(y - square.cy) <= 45)
                Put(row + 4 * x, square.r, square.g, square.b);
            const double rx = x - ring.cx, ry = y - ring.cy, rr = rx * rx + ry * ry;
            if (rr <= 50.0 * 50.0 && rr >= 30.0 * 30.0) Put(row + 4 * x, ring.r, ring.g, ring.b);
        }
    }
}

namespace {

class DemoClip final : public Clip {
public:
    DemoClip() {
        info_.width = kDemoWidth;
        info_.height = kDemoHeight;
        info_.fps = AVRational{30, 1};
        info_.frameCount = kDemoFrames;
        info_.hasAudio = true;
        info_.sampleRate = kDemoSampleRate;
        info_.channels = 2;
        info_.timeBase = AVRational{1, 30};
        info_.endSample = FirstSampleOfFrame(kDemoFrames);
        frame_ = av_frame_alloc();
        if (!frame_) throw HostError("out of memory");
        frame_->format = AV_PIX_FMT_ARGB;
        frame_->width = kDemoWidth;
        frame_->height = kDemoHeight;
        if (av_frame_get_buffer(frame_, 64) < 0) {
            av_frame_free(&frame_);
            throw HostError("out of memory");
        }
    }
    ~DemoClip() override { av_frame_free(&frame_); }

    const ClipInfo &Info() const override { return info_; }

    const AVFrame *Frame(int64_t index) override {
        if (index < 0 || index >= info_.frameCount) throw HostError("frame " + std::to_string(index) + " is outside the demo clip");
        if (index != drawn_) {
            DrawDemoFrame(index, frame_->data[0], frame_->linesize[0]);
            drawn_ = index;
            ++draws_;
        }
        return frame_;
    }

    int64_t FirstSampleOfFrame(int64_t index) const override { return index * kDemoSampleRate / 30; }
    int64_t FramesDecoded() const override { return draws_; }
    int64_t FramePts(int64_t index) const override { return index; }

    void Audio(int64_t first, int count, float *out) override {
        const int64_t total = FirstSampleOfFrame(kDemoFrames);
        for (int i = 0; i < count; ++i) {
            const int64_t s = first + i;
            float v = 0.0f;
            if (s >= 0 && s < total) {
                const double sec = static_cast<double>(s) / kDemoSampleRate;
                v = static_cast<float>(0.2 * std::sin(2 * kPi * 440.0 * sec));
                // A short higher blip at the start of every second marks the time.
                if (std::fmod(sec, 1.0) < 0.1) v += static_cast<float>(0.15 * std::sin(2 * kPi * 880.0 * sec));
            }
            out[2 * i] = v;
            out[2 * i + 1] = v;
        }
    }

private:
    ClipInfo info_;
    AVFrame *frame_ = nullptr;
    int64_t drawn_ = -1;
    int64_t draws_ = 0;
};

}  // namespace

std::unique_ptr<Clip> MakeDemoClip() { return std::make_unique<DemoClip>(); }

}  // namespace hyhost
