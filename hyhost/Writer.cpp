#include "Writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Encoding.h"
#include "Error.h"
#include "Numbers.h"
#include "Sound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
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

int SoundBitsOf(int bitsPerRawSample, int sampleFormat) {
    if (bitsPerRawSample > 0) return bitsPerRawSample;
    const auto f = static_cast<AVSampleFormat>(sampleFormat);
    if (f == AV_SAMPLE_FMT_S32 || f == AV_SAMPLE_FMT_S32P) return 32;
    if (f == AV_SAMPLE_FMT_U8 || f == AV_SAMPLE_FMT_U8P) return 8;
    return 16;
}

OutputKind OutputKindOf(const std::string &name) {
    size_t pos, len;
    int width;
    if (FindCounter(name, pos, len, width)) {
        if (!EndsWith(name, ".png")) throw UsageError("a picture sequence '" + name + "' must end in .png");
        return OutputKind::PngSequence;
    }
    if (EndsWith(name, ".mkv")) return OutputKind::Lossless;
    if (EndsWith(name, ".mp4")) return OutputKind::H264;
    if (EndsWith(name, ".mov")) return OutputKind::QuickTime;
    if (EndsWith(name, ".webm")) return OutputKind::WebM;
    if (EndsWith(name, ".nut")) return OutputKind::Nut;
    if (EndsWith(name, ".png")) return OutputKind::Png;
    throw UsageError("cannot tell what to write from the name '" + name +
                     "': use .mkv (lossless), .mp4 (H.264), .mov (QuickTime Animation), .webm (VP9), .nut, "
                     ".png (one picture) or a name with %04d (PNG sequence)");
}

OutputKind OutputKindOfFormat(const std::string &format) {
    if (format == "mkv") return OutputKind::Lossless;
    if (format == "mp4") return OutputKind::H264;
    if (format == "mov") return OutputKind::QuickTime;
    if (format == "webm") return OutputKind::WebM;
    if (format == "nut") return OutputKind::Nut;
    throw UsageError("--format needs mkv, mp4, mov, nut or webm, not '" + format + "'");
}

bool IsMediaKind(OutputKind kind) { return kind != OutputKind::Png && kind != OutputKind::PngSequence; }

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

