#include "Pictures.h"

#include "AvCompat.h"

#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace hyhost {

namespace {

void ArgbToBgra(const uint8_t *src, uint8_t *dst, int width) {
    for (int x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);
        v = __builtin_bswap32(v);
        std::memcpy(dst + 4 * x, &v, 4);
    }
}

}  // namespace

AVColorSpace AssumedMatrix(AVColorSpace matrix, int width, int height) {
    if (matrix != AVCOL_SPC_UNSPECIFIED && matrix != AVCOL_SPC_RGB && matrix != AVCOL_SPC_RESERVED) return matrix;
    return width >= 1280 || height > 576 ? AVCOL_SPC_BT709 : AVCOL_SPC_SMPTE170M;
}

PictureConversion::PictureConversion(int width, int height, AVPixelFormat to, bool yuv, AVColorSpace matrix, AVColorRange range,
                                     bool fields, const std::string &path)
    : path_(path), fields_(fields) {
    // Converted by one thread, a large picture keeps the encoder waiting: swscale's slice threads share it.
    const int h = fields ? height / 2 : height;
    sws_ = NewScaler(width, h, AV_PIX_FMT_ARGB, width, h, to, SWS_BICUBIC | SWS_ACCURATE_RND, ScaleThreads(width, height));
    if (!sws_) throw HostError("cannot write output '" + path + "': no colour conversion to " + av_get_pix_fmt_name(to));
    if (yuv)
        sws_setColorspaceDetails(sws_.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SwsMatrixOf(matrix)),
                                 range == AVCOL_RANGE_JPEG, 0, 1 << 16, 1 << 16);
}

void PictureConversion::Convert(const AVFrame *argb, AVFrame *out) {
    int err = 0;
    if (!fields_) {
        err = ScaleFrame(sws_.get(), argb, out);
    } else {
        for (int field = 0; field < 2 && err >= 0; ++field) {
            AVFrame from, to;
            FieldView(*argb, field, &from);
            FieldView(*out, field, &to);
            err = ScaleFrame(sws_.get(), &from, &to);
        }
    }
    if (err < 0) throw HostError("cannot write output '" + path_ + "': " + AvErrorText(err));
}

