// Subtitles of the input that the output's container does not take as they are: text subtitles put into
// the container's own text codec (subrip into MP4's mov_text, into WebM's WebVTT), as ffmpeg does.
#ifndef HYHOST_SUBTITLES_H
#define HYHOST_SUBTITLES_H

#include <string>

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
    // The subtitle in pkt encoded again, in place, with its timing; false when it gives nothing.
    bool Recode(AVPacket *pkt);

private:
    CodecPtr dec_, enc_;
    AVStream *out_ = nullptr;
};

}  // namespace hyhost

#endif