struct InputDeleter {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;

// Tags that describe the input file itself, not its content: never copied.
bool CopiedTag(const char *key) {
    static const char *const dropped[] = {"DURATION", "encoder", "rotate", "NUMBER_OF_FRAMES", "NUMBER_OF_BYTES",
                                          "_STATISTICS_TAGS", "_STATISTICS_WRITING_APP", "_STATISTICS_WRITING_DATE_UTC", "BPS"};
    for (const char *d : dropped)
        if (av_strcasecmp(key, d) == 0 || (d[0] != '_' && av_strncasecmp(key, (std::string(d) + "-").c_str(), std::strlen(d) + 1) == 0))
            return false;
    return true;
}

void CopyTags(AVDictionary **to, const AVDictionary *from) {
    const AVDictionaryEntry *e = nullptr;
    while ((e = av_dict_get(from, "", e, AV_DICT_IGNORE_SUFFIX)))
        if (CopiedTag(e->key)) av_dict_set(to, e->key, e->value, 0);
}

using PacketSink = std::function<void(AVPacket *, AVStream *)>;

// One sound track encoded for the output: interleaved floats in, converted to what the encoder takes, cut
// into the encoder's frame size, stamped with consecutive sample times.
class AudioEncoder {
public:
    AudioEncoder(AVFormatContext *fmt, const AVCodec *codec, int64_t bitRate, int inRate, int channels, int bits, const std::string &path)
        : path_(path), channels_(channels) {
        const AVCodecID id = codec->id;
        ctx_.reset(avcodec_alloc_context3(codec));
        if (!ctx_) throw HostError("out of memory");
        AVCodecContext *c = ctx_.get();
        int rate = inRate;
        if (codec->supported_samplerates) {
            bool ok = false;
            for (const int *r = codec->supported_samplerates; *r; ++r) ok = ok || *r == rate;
            if (!ok) rate = 48000;
        }
        c->sample_rate = rate;
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        // FLAC at the input's depth: 16 bits, or 24 for deeper sound.
        if (id == AV_CODEC_ID_FLAC) {
            c->sample_fmt = bits > 16 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
            if (bits > 16) c->bits_per_raw_sample = 24;
        }
        // The track's channels as they are where the codec takes that many (5.1 in the arrangement it
        // knows), else down to stereo.
        av_channel_layout_default(&c->ch_layout, channels);
        if (codec->ch_layouts) {
            const AVChannelLayout *pick = nullptr, *stereo = nullptr;
            for (const AVChannelLayout *l = codec->ch_layouts; l->nb_channels; ++l) {
                if (!pick && l->nb_channels == channels) pick = l;
                if (!stereo && l->nb_channels == 2) stereo = l;
            }
            if (!pick) pick = stereo ? stereo : codec->ch_layouts;
            av_channel_layout_uninit(&c->ch_layout);
            av_channel_layout_copy(&c->ch_layout, pick);
        }
        channels_ = c->ch_layout.nb_channels;
        c->time_base = AVRational{1, rate};
        if (bitRate > 0) c->bit_rate = bitRate;
        if (fmt->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int err = avcodec_open2(c, codec, nullptr);
        if (err < 0) throw HostError("cannot write output '" + path + "': " + AvErrorText(err));
        stream_ = avformat_new_stream(fmt, nullptr);
        if (!stream_) throw HostError("out of memory");
        stream_->time_base = c->time_base;
        avcodec_parameters_from_context(stream_->codecpar, c);
        AVChannelLayout inLayout;
        av_channel_layout_default(&inLayout, channels);
        SwrContext *swr = nullptr;
        const int ok = swr_alloc_set_opts2(&swr, &c->ch_layout, c->sample_fmt, rate, &inLayout, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr);
        swr_.reset(swr);
        if (ok < 0 || swr_init(swr) < 0) throw HostError("cannot write output '" + path + "': no sound conversion");
        fifo_.reset(av_audio_fifo_alloc(c->sample_fmt, channels_, 4096));
        frameSize_ = c->frame_size > 0 ? c->frame_size : 4096;
        frame_.reset(av_frame_alloc());
        pkt_.reset(av_packet_alloc());
        if (!fifo_ || !frame_ || !pkt_) throw HostError("out of memory");
    }

    AVStream *Stream() const { return stream_; }
    // Time, in seconds of the output, up to which sound has been given.
    // Output time of the first sample, before any is given (default 0).
    void StartAt(double seconds) {
        if (given_ == 0) pts_ = SafeRound(seconds * ctx_->sample_rate);
    }

    void Push(const float *samples, int count, const PacketSink &sink) {
        const int maxOut = swr_get_out_samples(swr_.get(), count) + 16;
        std::vector<uint8_t *> planes(static_cast<size_t>(std::max(8, channels_)), nullptr);
        if (av_samples_alloc(planes.data(), nullptr, channels_, maxOut, ctx_->sample_fmt, 0) < 0) throw HostError("out of memory");
        const uint8_t *inData[1] = {reinterpret_cast<const uint8_t *>(samples)};
        const int got = swr_convert(swr_.get(), planes.data(), maxOut, count ? inData : nullptr, count);
        if (got > 0) {
            av_audio_fifo_write(fifo_.get(), reinterpret_cast<void **>(planes.data()), got);
            given_ += got;
        }
        av_freep(&planes[0]);
        Drain(false, sink);
    }

    void Finish(const PacketSink &sink) {
        Push(nullptr, 0, sink);  // what the converter still holds
        Drain(true, sink);
        Send(nullptr, sink);
    }

private:
    void Drain(bool all, const PacketSink &sink) {
        while (av_audio_fifo_size(fifo_.get()) >= frameSize_ || (all && av_audio_fifo_size(fifo_.get()) > 0)) {
            const int n = std::min(frameSize_, av_audio_fifo_size(fifo_.get()));
            AVFrame *f = frame_.get();
            av_frame_unref(f);
            f->nb_samples = frameSize_;
            f->format = ctx_->sample_fmt;
            av_channel_layout_copy(&f->ch_layout, &ctx_->ch_layout);
            f->sample_rate = ctx_->sample_rate;
            if (av_frame_get_buffer(f, 0) < 0) throw HostError("out of memory");
            av_samples_set_silence(f->extended_data, 0, frameSize_, channels_, ctx_->sample_fmt);
            av_audio_fifo_read(fifo_.get(), reinterpret_cast<void **>(f->extended_data), n);
            // The last frame is cut to what there is where the codec allows (FLAC, PCM, Opus), so that the
            // sound keeps its length; otherwise it ends in silence up to the codec's frame size.
            if (n < frameSize_ && (ctx_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE))) f->nb_samples = n;
            f->pts = pts_;
            pts_ += f->nb_samples;
            Send(f, sink);
        }
    }

    void Send(AVFrame *f, const PacketSink &sink) {
        int err = avcodec_send_frame(ctx_.get(), f);
        if (err < 0 && err != AVERROR_EOF) throw HostError("cannot encode output '" + path_ + "': " + AvErrorText(err));
        for (;;) {
            err = avcodec_receive_packet(ctx_.get(), pkt_.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) throw HostError("cannot encode output '" + path_ + "': " + AvErrorText(err));
            av_packet_rescale_ts(pkt_.get(), ctx_->time_base, stream_->time_base);
            sink(pkt_.get(), stream_);
        }
    }

