#include "SoundTracks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "AvCompat.h"
#include "Numbers.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace hyhost {

namespace {

// How near an encoder's layout comes to the sound's, scored as the ffmpeg program's format negotiation
// scores the layouts an encoder offers: channels in both count, a pair that can stand in for another
// (sides for backs, a centre for a front pair) counts less, channels the sound lacks count against.
// countDiff: the encoder's channels less the sound's.
int LayoutScore(const AVChannelLayout &in, const AVChannelLayout &out, int *countDiff) {
    const uint64_t front = AV_CH_FRONT_LEFT | AV_CH_FRONT_RIGHT, centre = AV_CH_FRONT_LEFT_OF_CENTER | AV_CH_FRONT_RIGHT_OF_CENTER,
                   wide = AV_CH_WIDE_LEFT | AV_CH_WIDE_RIGHT, side = AV_CH_SIDE_LEFT | AV_CH_SIDE_RIGHT,
                   direct = AV_CH_SURROUND_DIRECT_LEFT | AV_CH_SURROUND_DIRECT_RIGHT, back = AV_CH_BACK_LEFT | AV_CH_BACK_RIGHT;
    static const uint64_t substitutes[][2] = {
        {front, centre}, {front, wide}, {front, AV_CH_FRONT_CENTER}, {centre, front}, {centre, wide}, {centre, AV_CH_FRONT_CENTER},
        {wide, front}, {wide, centre}, {wide, AV_CH_FRONT_CENTER}, {AV_CH_FRONT_CENTER, front}, {AV_CH_FRONT_CENTER, centre},
        {AV_CH_FRONT_CENTER, wide}, {side, direct}, {side, back}, {side, AV_CH_BACK_CENTER}, {back, direct}, {back, side},
        {back, AV_CH_BACK_CENTER}, {AV_CH_BACK_CENTER, back}, {AV_CH_BACK_CENTER, direct}, {AV_CH_BACK_CENTER, side}};
    *countDiff = out.nb_channels - in.nb_channels;
    int score = 100000;
    const bool known = in.order != AV_CHANNEL_ORDER_UNSPEC && out.order != AV_CHANNEL_ORDER_UNSPEC;
    if (!known) return score - 10000 - std::abs(*countDiff) - (in.nb_channels > out.nb_channels ? 10000 : 0);
    uint64_t a = av_channel_layout_subset(&in, ~0ULL), b = av_channel_layout_subset(&out, ~0ULL);
    for (const auto &s : substitutes)
        if ((a & s[0]) && !(b & s[0]) && (b & s[1]) && !(a & s[1])) {
            a &= ~s[0];
            b &= ~s[1];
            score += 10 * __builtin_popcountll(s[1]) - 2;
        }
    if ((a & AV_CH_LOW_FREQUENCY) && (b & AV_CH_LOW_FREQUENCY)) score += 10;  // no penalty for a missing LFE
    a &= ~AV_CH_LOW_FREQUENCY;
    b &= ~AV_CH_LOW_FREQUENCY;
    return score + 10 * __builtin_popcountll(a & b) - 5 * __builtin_popcountll(b & ~a);
}

// The layouts to try for the sound, nearest first: its own (unless the encoder lists what it takes and
// that is not among them), then those the encoder lists, or else FFmpeg's standard layouts.
std::vector<ChannelLayout> LayoutsToTry(const AVCodec *codec, const ChannelLayout &sound) {
    std::vector<ChannelLayout> offered;
    if (const AVChannelLayout *l = SupportedLayouts(codec)) {
        for (; l->nb_channels; ++l) offered.emplace_back(*l);
    } else {
        void *it = nullptr;
        while (const AVChannelLayout *s = av_channel_layout_standard(&it)) offered.emplace_back(*s);
    }
    std::vector<ChannelLayout> tries;
    const bool listed = SupportedLayouts(codec) != nullptr;
    if (!listed || std::find(offered.begin(), offered.end(), sound) != offered.end()) tries.push_back(sound);
    std::vector<std::pair<std::pair<int, int>, size_t>> ranked;
    for (size_t i = 0; i < offered.size(); ++i) {
        if (offered[i] == sound) continue;
        int diff = 0;
        const int score = LayoutScore(sound.Get(), offered[i].Get(), &diff);
        ranked.push_back({{-score, diff}, i});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    for (const auto &r : ranked) tries.push_back(offered[r.second]);
    return tries;
}

}  // namespace

AudioEncoder::AudioEncoder(AVFormatContext *fmt, const AVCodec *codec, int64_t bitRate, int inRate, const ChannelLayout &layout, int bits,
                           const std::string &path, const std::string &what)
    : path_(path) {
    const AVCodecID id = codec->id;
    int rate = inRate;
    if (const int *rates = SupportedSampleRates(codec)) {
        bool ok = false;
        for (const int *r = rates; *r; ++r) ok = ok || *r == rate;
        if (!ok) rate = 48000;
    }
    const AVSampleFormat *formats = SupportedSampleFormats(codec);
    // The track's own layout where the encoder takes it; else the nearest that it takes, remixed by
    // swresample. A refused context cannot be opened again: each try has its own.
    int err = AVERROR(EINVAL);
    for (const ChannelLayout &l : LayoutsToTry(codec, layout)) {
        ctx_.reset(avcodec_alloc_context3(codec));
        if (!ctx_) throw HostError("out of memory");
        AVCodecContext *c = ctx_.get();
        c->sample_rate = rate;
        c->sample_fmt = formats ? formats[0] : AV_SAMPLE_FMT_FLTP;
        // FLAC at the input's depth: 16 bits, or 24 for deeper sound.
        if (id == AV_CODEC_ID_FLAC) {
            c->sample_fmt = bits > 16 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
            if (bits > 16) c->bits_per_raw_sample = 24;
        }
        if (av_channel_layout_copy(&c->ch_layout, &l.Get()) < 0) throw HostError("out of memory");
        c->time_base = AVRational{1, rate};
        if (bitRate > 0) c->bit_rate = bitRate;
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        err = avcodec_open2(c, codec, nullptr);
        if (err >= 0) break;
    }
    if (err < 0) throw HostError("cannot write output '" + path + "': the " + codec->name + " encoder takes no sound of " + layout.Describe() + ": " + AvErrorText(err));
    AVCodecContext *c = ctx_.get();
    const ChannelLayout chosen(c->ch_layout);
    if (chosen != layout)
        std::fprintf(stderr, "hyhost: %s goes into '%s' as %s, remixed from %s, which the %s encoder does not take\n", what.c_str(), path.c_str(),
                     chosen.Describe().c_str(), layout.Describe().c_str(), codec->name);
    channels_ = c->ch_layout.nb_channels;
    stream_ = avformat_new_stream(fmt, nullptr);
    if (!stream_) throw HostError("out of memory");
    stream_->time_base = c->time_base;
    avcodec_parameters_from_context(stream_->codecpar, c);
    swr_.reset(NewRemixer(layout, inRate, c->ch_layout, c->sample_fmt, rate));
    if (!swr_) throw HostError("cannot write output '" + path + "': no sound conversion from " + layout.Describe() + " to " + chosen.Describe());
    fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, channels_, 4096));
    frameSize_ = c->frame_size > 0 ? c->frame_size : 4096;
    frame_.reset(av_frame_alloc());
    pkt_.reset(av_packet_alloc());
    if (!fifo_ || !frame_ || !pkt_) throw HostError("out of memory");
}

