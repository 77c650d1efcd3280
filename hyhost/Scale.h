// swscale contexts that convert one picture over several threads (swscale's own slice threads: each
// thread makes a band of the output rows from the whole source), with the same bytes as one thread makes.
#ifndef HYHOST_SCALE_H
#define HYHOST_SCALE_H

#include <cstdint>
#include <memory>

#include "AvObjects.h"

namespace hyhost {

using SwsPtr = std::unique_ptr<SwsContext, SwsDeleter>;

// Threads for converting a picture of width x height: one for a small picture (waking threads would cost
// more than they save), up to 8 for a large one, never more than the processors.
int ScaleThreads(int width, int height);

// A context with flags (SWS_*) and `threads` slice threads; nullptr when swscale refuses the conversion.
SwsPtr NewScaler(int srcWidth, int srcHeight, AVPixelFormat src, int dstWidth, int dstHeight, AVPixelFormat dst,
                 int flags, int threads);

// Converts the whole of src into dst (a frame with buffers of the context's output size and format).
// Returns swscale's result (negative: an FFmpeg error).
int ScaleFrame(SwsContext *c, const AVFrame *src, AVFrame *dst);
// Caller memory (one packed plane of fmt, width x height at rowBytes) as a frame that the frame interface
// takes, which frees nothing of it; null when there is no memory for the frame itself.
FramePtr WrapMemory(const uint8_t *data, long rowBytes, int width, int height, AVPixelFormat fmt);
// The conversion into caller memory: one packed plane of dstFormat, width x height at rowBytes.
int ScaleToMemory(SwsContext *c, const AVFrame *src, uint8_t *dst, long rowBytes, int width, int height,
                  AVPixelFormat dstFormat);

}  // namespace hyhost

#endif
