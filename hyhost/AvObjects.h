// Owning pointers of the FFmpeg objects that the output's parts share, and the sink their packets go to.
#ifndef HYHOST_AVOBJECTS_H
#define HYHOST_AVOBJECTS_H

#include <functional>
#include <memory>

#include "Error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace hyhost {

struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
struct OutputDeleter {
    void operator()(AVFormatContext *f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct InputDeleter {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
struct SwsDeleter {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo *f) const { av_audio_fifo_free(f); }
};

// A picture with buffers of its own; HostError when there is no memory.
inline FramePtr NewVideoFrame(AVPixelFormat fmt, int w, int h) {
    FramePtr f(av_frame_alloc());
    if (!f) throw HostError("out of memory");
    f->format = fmt;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f.get(), 64) < 0) throw HostError("out of memory");
    return f;
}

// Field 0 (the top: even lines) or 1 of an interlaced picture as a picture of its own in view, half as
// high, sharing the picture's memory (valid while it is). For planar pictures; the height a multiple of 4
// where the chroma has half the lines, so that each field has whole chroma lines of its own.
inline void FieldView(const AVFrame &f, int field, AVFrame *view) {
    *view = f;
    for (int p = 0; p < AV_NUM_DATA_POINTERS && f.data[p]; ++p) {
        view->data[p] = f.data[p] + field * f.linesize[p];
        view->linesize[p] = 2 * f.linesize[p];
    }
    view->extended_data = view->data;
    view->height = f.height / 2;
}

// Whether a picture of this format and height is converted a field at a time when interlaced: where two
// lines share their chroma, which must then stay within a field.
inline bool ConvertsByField(AVPixelFormat fmt, int height) {
    const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(fmt);
    return d && d->log2_chroma_h > 0 && !(d->flags & AV_PIX_FMT_FLAG_RGB) && height % 4 == 0;
}

// Where an encoded or copied packet goes: the container's interleaving, for the given output stream.
using PacketSink = std::function<void(AVPacket *, AVStream *)>;

}  // namespace hyhost

#endif
