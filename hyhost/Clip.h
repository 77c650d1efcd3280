// Clips the host reads: a video file decoded with FFmpeg, or the built-in demo clip.
#ifndef HYHOST_CLIP_H
#define HYHOST_CLIP_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
struct SwsContext;
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "Scale.h"
#include "Writer.h"

namespace hyhost {

struct ClipInfo {
    int width = 0;
    int height = 0;
    AVRational fps{30, 1};
    int64_t frameCount = 0;
    bool hasAudio = false;
    int sampleRate = 0;
    int channels = 0;
    ChannelLayout layout;  // of the sound track as it is mixed and written: its own, or FFmpeg's default for the count
    int soundBits = 16;  // of a sample, as decoded
    // Frames' presentation times (FramePts) are in this time base, frame 0 at 0.
    AVRational timeBase{1, 30};
    // Where the sound ends, in samples after the start of frame 0 (0 without sound), and where it begins:
    // before frame 0 (negative) when the track starts before the first picture.
    int64_t endSample = 0;
    int64_t firstSample = 0;
    // Degrees clockwise that the decoded pictures are turned to stand upright (0, 90, 180, 270); width
    // and height are those of the upright picture.
    int rotation = 0;
    AVRational sampleAspect{0, 1};  // of the upright picture; {0, 1}: unknown
    ColourDescription colour;
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;  // of the stored pictures: interlaced (tt, bb, tb, bt) or not
    int bitsPerChannel = 8;
    // The streams the render takes from the file, for copying the rest ("" and -1 for the demo).
    StreamSource streams;
};

// Threads: a clip is opened (made) on one thread, the main one, and then used from two at once. Frame is the
// decoding thread's (the FrameFeeder's worker calls it, one call at a time; nobody else does while a feeder
// lives); Audio is the main thread's (the plug-in's MixAudio). The two read the file through demuxers and
// decoders of their own and share nothing that changes. Info, FirstSampleOfFrame and FramePts only read what
// the open settled, and may be called from any thread; FramesRepeated may be read from any thread at any time;
// FramesDecoded is for checks made while no frame is being decoded.
class Clip {
public:
    virtual ~Clip() = default;
    virtual const ClipInfo &Info() const = 0;
    // Frame index (0 .. frameCount - 1) in presentation order, in whatever pixel format the clip has; valid
    // until the next call. A frame whose picture does not decode is given the nearest earlier picture (counted by
    // FramesRepeated). Throws HostError when no picture can be had.
    virtual const AVFrame *Frame(int64_t index) = 0;
    // Samples [first, first + count) of the sound track in clip time (sample 0 plays with frame 0),
    // interleaved floats of Info().channels channels; silence where the track has nothing.
    virtual void Audio(int64_t first, int count, float *out) = 0;
    // Sample of the track that plays with the start of frame index.
    virtual int64_t FirstSampleOfFrame(int64_t index) const = 0;
    // Presentation time of frame index in Info().timeBase, after frame 0's; rising from frame to frame.
    virtual int64_t FramePts(int64_t index) const = 0;
    // Frames decoded (or drawn) so far, for checks of the cache.
    virtual int64_t FramesDecoded() const = 0;
    // Frames that were given the picture before them because their own did not decode.
    virtual int64_t FramesRepeated() const { return 0; }
};

// The built-in clip: 720x480, 30 frames a second, 150 frames, with a tone.
std::unique_ptr<Clip> MakeDemoClip();
// A clip that FFmpeg's libraries read: a file, or a pipe ("-" and "pipe:" for standard input, "pipe:N", a FIFO,
// /dev/fd/N), whose bytes are first copied into a private temporary file (said on one line). Throws HostError
// for a missing, unreadable or undecodable file.
std::unique_ptr<Clip> OpenVideoFile(const std::string &path);
// The same from size bytes in memory, which stay the caller's and must outlive the clip; name is what
// messages call it. The clip has no file, so no other streams are copied from it.
std::unique_ptr<Clip> OpenVideoMemory(const uint8_t *data, size_t size, const std::string &name);

// Demo frame index drawn as bytes A, R, G, B into memory of the given row pitch (720x480).
void DrawDemoFrame(int64_t index, uint8_t *argb, long rowBytes);
enum { kDemoWidth = 720, kDemoHeight = 480, kDemoFrames = 150, kDemoSampleRate = 48000 };

// Converts frames to bytes A, R, G, B at any size with swscale.
class Converter {
public:
    // threads: how many threads convert a frame; 0: as many as its size is worth (ScaleThreads).
    explicit Converter(int threads = 0);
    ~Converter();
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    // Scales frame into dst (width x height, rowBytes pitch); highQuality picks a bicubic/Lanczos scaler,
    // otherwise a fast bilinear one. rotation (degrees clockwise: 0, 90, 180, 270) turns the picture upright;
    // width and height are then the upright picture's. Throws HostError when the conversion cannot be set up.
    void ToARGB(const AVFrame *frame, uint8_t *dst, long rowBytes, int width, int height, bool highQuality, int rotation = 0);

private:
    void Convert(const AVFrame *frame, uint8_t *dst, long rowBytes, int width, int height, bool highQuality);
    // The context for the last conversion, over threads of its own, and what it was made for.
    SwsPtr ctx_;
    int threads_ = 0;
    struct Shape {
        int srcWidth, srcHeight, srcFormat, width, height, flags;
        bool operator==(const Shape &o) const {
            return srcWidth == o.srcWidth && srcHeight == o.srcHeight && srcFormat == o.srcFormat && width == o.width &&
                   height == o.height && flags == o.flags;
        }
    } shape_{0, 0, -1, 0, 0, 0};
    std::vector<uint8_t> turn_;  // the picture before it is turned
};


}  // namespace hyhost

#endif
