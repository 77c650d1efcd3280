// Where rendered frames go: a lossless Matroska file (FFV1 + FLAC), an H.264 MP4 (+ AAC), a PNG sequence, or
// one PNG. Every file is written beside its final name and moved into place only when complete.
#ifndef HYHOST_WRITER_H
#define HYHOST_WRITER_H

#include <cstdint>
#include <memory>
#include <string>

#include <Platform/TemporaryFile.h>

#include "Sound.h"

extern "C" {
#include <libavcodec/codec_par.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

namespace hyhost {

// Lossless: Matroska (FFV1 + FLAC); H264: MP4 (H.264 + AAC); QuickTime: MOV (QuickTime Animation, 32 bits
// kept, + PCM); WebM: VP9 + Opus; Nut: NUT (FFV1 + FLAC). The encoders are the defaults of each container.
enum class OutputKind { Lossless, H264, PngSequence, Png, QuickTime, WebM, Nut };

// The kind that the name asks for; UsageError for a name of no known kind or a bad % pattern.
OutputKind OutputKindOf(const std::string &name);
// The kind of a --format word (mkv, mp4, mov, nut, webm); UsageError for any other.
OutputKind OutputKindOfFormat(const std::string &format);
bool IsMediaKind(OutputKind kind);

// What the user chose of a media output's encoding; what is left empty is the kind's default.
struct EncoderChoice {
    std::string video;         // --codec: an FFmpeg encoder, or a codec name (h264, hevc, ffv1 ...)
    int crf = -1;              // --crf; -1: the encoder's default here
    std::string preset;        // --preset
    std::string audio;         // --audio-codec
    int64_t audioBitrate = 0;  // --audio-bitrate, bits a second; 0: the default
    bool Any() const { return !video.empty() || crf >= 0 || !preset.empty() || !audio.empty() || audioBitrate > 0; }
};
// The name of picture number n of a sequence: the one %d or %0Nd of the pattern replaced, %% made %; of a
// single picture (a name with no number, n unused): the name with %% made %.
std::string ExpandPattern(const std::string &pattern, int64_t n);

// A file replaced atomically: written into a temporary file beside it that can follow no link and open no
// existing file (the platform's), synced, and put in place only by Commit. Mode 0644 less the umask.
class AtomicFile {
public:
    explicit AtomicFile(std::string path) : path_(std::move(path)) {}
    // An uncommitted file is removed.
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;
    const std::string &Path() const { return path_; }
    // Creates the temporary file (empty); HostError when the folder cannot be written. sweep false: leave
    // dead runs' leftovers alone (for a private folder of this run, where there are none).
    void Create(bool sweep = true);
    // The temporary file's descriptor, after Create.
    int Fd() const { return temp_.Fd(); }
    // A name by which the temporary file can be opened again (for libraries that want a name), after Create.
    std::string OpenablePath() const { return temp_.OpenablePath(); }
    void WriteAll(const uint8_t *data, size_t size);
    // Puts the file in place; with replace false only where nothing is (else HostError, the file discarded).
    void Commit(bool replace = true);

private:
    std::string path_;
    platform::TemporaryFile temp_;
};

// Bits a sample of decoded sound carries: its integer depth, 16 for lossy codecs' floats.
int SoundBitsOf(int bitsPerRawSample, int sampleFormat);

// How the input's pictures are to be understood: written to the output as they came in, and used by the
// conversions to and from the plug-in's A, R, G, B.
struct ColourDescription {
    AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
    AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
};
// swscale's coefficients (SWS_CS_...) for a YUV matrix; unknown ones get swscale's default (BT.601).
int SwsMatrixOf(int matrix);
// The matrix a picture of this size is read with: its own, or where it has none (or is RGB) what players
// assume for the size: BT.709 from 1280 wide or more than 576 lines, else BT.601.
AVColorSpace AssumedMatrix(AVColorSpace matrix, int width, int height);

// The input whose other streams (audio tracks besides the mixed one, subtitles), chapters and tags are copied into
// the output, over the part of it that is rendered.
class Timeline;

struct StreamSource {
    std::string path;          // "" for none (the demo clip)
    int videoStream = -1;      // the stream rendered through the plug-in
    int audioStream = -1;      // the sound track mixed through the plug-in, -1 for none
    double fromSeconds = 0.0;  // input time of the first rendered frame: output time 0
    double toSeconds = 0.0;    // input time where the render ends
    double fromFirstFrame = 0.0;  // seconds from the clip's first frame to the first rendered one (its timecode's offset)
    // The input's timestamps made one rising timeline (times above are on it); null: as they are.
    std::shared_ptr<const Timeline> timeline;
};

struct OutputSpec {
    std::string path;
    OutputKind kind = OutputKind::Lossless;
    int width = 0, height = 0;
    AVRational fps{30, 1};        // the nominal frame rate
    AVRational timeBase{0, 1};    // of the timestamps given to Write; {0, 1}: frames at fps
    AVRational sampleAspect{0, 1};  // {0, 1}: unknown
    ColourDescription colour;
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;  // of the input's pictures, kept: interlaced ones stay so
    bool audio = false;
    int sampleRate = 48000;
    int channels = 2;
    ChannelLayout layout;  // of the sound given to Write, channels of them; empty: FFmpeg's default for the count
    int soundBits = 16;  // of the input's sound: a lossless output keeps up to 24
    // Where the sound starts against the first frame, in samples: negative when it plays before it. The
    // output then begins with the sound, and the pictures and the other streams follow at their distance.
    int64_t audioStart = 0;
    int keyframeInterval = 0;  // frames; 0: the encoder's own choice
    StreamSource source;
    EncoderChoice choice;
    bool toStdout = false;  // streamed, not a file put in place: standard output, or a FIFO or device OUTPUT names
    int streamFd = 1;       // where a streamed output goes (path is then only for messages)
    bool noReplace = false;  // -n: putting the output in place never replaces a file that appeared meanwhile
    // Frames the render means to write: an output finished with fewer (a render stopped early) takes the
    // source's other streams only up to its last frame. 0: as many as come.
    int64_t frames = 0;
};

// One rendered frame: bytes A, R, G, B (width x height), its presentation time and the sound that plays
// from it until the next frame (samples x channels interleaved floats).
struct OutputFrame {
    static constexpr int64_t kNextFrame = INT64_MIN;
    const uint8_t *argb = nullptr;
    long rowBytes = 0;
    int64_t pts = kNextFrame;  // in the output description's time base; kNextFrame: one frame at fps after the last
    const float *audio = nullptr;
    int samples = 0;
};

// Threads: a writer is made, written to, finished and destroyed on one thread (the render's). Write copies
// the frame's pixels and sound before it returns; a media writer then converts, encodes and muxes them on
// a thread of its own (Container.cpp), and an error there comes back from the next Write or from Finish.
class Writer {
public:
    virtual ~Writer() = default;  // an unfinished output is removed
    virtual void Write(const OutputFrame &frame) = 0;
    // A frame at the nominal rate, after the last.
    void Write(const uint8_t *argb, long rowBytes, const float *audio, int samples) {
        OutputFrame f;
        f.argb = argb;
        f.rowBytes = rowBytes;
        f.audio = audio;
        f.samples = samples;
        Write(f);
    }
    // Completes the output and puts it in place.
    virtual void Finish() = 0;
};

// Opens the output at once, so that an unwritable place fails before any work. HostError on failure.
std::unique_ptr<Writer> MakeWriter(const OutputSpec &theSpec);

// Writes one picture as PNG, atomically (RGB, or RGBA when any pixel is not opaque). sweep: as AtomicFile's;
// replace: as AtomicFile::Commit's.
void WritePng(const std::string &path, const uint8_t *argb, long rowBytes, int width, int height, bool sweep = true,
              bool replace = true);

}  // namespace hyhost

#endif
