// Where rendered frames go: a lossless Matroska file (FFV1 + FLAC), an H.264 MP4 (+ AAC), a PNG sequence, or
// one PNG. Every file is written beside its final name and moved into place only when complete.
#ifndef HYHOST_WRITER_H
#define HYHOST_WRITER_H

#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/rational.h>
}

namespace hyhost {

enum class OutputKind { Lossless, H264, PngSequence, Png };

// The kind that the name asks for; UsageError for a name of no known kind or a bad % pattern.
OutputKind OutputKindOf(const std::string &name);
// The name of picture number n of a sequence: the one %d or %0Nd of the pattern replaced, %% made %.
std::string ExpandPattern(const std::string &pattern, int64_t n);

// A file replaced atomically: written under a temporary name beside it, flushed, synced, renamed.
class AtomicFile {
public:
    explicit AtomicFile(std::string path);
    ~AtomicFile();  // removes the temporary file unless committed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    const std::string &TempPath() const { return temp_; }
    const std::string &Path() const { return path_; }
    // Creates the temporary file (empty); HostError when the folder cannot be written.
    void Create();
    void WriteAll(const uint8_t *data, size_t size);
    void Commit();

private:
    std::string path_, temp_;
    bool created_ = false, committed_ = false;
};

struct OutputSpec {
    std::string path;
    OutputKind kind = OutputKind::Lossless;
    int width = 0, height = 0;
    AVRational fps{30, 1};
    bool audio = false;
    int sampleRate = 48000;
    int channels = 2;
    int keyframeInterval = 0;  // frames; 0: the encoder's own choice
};

class Writer {
public:
    virtual ~Writer() = default;  // an unfinished output is removed
    // One frame of bytes A, R, G, B (width x height) and its sound: samples x channels interleaved floats.
    virtual void Write(const uint8_t *argb, long rowBytes, const float *audio, int samples) = 0;
    // Completes the output and puts it in place.
    virtual void Finish() = 0;
};

// Opens the output at once, so that an unwritable place fails before any work. HostError on failure.
std::unique_ptr<Writer> MakeWriter(const OutputSpec &theSpec);

// Writes one picture as PNG, atomically (RGB, or RGBA when any pixel is not opaque).
void WritePng(const std::string &path, const uint8_t *argb, long rowBytes, int width, int height);

}  // namespace hyhost

#endif
