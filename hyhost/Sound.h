// Decoded sound of any format as interleaved floats at one rate and channel layout: what the plug-in's mix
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

// An AVChannelLayout held by value (a copy keeps its own map of an unordered layout). Empty: no channels.
class ChannelLayout {
public:
    ChannelLayout() = default;
    explicit ChannelLayout(const AVChannelLayout &l);
    // FFmpeg's default arrangement for that many channels (unordered past those it knows).
    static ChannelLayout Default(int channels);
    ChannelLayout(const ChannelLayout &o);
    ChannelLayout &operator=(const ChannelLayout &o);
    ~ChannelLayout();
    const AVChannelLayout &Get() const { return l_; }
    int Channels() const { return l_.nb_channels; }
    bool operator==(const ChannelLayout &o) const;
    bool operator!=(const ChannelLayout &o) const { return !(*this == o); }
    // FFmpeg's name ("5.1(side)", "FL+FR+LFE", "24 channels").
    std::string Describe() const;

private:
    AVChannelLayout l_{};
};

// The layout a decoded track is mixed and written in: its own where it names its channels; where it only
// counts them, FFmpeg's default for the count, as the ffmpeg program guesses it.
ChannelLayout MixLayoutOf(const AVChannelLayout &decoded);

class SoundConverter {
public:
    // what names the sound in messages ("input 'clip.mp4'").
    SoundConverter(int rate, ChannelLayout layout, std::string what);
    ~SoundConverter();
    SoundConverter(const SoundConverter &) = delete;
    SoundConverter &operator=(const SoundConverter &) = delete;
    // The frame's samples converted into out (resized to them); how many. A damaged stream may change its
    // format, rate or channels from one frame to the next: the conversion follows each frame's own.
    // HostError when the frame's sound cannot be converted.
    int Convert(const AVFrame *frame, std::vector<float> &out);

private:
    int rate_;
    ChannelLayout out_;
    std::string what_;
    SwrContext *swr_ = nullptr;
    int format_ = -1, inRate_ = 0;
    AVChannelLayout layout_{};
};

// A converter from interleaved floats in one layout to a sample format and layout that an encoder takes,
// set up with FFmpeg's own remixing where the layouts differ (and, from channels that are only counted,
// channel for channel as far as the fewer go). Null when swresample has none.
SwrContext *NewRemixer(const ChannelLayout &from, int fromRate, const AVChannelLayout &to, int toFormat, int toRate);

}  // namespace hyhost

#endif
