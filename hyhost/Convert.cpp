#include <cstring>

#include "AvCompat.h"
#include "Clip.h"
#include "Error.h"
#include "Numbers.h"
#include "Scale.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace hyhost {

std::string AvErrorText(int err) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

Converter::Converter(int threads) : threads_(threads) {}
Converter::~Converter() = default;

int SwsMatrixOf(int matrix) {
    switch (matrix) {
    case AVCOL_SPC_BT709: return SWS_CS_ITU709;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
    case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
    case AVCOL_SPC_FCC: return SWS_CS_FCC;
    case AVCOL_SPC_BT470BG: return SWS_CS_ITU601;
    default: return SWS_CS_DEFAULT;
    }
}

void Converter::ToARGB(const AVFrame *frame, uint8_t *dst, long rowBytes, int width, int height, bool highQuality, int rotation) {
    if (rotation != 90 && rotation != 180 && rotation != 270) {
        Convert(frame, dst, rowBytes, width, height, highQuality);
        return;
    }
    // Converted (and scaled) as stored, then turned: a quarter turn swaps the sides.
    const bool quarter = rotation != 180;
    const int w = quarter ? height : width, h = quarter ? width : height;
    turn_.resize(static_cast<size_t>(w) * h * 4);
    Convert(frame, turn_.data(), w * 4L, w, h, highQuality);
    const uint32_t *src = reinterpret_cast<const uint32_t *>(turn_.data());
    for (int y = 0; y < height; ++y) {
        uint32_t *d = reinterpret_cast<uint32_t *>(dst + y * rowBytes);
        for (int x = 0; x < width; ++x) {
            // The source pixel that lands at (x, y) of the upright picture.
            int sx, sy;
            if (rotation == 90) sx = y, sy = h - 1 - x;
            else if (rotation == 270) sx = w - 1 - y, sy = x;
            else sx = w - 1 - x, sy = h - 1 - y;
            d[x] = src[static_cast<size_t>(sy) * w + sx];
        }
    }
}

void Converter::Convert(const AVFrame *frame, uint8_t *dst, long rowBytes, int width, int height, bool highQuality) {
    const auto fmt = static_cast<AVPixelFormat>(frame->format);
    if (frame->width == width && frame->height == height) {
        // 32-bit RGB at the same size: an exact reordering of bytes (order[k]: source byte of A, R, G, B;
        // -1: opaque alpha).
        int order[4] = {0, 0, 0, 0};
        bool packed = true;
        switch (fmt) {
        case AV_PIX_FMT_ARGB: order[0] = 0, order[1] = 1, order[2] = 2, order[3] = 3; break;
        case AV_PIX_FMT_BGRA: order[0] = 3, order[1] = 2, order[2] = 1, order[3] = 0; break;
        case AV_PIX_FMT_RGBA: order[0] = 3, order[1] = 0, order[2] = 1, order[3] = 2; break;
        case AV_PIX_FMT_ABGR: order[0] = 0, order[1] = 3, order[2] = 2, order[3] = 1; break;
        case AV_PIX_FMT_0RGB: order[0] = -1, order[1] = 1, order[2] = 2, order[3] = 3; break;
        case AV_PIX_FMT_BGR0: order[0] = -1, order[1] = 2, order[2] = 1, order[3] = 0; break;
        case AV_PIX_FMT_RGB0: order[0] = -1, order[1] = 0, order[2] = 1, order[3] = 2; break;
        case AV_PIX_FMT_0BGR: order[0] = -1, order[1] = 3, order[2] = 2, order[3] = 1; break;
        default: packed = false; break;
        }
        if (packed) {
            for (int y = 0; y < height; ++y) {
                const uint8_t *s = frame->data[0] + static_cast<long>(y) * frame->linesize[0];
                uint8_t *d = dst + y * rowBytes;
                if (fmt == AV_PIX_FMT_ARGB) {
                    std::memcpy(d, s, 4 * static_cast<size_t>(width));
                    continue;
                }
                for (int x = 0; x < width; ++x, s += 4, d += 4)
                    for (int k = 0; k < 4; ++k) d[k] = order[k] < 0 ? 255 : s[order[k]];
            }
            return;
        }
    }
    // At the clip's own size nothing is scaled, and swscale's direct YUV to RGB path is several times
    // faster than its full-chroma one; the high-quality scaler is for frames that are resized.
    const bool scaled = frame->width != width || frame->height != height;
    const int flags = !highQuality ? SWS_FAST_BILINEAR
                                   : scaled ? (SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT) : SWS_BICUBIC;
    // An interlaced picture whose lines share chroma is converted a field at a time, so that the colours of
    // one field do not run into the other's.
    const bool fields = FrameInterlaced(frame) && ConvertsByField(fmt, frame->height) && height % 2 == 0;
    const Shape want{frame->width, fields ? frame->height / 2 : frame->height, fmt, width, fields ? height / 2 : height, flags};
    if (!ctx_ || !(shape_ == want)) {
        shape_ = want;
        ctx_ = NewScaler(want.srcWidth, want.srcHeight, fmt, want.width, want.height, AV_PIX_FMT_ARGB, flags,
                         threads_ > 0 ? threads_ : ScaleThreads(width, height));
    }
    if (!ctx_) throw HostError(std::string("cannot convert frames of pixel format ") + (av_get_pix_fmt_name(fmt) ? av_get_pix_fmt_name(fmt) : "?"));
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(fmt);
    if (desc && !(desc->flags & AV_PIX_FMT_FLAG_RGB) && desc->nb_components >= 3) {
        // Decode with the clip's own matrix and range; an untagged one as players take it (HD as BT.709).
        const int cs = SwsMatrixOf(AssumedMatrix(KnownOr(frame->colorspace, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED), frame->width, frame->height));
        const int srcFull = KnownOr(frame->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED) == AVCOL_RANGE_JPEG ||
                            fmt == AV_PIX_FMT_YUVJ420P ||
                            fmt == AV_PIX_FMT_YUVJ422P || fmt == AV_PIX_FMT_YUVJ444P;
        sws_setColorspaceDetails(ctx_.get(), sws_getCoefficients(cs), srcFull, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
    }
    int err = 0;
    if (!fields) {
        err = ScaleToMemory(ctx_.get(), frame, dst, rowBytes, width, height, AV_PIX_FMT_ARGB);
    } else {
        for (int field = 0; field < 2 && err >= 0; ++field) {
            AVFrame view;
            FieldView(*frame, field, &view);
            err = ScaleToMemory(ctx_.get(), &view, dst + field * rowBytes, 2 * rowBytes, width, height / 2, AV_PIX_FMT_ARGB);
        }
    }
    if (err < 0) throw HostError("cannot convert a frame of pixel format " + std::string(av_get_pix_fmt_name(fmt) ? av_get_pix_fmt_name(fmt) : "?") + ": " + AvErrorText(err));
}

}  // namespace hyhost
