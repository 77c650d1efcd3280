// One rising timeline for a format whose timestamps may jump (AVFMT_TS_DISCONT: MPEG-TS and PS, such as two
// recordings joined with cat, or a second part an hour later), as the ffmpeg program makes it: a packet of a
// sound or video stream more than 10 s away from where its stream led to expect, or more than 0.1 s before
// what the stream has already shown, starts a new offset for the whole file, which puts it where it was
// expected. The offsets are kept by byte position, so that a packet read again after a seek, or by another
// reader of the same file, is shifted as it was when the clip was scanned. Other formats keep their
// timestamps as they are.
#ifndef HYHOST_TIMELINE_H
#define HYHOST_TIMELINE_H

#include <cstdint>
#include <utility>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace hyhost {

class Timeline {
public:
    explicit Timeline(const AVFormatContext *fmt);

    bool Discontinuous() const { return discont_; }
    // Microseconds to add to the timestamps of a packet that lies at byte pos.
    int64_t OffsetAt(int64_t pos) const;

    // On the scan, for a packet already shifted, lying at pos, of track 0 (the video) or 1 (the sound): a jump
    // starts a new offset from there on, and the packet is shifted by it. expectedUs: its length when the
    // packet does not say.
    void Observe(AVPacket *p, int64_t pos, AVRational tb, int track, int64_t expectedUs);

    static void Shift(AVPacket *p, AVRational tb, int64_t us);

private:
    struct Track {
        int64_t nextDts = AV_NOPTS_VALUE;
        int64_t maxTs = AV_NOPTS_VALUE;
    };
    bool discont_;
    std::vector<std::pair<int64_t, int64_t>> changes_;  // (byte position, offset in microseconds), ascending
    Track tracks_[2];
    int64_t lastDts_ = AV_NOPTS_VALUE;
};

// One demuxer's way along the timeline. A demuxer gives the byte position of some packets only (the first
// of each PES of a transport stream); the others lie where the last one of their stream did.
class TimelineReader {
public:
    explicit TimelineReader(const Timeline *timeline) : timeline_(timeline) {}
    // Shifts the packet onto the timeline; returns the position it was taken to lie at.
    int64_t Apply(AVPacket *p, AVRational tb);
    // After a seek to byte pos (or to the start, 0): the packets without a position that follow lie there.
    void SoughtTo(int64_t pos) { for (int64_t &l : last_) l = pos; }

private:
    const Timeline *timeline_;
    std::vector<int64_t> last_;
};

}  // namespace hyhost

#endif
