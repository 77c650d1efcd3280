#include "Subtitles.h"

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
    return true;
}

bool TextRecoder::Recode(AVPacket *pkt) {
    AVSubtitle sub{};
    int got = 0;
    if (avcodec_decode_subtitle2(dec_.get(), &sub, &got, pkt) < 0 || !got) return false;
    std::vector<uint8_t> text(1 << 16);
    const int n = avcodec_encode_subtitle(enc_.get(), text.data(), static_cast<int>(text.size()), &sub);
    avsubtitle_free(&sub);
    if (n <= 0) return false;
    PacketPtr fresh(av_packet_alloc());
    if (!fresh || av_new_packet(fresh.get(), n) < 0) throw HostError("out of memory");
    std::memcpy(fresh->data, text.data(), static_cast<size_t>(n));
    av_packet_copy_props(fresh.get(), pkt);
    fresh->stream_index = pkt->stream_index;
    av_packet_unref(pkt);
    av_packet_move_ref(pkt, fresh.get());
    return true;
}

}  // namespace hyhost
