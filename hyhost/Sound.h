// Decoded sound of any format as interleaved floats at one rate and channel count: what the plug-in's mix
// and the encoders take.
#ifndef HYHOST_SOUND_H
#define HYHOST_SOUND_H

#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
struct SwrContext;
}

namespace hyhost {

class SoundConverter {
public:
    // what names the sound in messages ("input 'clip.mp4'").
    SoundConverter(int rate, int channels, std::string what);
    ~SoundConverter();
    SoundConverter(const SoundConverter &) = delete;
    SoundConverter &operator=(const SoundConverter &) = delete;
    // The frame's samples converted into out (resized to them); how many. A damaged stream may change its
    // format, rate or channels from one frame to the next: the conversion follows each frame's own.
    // HostError when the frame's sound cannot be converted.
    int Convert(const AVFrame *frame, std::vector<float> &out);

private:
    int rate_, channels_;
    std::string what_;
    SwrContext *swr_ = nullptr;
    int format_ = -1, inRate_ = 0;
    AVChannelLayout layout_{};
};

}  // namespace hyhost

#endif