void AudioEncoder::StartAt(double seconds) {
    if (given_ == 0) pts_ = SafeRound(seconds * ctx_->sample_rate);
}

void AudioEncoder::Push(const float *samples, int count, const PacketSink &sink) {
    const int maxOut = swr_get_out_samples(swr_.get(), count) + 16;
    std::vector<uint8_t *> planes(static_cast<size_t>(std::max(8, channels_)), nullptr);
    if (av_samples_alloc(planes.data(), nullptr, channels_, maxOut, ctx_->sample_fmt, 0) < 0) throw HostError("out of memory");
    const uint8_t *inData[1] = {reinterpret_cast<const uint8_t *>(samples)};
    const int got = swr_convert(swr_.get(), planes.data(), maxOut, count ? inData : nullptr, count);
    if (got > 0) {
        av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(planes.data()), got);
        given_ += got;
    }
    av_freep(&planes[0]);
    Drain(false, sink);
}

void AudioEncoder::Finish(const PacketSink &sink) {
    Push(nullptr, 0, sink);  // what the converter still holds
    Drain(true, sink);
    Send(nullptr, sink);
}

void AudioEncoder::Drain(bool all, const PacketSink &sink) {
    while (av_audio_fifo_size(fifo_.get()) >= frameSize_ || (all && av_audio_fifo_size(fifo_.get()) > 0)) {
        const int n = std::min(frameSize_, av_audio_fifo_size(fifo_.get()));
        AVFrame *f = frame_.get();
        av_frame_unref(f);
        f->nb_samples = frameSize_;
        f->format = ctx_->sample_fmt;
        av_channel_layout_copy(&f->ch_layout, &ctx_->ch_layout);
        f->sample_rate = ctx_->sample_rate;
        if (av_frame_get_buffer(f, 0) < 0) throw HostError("out of memory");
        av_samples_set_silence(f->extended_data, 0, frameSize_, channels_, ctx_->sample_fmt);
        av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(f->extended_data), n);
        // The last frame is cut to what there is where the codec allows (FLAC, PCM, Opus), so that the
        // sound keeps its length; otherwise it ends in silence up to the codec's frame size.
        if (n < frameSize_ && (ctx_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE))) f->nb_samples = n;
        f->pts = pts_;
        pts_ += f->nb_samples;
        Send(f, sink);
    }
}

void AudioEncoder::Send(AVFrame *f, const PacketSink &sink) {
    int err = avcodec_send_frame(ctx_.get(), f);
    if (err < 0 && err != AVERROR_EOF) throw HostError("cannot encode output '" + path_ + "': " + AvErrorText(err));
    for (;;) {
        err = avcodec_receive_packet(ctx_.get(), pkt_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) throw HostError("cannot encode output '" + path_ + "': " + AvErrorText(err));
        av_packet_rescale_ts(pkt_.get(), ctx_->time_base, stream_->time_base);
        sink(pkt_.get(), stream_);
    }
}

}  // namespace hyhost
