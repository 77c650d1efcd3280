/*
 * Finds timestamp jumps while a clip is scanned and undoes them whenever its packets are read.
 * TimelineReader::Apply looks up the offset for a packet's position; Observe then expects that
 * shifted packet and the position Apply returned, and adds an offset if a jump is left. Both
 * tracks share one list of offsets.
 */
#include "Timeline.h"

#include <algorithm>
#include <cstdlib>

namespace hyhost {

namespace {
constexpr int64_t kJumpUs = 10 * AV_TIME_BASE;
constexpr int64_t kBackUs = AV_TIME_BASE / 10;
}  // namespace

Timeline::Timeline(const AVFormatContext *fmt) : discont_(fmt && fmt->iformat && (fmt->iformat->flags & AVFMT_TS_DISCONT)) {}

int64_t Timeline::OffsetAt(int64_t pos) const {
    if (changes_.empty()) return 0;
    // The change before the first one past pos is in force: with changes at 1000 and 5000, byte
    // 1000 takes the first and byte 999 takes none.
    auto it = std::upper_bound(changes_.begin(), changes_.end(), pos,
                               [](int64_t v, const std::pair<int64_t, int64_t> &c) { return v < c.first; });
    return it == changes_.begin() ? 0 : (it - 1)->second;
}

void Timeline::Shift(AVPacket *p, AVRational tb, int64_t us) {
    if (us == 0) return;
    const int64_t d = av_rescale_q(us, AV_TIME_BASE_Q, tb);
    if (p->pts != AV_NOPTS_VALUE) p->pts += d;
    if (p->dts != AV_NOPTS_VALUE) p->dts += d;
}

void Timeline::Observe(AVPacket *p, int64_t pos, AVRational tb, int track, int64_t expectedUs) {
    if (!discont_ || p->dts == AV_NOPTS_VALUE || track < 0 || track > 1) return;
    Track &t = tracks_[track];
    const int64_t dts = av_rescale_q(p->dts, tb, AV_TIME_BASE_Q);
    int64_t delta = 0;
    if (t.nextDts == AV_NOPTS_VALUE) {
        // A stream's first packet is measured against the file's last one.
        if (lastDts_ != AV_NOPTS_VALUE && std::llabs(dts - lastDts_) > kJumpUs) delta = dts - lastDts_;
    } else if (std::llabs(dts - t.nextDts) > kJumpUs || dts + kBackUs < t.maxTs) {
        // Expected at 20 s but stamped 3620 s: delta is 3600 s.
        delta = dts - t.nextDts;
    }
    if (delta != 0) {
        // Positions only rise, so that every packet at or after this place takes the new offset.
        const int64_t at = changes_.empty() ? std::max<int64_t>(pos, 0) : std::max(pos, changes_.back().first);
        // The packet already carries the old offset, so delta adds to it: -3600 s and a further
        // jump of 100 s make -3700 s.
        const int64_t offset = OffsetAt(at) - delta;
        if (!changes_.empty() && changes_.back().first == at) changes_.back().second = offset;
        else changes_.push_back({at, offset});
        Shift(p, tb, -delta);
    }
    // Read again, as the shift above may have changed it.
    const int64_t now = av_rescale_q(p->dts, tb, AV_TIME_BASE_Q);
    int64_t shown = now;
    if (p->pts != AV_NOPTS_VALUE) shown = std::max(shown, av_rescale_q(p->pts, tb, AV_TIME_BASE_Q));
    t.maxTs = t.maxTs == AV_NOPTS_VALUE ? shown : std::max(t.maxTs, shown);
    const int64_t length = p->duration > 0 ? av_rescale_q(p->duration, tb, AV_TIME_BASE_Q) : expectedUs;
    t.nextDts = now + std::max<int64_t>(0, length);
    lastDts_ = now;
}

int64_t TimelineReader::Apply(AVPacket *p, AVRational tb) {
    if (!timeline_ || !timeline_->Discontinuous() || p->stream_index < 0) return p->pos;
    const size_t i = static_cast<size_t>(p->stream_index);
    // A stream with no position seen yet counts as lying at byte 0.
    if (last_.size() <= i) last_.resize(i + 1, 0);
    if (p->pos >= 0) last_[i] = p->pos;
    const int64_t pos = last_[i];
    Timeline::Shift(p, tb, timeline_->OffsetAt(pos));
    return pos;
}

}  // namespace hyhost
