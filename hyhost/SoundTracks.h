// The output's sound tracks: the one the plug-in mixes, and the input's other tracks where they are
// encoded again. Each is one encoder fed interleaved floats.
#ifndef HYHOST_SOUNDTRACKS_H
#define HYHOST_SOUNDTRACKS_H

#include <string>

#include "AvObjects.h"
#include "Sound.h"

namespace hyhost {

// One sound track encoded for the output: interleaved floats in, converted to what the encoder takes, cut
// into the encoder's frame size, stamped with consecutive sample times.
class AudioEncoder {
public:
    // Opens the encoder and adds its stream to fmt. The sound is given in `layout`: the encoder takes it so
    // where it can, else the nearest layout it takes, remixed, with a line on standard error naming the
    // sound as `what`. bits: of the sound given (FLAC keeps up to 24).
    AudioEncoder(AVFormatContext *fmt, const AVCodec *codec, int64_t bitRate, int inRate, const ChannelLayout &layout, int bits,
                 const std::string &path, const std::string &what);

    AVStream *Stream() const { return stream_; }
    // Output time of the first sample, before any is given (default 0).
    void StartAt(double seconds);
    // count frames of interleaved floats; what fills the encoder's frames goes to sink.
    void Push(const float *samples, int count, const PacketSink &sink);
    // The rest, and the encoder's end.
    void Finish(const PacketSink &sink);

private:
    void Drain(bool all, const PacketSink &sink);
    void Send(AVFrame *f, const PacketSink &sink);

    std::string path_;
    int channels_ = 0;  // the encoder's
    CodecPtr ctx_;
    AVStream *stream_ = nullptr;
    std::unique_ptr<SwrContext, SwrDeleter> swr_;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
    FramePtr frame_;
    PacketPtr pkt_;
    int frameSize_ = 1024;
    int64_t pts_ = 0, given_ = 0;
};

}  // namespace hyhost

#endif