    std::string path_;
    int channels_;  // the encoder's
    CodecPtr ctx_;
    AVStream *stream_ = nullptr;
    std::unique_ptr<SwrContext, SwrDeleter> swr_;
    std::unique_ptr<AVAudioFifo, FifoDeleter> fifo_;
    FramePtr frame_;
    PacketPtr pkt_;
    int frameSize_ = 1024;
    int64_t pts_ = 0, given_ = 0;
};

// The input's other streams over the rendered part: audio tracks past the one the plug-in mixes (copied, or
// re-encoded when the container does not take their codec) and subtitles (copied where the container takes
// them). The input is read through a demuxer of its own, forward, in step with the rendered pictures.
class StreamCopier {
public:
    // sound: whether audio tracks are copied at all (a proxy render has no sound). openMixed makes the output
    // stream of the track the plug-in mixes, in its place among the others; it is not called when the input
    // cannot be read again.
    StreamCopier(AVFormatContext *out, const StreamSource &src, const AVCodec *audioCodec, int64_t audioBitrate, bool sound,
                 const std::string &outPath, const std::function<void()> &openMixed)
        : src_(src), outPath_(outPath) {
        AVFormatContext *raw = nullptr;
        if (avformat_open_input(&raw, src.path.c_str(), nullptr, nullptr) < 0) return;  // read once already: unlikely
        in_.reset(raw);
        for (unsigned i = 0; i < in_->nb_streams; ++i)
            if (static_cast<int>(i) == src.videoStream || static_cast<int>(i) == src.audioStream) in_->streams[i]->discard = AVDISCARD_ALL;
        if (avformat_find_stream_info(in_.get(), nullptr) < 0) return;
        map_.clear();
        map_.resize(in_->nb_streams);
        // The output's streams follow the input's order: every audio track, the mixed one in its own place,
        // then the subtitles.
        for (const AVMediaType kind : {AVMEDIA_TYPE_AUDIO, AVMEDIA_TYPE_SUBTITLE})
            for (unsigned i = 0; i < in_->nb_streams; ++i) {
                AVStream *st = in_->streams[i];
                if (st->codecpar->codec_type != kind || static_cast<int>(i) == src.videoStream) continue;
                if (static_cast<int>(i) == src.audioStream) openMixed();
                else if (kind == AVMEDIA_TYPE_SUBTITLE || sound) Open(out, st, audioCodec, audioBitrate);
            }
        for (unsigned i = 0; i < in_->nb_streams; ++i)
            if (!map_[i].out) in_->streams[i]->discard = AVDISCARD_ALL;
        if (!any_) in_.reset();
        pkt_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!pkt_ || !frame_) throw HostError("out of memory");
    }

    bool Any() const { return any_; }

    // Copies what starts before output time `seconds`.
    void Pump(double seconds, const PacketSink &sink) {
        if (!in_ || done_) return;
        for (;;) {
            if (holding_) {
                if (heldAt_ > seconds) return;
                holding_ = false;
                Copy(sink);
            }
            const int r = av_read_frame(in_.get(), pkt_.get());
            if (r < 0) {
                Flush(sink);
                return;
            }
            const unsigned i = static_cast<unsigned>(pkt_->stream_index);
            if (i >= map_.size() || !map_[i].out) {
                av_packet_unref(pkt_.get());
                continue;
            }
            const AVStream *st = in_->streams[i];
            const int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
            const double at = ts == AV_NOPTS_VALUE ? 0.0 : ts * av_q2d(st->time_base) - src_.fromSeconds;
            // Within the rendered part. A sound packet that begins
            // before the part and runs into it is taken too, so that its track has no gap at the start.
            const double begin = 0.0;
            const double length = st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && pkt_->duration > 0 ? pkt_->duration * av_q2d(st->time_base) : 0.0;
            const bool before = length > 0 ? at + length <= begin + 1e-6 : at < begin - 1e-6;
            if (before || at >= src_.toSeconds - src_.fromSeconds - 1e-6) {
                av_packet_unref(pkt_.get());
                continue;
            }
            if (at > seconds) {
                holding_ = true;
                heldAt_ = at;
                return;
            }
            Copy(sink);
        }
    }

    // Everything that starts before output time `seconds` and within the rendered part, then the ends of
    // the re-encoded tracks.
    void Finish(double seconds, const PacketSink &sink) {
        Pump(seconds, sink);
        if (!done_) Flush(sink);
    }

private:
    struct Track {
        AVStream *out = nullptr;
        CodecPtr dec;
        std::unique_ptr<AudioEncoder> enc;
        int channels = 0;
        std::unique_ptr<SoundConverter> convert;
        std::vector<float> buf;
        int64_t lastDts = AV_NOPTS_VALUE;  // of the last packet copied, in the output stream's time base
        CodecPtr sdec, senc;               // text subtitles into the container's own text codec
    };

