// The conversions to and from the plug-in's A, R, G, B pixels run over several threads: every byte must be
// what one thread makes, for every pixel format hyhost reads or writes, at odd sizes, scaled or not.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>
#include <string>
#include <vector>

#include "Clip.h"
#include "Scale.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

using namespace hyhost;

namespace {

struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using Frame = std::unique_ptr<AVFrame, FrameFree>;

// A frame of noise with every sample inside the format's depth (a 10-bit sample keeps its top bits clear).
Frame Noise(AVPixelFormat fmt, int width, int height, unsigned seed) {
    Frame f(av_frame_alloc());
    f->format = fmt;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
    std::mt19937 rng(seed);
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
    const int depth = d->comp[0].depth;
    for (int p = 0; p < 4 && f->buf[p]; ++p) {
        uint8_t *data = f->buf[p]->data;
        const size_t size = f->buf[p]->size;
        for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(rng());
        if (depth > 8 && depth < 16 && !(d->flags & AV_PIX_FMT_FLAG_PAL)) {
            // Little-endian words: the high byte keeps depth - 8 bits.
            const bool be = d->flags & AV_PIX_FMT_FLAG_BE;
            for (size_t i = be ? 0 : 1; i < size; i += 2) data[i] &= static_cast<uint8_t>((1 << (depth - 8)) - 1);
        }
    }
    f->colorspace = AVCOL_SPC_BT709;
    f->color_range = AVCOL_RANGE_MPEG;
    return f;
}

// Bytes of the visible picture of each plane, row by row.
std::vector<uint8_t> Picture(const AVFrame *f) {
    std::vector<uint8_t> out;
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format));
    for (int p = 0; p < 4 && f->data[p]; ++p) {
        if (p == 1 && (d->flags & AV_PIX_FMT_FLAG_PAL)) break;
        const int bytes = av_image_get_linesize(static_cast<AVPixelFormat>(f->format), f->width, p);
        const int rows = (p == 1 || p == 2) ? AV_CEIL_RSHIFT(f->height, d->log2_chroma_h) : f->height;
        for (int y = 0; y < rows; ++y) out.insert(out.end(), f->data[p] + static_cast<long>(y) * f->linesize[p], f->data[p] + static_cast<long>(y) * f->linesize[p] + bytes);
    }
    return out;
}

// What decoders hand hyhost: planar and packed YUV of 8 to 16 bits, with and without alpha, gray, RGB, paletted.
const AVPixelFormat kInputs[] = {
    AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV410P,
    AV_PIX_FMT_YUV411P, AV_PIX_FMT_YUV440P, AV_PIX_FMT_NV12, AV_PIX_FMT_NV21, AV_PIX_FMT_YUYV422,
    AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_YUV444P12LE,
    AV_PIX_FMT_YUV420P16LE, AV_PIX_FMT_P010LE, AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUVA444P10LE, AV_PIX_FMT_GRAY8,
    AV_PIX_FMT_GRAY10LE, AV_PIX_FMT_YA8, AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB48LE, AV_PIX_FMT_RGBA64LE,
    AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRP10LE, AV_PIX_FMT_GBRAP, AV_PIX_FMT_PAL8, AV_PIX_FMT_RGB565LE, AV_PIX_FMT_BGRA,
    AV_PIX_FMT_RGBA, AV_PIX_FMT_MONOBLACK};

struct Shape {
    int srcWidth, srcHeight, width, height;
    bool high;
    int threads;  // 0: as many as the size is worth
};
// Odd sizes, scaled both ways in both qualities, and a large frame whose threads are its own choice.
const Shape kSizes[] = {{333, 199, 333, 199, true, 7}, {333, 199, 250, 141, true, 5}, {249, 141, 331, 203, true, 6},
                       {333, 199, 250, 141, false, 7}, {1283, 721, 1283, 721, true, 0}};

}  // namespace

