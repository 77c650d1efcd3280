// Outputs that are files of pictures (one PNG, a PNG sequence), and the atomic putting in place that every
// output file goes through (AtomicFile, declared in Writer.h).
#ifndef HYHOST_OUTPUTFILE_H
#define HYHOST_OUTPUTFILE_H

#include <csignal>
#include <memory>
#include <string>

#include "Writer.h"

namespace hyhost {

// What stands at an output's name: nothing, a file (or a link, which is replaced, not followed), a FIFO or a
// character device (also through a link) that the output is written into as a stream, never replaced, or
// something no output goes into (a folder, a block device, a socket), with what it is in words.
struct OutputPlace {
    enum Kind { Missing, File, Stream, Refused } kind;
    const char *what;  // "a FIFO", "a folder" ...; "" for Missing and File
};
OutputPlace PlaceOf(const std::string &path);

// An output written into a FIFO or a device that OUTPUT names, as into standard output.
class StreamOutput {
public:
    StreamOutput() = default;
    ~StreamOutput();
    StreamOutput(const StreamOutput &) = delete;
    StreamOutput &operator=(const StreamOutput &) = delete;
    // Opens it for writing, waiting for a FIFO's reader until *interrupted; HostError on failure.
    void Open(const std::string &path, volatile const sig_atomic_t *interrupted);
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

// The first frame as one PNG; the place is checked for writing at once.
std::unique_ptr<Writer> MakePngWriter(const OutputSpec &theSpec);
// Every frame as a PNG named by the pattern, all moved into place together by Finish.
std::unique_ptr<Writer> MakePngSequenceWriter(const OutputSpec &theSpec);

}  // namespace hyhost

#endif
