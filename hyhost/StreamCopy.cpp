#include "StreamCopy.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Encoding.h"
#include "Numbers.h"
#include "Tags.h"

namespace hyhost {

StreamCopier::StreamCopier(AVFormatContext *out, const StreamSource &src, const AVCodec *audioCodec, int64_t audioBitrate, bool sound,
                           bool streamed, const std::string &outPath, const std::function<void()> &openMixed)
    : src_(src), timeline_(src.timeline.get()), outPath_(outPath), streamed_(streamed) {
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, src.path.c_str(), nullptr, nullptr) < 0) return;  // read once already: unlikely
    in_.reset(raw);
    for (unsigned i = 0; i < in_->nb_streams; ++i)
        if (static_cast<int>(i) == src.videoStream || static_cast<int>(i) == src.audioStream) in_->streams[i]->discard = AVDISCARD_ALL;
    if (avformat_find_stream_info(in_.get(), nullptr) < 0) return;
    map_.clear();
    map_.resize(in_->nb_streams);
    // The output's streams follow the input's order: every audio track, the mixed one in its own place,
    // then the subtitles.
    for (const AVMediaType kind : {AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE})
        for (unsigned i = 0; i < in_->nb_streams; ++i) {
            AVStream *st = in_->streams[i];
            if (st->codecpar->codec_type != kind || static_cast<int>(i) == src.videoStream) continue;
            if (static_cast<int>(i) == src.audioStream) openMixed();
            else if (kind == AVMEDIA_TYPE_SUBTITLE || sound) Open(out, st, audioCodec, audioBitrate);
        }
    OpenAttachments(out);
    for (unsigned i = 0; i < in_->nb_streams; ++i)
        if (!map_[i].out) in_->streams[i]->discard = AVDISCARD_ALL;
    if (!any_) in_.reset();
    pkt_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    if (!pkt_ || !frame_) throw HostError("out of memory");
}

void StreamCopier::Pump(double seconds, const PacketSink &sink) {
    if (!in_ || done_) return;
    for (;;) {
        if (holding_) {
            if (heldAt_ > seconds) return;
            holding_ = false;
            Copy(sink);
        }
        const int r = av_read_frame(in_.get(), pkt_.get());
        if (r < 0) {
            Flush(sink);
            return;
        }
        const unsigned i = static_cast<unsigned>(pkt_->stream_index);
        if (i >= map_.size() || !map_[i].out) {
            av_packet_unref(pkt_.get());
            continue;
        }
        const AVStream *st = in_->streams[i];
        timeline_.Apply(pkt_.get(), st->time_base);
        const int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
        const double at = ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(st->time_base) - src_.fromSeconds;
        // Within the rendered part. A sound packet that begins
        // before the part and runs into it is taken too, so that its track has no gap at the start.
        const double begin = 0.0;
        const double length = st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && pkt_->duration > 0 ? pkt_->duration * av_q2d(st->time_base) : 0.0;
        const bool before = length > 0 ? at + length <= begin + 1e-6 : at < begin - 1e-6;
        if (before || at >= src_.toSeconds - src_.fromSeconds - 1e-6) {
            av_packet_unref(pkt_.get());
            continue;
        }
        if (at > seconds) {
            holding_ = true;
            heldAt_ = at;
            return;
        }
        Copy(sink);
    }
}

void StreamCopier::Finish(double seconds, const PacketSink &sink) {
    Pump(seconds, sink);
    if (!done_) Flush(sink);
}

// The output stream of one input stream: a copy, a re-encoded sound track or re-encoded text subtitles;
// none (said on standard error) when it cannot go into the output.
void StreamCopier::Open(AVFormatContext *out, AVStream *st, const AVCodec *audioCodec, int64_t audioBitrate) {
    Track &t = map_[static_cast<size_t>(st->index)];
    // A copy only where the container takes the codec without experimental features; else it is re-encoded.
    // AAC with its headers in every packet (ADTS, as transport streams carry it) has none of the codec's
    // own header that MP4 and QuickTime need before the first packet: written to a pipe, where that header
    // goes out first, such a track is encoded again.
    const AVCodecParameters *par = st->codecpar;
    const bool isoMedia = !std::strcmp(out->oformat->name, "mp4") || !std::strcmp(out->oformat->name, "mov");
    const bool adtsIntoPipe = streamed_ && isoMedia && par->codec_id == AV_CODEC_ID_AAC && par->extradata_size == 0;
    if (adtsIntoPipe)
        std::fprintf(stderr, "hyhost: stream %d of input '%s' (ADTS AAC) is encoded again for '%s': MP4 written to a pipe needs its "
                     "header first\n", st->index, src_.path.c_str(), outPath_.c_str());
    if (!adtsIntoPipe && Holds(out->oformat, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL)) {
        t.out = avformat_new_stream(out, nullptr);
        if (!t.out) throw HostError("out of memory");
        avcodec_parameters_copy(t.out->codecpar, st->codecpar);
        t.out->codecpar->codec_tag = 0;
        t.out->time_base = st->time_base;
    } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
        const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
        if (codec) t.dec.reset(avcodec_alloc_context3(codec));
        if (!t.dec || avcodec_parameters_to_context(t.dec.get(), st->codecpar) < 0 || avcodec_open2(t.dec.get(), codec, nullptr) < 0 ||
            t.dec->sample_rate <= 0 || t.dec->ch_layout.nb_channels <= 0) {
            t.dec.reset();
            Leave(st, "it cannot be decoded");
            return;
        }
        t.dec->pkt_timebase = st->time_base;
        t.layout = MixLayoutOf(t.dec->ch_layout);
        t.enc = std::make_unique<AudioEncoder>(out, audioCodec, audioBitrate, t.dec->sample_rate, t.layout,
                                               SoundBitsOf(t.dec->bits_per_raw_sample, t.dec->sample_fmt), outPath_,
                                               "stream " + std::to_string(st->index) + " of input '" + src_.path + "'");
        t.out = t.enc->Stream();
    } else if (!TextRecoder::Possible(out, st)) {
        Leave(st, "the output's container does not take " + std::string(avcodec_get_name(st->codecpar->codec_id)));
        return;
    } else {
        t.text = std::make_unique<TextRecoder>();
        if (!t.text->Open(out, st)) {
            t.text.reset();
            Leave(st, "its subtitles cannot be turned into " + TextRecoder::TargetName(out));
            return;
        }
        t.out = t.text->Stream();
    }
    CopyTags(&t.out->metadata, st->metadata);
    t.out->disposition = st->disposition;
    any_ = true;
}

