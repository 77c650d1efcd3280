#include "Subtitles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Encoding.h"

namespace hyhost {

namespace {

// The first text codec the container takes without experimental features, with an encoder in this build;
// AV_CODEC_ID_NONE when there is none.
AVCodecID TextCodecFor(const AVFormatContext *out) {
    const AVCodecID tries[] = {out->oformat->subtitle_codec, AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT, AV_CODEC_ID_ASS, AV_CODEC_ID_SUBRIP};
    for (AVCodecID id : tries) {
        const AVCodecDescriptor *d = avcodec_descriptor_get(id);
        if (d && (d->props & AV_CODEC_PROP_TEXT_SUB) && avcodec_find_encoder(id) && Holds(out->oformat, id, FF_COMPLIANCE_NORMAL))
            return id;
    }
    return AV_CODEC_ID_NONE;
}

}  // namespace

bool TextRecoder::Possible(const AVFormatContext *out, const AVStream *st) {
    const AVCodecDescriptor *d = avcodec_descriptor_get(st->codecpar->codec_id);
    return d && (d->props & AV_CODEC_PROP_TEXT_SUB) && TextCodecFor(out) != AV_CODEC_ID_NONE;
}

std::string TextRecoder::TargetName(const AVFormatContext *out) { return avcodec_get_name(TextCodecFor(out)); }

bool TextRecoder::Open(AVFormatContext *out, const AVStream *st) {
    const AVCodec *dec = avcodec_find_decoder(st->codecpar->codec_id);
    const AVCodec *enc = avcodec_find_encoder(TextCodecFor(out));
    if (dec) dec_.reset(avcodec_alloc_context3(dec));
    if (enc) enc_.reset(avcodec_alloc_context3(enc));
    bool ok = dec_ && enc_ && avcodec_parameters_to_context(dec_.get(), st->codecpar) >= 0;
    if (ok) {
        dec_->pkt_timebase = st->time_base;
        ok = avcodec_open2(dec_.get(), dec, nullptr) >= 0;
    }
    if (ok) {
        // The encoder takes the decoder's styles (its header) as they are.
        enc_->time_base = st->time_base;
        if (dec_->subtitle_header && dec_->subtitle_header_size > 0) {
            enc_->subtitle_header = static_cast<uint8_t *>(av_mallocz(static_cast<size_t>(dec_->subtitle_header_size) + 1));
            if (!enc_->subtitle_header) throw HostError("out of memory");
            std::memcpy(enc_->subtitle_header, dec_->subtitle_header, static_cast<size_t>(dec_->subtitle_header_size));
            enc_->subtitle_header_size = dec_->subtitle_header_size;
        }
        ok = avcodec_open2(enc_.get(), enc, nullptr) >= 0;
    }
    if (!ok) {
        dec_.reset();
        enc_.reset();
        return false;
    }
    out_ = avformat_new_stream(out, nullptr);
    if (!out_) throw HostError("out of memory");
    avcodec_parameters_from_context(out_->codecpar, enc_.get());
    out_->time_base = st->time_base;
    timeBase_ = st->time_base;
    // Muxers that keep no two events of a stream at one time (MP4's timed text is a table of samples, each
    // until the next) say so by requiring strictly rising times.
    oneAtATime_ = !(out->oformat->flags & AVFMT_TS_NONSTRICT);
    return true;
}

namespace {

// The text of an ASS line as FFmpeg's decoders give it (ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,
// Effect,Text), and what comes before it.
size_t TextStart(const std::string &dialogue) {
    size_t at = 0;
    for (int commas = 0; commas < 8; ++commas) {
        const size_t c = dialogue.find(',', at);
        if (c == std::string::npos) return 0;
        at = c + 1;
    }
    return at;
}

}  // namespace

void TextRecoder::Encode(const std::string &dialogue, int64_t start, int64_t length, const AVPacket *props, std::vector<PacketPtr> &out) {
    std::vector<char> ass(dialogue.begin(), dialogue.end());
    ass.push_back('\0');
    AVSubtitleRect rect{};
    rect.type = SUBTITLE_ASS;
    rect.ass = ass.data();
    AVSubtitleRect *rects[1] = {&rect};
    AVSubtitle sub{};
    sub.num_rects = 1;
    sub.rects = rects;
    sub.pts = av_rescale_q(start, timeBase_, AV_TIME_BASE_Q);
    sub.end_display_time = static_cast<uint32_t>(std::min<int64_t>(av_rescale_q(length, timeBase_, AVRational{1, 1000}), UINT32_MAX));
    std::vector<uint8_t> text(1 << 16);
    const int n = avcodec_encode_subtitle(enc_.get(), text.data(), static_cast<int>(text.size()), &sub);
    if (n <= 0) return;
    PacketPtr p(av_packet_alloc());
    if (!p || av_new_packet(p.get(), n) < 0) throw HostError("out of memory");
    std::memcpy(p->data, text.data(), static_cast<size_t>(n));
    if (props) av_packet_copy_props(p.get(), props);
    p->pts = p->dts = start;
    p->duration = length;
    out.push_back(std::move(p));
}

// Writes the events of the cues on from from_ up to time t: a new event wherever one of them ends.
void TextRecoder::ShowUntil(int64_t t, std::vector<PacketPtr> &out) {
    while (!on_.empty()) {
        int64_t next = t;
        for (const Cue &c : on_) next = std::min(next, c.end);
        if (next > from_) {
            std::string merged;
            for (const Cue &c : on_) {
                const size_t at = TextStart(c.dialogue);
                merged += merged.empty() ? c.dialogue : "\\N" + c.dialogue.substr(at);
            }
            Encode(merged, from_, next - from_, props_.get(), out);
            from_ = next;
        }
        on_.erase(std::remove_if(on_.begin(), on_.end(), [&](const Cue &c) { return c.end <= from_; }), on_.end());
        if (next >= t) break;
    }
    from_ = std::max(from_, t);
}

void TextRecoder::Push(const AVPacket *pkt, std::vector<PacketPtr> &out) {
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(dec_.get(), &sub, &got, const_cast<AVPacket *>(pkt)) < 0 || !got) return;
    std::string dialogue;
    for (unsigned i = 0; i < sub.num_rects; ++i)
        if (sub.rects[i]->ass) {
            const std::string line = sub.rects[i]->ass;
            dialogue += dialogue.empty() ? line : "\\N" + line.substr(TextStart(line));
        }
    const int64_t start = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    int64_t length = pkt->duration;
    if (length <= 0 && sub.end_display_time > 0) length = av_rescale_q(sub.end_display_time, AVRational{1, 1000}, timeBase_);
    avsubtitle_free(&sub);
    if (dialogue.empty() || start == AV_NOPTS_VALUE) return;
    if (!oneAtATime_) {
        Encode(dialogue, start, length, pkt, out);
        return;
    }
    if (!props_) props_.reset(av_packet_alloc());
    if (!props_) throw HostError("out of memory");
    av_packet_copy_props(props_.get(), pkt);
    // A cue without an end lasts until the next one.
    for (Cue &c : on_)
        if (c.end == INT64_MAX) c.end = std::max(c.start + 1, start);
    if (on_.empty()) from_ = std::max(from_, start);
    ShowUntil(start, out);
    if (on_.empty()) from_ = start;
    on_.push_back(Cue{start, length > 0 ? start + length : INT64_MAX, dialogue});
}

void TextRecoder::Flush(std::vector<PacketPtr> &out) {
    for (Cue &c : on_)
        if (c.end == INT64_MAX) c.end = c.start + av_rescale_q(2, AVRational{1, 1}, timeBase_);  // an end of its own: two seconds
    ShowUntil(INT64_MAX, out);
}

}  // namespace hyhost
