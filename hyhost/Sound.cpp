/*
 * Brings decoded sound into one form, interleaved floats at a fixed rate and layout, and builds
 * the swresample contexts for that and for the way out to an encoder. MixLayoutOf picks the layout
 * a track is mixed in, and a SoundConverter then turns frame after frame into it, keeping its
 * context while the frames' format, rate and layout stay the same. Both directions get their
 * context from Remixer, so channels without named places are treated alike on the way in and out.
 */
#include "Sound.h"

#include <algorithm>

#include "Error.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace hyhost {

ChannelLayout::ChannelLayout(const AVChannelLayout &l) {
    if (av_channel_layout_copy(&l_, &l) < 0) throw HostError("out of memory");
}

ChannelLayout ChannelLayout::Default(int channels) {
    ChannelLayout l;
    av_channel_layout_default(&l.l_, channels);
    return l;
}

ChannelLayout::ChannelLayout(const ChannelLayout &o) : ChannelLayout(o.l_) {}

ChannelLayout &ChannelLayout::operator=(const ChannelLayout &o) {
    if (this != &o) {
        // Copied aside first: if the copy fails, the exception leaves the old layout as it was.
        AVChannelLayout copy{};
        if (av_channel_layout_copy(&copy, &o.l_) < 0) throw HostError("out of memory");
        av_channel_layout_uninit(&l_);
        l_ = copy;
    }
    return *this;
}

ChannelLayout::~ChannelLayout() { av_channel_layout_uninit(&l_); }

// A comparison that fails returns a negative value and so counts as different.
bool ChannelLayout::operator==(const ChannelLayout &o) const { return av_channel_layout_compare(&l_, &o.l_) == 0; }

std::string ChannelLayout::Describe() const {
    char text[256] = "";
    if (av_channel_layout_describe(&l_, text, sizeof text) < 0) return std::to_string(l_.nb_channels) + " channels";
    return text;
}

ChannelLayout MixLayoutOf(const AVChannelLayout &decoded) {
    if (decoded.order == AV_CHANNEL_ORDER_UNSPEC || !av_channel_layout_check(&decoded)) return ChannelLayout::Default(decoded.nb_channels);
    return ChannelLayout(decoded);
}

namespace {

// swresample's conversion between two layouts; null when it has none. Channels that are only counted have
// no places to remix between: each goes to its own number, as far as the fewer go.
SwrContext *Remixer(const AVChannelLayout &in, int inFormat, int inRate, const AVChannelLayout &out, int outFormat, int outRate) {
    SwrContext *swr = nullptr;
    // swresample copies the layouts (5.1 declares them not const).
    if (swr_alloc_set_opts2(&swr, const_cast<AVChannelLayout *>(&out), static_cast<AVSampleFormat>(outFormat), outRate,
                            const_cast<AVChannelLayout *>(&in), static_cast<AVSampleFormat>(inFormat), inRate, 0, nullptr) < 0)
        return nullptr;
    if ((in.order == AV_CHANNEL_ORDER_UNSPEC || out.order == AV_CHANNEL_ORDER_UNSPEC) && av_channel_layout_compare(&in, &out) != 0) {
        std::vector<double> matrix(static_cast<size_t>(in.nb_channels) * out.nb_channels, 0.0);
        // One row per output channel, one column per input. From 3 channels to 2, entries 0 and 4
        // of 6 are set and the third input is dropped; from 2 to 3, entries 0 and 3, and the third
        // output stays silent.
        for (int c = 0; c < std::min(in.nb_channels, out.nb_channels); ++c) matrix[static_cast<size_t>(c) * in.nb_channels + c] = 1.0;
        // The matrix has to be in place before swr_init. swr_free also nulls swr, so a failure
        // here skips the init and returns null.
        if (swr_set_matrix(swr, matrix.data(), in.nb_channels) < 0) swr_free(&swr);
    }
    if (swr && swr_init(swr) < 0) swr_free(&swr);
    return swr;
}

}  // namespace

// The caller owns the context and frees it with swr_free.
SwrContext *NewRemixer(const ChannelLayout &from, int fromRate, const AVChannelLayout &to, int toFormat, int toRate) {
    return Remixer(from.Get(), AV_SAMPLE_FMT_FLT, fromRate, to, toFormat, toRate);
}

SoundConverter::SoundConverter(int rate, ChannelLayout layout, std::string what) : rate_(rate), out_(std::move(layout)), what_(std::move(what)) {}

SoundConverter::~SoundConverter() {
    swr_free(&swr_);
    av_channel_layout_uninit(&layout_);
}

int SoundConverter::Convert(const AVFrame *f, std::vector<float> &out) {
    const int channels = out_.Channels();
    // A converter made for two channels would read a second plane that a mono frame does not have.
    if (!swr_ || f->format != format_ || f->sample_rate != inRate_ || av_channel_layout_compare(&f->ch_layout, &layout_) != 0) {
        swr_free(&swr_);
        av_channel_layout_uninit(&layout_);
        // The frame's own layout is kept, not the one put in its place below, so that the next
        // frame like it compares equal and reuses the context.
        if (av_channel_layout_copy(&layout_, &f->ch_layout) < 0) throw HostError("out of memory");
        // A frame that only counts its channels has those of the track when it has as many.
        AVChannelLayout in{};
        const bool counted = f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && f->ch_layout.nb_channels == channels;
        if (av_channel_layout_copy(&in, counted ? &out_.Get() : &f->ch_layout) < 0) throw HostError("out of memory");
        swr_ = Remixer(in, f->format, f->sample_rate, out_.Get(), AV_SAMPLE_FMT_FLT, rate_);
        av_channel_layout_uninit(&in);
        if (!swr_) throw HostError("cannot convert the sound of " + what_);
        format_ = f->format;
        inRate_ = f->sample_rate;
    }
    // An upper bound that includes samples held back from earlier frames. With a bound of 1100 and
    // 2 channels, out gets 2200 floats; if 1088 samples come, it is cut to 2176.
    const int maxOut = swr_get_out_samples(swr_, f->nb_samples);
    if (maxOut <= 0) {
        out.clear();
        return 0;
    }
    out.resize(static_cast<size_t>(maxOut) * channels);
    uint8_t *outData[1] = {reinterpret_cast<uint8_t *>(out.data())};
    const int got = swr_convert(swr_, outData, maxOut, const_cast<const uint8_t **>(f->extended_data), f->nb_samples);
    out.resize(static_cast<size_t>(got > 0 ? got : 0) * channels);
    return got > 0 ? got : 0;
}

}  // namespace hyhost
