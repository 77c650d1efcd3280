// Every place where hyhost's FFmpeg code depends on the version of the libraries it is built against.
// Built and tested with FFmpeg 5.1 (libavcodec 59.37, libavformat 59.27, libavutil 57.28); the other branches
// follow the API of FFmpeg 6.1 and 7.x, which removed or replaced the calls used under 5.1.
#ifndef HYHOST_AVCOMPAT_H
#define HYHOST_AVCOMPAT_H

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

// avcodec_get_supported_config: FFmpeg 7.1 (libavcodec 61.13); the AVCodec lists it replaces are deprecated.
#define HYHOST_HAVE_SUPPORTED_CONFIG (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(61, 13, 100))
// The codec parameters' own side data: FFmpeg 6.1 (libavcodec 60.30); 7.0 removed the stream's.
#define HYHOST_HAVE_CODED_SIDE_DATA (LIBAVCODEC_VERSION_INT >= AV_VERSION_INT(60, 30, 100))
// AVFrame.flags for interlace: FFmpeg 6.1 (libavutil 58.29); interlaced_frame and top_field_first are
// deprecated from there.
#define HYHOST_HAVE_FRAME_INTERLACE_FLAGS (LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(58, 29, 100))

namespace hyhost {

// What an encoder declares it takes; null when it takes any (or tells only when it is opened).
#if HYHOST_HAVE_SUPPORTED_CONFIG
template <typename T>
inline const T *SupportedConfig(const AVCodec *c, AVCodecConfig which) {
    const void *out = nullptr;
    if (avcodec_get_supported_config(nullptr, c, which, 0, &out, nullptr) < 0) return nullptr;
    return static_cast<const T *>(out);
}
#define HYHOST_SUPPORTED(c, which, field, T) SupportedConfig<T>(c, which)
#else
#define HYHOST_SUPPORTED(c, which, field, T) (c)->field
#endif
inline const AVChannelLayout *SupportedLayouts(const AVCodec *c) {
    return HYHOST_SUPPORTED(c, AV_CODEC_CONFIG_CHANNEL_LAYOUT, ch_layouts, AVChannelLayout);
}
inline const int *SupportedSampleRates(const AVCodec *c) { return HYHOST_SUPPORTED(c, AV_CODEC_CONFIG_SAMPLE_RATE, supported_samplerates, int); }
inline const AVSampleFormat *SupportedSampleFormats(const AVCodec *c) {
    return HYHOST_SUPPORTED(c, AV_CODEC_CONFIG_SAMPLE_FORMAT, sample_fmts, AVSampleFormat);
}
inline const AVPixelFormat *SupportedPixelFormats(const AVCodec *c) { return HYHOST_SUPPORTED(c, AV_CODEC_CONFIG_PIX_FORMAT, pix_fmts, AVPixelFormat); }
#undef HYHOST_SUPPORTED

// The stream's side data of a kind (a display matrix ...), null when it has none.
inline const uint8_t *StreamSideData(const AVStream *st, AVPacketSideDataType type, size_t *size = nullptr) {
#if HYHOST_HAVE_CODED_SIDE_DATA
    const AVPacketSideData *sd = av_packet_side_data_get(st->codecpar->coded_side_data, st->codecpar->nb_coded_side_data, type);
    if (!sd) return nullptr;
    if (size) *size = sd->size;
    return sd->data;
#else
    return av_stream_get_side_data(st, type, size);
#endif
}

// Whether a decoded picture is interlaced, and with the top field first.
inline bool FrameInterlaced(const AVFrame *f) {
#if HYHOST_HAVE_FRAME_INTERLACE_FLAGS
    return f->flags & AV_FRAME_FLAG_INTERLACED;
#else
    return f->interlaced_frame;
#endif
}
inline void MarkInterlaced(AVFrame *f, bool interlaced, bool topFirst) {
#if HYHOST_HAVE_FRAME_INTERLACE_FLAGS
    f->flags = (f->flags & ~(AV_FRAME_FLAG_INTERLACED | AV_FRAME_FLAG_TOP_FIELD_FIRST)) | (interlaced ? AV_FRAME_FLAG_INTERLACED : 0) |
               (interlaced && topFirst ? AV_FRAME_FLAG_TOP_FIELD_FIRST : 0);
#else
    f->interlaced_frame = interlaced;
    f->top_field_first = interlaced && topFirst;
#endif
}

}  // namespace hyhost

#endif
