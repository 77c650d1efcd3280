// Subtitles of the input that the output's container does not take as they are: text subtitles put into
// the container's own text codec (subrip into MP4's mov_text, into WebM's WebVTT), as ffmpeg does.
#ifndef HYHOST_SUBTITLES_H
#define HYHOST_SUBTITLES_H

#include <string>
#include <vector>

#include "AvObjects.h"

namespace hyhost {

class TextRecoder {
public:
    // Whether the stream's subtitles are text and the container takes some text codec.
    static bool Possible(const AVFormatContext *out, const AVStream *st);
    // The name of the text codec they would be turned into.
    static std::string TargetName(const AVFormatContext *out);
    // Opens the decoder and the encoder and adds the output stream; false when either cannot be opened.
    bool Open(AVFormatContext *out, const AVStream *st);
    AVStream *Stream() const { return out_; }
    // The subtitle in pkt (times in the input stream's time base): the packets in the container's codec that
    // it gives now, with their times, appended to out. Into a container that shows one event at a time
    // (MP4's timed text) cues at the same or overlapping times become successive events, each with every
    // cue that is on then, so that none is lost or moved.
    void Push(const AVPacket *pkt, std::vector<PacketPtr> &out);
    // The events still held.
    void Flush(std::vector<PacketPtr> &out);

private:
    struct Cue {
        int64_t start, end;    // in the input stream's time base; end INT64_MAX: until the next cue
        std::string dialogue;  // its ASS line, as FFmpeg's text decoders give it
    };
    void Encode(const std::string &dialogue, int64_t start, int64_t length, const AVPacket *props, std::vector<PacketPtr> &out);
    void ShowUntil(int64_t t, std::vector<PacketPtr> &out);

    CodecPtr dec_, enc_;
    AVStream *out_ = nullptr;
    AVRational timeBase_{1, 1000};
    bool oneAtATime_ = false;
    std::vector<Cue> on_;  // the cues shown from from_ on, not yet written
    int64_t from_ = 0;
    PacketPtr props_;  // of the last packet given, for the packets made
};

}  // namespace hyhost

#endif
