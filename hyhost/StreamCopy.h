// The input's other streams over the rendered part: audio tracks past the one the plug-in mixes (copied, or
// re-encoded when the container does not take their codec) and subtitles (copied where the container takes
// them, else turned into its text codec). The input is read through a demuxer of its own, forward, in step
// with the rendered pictures.
#ifndef HYHOST_STREAMCOPY_H
#define HYHOST_STREAMCOPY_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AvObjects.h"
#include "Sound.h"
#include "SoundTracks.h"
#include "Subtitles.h"
#include "Timeline.h"
#include "Writer.h"

namespace hyhost {

class StreamCopier {
public:
    // sound: whether audio tracks are copied at all (a proxy render has no sound). openMixed makes the output
    // stream of the track the plug-in mixes, in its place among the others; it is not called when the input
    // cannot be read again.
    // streamed: the output is written front to back (to a pipe), its header before any packet.
    StreamCopier(AVFormatContext *out, const StreamSource &src, const AVCodec *audioCodec, int64_t audioBitrate, bool sound,
                 bool streamed, const std::string &outPath, const std::function<void()> &openMixed);

    bool Any() const { return any_; }
    // Copies what starts before output time `seconds`.
    void Pump(double seconds, const PacketSink &sink);
    // Everything that starts before output time `seconds` and within the rendered part, then the ends of
    // the re-encoded tracks.
    void Finish(double seconds, const PacketSink &sink);

private:
    struct Track {
        AVStream *out = nullptr;
        CodecPtr dec;
        std::unique_ptr<AudioEncoder> enc;
        ChannelLayout layout;  // of the decoded track, as it is encoded again
        std::unique_ptr<SoundConverter> convert;
        std::vector<float> buf;
        int64_t lastDts = AV_NOPTS_VALUE;   // of the last packet copied, in the output stream's time base
        std::unique_ptr<TextRecoder> text;  // text subtitles into the container's own text codec
    };

    void Open(AVFormatContext *out, AVStream *st, const AVCodec *audioCodec, int64_t audioBitrate);
    void OpenAttachments(AVFormatContext *out);
    void Leave(const AVStream *st, const std::string &why);
    void Copy(const PacketSink &sink);
    void Emit(Track &t, const AVStream *st, AVPacket *pkt, const PacketSink &sink);
    void Decode(Track &t, const AVPacket *pkt, const PacketSink &sink);
    void Flush(const PacketSink &sink);

    StreamSource src_;
    TimelineReader timeline_;  // the input's packets onto the clip's timeline
    std::string outPath_;
    bool streamed_ = false;
    InputPtr in_;
    std::vector<Track> map_;
    PacketPtr pkt_;
    FramePtr frame_;
    bool holding_ = false;  // pkt_ holds a packet that waits for its turn, at output time heldAt_
    double heldAt_ = 0;
    bool any_ = false, done_ = false;
};

}  // namespace hyhost

#endif