TEST(ThreadedConversion, ToTheArgbOfOneThreadForEveryInputFormatAndSize) {
    ASSERT_GT(ScaleThreads(1283, 721), 1);  // the large frame does run on several threads
    for (AVPixelFormat fmt : kInputs) {
        for (const Shape &s : kSizes) {
            SCOPED_TRACE(std::string(av_get_pix_fmt_name(fmt)) + " " + std::to_string(s.srcWidth) + "x" + std::to_string(s.srcHeight) +
                         " to " + std::to_string(s.width) + "x" + std::to_string(s.height) + (s.high ? " high" : " low"));
            Frame in = Noise(fmt, s.srcWidth, s.srcHeight, 7u * s.width + fmt);
            ASSERT_TRUE(in);
            const long rowBytes = s.width * 4L + 20;  // a pitch of the caller's, not the picture's
            std::vector<uint8_t> one(static_cast<size_t>(rowBytes) * s.height, 0x5A), many(one.size(), 0x5A);
            Converter single(1), banded(s.threads);
            single.ToARGB(in.get(), one.data(), rowBytes, s.width, s.height, s.high);
            banded.ToARGB(in.get(), many.data(), rowBytes, s.width, s.height, s.high);
            ASSERT_TRUE(one == many);
            // And again with the same contexts: nothing of the first frame stays behind in them.
            Frame next = Noise(fmt, s.srcWidth, s.srcHeight, 99u + fmt);
            single.ToARGB(next.get(), one.data(), rowBytes, s.width, s.height, s.high);
            banded.ToARGB(next.get(), many.data(), rowBytes, s.width, s.height, s.high);
            ASSERT_TRUE(one == many);
        }
    }
}

// What encoders take from hyhost: ARGB or BGRA to their YUV, RGB and paletted formats.
TEST(ThreadedConversion, FromArgbAsOneThreadForEveryOutputFormat) {
    const AVPixelFormat outputs[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV444P,
                                     AV_PIX_FMT_YUVA420P, AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_NV12,
                                     AV_PIX_FMT_GBRP, AV_PIX_FMT_GBRP10LE, AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24, AV_PIX_FMT_RGB48BE,
                                     AV_PIX_FMT_RGB555LE, AV_PIX_FMT_GRAY8, AV_PIX_FMT_MONOBLACK, AV_PIX_FMT_YUYV422};
    const int flags = SWS_BICUBIC | SWS_ACCURATE_RND;
    for (AVPixelFormat src : {AV_PIX_FMT_ARGB, AV_PIX_FMT_BGRA}) {
        for (AVPixelFormat fmt : outputs) {
            for (auto [w, h, threads] : {std::tuple{334, 198, 7}, std::tuple{335, 201, 5}, std::tuple{1283, 721, 0}}) {
                const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
                if ((d->log2_chroma_w && w % 2) || (d->log2_chroma_h && h % 2)) w += w % 2, h += h % 2;  // as the writer asks
                SCOPED_TRACE(std::string(av_get_pix_fmt_name(src)) + " to " + av_get_pix_fmt_name(fmt) + " " + std::to_string(w) + "x" +
                             std::to_string(h));
                Frame in = Noise(src, w, h, 3u + fmt);
                SwsPtr single = NewScaler(w, h, src, w, h, fmt, flags, 1);
                SwsPtr banded = NewScaler(w, h, src, w, h, fmt, flags, threads > 0 ? threads : ScaleThreads(w, h));
                ASSERT_TRUE(single && banded);
                for (SwsContext *c : {single.get(), banded.get()})
                    if (!(d->flags & AV_PIX_FMT_FLAG_RGB) && d->nb_components >= 3)
                        sws_setColorspaceDetails(c, sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0, 0,
                                                 1 << 16, 1 << 16);
                Frame a = Noise(fmt, w, h, 1), b = Noise(fmt, w, h, 2);  // different leftovers in each
                ASSERT_GE(ScaleFrame(single.get(), in.get(), a.get()), 0);
                ASSERT_GE(ScaleFrame(banded.get(), in.get(), b.get()), 0);
                ASSERT_TRUE(Picture(a.get()) == Picture(b.get()));
            }
        }
    }
}