    // The output stream of one input stream: a copy, a re-encoded sound track or re-encoded text subtitles;
    // none (said on standard error) when it cannot go into the output.
    void Open(AVFormatContext *out, AVStream *st, const AVCodec *audioCodec, int64_t audioBitrate) {
        Track &t = map_[static_cast<size_t>(st->index)];
        // A copy only where the container takes the codec without experimental features; else it is re-encoded.
        if (Holds(out->oformat, st->codecpar->codec_id, FF_COMPLIANCE_NORMAL)) {
            t.out = avformat_new_stream(out, nullptr);
            if (!t.out) throw HostError("out of memory");
            avcodec_parameters_copy(t.out->codecpar, st->codecpar);
            t.out->codecpar->codec_tag = 0;
            t.out->time_base = st->time_base;
        } else if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
            const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
            if (codec) t.dec.reset(avcodec_alloc_context3(codec));
            if (!t.dec || avcodec_parameters_to_context(t.dec.get(), st->codecpar) < 0 || avcodec_open2(t.dec.get(), codec, nullptr) < 0 ||
                t.dec->sample_rate <= 0 || t.dec->ch_layout.nb_channels <= 0) {
                t.dec.reset();
                Leave(st, "it cannot be decoded");
                return;
            }
            t.dec->pkt_timebase = st->time_base;
            t.channels = std::min<int>(t.dec->ch_layout.nb_channels, kMaxChannels);
            t.enc = std::make_unique<AudioEncoder>(out, audioCodec, audioBitrate, t.dec->sample_rate, t.channels,
                                                   SoundBitsOf(t.dec->bits_per_raw_sample, t.dec->sample_fmt), outPath_);
            t.out = t.enc->Stream();
        } else if (!Retextable(out, st)) {
            Leave(st, "the output's container does not take " + std::string(avcodec_get_name(st->codecpar->codec_id)));
            return;
        } else if (!OpenRetext(out, st, t)) {
            return;
        }
        CopyTags(&t.out->metadata, st->metadata);
        t.out->disposition = st->disposition;
        any_ = true;
    }

    // Text subtitles in a codec the container does not take go into one it takes for text (subrip into
    // MP4's mov_text, into WebM's WebVTT), as ffmpeg does; AV_CODEC_ID_NONE when there is none.
    static AVCodecID TextCodecFor(const AVFormatContext *out) {
        const AVCodecID tries[] = {out->oformat->subtitle_codec, AV_CODEC_ID_MOV_TEXT, AV_CODEC_ID_WEBVTT, AV_CODEC_ID_ASS, AV_CODEC_ID_SUBRIP};
        for (AVCodecID id : tries) {
            const AVCodecDescriptor *d = avcodec_descriptor_get(id);
            if (d && (d->props & AV_CODEC_PROP_TEXT_SUB) && avcodec_find_encoder(id) &&
                Holds(out->oformat, id, FF_COMPLIANCE_NORMAL))
                return id;
        }
        return AV_CODEC_ID_NONE;
    }

    static bool Retextable(const AVFormatContext *out, const AVStream *st) {
        const AVCodecDescriptor *d = avcodec_descriptor_get(st->codecpar->codec_id);
        return d && (d->props & AV_CODEC_PROP_TEXT_SUB) && TextCodecFor(out) != AV_CODEC_ID_NONE;
    }

    bool OpenRetext(AVFormatContext *out, AVStream *st, Track &t) {
        const AVCodec *dec = avcodec_find_decoder(st->codecpar->codec_id);
        const AVCodec *enc = avcodec_find_encoder(TextCodecFor(out));
        if (dec) t.sdec.reset(avcodec_alloc_context3(dec));
        if (enc) t.senc.reset(avcodec_alloc_context3(enc));
        bool ok = t.sdec && t.senc && avcodec_parameters_to_context(t.sdec.get(), st->codecpar) >= 0;
        if (ok) {
            t.sdec->pkt_timebase = st->time_base;
            ok = avcodec_open2(t.sdec.get(), dec, nullptr) >= 0;
        }
        if (ok) {
            // The encoder takes the decoder's styles (its header) as they are.
            t.senc->time_base = st->time_base;
            if (t.sdec->subtitle_header && t.sdec->subtitle_header_size > 0) {
                t.senc->subtitle_header = static_cast<uint8_t *>(av_mallocz(static_cast<size_t>(t.sdec->subtitle_header_size) + 1));
                if (!t.senc->subtitle_header) throw HostError("out of memory");
                std::memcpy(t.senc->subtitle_header, t.sdec->subtitle_header, static_cast<size_t>(t.sdec->subtitle_header_size));
                t.senc->subtitle_header_size = t.sdec->subtitle_header_size;
            }
            ok = avcodec_open2(t.senc.get(), enc, nullptr) >= 0;
        }
        if (!ok) {
            t.sdec.reset();
            t.senc.reset();
            Leave(st, "its subtitles cannot be turned into " + std::string(avcodec_get_name(TextCodecFor(out))));
            return false;
        }
        t.out = avformat_new_stream(out, nullptr);
        if (!t.out) throw HostError("out of memory");
        avcodec_parameters_from_context(t.out->codecpar, t.senc.get());
        t.out->time_base = st->time_base;
        return true;
    }

    // The subtitle in pkt_ encoded again, in place, with its timing; false when it gives nothing.
    bool Retext(Track &t) {
        AVSubtitle sub{};
        int got = 0;
        if (avcodec_decode_subtitle2(t.sdec.get(), &sub, &got, pkt_.get()) < 0 || !got) return false;
        std::vector<uint8_t> text(1 << 16);
        const int n = avcodec_encode_subtitle(t.senc.get(), text.data(), static_cast<int>(text.size()), &sub);
        avsubtitle_free(&sub);
        if (n <= 0) return false;
        PacketPtr fresh(av_packet_alloc());
        if (!fresh || av_new_packet(fresh.get(), n) < 0) throw HostError("out of memory");
        std::memcpy(fresh->data, text.data(), static_cast<size_t>(n));
        av_packet_copy_props(fresh.get(), pkt_.get());
        fresh->stream_index = pkt_->stream_index;
        av_packet_unref(pkt_.get());
        av_packet_move_ref(pkt_.get(), fresh.get());
        return true;
    }

    void Leave(const AVStream *st, const std::string &why) {
        std::fprintf(stderr, "hyhost: stream %d of input '%s' is left out of '%s': %s\n", st->index, src_.path.c_str(),
                     outPath_.c_str(), why.c_str());
    }

    // The packet in pkt_, shifted to output time, copied or re-encoded.
    void Copy(const PacketSink &sink) {
        const unsigned i = static_cast<unsigned>(pkt_->stream_index);
        Track &t = map_[i];
        AVStream *st = in_->streams[i];
        if (t.enc) {
            Decode(t, pkt_.get(), sink);
            av_packet_unref(pkt_.get());
            return;
        }
        if (t.senc && !Retext(t)) {
            av_packet_unref(pkt_.get());
            return;
        }
        const int64_t shift = SafeRound(src_.fromSeconds / av_q2d(st->time_base));
        if (pkt_->pts != AV_NOPTS_VALUE) pkt_->pts -= shift;
        if (pkt_->dts != AV_NOPTS_VALUE) pkt_->dts -= shift;
        av_packet_rescale_ts(pkt_.get(), st->time_base, t.out->time_base);
        pkt_->pos = -1;
        // A damaged track's packet that goes back in time, or shows before it decodes, would stop the
        // muxer and with it the render: it is left out.
        const bool back = pkt_->dts != AV_NOPTS_VALUE && t.lastDts != AV_NOPTS_VALUE && pkt_->dts <= t.lastDts;
        const bool early = pkt_->dts != AV_NOPTS_VALUE && pkt_->pts != AV_NOPTS_VALUE && pkt_->pts < pkt_->dts;
        if (!back && !early) {
            if (pkt_->dts != AV_NOPTS_VALUE) t.lastDts = pkt_->dts;
            sink(pkt_.get(), t.out);
        }
        av_packet_unref(pkt_.get());
    }

    void Decode(Track &t, const AVPacket *pkt, const PacketSink &sink) {
        if (avcodec_send_packet(t.dec.get(), pkt) < 0 && pkt) return;  // a bad packet is skipped
        while (avcodec_receive_frame(t.dec.get(), frame_.get()) == 0) {
            const AVFrame *f = frame_.get();
            if (!t.convert) {
                // The track begins in the output where its first sound is; from there its samples follow on.
                const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
                if (ts != AV_NOPTS_VALUE) t.enc->StartAt(ts * av_q2d(t.dec->pkt_timebase) - src_.fromSeconds);
                t.convert = std::make_unique<SoundConverter>(t.dec->sample_rate, t.channels, "input '" + src_.path + "'");
            }
            const int got = t.convert->Convert(f, t.buf);
            if (got > 0) t.enc->Push(t.buf.data(), got, sink);
            av_frame_unref(frame_.get());
        }
    }

    void Flush(const PacketSink &sink) {
        done_ = true;
        for (Track &t : map_)
            if (t.enc) {
                Decode(t, nullptr, sink);
                t.enc->Finish(sink);
            }
    }

    StreamSource src_;
    std::string outPath_;
    InputPtr in_;
    std::vector<Track> map_;
    PacketPtr pkt_;
    FramePtr frame_;
    bool holding_ = false;  // pkt_ holds a packet that waits for its turn, at output time heldAt_
    double heldAt_ = 0;
    bool any_ = false, done_ = false;
};

