#include "Writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "Error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace hyhost {

namespace {

bool EndsWith(const std::string &s, const std::string &tail) {
    if (s.size() < tail.size()) return false;
    return std::equal(tail.rbegin(), tail.rend(), s.rbegin(), [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// Finds the one %d / %0Nd of a pattern: its position, length and width; false when there is none.
// Throws UsageError for any other % directive or for more than one.
bool FindCounter(const std::string &p, size_t &pos, size_t &len, int &width) {
    bool found = false;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] != '%') continue;
        if (i + 1 < p.size() && p[i + 1] == '%') {
            ++i;
            continue;
        }
        size_t j = i + 1;
        int w = 0;
        if (j < p.size() && p[j] == '0') {
            ++j;
            while (j < p.size() && std::isdigit(static_cast<unsigned char>(p[j])) && w < 100) w = w * 10 + (p[j++] - '0');
            if (w == 0 || w > 18) throw UsageError("bad picture number in output name '" + p + "': use %d or %04d");
        }
        if (j >= p.size() || p[j] != 'd') throw UsageError("bad % in output name '" + p + "': only %d, %0Nd and %% are allowed");
        if (found) throw UsageError("output name '" + p + "' has more than one picture number");
        found = true;
        pos = i;
        len = j + 1 - i;
        width = w;
        i = j;
    }
    return found;
}

void ArgbToBgra(const uint8_t *src, uint8_t *dst, int width) {
    for (int x = 0; x < width; ++x) {
        uint32_t v;
        std::memcpy(&v, src + 4 * x, 4);
        v = __builtin_bswap32(v);
        std::memcpy(dst + 4 * x, &v, 4);
    }
}

struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
struct OutputDeleter {
    void operator()(AVFormatContext *f) const {
        if (f->pb) avio_closep(&f->pb);
        avformat_free_context(f);
    }
};
struct SwsDeleter {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};
struct SwrDeleter {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct FifoDeleter {
    void operator()(AVAudioFifo *f) const { av_audio_fifo_free(f); }
};

FramePtr NewVideoFrame(AVPixelFormat fmt, int w, int h) {
    FramePtr f(av_frame_alloc());
    if (!f) throw HostError("out of memory");
    f->format = fmt;
    f->width = w;
    f->height = h;
    if (av_frame_get_buffer(f.get(), 64) < 0) throw HostError("out of memory");
    return f;
}

}  // namespace

OutputKind OutputKindOf(const std::string &name) {
    size_t pos, len;
    int width;
    if (FindCounter(name, pos, len, width)) {
        if (!EndsWith(name, ".png")) throw UsageError("a picture sequence '" + name + "' must end in .png");
        return OutputKind::PngSequence;
    }
    if (EndsWith(name, ".mkv")) return OutputKind::Lossless;
    if (EndsWith(name, ".mp4")) return OutputKind::H264;
    if (EndsWith(name, ".png")) return OutputKind::Png;
    throw UsageError("cannot tell what to write from the name '" + name +
                     "': use .mkv (lossless), .mp4 (H.264), .png (one picture) or a name with %04d (PNG sequence)");
}

std::string ExpandPattern(const std::string &pattern, int64_t n) {
    size_t pos = 0, len = 0;
    int width = 0;
    if (!FindCounter(pattern, pos, len, width)) return pattern;
    std::string num = std::to_string(n);
    if (static_cast<int>(num.size()) < width) num.insert(0, static_cast<size_t>(width) - num.size(), '0');
    std::string out;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (i == pos) {
            out += num;
            i += len - 1;
        } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
            out += '%';
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// ---- AtomicFile ----

AtomicFile::AtomicFile(std::string path) : path_(std::move(path)) {
    static std::atomic<unsigned> counter{0};
    const size_t slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
    temp_ = dir + "." + base + ".part-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

AtomicFile::~AtomicFile() {
    if (created_ && !committed_) unlink(temp_.c_str());
}

void AtomicFile::Create() {
    int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw HostError("cannot write output '" + path_ + "': " + std::strerror(errno));
    close(fd);
    created_ = true;
}

void AtomicFile::WriteAll(const uint8_t *data, size_t size) {
    int fd = open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw HostError("cannot write output '" + path_ + "': " + std::strerror(errno));
    created_ = true;
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = errno;
            close(fd);
            throw HostError("cannot write output '" + path_ + "': " + std::strerror(e));
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    if (close(fd) != 0) throw HostError("cannot write output '" + path_ + "': " + std::strerror(errno));
}

void AtomicFile::Commit() {
    int fd = open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || fsync(fd) != 0) {
        int e = errno;
        if (fd >= 0) close(fd);
        throw HostError("cannot write output '" + path_ + "': " + std::strerror(e));
    }
    close(fd);
    if (rename(temp_.c_str(), path_.c_str()) != 0)
        throw HostError("cannot write output '" + path_ + "': " + std::strerror(errno));
    committed_ = true;
    const size_t slash = path_.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path_.substr(0, slash));
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
}

// ---- PNG ----

void WritePng(const std::string &path, const uint8_t *argb, long rowBytes, int width, int height) {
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
    file.WriteAll(pkt->data, static_cast<size_t>(pkt->size));
    file.Commit();
}

namespace {

class PngSequenceWriter final : public Writer {
public:
    explicit PngSequenceWriter(const OutputSpec &theSpec) : spec_(theSpec) {
        // Fail now, not after the first frame, when the folder cannot be written.
        AtomicFile probe(ExpandPattern(theSpec.path, 0));
        probe.Create();
    }
    void Write(const uint8_t *argb, long rowBytes, const float *, int) override {
        WritePng(ExpandPattern(spec_.path, next_++), argb, rowBytes, spec_.width, spec_.height);
    }
    void Finish() override {}

private:
    OutputSpec spec_;
    int64_t next_ = 0;
};

class PngWriter final : public Writer {
public:
    explicit PngWriter(const OutputSpec &theSpec) : spec_(theSpec) {
        AtomicFile probe(theSpec.path);
        probe.Create();
    }
    void Write(const uint8_t *argb, long rowBytes, const float *, int) override {
        if (done_) return;
        WritePng(spec_.path, argb, rowBytes, spec_.width, spec_.height);
        done_ = true;
    }
    void Finish() override {}

private:
    OutputSpec spec_;
    bool done_ = false;
};

// Matroska/FFV1/FLAC or MP4/H.264/AAC through FFmpeg. Encoding runs on a thread of its own, fed by a short
// queue, so that the plug-in's work and the encoder's overlap.
class MediaWriter final : public Writer {
public:
    explicit MediaWriter(const OutputSpec &theSpec) : spec_(theSpec), file_(theSpec.path) {
        const bool lossless = theSpec.kind == OutputKind::Lossless;
        if (!lossless && (theSpec.width % 2 || theSpec.height % 2))
            throw UsageError("an .mp4 output needs an even width and height, not " + std::to_string(theSpec.width) + "x" +
                             std::to_string(theSpec.height));
        file_.Create();
        AVFormatContext *raw = nullptr;
        int err = avformat_alloc_output_context2(&raw, nullptr, lossless ? "matroska" : "mp4", file_.TempPath().c_str());
        if (err < 0 || !raw) throw HostError("cannot write output '" + theSpec.path + "': " + AvErrorText(err));
        fmt_.reset(raw);
        OpenVideo(lossless);
        if (theSpec.audio) OpenAudio(lossless);
        err = avio_open(&fmt_->pb, file_.TempPath().c_str(), AVIO_FLAG_WRITE);
        if (err < 0) throw HostError("cannot write output '" + theSpec.path + "': " + AvErrorText(err));
        AVDictionary *opts = nullptr;
        if (!lossless) av_dict_set(&opts, "movflags", "+faststart", 0);
        err = avformat_write_header(fmt_.get(), &opts);
        av_dict_free(&opts);
        if (err < 0) throw HostError("cannot write output '" + theSpec.path + "': " + AvErrorText(err));
        worker_ = std::thread([this] { Work(); });
    }

