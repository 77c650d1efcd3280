#include "OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AvObjects.h"
#include "Error.h"
#include "Values.h"

namespace hyhost {

// ---- The atomic output file ----

void AtomicFile::Create(bool sweep) {
    const int err = temp_.Create(path_, 0644, sweep);
    if (err != 0) throw HostError("cannot write output '" + path_ + "': " + std::strerror(err));
}

void AtomicFile::WriteAll(const uint8_t *data, size_t size) {
    if (temp_.Fd() < 0) Create();
    while (size > 0) {
        ssize_t n = write(temp_.Fd(), data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw HostError("cannot write output '" + path_ + "': " + std::strerror(n < 0 ? errno : EIO));
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void AtomicFile::Commit(bool replace) {
    const int err = temp_.Commit(replace);
    if (err == EEXIST && !replace) {
        temp_.Discard();
        throw HostError(Quote(path_) + " appeared while it was being written, and -n never overwrites; nothing written");
    }
    if (err != 0) throw HostError("cannot write output '" + path_ + "': " + std::strerror(err));
}

// ---- Streams ----

namespace {

// Moves from to to only where nothing has the name to: renameat2's RENAME_NOREPLACE, or, on a file system
// without it, a hard link (which never replaces) and the old name's removal. 0, or an errno value (EEXIST).
int MoveWithoutReplacing(const std::string &from, const std::string &to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (link(from.c_str(), to.c_str()) != 0) return errno;
    unlink(from.c_str());
    return 0;
}

void WriteStream(int fd, const std::string &path, const uint8_t *data, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw HostError("cannot write output '" + path + "': " + std::strerror(n < 0 ? errno : EIO));
        data += n;
        size -= static_cast<size_t>(n);
    }
}

const char *KindOfFile(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    return "no regular file";
}

}  // namespace

OutputPlace PlaceOf(const std::string &path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return OutputPlace{OutputPlace::Missing, ""};
    // A link is replaced, not followed, unless it leads to a FIFO or a device, which is written into.
    if (S_ISREG(st.st_mode)) return OutputPlace{OutputPlace::File, ""};
    if (S_ISLNK(st.st_mode) && (stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
        return OutputPlace{OutputPlace::File, ""};
    if (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)) return OutputPlace{OutputPlace::Stream, KindOfFile(st.st_mode)};
    return OutputPlace{OutputPlace::Refused, KindOfFile(st.st_mode)};
}

StreamOutput::~StreamOutput() {
    if (fd_ >= 0) close(fd_);
}

void StreamOutput::Open(const std::string &path, volatile const sig_atomic_t *interrupted) {
    // Blocks until a FIFO has a reader, as ffmpeg does; Ctrl-C ends the wait.
    for (;;) {
        fd_ = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ >= 0) break;
        if (errno == EINTR && !(interrupted && *interrupted)) continue;
        if (errno == EINTR) throw HostError("interrupted while waiting for a reader of " + Quote(path) + "; nothing written");
        throw HostError("cannot write output '" + path + "': " + std::strerror(errno));
    }
    struct stat st;
    if (fstat(fd_, &st) != 0 || !(S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode)))
        throw HostError("output " + Quote(path) + " changed while it was opened; nothing written");
}

// ---- PNG ----

namespace {

// One picture as a PNG file's bytes.
PacketPtr EncodePng(const std::string &path, const uint8_t *argb, long rowBytes, int width, int height) {
    bool opaque = true;
    for (int y = 0; y < height && opaque; ++y)
        for (int x = 0; x < width; ++x)
            if (argb[y * rowBytes + 4 * x] != 255) {
                opaque = false;
                break;
            }
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) throw HostError("cannot write output '" + path + "': no PNG encoder");
    CodecPtr enc(avcodec_alloc_context3(codec));
    if (!enc) throw HostError("out of memory");
    const AVPixelFormat fmt = opaque ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_RGBA;
    enc->width = width;
    enc->height = height;
    enc->pix_fmt = fmt;
    enc->time_base = AVRational{1, 1};
    int err = avcodec_open2(enc.get(), codec, nullptr);
    if (err < 0) throw HostError("cannot write output '" + path + "': " + AvErrorText(err));
    FramePtr frame = NewVideoFrame(fmt, width, height);
    for (int y = 0; y < height; ++y) {
        const uint8_t *s = argb + y * rowBytes;
        uint8_t *d = frame->data[0] + static_cast<long>(y) * frame->linesize[0];
        for (int x = 0; x < width; ++x, s += 4) {
            *d++ = s[1];
            *d++ = s[2];
            *d++ = s[3];
            if (!opaque) *d++ = s[0];
        }
    }
    PacketPtr pkt(av_packet_alloc());
    if (!pkt) throw HostError("out of memory");
    err = avcodec_send_frame(enc.get(), frame.get());
    if (err >= 0) err = avcodec_receive_packet(enc.get(), pkt.get());
    if (err < 0) throw HostError("cannot write output '" + path + "': " + AvErrorText(err));
    return pkt;
}

}  // namespace

void WritePng(const std::string &path, const uint8_t *argb, long rowBytes, int width, int height, bool sweep, bool replace) {
    PacketPtr pkt = EncodePng(path, argb, rowBytes, width, height);
    AtomicFile file(path);
    file.Create(sweep);
    file.WriteAll(pkt->data, static_cast<size_t>(pkt->size));
    file.Commit(replace);
}

namespace {

// The pictures are made in a private folder beside the first one and moved into place only when the sequence
// is complete, so that an older sequence of the same name is untouched by a render that fails part-way.
class PngSequenceWriter final : public Writer {
public:
    explicit PngSequenceWriter(const OutputSpec &theSpec) : spec_(theSpec) {
        // Fails now, not after the first frame, when the folder cannot be written.
        const int err = staging_.Create(ExpandPattern(theSpec.path, 0));
        if (err != 0) throw HostError("cannot write output '" + ExpandPattern(theSpec.path, 0) + "': " + std::strerror(err));
    }
    void Write(const OutputFrame &f) override {
        WritePng(Staged(targets_.size()), f.argb, f.rowBytes, spec_.width, spec_.height, false);
        targets_.push_back(ExpandPattern(spec_.path, static_cast<int64_t>(targets_.size())));
    }
    void Finish() override {
        // Nothing is moved while a picture's name holds what a picture must not replace: a FIFO, a device, a
        // folder (it may have appeared while rendering), or, with -n, anything at all.
        for (size_t i = 0; i < targets_.size(); ++i) {
            const OutputPlace place = PlaceOf(targets_[i]);
            if (place.kind == OutputPlace::Stream || place.kind == OutputPlace::Refused)
                throw HostError("picture " + std::to_string(i) + " " + Quote(targets_[i]) + " is " + place.what +
                                ", which a picture never replaces; nothing written");
            if (spec_.noReplace && place.kind != OutputPlace::Missing)
                throw HostError(Quote(targets_[i]) + " appeared while the sequence was being rendered, and -n never "
                                "overwrites; nothing written");
        }
        platform::PlatformHoldForTest("HYPLATFORM_TEST_HOLD_COMMIT");
        // Every older picture about to be replaced is first linked into the private folder, so that a move
        // that fails can put them all back; a picture that cannot be kept so stops the sequence before any
        // picture has moved.
        std::vector<bool> hadOld(targets_.size(), false);
        if (!spec_.noReplace) {
            for (size_t i = 0; i < targets_.size(); ++i) {
                if (link(targets_[i].c_str(), Kept(i).c_str()) == 0) {
                    hadOld[i] = true;
                } else if (errno != ENOENT) {
                    throw HostError("cannot write output '" + targets_[i] + "': " + std::strerror(errno));
                }
            }
        }
        for (size_t i = 0; i < targets_.size(); ++i) {
            const int err = spec_.noReplace ? MoveWithoutReplacing(Staged(i), targets_[i])
                                            : (rename(Staged(i).c_str(), targets_[i].c_str()) == 0 ? 0 : errno);
            if (err == 0) continue;
            for (size_t j = i; j-- > 0;) {
                if (hadOld[j]) rename(Kept(j).c_str(), targets_[j].c_str());
                else unlink(targets_[j].c_str());
            }
            if (err == EEXIST)
                throw HostError(Quote(targets_[i]) + " appeared while the sequence was being written, and -n never "
                                "overwrites; nothing written");
            throw HostError("cannot write output '" + targets_[i] + "': " + std::strerror(err));
        }
    }

private:
    std::string Staged(size_t n) const { return staging_.Path() + "/" + std::to_string(n) + ".png"; }
    std::string Kept(size_t n) const { return staging_.Path() + "/old-" + std::to_string(n) + ".png"; }

