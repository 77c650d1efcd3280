// Outputs that are files of pictures (one PNG, a PNG sequence), and the atomic putting in place that every
// output file goes through (AtomicFile, declared in Writer.h).
#ifndef HYHOST_OUTPUTFILE_H
#define HYHOST_OUTPUTFILE_H

#include <memory>

#include "Writer.h"

namespace hyhost {

// The first frame as one PNG; the place is checked for writing at once.
std::unique_ptr<Writer> MakePngWriter(const OutputSpec &theSpec);
// Every frame as a PNG named by the pattern, all moved into place together by Finish.
std::unique_ptr<Writer> MakePngSequenceWriter(const OutputSpec &theSpec);

}  // namespace hyhost

#endif