    ~MediaWriter() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.clear();  // an abandoned output is not worth encoding further
        }
        Stop();
        fmt_.reset();  // closes the temporary file before it is removed
    }

    void Write(const uint8_t *argb, long rowBytes, const float *audio, int samples) override {
        Job job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                job.frame = std::move(free_.back());
                free_.pop_back();
            }
        }
        const bool lossless = spec_.kind == OutputKind::Lossless;
        if (!job.frame) job.frame = NewVideoFrame(lossless ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB, spec_.width, spec_.height);
        if (av_frame_make_writable(job.frame.get()) < 0) throw HostError("out of memory");
        // The lossless picture is made here, in one pass over the pixels: bytes B, G, R, A.
        for (int y = 0; y < spec_.height; ++y) {
            uint8_t *d = job.frame->data[0] + static_cast<long>(y) * job.frame->linesize[0];
            if (lossless) ArgbToBgra(argb + y * rowBytes, d, spec_.width);
            else std::memcpy(d, argb + y * rowBytes, static_cast<size_t>(spec_.width) * 4);
        }
        if (spec_.audio && samples > 0) job.audio.assign(audio, audio + static_cast<long>(samples) * spec_.channels);
        std::unique_lock<std::mutex> lock(mutex_);
        canPush_.wait(lock, [&] { return queue_.size() < kQueueDepth || !error_.empty(); });
        if (!error_.empty()) throw HostError(error_);
        queue_.push_back(std::move(job));
        canPop_.notify_one();
    }

    void Finish() override {
        Stop();
        if (!error_.empty()) throw HostError(error_);
        int err = av_write_trailer(fmt_.get());
        if (err < 0) throw HostError("cannot write output '" + spec_.path + "': " + AvErrorText(err));
        err = avio_closep(&fmt_->pb);
        if (err < 0) throw HostError("cannot write output '" + spec_.path + "': " + AvErrorText(err));
        file_.Commit();
    }