    OutputSpec spec_;
    platform::TemporaryFolder staging_;
    std::vector<std::string> targets_;
};

class PngWriter final : public Writer {
public:
    explicit PngWriter(const OutputSpec &theSpec) : spec_(theSpec) {
        if (spec_.toStdout) return;
        AtomicFile probe(theSpec.path);
        probe.Create();
    }
    void Write(const OutputFrame &f) override {
        if (done_) return;
        if (spec_.toStdout) {
            PacketPtr pkt = EncodePng(spec_.path, f.argb, f.rowBytes, spec_.width, spec_.height);
            WriteStream(spec_.streamFd, spec_.path, pkt->data, static_cast<size_t>(pkt->size));
        } else {
            WritePng(spec_.path, f.argb, f.rowBytes, spec_.width, spec_.height, true, !spec_.noReplace);
        }
        done_ = true;
    }
    void Finish() override {}

private:
    OutputSpec spec_;
    bool done_ = false;
};

}  // namespace

std::unique_ptr<Writer> MakePngWriter(const OutputSpec &theSpec) { return std::make_unique<PngWriter>(theSpec); }
std::unique_ptr<Writer> MakePngSequenceWriter(const OutputSpec &theSpec) { return std::make_unique<PngSequenceWriter>(theSpec); }

}  // namespace hyhost
