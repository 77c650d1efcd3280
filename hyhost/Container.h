// A media output through FFmpeg's muxers: the container, its streams in order, the encoder's thread that
// feeds it, and the file it goes into (put in place by Finish).
#ifndef HYHOST_CONTAINER_H
#define HYHOST_CONTAINER_H

#include <memory>

#include "Writer.h"

namespace hyhost {

// HostError when the output cannot be opened; UsageError for a size the encoder cannot take.
std::unique_ptr<Writer> MakeMediaWriter(const OutputSpec &theSpec);

}  // namespace hyhost

#endif
