#include "OutputFile.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "AvObjects.h"
#include "Error.h"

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

void AtomicFile::Commit() {
    const int err = temp_.Commit();
    if (err != 0) throw HostError("cannot write output '" + path_ + "': " + std::strerror(err));
}

// ---- PNG ----

void WritePng(const std::string &path, const uint8_t *argb, long rowBytes, int width, int height, bool sweep) {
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
    AtomicFile file(path);
    file.Create(sweep);
    file.WriteAll(pkt->data, static_cast<size_t>(pkt->size));
    file.Commit();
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
        // Every older picture about to be replaced is first linked into the private folder, so that a move
        // that fails can put them all back; a picture that cannot be kept so stops the sequence before any
        // picture has moved.
        std::vector<bool> hadOld(targets_.size(), false);
        for (size_t i = 0; i < targets_.size(); ++i) {
            if (link(targets_[i].c_str(), Kept(i).c_str()) == 0) {
                hadOld[i] = true;
            } else if (errno != ENOENT) {
                throw HostError("cannot write output '" + targets_[i] + "': " + std::strerror(errno));
            }
        }
        for (size_t i = 0; i < targets_.size(); ++i) {
            if (rename(Staged(i).c_str(), targets_[i].c_str()) == 0) continue;
            const int err = errno;
            for (size_t j = i; j-- > 0;) {
                if (hadOld[j]) rename(Kept(j).c_str(), targets_[j].c_str());
                else unlink(targets_[j].c_str());
            }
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
        AtomicFile probe(theSpec.path);
        probe.Create();
    }
    void Write(const OutputFrame &f) override {
        if (done_) return;
        WritePng(spec_.path, f.argb, f.rowBytes, spec_.width, spec_.height);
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
