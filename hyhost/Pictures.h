// The output's pictures: the plug-in's frames taken as they are rendered, converted to what the video
// encoder takes, and encoded.
#ifndef HYHOST_PICTURES_H
#define HYHOST_PICTURES_H

#include <string>

#include "AvObjects.h"
#include "Encoding.h"
#include "Scale.h"
#include "Writer.h"

namespace hyhost {

// From the plug-in's A, R, G, B to the encoder's pixels, back to YUV with the input's own matrix and range
// so that the round trip keeps its colours. The one conversion of an output picture; it runs on the
// encoder's thread.
class PictureConversion {
public:
    // HostError when swscale has no conversion to the format.
    // fields: the pictures are interlaced and `to` shares chroma between lines: each field is converted
    // apart, so that neither's colours run into the other's.
    PictureConversion(int width, int height, AVPixelFormat to, bool yuv, AVColorSpace matrix, AVColorRange range, bool fields,
                      const std::string &path);
    // argb (AV_PIX_FMT_ARGB) into out (the format given, the same size), over swscale's slice threads.
    void Convert(const AVFrame *argb, AVFrame *out);

private:
    std::string path_;
    bool fields_;
    SwsPtr sws_;
};

class PictureEncoder {
public:
    // Opens the encoder for the output's size, rate and colours and adds the video stream to fmt.
    PictureEncoder(AVFormatContext *fmt, const OutputSpec &theSpec, const Encoding &enc);
    AVStream *Stream() const { return stream_; }
    // A picture of the format that Take fills.
    FramePtr NewTakenFrame() const;
    // The plug-in's pixels taken into `into`, in one pass: bytes B, G, R, A for FFV1, A, R, G, B for
    // QuickTime Animation, converted to the encoder's own pixels for the others. On the render's thread: the
    // plug-in draws its world again for the next frame.
    void Take(const OutputFrame &in, AVFrame *into) const;
    // One taken picture encoded; its pts is the output's.
    void Encode(AVFrame *taken, const PacketSink &sink);
    // The encoder's last pictures.
    void Finish(const PacketSink &sink) { Send(nullptr, sink); }

private:
    void Send(AVFrame *f, const PacketSink &sink);

    std::string path_;
    int width_, height_;
    bool bgra_;  // taken as B, G, R, A, what the encoder takes; else A, R, G, B
    bool interlaced_, topFirst_;
    CodecPtr ctx_;
    AVStream *stream_ = nullptr;
    std::unique_ptr<PictureConversion> conversion_;  // none when the encoder takes the plug-in's pixels
    PacketPtr pkt_;
};

}  // namespace hyhost

#endif
