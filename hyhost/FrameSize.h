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

// Throws HostError unless width x height can be a frame.
inline void RequireFrameSize(long width, long height, const std::string &what) {
    const std::string problem = FrameSizeProblem(width, height, what);
    if (!problem.empty()) throw HostError(problem);
}

}  // namespace hyhost

#endif
