// Clips the host reads: a video file decoded with FFmpeg, or the built-in demo clip.
#ifndef HYHOST_CLIP_H
#define HYHOST_CLIP_H

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
struct SwsContext;
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

namespace hyhost {

struct ClipInfo {
    int width = 0;
    int height = 0;
    AVRational fps{30, 1};
    int64_t frameCount = 0;
    bool hasAudio = false;
    int sampleRate = 0;
    int channels = 0;  // 1 or 2
};

class Clip {
public:
    virtual ~Clip() = default;
    virtual const ClipInfo &Info() const = 0;
    // Frame index (0 .. frameCount - 1) in presentation order, in whatever pixel format the clip has; valid
    // until the next call. Throws HostError when it cannot be had.
    virtual const AVFrame *Frame(int64_t index) = 0;
    // Samples [first, first + count) of the sound track in clip time (sample 0 plays with frame 0),
    // interleaved floats of Info().channels channels; silence where the track has nothing.
    virtual void Audio(int64_t first, int count, float *out) = 0;
    // Sample of the track that plays with the start of frame index.
    virtual int64_t FirstSampleOfFrame(int64_t index) const = 0;
    // Frames decoded (or drawn) so far, for checks of the cache.
    virtual int64_t FramesDecoded() const = 0;
};

// The built-in clip: 720x480, 30 frames a second, 150 frames, with a tone.
std::unique_ptr<Clip> MakeDemoClip();
// A clip that FFmpeg's libraries read. Throws HostError for a missing, unreadable or undecodable file.
std::unique_ptr<Clip> OpenVideoFile(const std::string &path);

// Demo frame index drawn as bytes A, R, G, B into memory of the given row pitch (720x480).
void DrawDemoFrame(int64_t index, uint8_t *argb, long rowBytes);
enum { kDemoWidth = 720, kDemoHeight = 480, kDemoFrames = 150, kDemoSampleRate = 48000 };

// Converts frames to bytes A, R, G, B at any size with swscale.
class Converter {
public:
    Converter();
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    // Scales frame into dst (width x height, rowBytes pitch); highQuality picks a bicubic/Lanczos scaler,
    // otherwise a fast bilinear one. Throws HostError when the conversion cannot be set up.
    void ToARGB(const AVFrame *frame, uint8_t *dst, long rowBytes, int width, int height, bool highQuality);

private:
    ::SwsContext *ctx_ = nullptr;
};

}  // namespace hyhost

#endif