// The input's tags and chapters over the rendered part.
void CopyDescription(AVFormatContext *out, const StreamSource &src, AVStream *video, AVStream *audio) {
    AVFormatContext *raw = nullptr;
    if (src.path.empty() || avformat_open_input(&raw, src.path.c_str(), nullptr, nullptr) < 0) return;
    InputPtr in(raw);
    CopyTags(&out->metadata, in->metadata);
    if (src.videoStream >= 0 && src.videoStream < static_cast<int>(in->nb_streams)) CopyTags(&video->metadata, in->streams[src.videoStream]->metadata);
    if (audio && src.audioStream >= 0 && src.audioStream < static_cast<int>(in->nb_streams)) {
        CopyTags(&audio->metadata, in->streams[src.audioStream]->metadata);
        audio->disposition = in->streams[src.audioStream]->disposition;  // the default track stays the default
    }
    const double span = src.toSeconds - src.fromSeconds;
    for (unsigned i = 0; i < in->nb_chapters; ++i) {
        const AVChapter *c = in->chapters[i];
        const double from = std::max(0.0, c->start * av_q2d(c->time_base) - src.fromSeconds);
        const double to = std::min(span, c->end * av_q2d(c->time_base) - src.fromSeconds);
        if (!(to > from)) continue;
        auto *ch = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
        if (!ch) throw HostError("out of memory");
        ch->id = c->id;
        ch->time_base = AVRational{1, 1000};
        ch->start = SafeRound(from * 1000);
        ch->end = SafeRound(to * 1000);
        CopyTags(&ch->metadata, c->metadata);
        auto **grown = static_cast<AVChapter **>(av_realloc_array(out->chapters, out->nb_chapters + 1, sizeof(AVChapter *)));
        if (!grown) {
            av_dict_free(&ch->metadata);
            av_free(ch);
            throw HostError("out of memory");
        }
        out->chapters = grown;
        out->chapters[out->nb_chapters++] = ch;
    }
}