private:
    struct Job {
        FramePtr frame;  // BGRA for FFV1, ARGB to be converted for H.264
        std::vector<float> audio;
    };
    static constexpr size_t kQueueDepth = 3;

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        canPop_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    void OpenVideo(bool lossless) {
        const AVCodec *codec = lossless ? avcodec_find_encoder(AV_CODEC_ID_FFV1) : avcodec_find_encoder_by_name("libx264");
        if (!codec && !lossless) codec = avcodec_find_encoder(AV_CODEC_ID_H264);
        if (!codec) throw HostError(std::string("cannot write output '") + spec_.path + "': no " + (lossless ? "FFV1" : "H.264") + " encoder");
        // FFV1 cuts a frame into 24 slices, encoded in parallel. This FFmpeg's sliced FFV1 (version 3) writes
        // frames whose slices are a pixel or two across that decode wrong (a 6x4 or 64x1 frame comes back
        // black) or refuses them; and it refuses 24 slices of a frame too large for slices that big. So a frame
        // of at least 96x64 (slices of 16x16 and more) is sliced, 24 ways or, when refused, as many as the
        // encoder picks; smaller frames, and any the sliced version refuses, use the sliceless version 1 (-1
        // here), which keeps every size exactly. A refused context cannot be opened again: each try has its own.
        const bool sliced = lossless && spec_.width >= 96 && spec_.height >= 64;
        std::vector<int> sliceTries;
        if (sliced) sliceTries = {24, 0};
        sliceTries.push_back(lossless ? -1 : 0);
        int err = 0;
        for (int slices : sliceTries) {
            video_.reset(avcodec_alloc_context3(codec));
            if (!video_) throw HostError("out of memory");
            AVCodecContext *c = video_.get();
            c->width = spec_.width;
            c->height = spec_.height;
            c->time_base = av_inv_q(spec_.fps);
            c->framerate = spec_.fps;
            c->thread_count = 0;
            if (lossless) {
                c->pix_fmt = AV_PIX_FMT_BGRA;  // bytes B, G, R, A: the A, R, G, B bytes reversed, kept exactly
                c->level = slices < 0 ? 1 : 3;
                c->gop_size = 30;
                c->slices = slices < 0 ? 0 : slices;
                if (slices >= 0) av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
            } else {
                c->pix_fmt = AV_PIX_FMT_YUV420P;
                c->colorspace = AVCOL_SPC_SMPTE170M;
                c->color_range = AVCOL_RANGE_MPEG;
                av_opt_set(c->priv_data, "preset", "medium", 0);
                av_opt_set(c->priv_data, "crf", "18", 0);
            }
            if (spec_.keyframeInterval > 0) c->gop_size = spec_.keyframeInterval;
            if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            err = avcodec_open2(c, codec, nullptr);
            if (err >= 0) break;
        }
        if (err < 0) throw HostError("cannot write output '" + spec_.path + "': " + AvErrorText(err));
        AVCodecContext *c = video_.get();
        vstream_ = avformat_new_stream(fmt_.get(), nullptr);
        if (!vstream_) throw HostError("out of memory");
        vstream_->time_base = c->time_base;
        vstream_->avg_frame_rate = spec_.fps;
        avcodec_parameters_from_context(vstream_->codecpar, c);
        if (!lossless) {
            frame_ = NewVideoFrame(c->pix_fmt, spec_.width, spec_.height);
            sws_.reset(sws_getContext(spec_.width, spec_.height, AV_PIX_FMT_ARGB, spec_.width, spec_.height, AV_PIX_FMT_YUV420P,
                                  SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
            if (!sws_) throw HostError("cannot write output '" + spec_.path + "': no colour conversion to YUV");
        }
        pkt_.reset(av_packet_alloc());
        if (!pkt_) throw HostError("out of memory");
    }

    void OpenAudio(bool lossless) {
        const AVCodec *codec = avcodec_find_encoder(lossless ? AV_CODEC_ID_FLAC : AV_CODEC_ID_AAC);
        if (!codec) throw HostError(std::string("cannot write output '") + spec_.path + "': no " + (lossless ? "FLAC" : "AAC") + " encoder");
        audio_.reset(avcodec_alloc_context3(codec));
        if (!audio_) throw HostError("out of memory");
        AVCodecContext *c = audio_.get();
        int rate = spec_.sampleRate;
        if (codec->supported_samplerates) {
            bool ok = false;
            for (const int *r = codec->supported_samplerates; *r; ++r) ok = ok || *r == rate;
            if (!ok) rate = 48000;
        }
        c->sample_rate = rate;
        c->sample_fmt = lossless ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_FLTP;
        av_channel_layout_default(&c->ch_layout, spec_.channels);
        c->time_base = AVRational{1, rate};
        if (!lossless) c->bit_rate = 192000;
        if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(c, codec, nullptr);
        if (err < 0) throw HostError("cannot write output '" + spec_.path + "': " + AvErrorText(err));
        astream_ = avformat_new_stream(fmt_.get(), nullptr);
        if (!astream_) throw HostError("out of memory");
        astream_->time_base = c->time_base;
        avcodec_parameters_from_context(astream_->codecpar, c);
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, spec_.channels);
        SwrContext *swr = nullptr;
        const int ok = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, rate, &inLayout, AV_SAMPLE_FMT_FLT,
                                           spec_.sampleRate, 0, nullptr);
        swr_.reset(swr);
        if (ok < 0 || swr_init(swr) < 0) throw HostError("cannot write output '" + spec_.path + "': no sound conversion");
        fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, spec_.channels, 4096));
        aframeSize_ = c->frame_size > 0 ? c->frame_size : 4096;
        aframe_.reset(av_frame_alloc());
        if (!fifo_ || !aframe_) throw HostError("out of memory");
    }

    void Work() {
        try {
            for (;;) {
                Job job;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    canPop_.wait(lock, [&] { return !queue_.empty() || closing_; });
                    if (queue_.empty()) break;
                    job = std::move(queue_.front());
                    queue_.pop_front();
                }
                canPush_.notify_one();
                EncodeVideo(job.frame.get());
                if (audio_) PushAudio(job.audio);
                std::lock_guard<std::mutex> lock(mutex_);
                if (free_.size() < kQueueDepth + 1) free_.push_back(std::move(job.frame));
            }
            if (audio_) {
                PushAudio({});  // drain the converter
                DrainAudio(true);
                SendAudio(nullptr);
            }
            SendVideo(nullptr);
        } catch (const HostError &e) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = e.what();
            queue_.clear();
        }
        canPush_.notify_all();
    }

    void EncodeVideo(AVFrame *picture) {
        AVFrame *f = picture;
        if (spec_.kind != OutputKind::Lossless) {
            if (av_frame_make_writable(frame_.get()) < 0) throw HostError("out of memory");
            sws_scale(sws_.get(), picture->data, picture->linesize, 0, spec_.height, frame_->data, frame_->linesize);
            f = frame_.get();
        }
        f->pts = videoPts_++;
        SendVideo(f);
    }

    void SendVideo(AVFrame *f) { Send(video_.get(), vstream_, f); }
    void SendAudio(AVFrame *f) { Send(audio_.get(), astream_, f); }

    void Send(AVCodecContext *c, AVStream *st, AVFrame *f) {
        int err = avcodec_send_frame(c, f);
        if (err < 0 && err != AVERROR_EOF) throw HostError("cannot encode output '" + spec_.path + "': " + AvErrorText(err));
        for (;;) {
            err = avcodec_receive_packet(c, pkt_.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) throw HostError("cannot encode output '" + spec_.path + "': " + AvErrorText(err));
            av_packet_rescale_ts(pkt_.get(), c->time_base, st->time_base);
            pkt_->stream_index = st->index;
            err = av_interleaved_write_frame(fmt_.get(), pkt_.get());
            if (err < 0) throw HostError("cannot write output '" + spec_.path + "': " + AvErrorText(err));
        }
    }

    void PushAudio(const std::vector<float> &samples) {
        const int in = static_cast<int>(samples.size() / static_cast<size_t>(spec_.channels));
        const int maxOut = swr_get_out_samples(swr_.get(), in) + 16;
        std::vector<uint8_t *> planes(8, nullptr);
        if (av_samples_alloc(planes.data(), nullptr, spec_.channels, maxOut, audio_->sample_fmt, 0) < 0) throw HostError("out of memory");
        const uint8_t *inData[1] = {reinterpret_cast<const uint8_t *>(samples.data())};
        const int got = swr_convert(swr_.get(), planes.data(), maxOut, in ? inData : nullptr, in);
        if (got > 0) av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(planes.data()), got);
        av_freep(&planes[0]);
        DrainAudio(false);
    }

    void DrainAudio(bool all) {
        while (av_audio_fifo_size(fifo_.get()) >= aframeSize_ || (all && av_audio_fifo_size(fifo_.get()) > 0)) {
            const int n = std::min(aframeSize_, av_audio_fifo_size(fifo_.get()));
            AVFrame *f = aframe_.get();
            av_frame_unref(f);
            f->nb_samples = aframeSize_;
            f->format = audio_->sample_fmt;
            av_channel_layout_copy(&f->ch_layout, &audio_->ch_layout);
            f->sample_rate = audio_->sample_rate;
            if (av_frame_get_buffer(f, 0) < 0) throw HostError("out of memory");
            av_samples_set_silence(f->extended_data, 0, aframeSize_, spec_.channels, audio_->sample_fmt);
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(f->extended_data), n);
            if (n < aframeSize_ && (audio_->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) f->nb_samples = n;
            f->pts = audioPts_;
            audioPts_ += f->nb_samples;
            SendAudio(f);
        }
    }

    OutputSpec spec_;
    AtomicFile file_;
    std::unique_ptr<AVFormatContext, OutputDeleter> fmt_;
    CodecPtr video_, audio_;
    AVStream *vstream_ = nullptr, *astream_ = nullptr;
    FramePtr frame_, aframe_;
    PacketPtr pkt_;
    std::unique_ptr<SwsContext, SwsDeleter> sws_;
    std::unique_ptr<SwrContext, SwrDeleter> swr_;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
    int aframeSize_ = 1024;
    int64_t videoPts_ = 0, audioPts_ = 0;

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable canPush_, canPop_;
    std::deque<Job> queue_;
    std::vector<FramePtr> free_;  // pictures back from the encoder, for the next frames
    bool closing_ = false;
    std::string error_;
};

}  // namespace

std::unique_ptr<Writer> MakeWriter(const OutputSpec &theSpec) {
    // FFmpeg's encoders take no picture of more than about 268 million pixels (counting a margin of 128 on
    // each side); say so now rather than after rendering a frame that cannot be written.
    if (av_image_check_size(static_cast<unsigned>(theSpec.width), static_cast<unsigned>(theSpec.height), 0, nullptr) < 0)
        throw UsageError("a picture of " + std::to_string(theSpec.width) + "x" + std::to_string(theSpec.height) +
                         " is too large to encode: (width + 128) x (height + 128) must stay under 268435456; use a smaller --size");
    switch (theSpec.kind) {
    case OutputKind::PngSequence: return std::make_unique<PngSequenceWriter>(theSpec);
    case OutputKind::Png: return std::make_unique<PngWriter>(theSpec);
    default: return std::make_unique<MediaWriter>(theSpec);
    }
}

}  // namespace hyhost
