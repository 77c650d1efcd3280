// The largest frame hyhost hands a plug-in is the platform's largest world. Every size from outside (a
// clip's, --size) passes this check before it becomes a Rect or anything is allocated for it: a side past
// 16 bits would wrap into a small one and the frame's pixels would overrun the world made for it.
#ifndef HYHOST_FRAMESIZE_H
#define HYHOST_FRAMESIZE_H

#include <string>

#include <Platform/QuickDraw.h>

#include "Error.h"

namespace hyhost {

// Empty when width x height can be a frame; otherwise one line that names what has the size.
inline std::string FrameSizeProblem(long width, long height, const std::string &what) {
    if (PlatformFrameSizeFits(width, height)) return std::string();
    const std::string side = std::to_string(static_cast<long>(kPlatformMaxWorldSide));
    return what + " is " + std::to_string(width) + "x" + std::to_string(height) + ": a frame is 1x1 to " + side + "x" +
           side + " pixels";
}

// FFmpeg's own limit on a picture, for every encoder and decoder it has (PNG, FFV1, H.264, HEVC, QuickTime
// Animation, VP9 ...): (width + 128) x (height + 128) under 2^31 / 8, computed as av_image_check_size does,
// without its log lines. With the platform's 16384 a side, the largest square is 16254x16254.
constexpr unsigned long long kFfmpegPictureLimit = 268435456ull;
inline bool FfmpegPictureFits(long width, long height) {
    return width > 0 && height > 0 &&
           (static_cast<unsigned long long>(width) + 128) * (static_cast<unsigned long long>(height) + 128) <
               kFfmpegPictureLimit;
}
// The limit in words, for messages.
inline std::string FfmpegPictureLimitText() {
    return "(width + 128) x (height + 128) must stay under " + std::to_string(kFfmpegPictureLimit) +
           " (16254x16254 is the largest square)";
}

// Throws HostError unless width x height can be a frame.
inline void RequireFrameSize(long width, long height, const std::string &what) {
    const std::string problem = FrameSizeProblem(width, height, what);
    if (!problem.empty()) throw HostError(problem);
}

}  // namespace hyhost

#endif