// A media file through FFmpeg. Encoding runs on a thread of its own, fed by a short queue, so that the
// plug-in's work and the encoder's overlap: the pictures are converted from A, R, G, B there too.
class MediaWriter final : public Writer {
public:
    explicit MediaWriter(const OutputSpec &theSpec)
        : spec_(theSpec), enc_(ChooseEncoding(theSpec.kind, theSpec.choice)), file_(theSpec.path) {
        if (spec_.timeBase.num <= 0 || spec_.timeBase.den <= 0) spec_.timeBase = av_inv_q(spec_.fps);
        // Sound before the first frame: the output starts with it, everything else later by as much. (No
        // stream starts before 0: QuickTime and MP4 would take that for an encoder's delay and cut it.)
        if (spec_.audio && spec_.audioStart < 0 && spec_.sampleRate > 0) {
            const double lead = -static_cast<double>(spec_.audioStart) / spec_.sampleRate;
            spec_.source.fromSeconds -= lead;
            videoShift_ = SafeRound(lead / av_q2d(spec_.timeBase));
        }
        const AVPixFmtDescriptor *px = av_pix_fmt_desc_get(enc_.pixels);
        if (px && ((px->log2_chroma_w && theSpec.width % 2) || (px->log2_chroma_h && theSpec.height % 2)))
            throw UsageError(std::string("this output's ") + enc_.video->name + " pictures (" + px->name +
                             ") need an even width and height, not " + std::to_string(theSpec.width) + "x" +
                             std::to_string(theSpec.height));
        // Standard output is a pipe: no temporary file, and a container written front to back.
        const std::string target = spec_.toStdout ? std::string("pipe:1") : (file_.Create(), file_.OpenablePath());
        AVFormatContext *raw = nullptr;
        int err = avformat_alloc_output_context2(&raw, nullptr, enc_.container, target.c_str());
        if (err < 0 || !raw) throw HostError("cannot write output '" + theSpec.path + "': " + AvErrorText(err));
        fmt_.reset(raw);
        // A pairing the user asked for that FFmpeg still calls experimental (FLAC in MP4) is written.
        if (spec_.choice.Any()) fmt_->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        OpenVideo();
        const auto openMixed = [&] {
            if (theSpec.audio && !audio_)
                audio_ = std::make_unique<AudioEncoder>(fmt_.get(), enc_.audio, enc_.audioBitrate, spec_.sampleRate, spec_.channels,
                                                        spec_.soundBits, spec_.path);
        };
        if (!spec_.source.path.empty()) {
            const bool sound = spec_.audio || spec_.source.audioStream < 0;
            copier_ = std::make_unique<StreamCopier>(fmt_.get(), spec_.source, enc_.audio, enc_.audioBitrate, sound, spec_.path, openMixed);
            if (!copier_->Any()) copier_.reset();
        }
        openMixed();  // right after the video when there are no other streams to place it among
        if (!spec_.source.path.empty()) CopyDescription(fmt_.get(), spec_.source, vstream_, audio_ ? audio_->Stream() : nullptr);
        // The temporary file may have no name of its own: FFmpeg opens it (and the MP4 muxer reads it back
        // for +faststart) through the name that the platform gives for its descriptor.
        err = avio_open(&fmt_->pb, target.c_str(), AVIO_FLAG_WRITE);
        if (err < 0) throw HostError("cannot write output '" + theSpec.path + "': " + AvErrorText(err));
        AVDictionary *opts = nullptr;
        const bool isoMedia = !std::strcmp(enc_.container, "mp4") || !std::strcmp(enc_.container, "mov");
        // Into a pipe MP4 and QuickTime go fragmented, for they cannot seek back to their index.
        if (isoMedia) av_dict_set(&opts, "movflags", spec_.toStdout ? "frag_keyframe+empty_moov+default_base_moof" : "+faststart", 0);
        err = avformat_write_header(fmt_.get(), &opts);
        av_dict_free(&opts);
        if (err < 0) throw HostError("cannot write output '" + theSpec.path + "': " + AvErrorText(err));
        sink_ = [this](AVPacket *pkt, AVStream *st) { Mux(pkt, st); };
        worker_ = std::thread([this] { Work(); });
    }

