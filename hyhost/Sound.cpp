#include "Sound.h"

#include "Error.h"

extern "C" {
#include <libswresample/swresample.h>
}

namespace hyhost {

SoundConverter::SoundConverter(int rate, int channels, std::string what) : rate_(rate), channels_(channels), what_(std::move(what)) {}

SoundConverter::~SoundConverter() {
    swr_free(&swr_);
    av_channel_layout_uninit(&layout_);
}

int SoundConverter::Convert(const AVFrame *f, std::vector<float> &out) {
    // A converter made for two channels would read a second plane that a mono frame does not have.
    if (!swr_ || f->format != format_ || f->sample_rate != inRate_ || av_channel_layout_compare(&f->ch_layout, &layout_) != 0) {
        swr_free(&swr_);
        av_channel_layout_uninit(&layout_);
        if (av_channel_layout_copy(&layout_, &f->ch_layout) < 0) throw HostError("out of memory");
        AVChannelLayout outLayout{};
        av_channel_layout_default(&outLayout, channels_);
        const int ok = swr_alloc_set_opts2(&swr_, &outLayout, AV_SAMPLE_FMT_FLT, rate_, &layout_, static_cast<AVSampleFormat>(f->format),
                                           f->sample_rate, 0, nullptr);
        if (ok < 0 || swr_init(swr_) < 0) {
            swr_free(&swr_);
            throw HostError("cannot convert the sound of " + what_);
        }
        format_ = f->format;
        inRate_ = f->sample_rate;
    }
    const int maxOut = swr_get_out_samples(swr_, f->nb_samples);
    if (maxOut <= 0) {
        out.clear();
        return 0;
    }
    out.resize(static_cast<size_t>(maxOut) * channels_);
    uint8_t *outData[1] = {reinterpret_cast<uint8_t *>(out.data())};
    const int got = swr_convert(swr_, outData, maxOut, const_cast<const uint8_t **>(f->extended_data), f->nb_samples);
    out.resize(static_cast<size_t>(got > 0 ? got : 0) * channels_);
    return got > 0 ? got : 0;
}

}  // namespace hyhost
