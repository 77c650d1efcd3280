// What a media output is made of: its container and its encoders, from the output's kind and the user's
// choices (--codec, --crf, --preset, --audio-codec, --audio-bitrate), each checked against what this
// FFmpeg build has and what the container can hold before anything is rendered.
#ifndef HYHOST_ENCODING_H
#define HYHOST_ENCODING_H

#include <string>

#include "Writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace hyhost {

struct Encoding {
    const char *container = nullptr;  // FFmpeg's muxer name
    const AVCodec *video = nullptr;
    AVPixelFormat pixels = AV_PIX_FMT_NONE;  // what the video encoder is given
    const AVCodec *audio = nullptr;
    int64_t audioBitrate = 0;  // 0: the encoder's own
    EncoderChoice choice;
};

// Whether the container takes the codec at this compliance (FF_COMPLIANCE_NORMAL, or _EXPERIMENTAL for
// pairings FFmpeg writes only when told to).
bool Holds(const AVOutputFormat *f, AVCodecID id, int compliance);
// Whether the container holds an attached file of this codec (Matroska's fonts), asked of its muxer.
bool TakesAttachment(const AVOutputFormat *f, AVCodecID id);
// UsageError, one line, for a choice that cannot be: an encoder the build lacks, one the container cannot
// hold (naming those it can), an option the encoder has not, a value out of its range.
Encoding ChooseEncoding(OutputKind kind, const EncoderChoice &choice);
// The quality options of the video encoder: the user's --crf and --preset, else this host's defaults.
void SetVideoOptions(const Encoding &e, AVCodecContext *c);

}  // namespace hyhost

#endif