    ~MediaWriter() override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.clear();  // an abandoned output is not worth encoding further
            abandoned_ = true;
        }
        Stop();
        fmt_.reset();  // closes the temporary file before it is removed
    }

    void Write(const OutputFrame &in) override {
        Job job;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!free_.empty()) {
                job.frame = std::move(free_.back());
                free_.pop_back();
            }
        }
        const bool bgra = enc_.pixels == AV_PIX_FMT_BGRA;
        if (!job.frame) job.frame = NewVideoFrame(bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_ARGB, spec_.width, spec_.height);
        if (av_frame_make_writable(job.frame.get()) < 0) throw HostError("out of memory");
        // The plug-in's output world is drawn again for the next frame: its pixels are taken now, in one pass
        // (bytes B, G, R, A for FFV1; the conversion to YUV waits for the encoder's thread).
        for (int y = 0; y < spec_.height; ++y) {
            uint8_t *d = job.frame->data[0] + static_cast<long>(y) * job.frame->linesize[0];
            if (bgra) ArgbToBgra(in.argb + y * in.rowBytes, d, spec_.width);
            else std::memcpy(d, in.argb + y * in.rowBytes, static_cast<size_t>(spec_.width) * 4);
        }
        // Timestamps only go forward: a frame given none, or one at or before the last, follows the last.
        int64_t pts = in.pts;
        const int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(spec_.fps), spec_.timeBase));
        if (pts == OutputFrame::kNextFrame) pts = lastPts_ == INT64_MIN ? 0 : lastPts_ + step;
        else if (lastPts_ != INT64_MIN && pts <= lastPts_) pts = lastPts_ + 1;
        lastPts_ = pts;
        job.frame->pts = pts + videoShift_;
        if (audio_ && in.samples > 0) job.audio.assign(in.audio, in.audio + static_cast<long>(in.samples) * spec_.channels);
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
        if (!spec_.toStdout) file_.Commit();
    }