PictureEncoder::PictureEncoder(AVFormatContext *fmt, const OutputSpec &theSpec, const Encoding &enc)
    : path_(theSpec.path), width_(theSpec.width), height_(theSpec.height), bgra_(enc.pixels == AV_PIX_FMT_BGRA),
      interlaced_(theSpec.fieldOrder == AV_FIELD_TT || theSpec.fieldOrder == AV_FIELD_BB || theSpec.fieldOrder == AV_FIELD_TB || theSpec.fieldOrder == AV_FIELD_BT),
      topFirst_(theSpec.fieldOrder == AV_FIELD_TT || theSpec.fieldOrder == AV_FIELD_TB) {
    const AVCodec *codec = enc.video;
    const bool ffv1 = codec->id == AV_CODEC_ID_FFV1;
    // FFV1 cuts a frame into 24 slices, encoded in parallel. This FFmpeg's sliced FFV1 (version 3) writes
    // frames whose slices are a pixel or two across that decode wrong (a 6x4 or 64x1 frame comes back
    // black) or refuses them; and it refuses 24 slices of a frame too large for slices that big. So a frame
    // of at least 96x64 (slices of 16x16 and more) is sliced, 24 ways or, when refused, as many as the
    // encoder picks; smaller frames, and any the sliced version refuses, use the sliceless version 1 (-1
    // here), which keeps every size exactly. A refused context cannot be opened again: each try has its own.
    const bool sliced = ffv1 && theSpec.width >= 96 && theSpec.height >= 64;
    std::vector<int> sliceTries;
    if (sliced) sliceTries = {24, 0};
    sliceTries.push_back(ffv1 ? -1 : 0);
    const AVPixFmtDescriptor *px = av_pix_fmt_desc_get(enc.pixels);
    const bool yuv = px && !(px->flags & AV_PIX_FMT_FLAG_RGB);
    // Into YUV with the input's matrix. An input without one is written without one, converted with what
    // players will assume for the output's size; an RGB input has none for YUV, so it is given that one.
    const AVColorSpace matrix = AssumedMatrix(theSpec.colour.matrix, theSpec.width, theSpec.height);
    const AVColorSpace tag = theSpec.colour.matrix == AVCOL_SPC_UNSPECIFIED ? AVCOL_SPC_UNSPECIFIED : matrix;
    const AVColorRange range = !yuv ? AVCOL_RANGE_JPEG : theSpec.colour.range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    int err = 0;
    for (int slices : sliceTries) {
        ctx_.reset(avcodec_alloc_context3(codec));
        if (!ctx_) throw HostError("out of memory");
        AVCodecContext *c = ctx_.get();
        c->width = theSpec.width;
        c->height = theSpec.height;
        c->time_base = theSpec.timeBase;
        c->framerate = theSpec.fps;
        c->sample_aspect_ratio = theSpec.sampleAspect;
        c->thread_count = 0;
        c->pix_fmt = enc.pixels;
        c->color_primaries = theSpec.colour.primaries;
        c->color_trc = theSpec.colour.transfer;
        c->colorspace = yuv ? tag : AVCOL_SPC_RGB;
        c->color_range = range;
        if (ffv1) {
            c->level = slices < 0 ? 1 : 3;
            c->gop_size = 30;
            c->slices = slices < 0 ? 0 : slices;
            if (slices >= 0) av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
        } else {
            SetVideoOptions(enc, c);
        }
        if (theSpec.keyframeInterval > 0) c->gop_size = theSpec.keyframeInterval;
        // Interlaced stays interlaced: the field order into the stream, and the encoder coding fields.
        if (theSpec.fieldOrder != AV_FIELD_UNKNOWN) c->field_order = theSpec.fieldOrder;
        if (interlaced_) c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        err = avcodec_open2(c, codec, nullptr);
        if (err >= 0) break;
    }
    if (err < 0)
        throw HostError("cannot write output '" + theSpec.path + "': the " + codec->name + " encoder refuses " +
                        (enc.choice.Any() ? "these settings" : "it") + ": " + AvErrorText(err));
    AVCodecContext *c = ctx_.get();
    stream_ = avformat_new_stream(fmt, nullptr);
    if (!stream_) throw HostError("out of memory");
    stream_->time_base = c->time_base;
    stream_->avg_frame_rate = theSpec.fps;
    stream_->sample_aspect_ratio = theSpec.sampleAspect;
    avcodec_parameters_from_context(stream_->codecpar, c);
    if (c->pix_fmt != AV_PIX_FMT_BGRA && c->pix_fmt != AV_PIX_FMT_ARGB) {
        conversion_ = std::make_unique<PictureConversion>(theSpec.width, theSpec.height, c->pix_fmt, yuv, matrix, range,
                                                          interlaced_ && ConvertsByField(c->pix_fmt, theSpec.height), theSpec.path);
    }
    pkt_.reset(av_packet_alloc());
    if (!pkt_) throw HostError("out of memory");
}

FramePtr PictureEncoder::NewTakenFrame() const {
    if (conversion_) return NewVideoFrame(ctx_->pix_fmt, width_, height_);
    return NewVideoFrame(bgra_ ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB, width_, height_);
}

void PictureEncoder::Take(const OutputFrame &in, AVFrame *into) const {
    if (conversion_) {
        // Converted straight from the plug-in's world, over swscale's threads: the encoder's thread, which
        // also hands x264 its pictures, is the one that keeps a render waiting, and a copy is saved.
        FramePtr argb = WrapMemory(in.argb, in.rowBytes, width_, height_, AV_PIX_FMT_ARGB);
        if (!argb) throw HostError("out of memory");
        conversion_->Convert(argb.get(), into);
        return;
    }
    for (int y = 0; y < height_; ++y) {
        uint8_t *d = into->data[0] + static_cast<long>(y) * into->linesize[0];
        if (bgra_) ArgbToBgra(in.argb + y * in.rowBytes, d, width_);
        else std::memcpy(d, in.argb + y * in.rowBytes, static_cast<size_t>(width_) * 4);
    }
}

void PictureEncoder::Encode(AVFrame *taken, const PacketSink &sink) {
    MarkInterlaced(taken, interlaced_, topFirst_);
    Send(taken, sink);
}

void PictureEncoder::Send(AVFrame *f, const PacketSink &sink) {
    AVCodecContext *c = ctx_.get();
    int err = avcodec_send_frame(c, f);
    if (err < 0 && err != AVERROR_EOF) throw HostError("cannot encode output '" + path_ + "': " + AvErrorText(err));
    for (;;) {
        err = avcodec_receive_packet(c, pkt_.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
        if (err < 0) throw HostError("cannot encode output '" + path_ + "': " + AvErrorText(err));
        av_packet_rescale_ts(pkt_.get(), c->time_base, stream_->time_base);
        sink(pkt_.get(), stream_);
    }
}

}  // namespace hyhost
