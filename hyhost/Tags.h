// The input's description carried into the output: its tags (less those that describe the input file
// itself) and its chapters over the rendered part.
#ifndef HYHOST_TAGS_H
#define HYHOST_TAGS_H

#include "Writer.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace hyhost {

void CopyTags(AVDictionary **to, const AVDictionary *from);
// The input's container tags, those of the rendered video and mixed sound streams (audio may be null), and
// its chapters cut to the rendered part. A timecode is that of the first rendered frame, at fps.
void CopyDescription(AVFormatContext *out, const StreamSource &src, AVRational fps, AVStream *video, AVStream *audio);

}  // namespace hyhost

#endif