private:
    struct Job {
        FramePtr frame;  // BGRA for FFV1, ARGB to be converted for YUV encoders
        std::vector<float> audio;
    };
    static constexpr size_t kQueueDepth = 2;

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        canPop_.notify_all();
        if (worker_.joinable()) worker_.join();
    }

    void OpenVideo() {
        const AVCodec *codec = enc_.video;
        const bool ffv1 = codec->id == AV_CODEC_ID_FFV1;
        // FFV1 cuts a frame into 24 slices, encoded in parallel. This FFmpeg's sliced FFV1 (version 3) writes
        // frames whose slices are a pixel or two across that decode wrong (a 6x4 or 64x1 frame comes back
        // black) or refuses them; and it refuses 24 slices of a frame too large for slices that big. So a frame
        // of at least 96x64 (slices of 16x16 and more) is sliced, 24 ways or, when refused, as many as the
        // encoder picks; smaller frames, and any the sliced version refuses, use the sliceless version 1 (-1
        // here), which keeps every size exactly. A refused context cannot be opened again: each try has its own.
        const bool sliced = ffv1 && spec_.width >= 96 && spec_.height >= 64;
        std::vector<int> sliceTries;
        if (sliced) sliceTries = {24, 0};
        sliceTries.push_back(ffv1 ? -1 : 0);
        const AVPixFmtDescriptor *px = av_pix_fmt_desc_get(enc_.pixels);
        const bool yuv = px && !(px->flags & AV_PIX_FMT_FLAG_RGB);
        // An RGB input has no matrix for YUV: it gets the one an unlabelled picture is read with.
        AVColorSpace matrix = spec_.colour.matrix;
        if (yuv && (matrix == AVCOL_SPC_UNSPECIFIED || matrix == AVCOL_SPC_RGB || matrix == AVCOL_SPC_RESERVED)) matrix = AVCOL_SPC_SMPTE170M;
        const AVColorRange range = !yuv ? AVCOL_RANGE_JPEG : spec_.colour.range == AVCOL_RANGE_JPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
        int err = 0;
        for (int slices : sliceTries) {
            video_.reset(avcodec_alloc_context3(codec));
            if (!video_) throw HostError("out of memory");
            AVCodecContext *c = video_.get();
            c->width = spec_.width;
            c->height = spec_.height;
            c->time_base = spec_.timeBase;
            c->framerate = spec_.fps;
            c->sample_aspect_ratio = spec_.sampleAspect;
            c->thread_count = 0;
            c->pix_fmt = enc_.pixels;
            c->color_primaries = spec_.colour.primaries;
            c->color_trc = spec_.colour.transfer;
            c->colorspace = yuv ? matrix : AVCOL_SPC_RGB;
            c->color_range = range;
            if (ffv1) {
                c->level = slices < 0 ? 1 : 3;
                c->gop_size = 30;
                c->slices = slices < 0 ? 0 : slices;
                if (slices >= 0) av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
            } else {
                SetVideoOptions(enc_, c);
            }
            if (spec_.keyframeInterval > 0) c->gop_size = spec_.keyframeInterval;
            if (fmt_->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            err = avcodec_open2(c, codec, nullptr);
            if (err >= 0) break;
        }
        if (err < 0)
            throw HostError("cannot write output '" + spec_.path + "': the " + codec->name + " encoder refuses " +
                            (enc_.choice.Any() ? "these settings" : "it") + ": " + AvErrorText(err));
        AVCodecContext *c = video_.get();
        vstream_ = avformat_new_stream(fmt_.get(), nullptr);
        if (!vstream_) throw HostError("out of memory");
        vstream_->time_base = c->time_base;
        vstream_->avg_frame_rate = spec_.fps;
        vstream_->sample_aspect_ratio = spec_.sampleAspect;
        avcodec_parameters_from_context(vstream_->codecpar, c);
        if (c->pix_fmt != AV_PIX_FMT_BGRA && c->pix_fmt != AV_PIX_FMT_ARGB) {
            frame_ = NewVideoFrame(c->pix_fmt, spec_.width, spec_.height);
            sws_.reset(sws_getContext(spec_.width, spec_.height, AV_PIX_FMT_ARGB, spec_.width, spec_.height, c->pix_fmt,
                                      SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
            if (!sws_) throw HostError("cannot write output '" + spec_.path + "': no colour conversion to " + px->name);
            // Back to YUV with the input's own matrix and range, so that the round trip keeps its colours.
            if (yuv) sws_setColorspaceDetails(sws_.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SwsMatrixOf(matrix)),
                                     range == AVCOL_RANGE_JPEG, 0, 1 << 16, 1 << 16);
        }
        pkt_.reset(av_packet_alloc());
        if (!pkt_) throw HostError("out of memory");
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
                const double at = static_cast<double>(job.frame->pts) * av_q2d(spec_.timeBase);
                lastEnd_ = at + av_q2d(av_inv_q(spec_.fps));
                ++written_;
                EncodeVideo(job.frame.get());
                if (audio_ && !job.audio.empty()) audio_->Push(job.audio.data(), static_cast<int>(job.audio.size() / spec_.channels), sink_);
                if (copier_) copier_->Pump(at + 0.5, sink_);
                std::lock_guard<std::mutex> lock(mutex_);
                if (free_.size() < kQueueDepth + 2) free_.push_back(std::move(job.frame));  // all that can be in flight
            }
            bool abandoned;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                abandoned = abandoned_;
            }
            if (!abandoned) {
                if (audio_) audio_->Finish(sink_);
                if (copier_) {
                    const bool whole = spec_.frames <= 0 || written_ >= spec_.frames;
                    copier_->Finish(whole ? 1e300 : lastEnd_, sink_);
                }
                SendVideo(nullptr);
            }
        } catch (const HostError &e) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = e.what();
            queue_.clear();
        }
        canPush_.notify_all();
    }

    void EncodeVideo(AVFrame *picture) {
        AVFrame *f = picture;
        if (sws_) {
            if (av_frame_make_writable(frame_.get()) < 0) throw HostError("out of memory");
            sws_scale(sws_.get(), picture->data, picture->linesize, 0, spec_.height, frame_->data, frame_->linesize);
            frame_->pts = picture->pts;
            f = frame_.get();
        }
        SendVideo(f);
    }

    void SendVideo(AVFrame *f) {
        AVCodecContext *c = video_.get();
        int err = avcodec_send_frame(c, f);
        if (err < 0 && err != AVERROR_EOF) throw HostError("cannot encode output '" + spec_.path + "': " + AvErrorText(err));
        for (;;) {
            err = avcodec_receive_packet(c, pkt_.get());
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF) return;
            if (err < 0) throw HostError("cannot encode output '" + spec_.path + "': " + AvErrorText(err));
            av_packet_rescale_ts(pkt_.get(), c->time_base, vstream_->time_base);
            Mux(pkt_.get(), vstream_);
        }
    }

    void Mux(AVPacket *pkt, AVStream *st) {
        pkt->stream_index = st->index;
        const int err = av_interleaved_write_frame(fmt_.get(), pkt);
        if (err < 0) throw HostError("cannot write output '" + spec_.path + "': " + AvErrorText(err));
    }

    OutputSpec spec_;
    Encoding enc_;
    AtomicFile file_;
    std::unique_ptr<AVFormatContext, OutputDeleter> fmt_;
    CodecPtr video_;
    AVStream *vstream_ = nullptr;
    FramePtr frame_;
    PacketPtr pkt_;
    std::unique_ptr<SwsContext, SwsDeleter> sws_;
    std::unique_ptr<AudioEncoder> audio_;
    std::unique_ptr<StreamCopier> copier_;
    PacketSink sink_;
    int64_t lastPts_ = INT64_MIN;
    int64_t videoShift_ = 0;  // added to every frame's time: the sound that plays before the first frame
    int64_t written_ = 0;  // frames encoded, and where the last of them ends (seconds): the encoder's thread's
    double lastEnd_ = 0;

    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable canPush_, canPop_;
    std::deque<Job> queue_;
    std::vector<FramePtr> free_;  // pictures back from the encoder, for the next frames
    bool closing_ = false, abandoned_ = false;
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
