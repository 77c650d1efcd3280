#include "SoundTracks.h"

#include <algorithm>
#include <vector>

#include "Numbers.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace hyhost {

AudioEncoder::AudioEncoder(AVFormatContext *fmt, const AVCodec *codec, int64_t bitRate, int inRate, int channels, int bits, const std::string &path)
    : path_(path), channels_(channels) {
    const AVCodecID id = codec->id;
    ctx_.reset(avcodec_alloc_context3(codec));
    if (!ctx_) throw HostError("out of memory");
    AVCodecContext *c = ctx_.get();
    int rate = inRate;
    if (codec->supported_samplerates) {
        bool ok = false;
        for (const int *r = codec->supported_samplerates; *r; ++r) ok = ok || *r == rate;
        if (!ok) rate = 48000;
    }
    c->sample_rate = rate;
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    // FLAC at the input's depth: 16 bits, or 24 for deeper sound.
    if (id == AV_CODEC_ID_FLAC) {
        c->sample_fmt = bits > 16 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
        if (bits > 16) c->bits_per_raw_sample = 24;
    }
    // The track's channels as they are where the codec takes that many (5.1 in the arrangement it
    // knows), else down to stereo.
    av_channel_layout_default(&c->ch_layout, channels);
    if (codec->ch_layouts) {
        const AVChannelLayout *pick = nullptr, *stereo = nullptr;
        for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l) {
            if (!pick && l->nb_channels == channels) pick = l;
            if (!stereo && l->nb_channels == 2) stereo = l;
        }
        if (!pick) pick = stereo ? stereo : codec->ch_layouts;
        av_channel_layout_uninit(&c->ch_layout);
        av_channel_layout_copy(&c->ch_layout, pick);
    }
    channels_ = c->ch_layout.nb_channels;
    c->time_base = AVRational{1, rate};
    if (bitRate > 0) c->bit_rate = bitRate;
    if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int err = avcodec_open2(c, codec, nullptr);
    if (err < 0) throw HostError("cannot write output '" + path + "': " + AvErrorText(err));
    stream_ = avformat_new_stream(fmt, nullptr);
    if (!stream_) throw HostError("out of memory");
    stream_->time_base = c->time_base;
    avcodec_parameters_from_context(stream_->codecpar, c);
    AVChannelLayout inLayout;
    av_channel_layout_default(&inLayout, channels);
    SwrContext *swr = nullptr;
    const int ok = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, rate, &inLayout, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr);
    swr_.reset(swr);
    if (ok < 0 || swr_init(swr) < 0) throw HostError("cannot write output '" + path + "': no sound conversion");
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