// Attached files (the fonts of ASS subtitles) go with the output where its container holds them; else one
// line names them.
void StreamCopier::OpenAttachments(AVFormatContext *out) {
    std::string left;
    int count = 0;
    for (unsigned i = 0; i < in_->nb_streams; ++i) {
        const AVStream *st = in_->streams[i];
        if (st->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT) continue;
        if (TakesAttachment(out->oformat, st->codecpar->codec_id)) {
            AVStream *copy = avformat_new_stream(out, nullptr);
            if (!copy || avcodec_parameters_copy(copy->codecpar, st->codecpar) < 0) throw HostError("out of memory");
            CopyTags(&copy->metadata, st->metadata);
            continue;
        }
        const AVDictionaryEntry *name = av_dict_get(st->metadata, "filename", nullptr, 0);
        left += std::string(count++ ? ", " : "") + (name ? name->value : "stream " + std::to_string(i));
    }
    if (count)
        std::fprintf(stderr, "hyhost: %s of input '%s' (%s) %s left out of '%s': its container holds no attached files\n",
                     count == 1 ? "the attached file" : (std::to_string(count) + " attached files").c_str(), src_.path.c_str(), left.c_str(),
                     count == 1 ? "is" : "are", outPath_.c_str());
}

void StreamCopier::Leave(const AVStream *st, const std::string &why) {
    std::fprintf(stderr, "hyhost: stream %d of input '%s' is left out of '%s': %s\n", st->index, src_.path.c_str(),
                 outPath_.c_str(), why.c_str());
}

// The packet in pkt_, shifted to output time, copied or re-encoded.
void StreamCopier::Copy(const PacketSink &sink) {
    const unsigned i = static_cast<unsigned>(pkt_->stream_index);
    Track &t = map_[i];
    if (t.enc) {
        Decode(t, pkt_.get(), sink);
    } else if (t.text) {
        std::vector<PacketPtr> made;
        t.text->Push(pkt_.get(), made);
        for (PacketPtr &p : made) Emit(t, in_->streams[i], p.get(), sink);
    } else {
        Emit(t, in_->streams[i], pkt_.get(), sink);
    }
    av_packet_unref(pkt_.get());
}

// A packet of input stream st, shifted to output time, into the output.
void StreamCopier::Emit(Track &t, const AVStream *st, AVPacket *pkt, const PacketSink &sink) {
    const int64_t shift = SafeRound(src_.fromSeconds / av_q2d(st->time_base));
    if (pkt->pts != AV_NOPTS_VALUE) pkt->pts -= shift;
    if (pkt->dts != AV_NOPTS_VALUE) pkt->dts -= shift;
    av_packet_rescale_ts(pkt, st->time_base, t.out->time_base);
    pkt->pos = -1;
    // A damaged track's packet that goes back in time, or shows before it decodes, would stop the muxer and
    // with it the render: it is left out. Subtitles may share a time (two speakers at once).
    const bool subtitle = st->codecpar->codec_type == AVMEDIA_TYPE_SUBTITLE;
    const bool back = pkt->dts != AV_NOPTS_VALUE && t.lastDts != AV_NOPTS_VALUE && (subtitle ? pkt->dts < t.lastDts : pkt->dts <= t.lastDts);
    const bool early = pkt->dts != AV_NOPTS_VALUE && pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts;
    if (!back && !early) {
        if (pkt->dts != AV_NOPTS_VALUE) t.lastDts = pkt->dts;
        sink(pkt, t.out);
    }
}

void StreamCopier::Decode(Track &t, const AVPacket *pkt, const PacketSink &sink) {
    if (avcodec_send_packet(t.dec.get(), pkt) < 0 && pkt) return;  // a bad packet is skipped
    while (avcodec_receive_frame(t.dec.get(), frame_.get()) == 0) {
        const AVFrame *f = frame_.get();
        if (!t.convert) {
            // The track begins in the output where its first sound is; from there its samples follow on.
            const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
            if (ts != AV_NOPTS_VALUE) t.enc->StartAt(ts * av_q2d(t.dec->pkt_timebase) - src_.fromSeconds);
            t.convert = std::make_unique<SoundConverter>(t.dec->sample_rate, t.layout, "input '" + src_.path + "'");
        }
        const int got = t.convert->Convert(f, t.buf);
        if (got > 0) t.enc->Push(t.buf.data(), got, sink);
        av_frame_unref(frame_.get());
    }
}

void StreamCopier::Flush(const PacketSink &sink) {
    done_ = true;
    for (size_t i = 0; i < map_.size(); ++i) {
        Track &t = map_[i];
        if (t.enc) {
            Decode(t, nullptr, sink);
            t.enc->Finish(sink);
        } else if (t.text) {
            std::vector<PacketPtr> made;
            t.text->Flush(made);
            for (PacketPtr &p : made) Emit(t, in_->streams[i], p.get(), sink);
        }
    }
}

}  // namespace hyhost
