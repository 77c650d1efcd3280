#include "Scale.h"

#include <algorithm>

extern "C" {
#include <libavutil/cpu.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace hyhost {

int ScaleThreads(int width, int height) {
    // A band of at least about 256 thousand pixels a thread: below that, handing out the work costs more
    // than the thread saves.
    const long pixels = static_cast<long>(std::max(width, 0)) * std::max(height, 0);
    const long bands = pixels / (256L * 1024);
    return static_cast<int>(std::clamp<long>(std::min<long>(bands, av_cpu_count()), 1, 8));
}

SwsPtr NewScaler(int srcWidth, int srcHeight, AVPixelFormat src, int dstWidth, int dstHeight, AVPixelFormat dst,
                 int flags, int threads) {
    SwsPtr c(sws_alloc_context());
    if (!c) return nullptr;
    SwsContext *s = c.get();
    if (av_opt_set_int(s, "srcw", srcWidth, 0) < 0 || av_opt_set_int(s, "srch", srcHeight, 0) < 0 ||
        av_opt_set_int(s, "src_format", src, 0) < 0 || av_opt_set_int(s, "dstw", dstWidth, 0) < 0 ||
        av_opt_set_int(s, "dsth", dstHeight, 0) < 0 || av_opt_set_int(s, "dst_format", dst, 0) < 0 ||
        av_opt_set_int(s, "sws_flags", flags, 0) < 0 || av_opt_set_int(s, "threads", std::max(threads, 1), 0) < 0)
        return nullptr;
    if (sws_init_context(s, nullptr, nullptr) < 0) return nullptr;
    return c;
}

int ScaleFrame(SwsContext *c, const AVFrame *src, AVFrame *dst) {
    // sws_scale() runs on the calling thread alone; the frame interface hands the bands to the threads.
    return sws_scale_frame(c, dst, src);
}

FramePtr WrapMemory(const uint8_t *data, long rowBytes, int width, int height, AVPixelFormat fmt) {
    // The frame interface takes only counted buffers (it would copy any other): the memory as one whose
    // release does nothing.
    FramePtr f(av_frame_alloc());
    if (!f) return nullptr;
    uint8_t *bytes = const_cast<uint8_t *>(data);
    f->buf[0] = av_buffer_create(bytes, static_cast<size_t>(rowBytes) * height, [](void *, uint8_t *) {}, nullptr, 0);
    if (!f->buf[0]) return nullptr;
    f->data[0] = bytes;
    f->linesize[0] = static_cast<int>(rowBytes);
    f->width = width;
    f->height = height;
    f->format = fmt;
    return f;
}

int ScaleToMemory(SwsContext *c, const AVFrame *src, uint8_t *dst, long rowBytes, int width, int height,
                  AVPixelFormat dstFormat) {
    FramePtr out = WrapMemory(dst, rowBytes, width, height, dstFormat);
    if (!out) return AVERROR(ENOMEM);
    return ScaleFrame(c, src, out.get());
}

}  // namespace hyhost
