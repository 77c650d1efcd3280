// A clip read with FFmpeg's libraries. On open, the video stream's packets are scanned (not decoded) to
// build the frame table: every frame's presentation timestamp in order, and where the keyframes lie. Frame N
// is then found exactly: seek to the keyframe before it, decode forward, and identify each decoded frame by
// its timestamp. A small cache keeps recent frames, so sequential access decodes each frame once.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <vector>

#include "AvCompat.h"
#include "Clip.h"
#include "Error.h"
#include "Numbers.h"
#include "Sound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace hyhost {

namespace {

struct FrameDeleter {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

struct PacketDeleter {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;

// Held from a successful av_read_frame on: the packet is unreferenced whichever way the scope ends, a throw
// included, so the next read never writes over (and leaks) a packet still full.
class PacketHold {
public:
    explicit PacketHold(AVPacket *p) : p_(p) {}
    ~PacketHold() { av_packet_unref(p_); }
    PacketHold(const PacketHold &) = delete;
    PacketHold &operator=(const PacketHold &) = delete;

private:
    AVPacket *p_;
};

// Where a clip's bytes come from: a file, or memory (read through an AVIO context of our own, which every
// demuxer of the clip gets afresh).
struct Source {
    std::string path;               // the file, or for memory the name messages use
    const uint8_t *data = nullptr;  // memory, when set: size bytes, the caller's, outliving the clip
    size_t size = 0;
};

struct MemoryReader {
    const uint8_t *data;
    size_t size;
    size_t pos;
};

int ReadMemory(void *opaque, uint8_t *buf, int wanted) {
    auto *m = static_cast<MemoryReader *>(opaque);
    const size_t n = std::min(m->size - m->pos, static_cast<size_t>(std::max(wanted, 0)));
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, m->data + m->pos, n);
    m->pos += n;
    return static_cast<int>(n);
}

int64_t SeekMemory(void *opaque, int64_t offset, int whence) {
    auto *m = static_cast<MemoryReader *>(opaque);
    const int64_t size = static_cast<int64_t>(m->size);
    if (whence & AVSEEK_SIZE) return size;
    int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: base = 0; break;
    case SEEK_CUR: base = static_cast<int64_t>(m->pos); break;
    case SEEK_END: base = size; break;
    default: return AVERROR(EINVAL);
    }
    // Offsets come from the clip's own bytes: any value, so no sum that could overflow.
    if (offset < -base || offset > size - base) return AVERROR(EINVAL);
    m->pos = static_cast<size_t>(base + offset);
    return base + offset;
}

void FreeMemoryIO(AVIOContext *io) {
    if (!io) return;
    delete static_cast<MemoryReader *>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

AVIOContext *NewMemoryIO(const uint8_t *data, size_t size) {
    enum { kBufferSize = 32768 };
    auto *buffer = static_cast<uint8_t *>(av_malloc(kBufferSize));
    if (!buffer) return nullptr;
    auto *reader = new MemoryReader{data, size, 0};
    AVIOContext *io = avio_alloc_context(buffer, kBufferSize, 0, reader, ReadMemory, nullptr, SeekMemory);
    if (!io) {
        av_free(buffer);
        delete reader;
    }
    return io;
}

struct InputDeleter {
    void operator()(AVFormatContext *f) const {
        AVIOContext *own = (f->flags & AVFMT_FLAG_CUSTOM_IO) ? f->pb : nullptr;
        avformat_close_input(&f);
        FreeMemoryIO(own);
    }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;

struct CodecDeleter {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
using CodecPtr = std::unique_ptr<AVCodecContext, CodecDeleter>;


InputPtr OpenInput(const Source &src) {
    const std::string &path = src.path;
    AVFormatContext *raw = nullptr;
    AVIOContext *io = nullptr;
    if (src.data) {
        raw = avformat_alloc_context();
        io = NewMemoryIO(src.data, src.size);
        if (!raw || !io) {
            FreeMemoryIO(io);
            avformat_free_context(raw);
            throw HostError("out of memory");
        }
        raw->pb = io;
    }
    int err = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (err < 0) {
        FreeMemoryIO(io);  // a failed open frees the format context, never the caller's I/O
        throw HostError("cannot open input '" + path + "': " + AvErrorText(err));
    }
    InputPtr fmt(raw);
    err = avformat_find_stream_info(fmt.get(), nullptr);
    if (err < 0) throw HostError("cannot read input '" + path + "': " + AvErrorText(err));
    return fmt;
}

CodecPtr OpenDecoder(AVStream *st, const std::string &path, bool threads) {
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    if (!codec) throw HostError("cannot decode input '" + path + "': no decoder for its " +
                                std::string(avcodec_get_name(st->codecpar->codec_id)) + " stream");
    CodecPtr ctx(avcodec_alloc_context3(codec));
    if (!ctx) throw HostError("out of memory");
    int err = avcodec_parameters_to_context(ctx.get(), st->codecpar);
    if (err >= 0) {
        ctx->pkt_timebase = st->time_base;
        if (threads) ctx->thread_count = 0;
        err = avcodec_open2(ctx.get(), codec, nullptr);
    }
    if (err < 0) throw HostError("cannot decode input '" + path + "': " + AvErrorText(err));
    return ctx;
}

// The sound track, read through its own demuxer so that it never disturbs the video's position.
class AudioTrack {
public:
    AudioTrack(const Source &src, int stream, double clipZeroSeconds) : path_(src.path), zero_(clipZeroSeconds) {
        const std::string &path = src.path;
        fmt_ = OpenInput(src);
        stream_ = stream;
        if (stream_ < 0 || stream_ >= static_cast<int>(fmt_->nb_streams)) throw HostError("no audio");
        AVStream *st = fmt_->streams[stream_];
        dec_ = OpenDecoder(st, path, false);
        rate_ = dec_->sample_rate;
        layout_ = MixLayoutOf(dec_->ch_layout);
        channels_ = layout_.Channels();
        if (rate_ <= 0 || dec_->ch_layout.nb_channels <= 0) throw HostError("no audio");
        pkt_.reset(av_packet_alloc());
        frame_.reset(av_frame_alloc());
        if (!pkt_ || !frame_) throw HostError("out of memory");
    }

    AudioTrack(const AudioTrack &) = delete;
    AudioTrack &operator=(const AudioTrack &) = delete;

    int Rate() const { return rate_; }
    int Bits() const { return SoundBitsOf(dec_->bits_per_raw_sample, dec_->sample_fmt); }
    int Channels() const { return channels_; }
    const ChannelLayout &Layout() const { return layout_; }

    void Read(int64_t first, int count, float *out) {
        if (count <= 0) return;
        if (!synced_ || first < start_ || first > End() + 4L * rate_) Seek(first);
        while (End() < first + count && !eof_) DecodeSome();
        for (int i = 0; i < count; ++i) {
            const int64_t s = first + i;
            for (int c = 0; c < channels_; ++c) {
                float v = 0.0f;
                if (synced_ && s >= start_ && s < End()) v = buf_[static_cast<size_t>((s - start_) * channels_ + c)];
                out[i * channels_ + c] = v;
            }
        }
        // Keep one second behind the read position for small steps back.
        const int64_t keepFrom = first - rate_;
        if (synced_ && keepFrom > start_) {
            const int64_t drop = std::min<int64_t>(keepFrom - start_, End() - start_);
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<long>(drop * channels_));
            start_ += drop;
        }
    }

private:
    int64_t End() const { return start_ + static_cast<int64_t>(buf_.size()) / channels_; }

    void Seek(int64_t first) {
        AVStream *st = fmt_->streams[stream_];
        const double sec = zero_ + static_cast<double>(first) / rate_ - 0.5;
        int64_t ts = SafeToInt64(std::floor(sec / av_q2d(st->time_base)));
        if (st->start_time != AV_NOPTS_VALUE) ts = std::max(ts, st->start_time);
        if (av_seek_frame(fmt_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0)
            av_seek_frame(fmt_.get(), stream_, st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(dec_.get());
        buf_.clear();
        synced_ = false;
        eof_ = false;
        flushed_ = false;
        start_ = first;
    }

    void Append(const AVFrame *f) {
        if (!synced_) {
            int64_t pts = f->best_effort_timestamp;
            if (pts == AV_NOPTS_VALUE) pts = f->pts;
            const double sec = pts == AV_NOPTS_VALUE ? zero_ : pts * av_q2d(fmt_->streams[stream_]->time_base);
            start_ = SafeRound((sec - zero_) * rate_);
            buf_.clear();
            synced_ = true;
        }
        if (!convert_) convert_ = std::make_unique<SoundConverter>(rate_, layout_, "input '" + path_ + "'");
        convert_->Convert(f, tmp_);
        buf_.insert(buf_.end(), tmp_.begin(), tmp_.end());
    }

    void DecodeSome() {
        for (;;) {
            int r = avcodec_receive_frame(dec_.get(), frame_.get());
            if (r == 0) {
                Append(frame_.get());
                av_frame_unref(frame_.get());
                return;
            }
            if (r == AVERROR_EOF) {
                eof_ = true;
                return;
            }
            if (r != AVERROR(EAGAIN)) {  // a broken stream ends the sound here
                eof_ = true;
                return;
            }
            if (flushed_) {
                eof_ = true;
                return;
            }
            r = av_read_frame(fmt_.get(), pkt_.get());
            if (r < 0) {
                avcodec_send_packet(dec_.get(), nullptr);
                flushed_ = true;
                continue;
            }
            const PacketHold hold(pkt_.get());
            if (pkt_->stream_index == stream_) avcodec_send_packet(dec_.get(), pkt_.get());  // bad packets are skipped
        }
    }

    std::string path_;
    double zero_;
    InputPtr fmt_;
    CodecPtr dec_;
    std::unique_ptr<SoundConverter> convert_;
    std::vector<float> tmp_;
    PacketPtr pkt_;
    FramePtr frame_;
    int stream_ = -1;
    int rate_ = 0;
    int channels_ = 1;
    ChannelLayout layout_;  // the track's, which the mix and the output keep
    std::deque<float> buf_;
    int64_t start_ = 0;
    bool synced_ = false;
    bool eof_ = false;
    bool flushed_ = false;
};

class VideoFile final : public Clip {
public:
    explicit VideoFile(const Source &src) : path_(src.path) {
        const std::string &path = src.path;
        struct stat sb;
        if (!src.data && stat(path.c_str(), &sb) != 0)
            throw HostError("cannot open input '" + path + "': " + std::strerror(errno));
        if (!src.data && S_ISDIR(sb.st_mode)) throw HostError("cannot open input '" + path + "': it is a folder");
        fmt_ = OpenInput(src);
        stream_ = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream_ < 0) throw HostError("input '" + path + "' has no video stream");
        AVStream *st = fmt_->streams[stream_];
        audioStream_ = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_AUDIO, -1, stream_, nullptr, 0);
        dec_ = OpenDecoder(st, path, true);
        pkt_.reset(av_packet_alloc());
        work_.reset(av_frame_alloc());
        if (!pkt_ || !work_) throw HostError("out of memory");
        BuildFrameTable();
        if (dec_->width <= 0 || dec_->height <= 0) throw HostError("input '" + path + "' has video of no size");
        AVRational fps = av_guess_frame_rate(fmt_.get(), st, nullptr);
        if (fps.num <= 0 || fps.den <= 0) fps = AVRational{25, 1};
        info_.fps = fps;
        info_.timeBase = pts_.empty() ? av_inv_q(fps) : st->time_base;
        info_.frameCount = frameCount_;
        if (frameCount_ <= 0) throw HostError("input '" + path + "' has no video frames");
        Describe(st);
        if (audioStream_ >= 0) {
            try {
                audio_ = std::make_unique<AudioTrack>(src, audioStream_, ZeroSeconds());
                info_.hasAudio = true;
                info_.sampleRate = audio_->Rate();
                info_.channels = audio_->Channels();
                info_.layout = audio_->Layout();
                info_.soundBits = audio_->Bits();
                info_.endSample = SafeRound((audioEnd_ - ZeroSeconds()) * info_.sampleRate);
                if (audioEnd_ <= ZeroSeconds())
                    info_.endSample = FirstSampleOfFrame(frameCount_ - 1) +
                                      av_rescale_rnd(info_.sampleRate, info_.fps.den, info_.fps.num, AV_ROUND_DOWN);
                // Sound that starts before the first picture plays before it (up to a minute of it).
                if (audioStart_ < ZeroSeconds())
                    info_.firstSample = -std::min<int64_t>(SafeRound((ZeroSeconds() - audioStart_) * info_.sampleRate), 60L * info_.sampleRate);
            } catch (const HostError &) {
                audio_.reset();  // a clip without usable sound renders silent
                audioStream_ = -1;
            }
        }
        info_.streams.path = src.data ? std::string() : path;  // memory has no file to copy other streams from
        info_.streams.videoStream = stream_;
        info_.streams.audioStream = audioStream_;
        info_.streams.fromSeconds = ZeroSeconds();
        // Prove that the clip decodes before anyone relies on it.
        Frame(0);
        if (info_.bitsPerChannel > 8)
            std::fprintf(stderr, "hyhost: input '%s' has %d bits per channel; it is rendered at 8 bits, the plug-in's pixels\n",
                         path.c_str(), info_.bitsPerChannel);
    }

    const ClipInfo &Info() const override { return info_; }

    const AVFrame *Frame(int64_t index) override {
        if (index < 0 || index >= frameCount_)
            throw HostError("frame " + std::to_string(index) + " is outside the clip (" + std::to_string(frameCount_) + " frames)");
        if (const AVFrame *f = Cached(index)) return f;
        const bool forward = next_ >= 0 && !eof_ && index >= next_ && KeyAtOrBefore(index) <= next_;
        int attempt = 0;
        if (!forward) Seek(index, attempt);
        bool first = !forward;
        for (;;) {
            int r = avcodec_receive_frame(dec_.get(), work_.get());
            if (r == 0) {
                const int64_t got = IndexOf(work_.get());
                if (got < 0) {
                    av_frame_unref(work_.get());
                    continue;
                }
                if (first && got > index && attempt < 4) {
                    // The seek landed after the frame: try the keyframe before.
                    av_frame_unref(work_.get());
                    Seek(index, ++attempt);
                    continue;
                }
                first = false;
                next_ = got + 1;
                ++decoded_;
                Store(got);
                if (got == index) return Cached(index);
                if (got > index) throw HostError("frame " + std::to_string(index) + " of input '" + path_ + "' cannot be decoded");
                continue;
            }
            if (r == AVERROR_EOF) {
                eof_ = true;
                throw HostError("frame " + std::to_string(index) + " of input '" + path_ + "' cannot be decoded");
            }
            if (r != AVERROR(EAGAIN)) throw HostError("cannot decode input '" + path_ + "': " + AvErrorText(r));
            if (flushed_) {
                eof_ = true;
                throw HostError("frame " + std::to_string(index) + " of input '" + path_ + "' cannot be decoded");
            }
            r = av_read_frame(fmt_.get(), pkt_.get());
            if (r == AVERROR_EOF) {
                avcodec_send_packet(dec_.get(), nullptr);
                flushed_ = true;
                continue;
            }
            if (r < 0) throw HostError("cannot read input '" + path_ + "': " + AvErrorText(r));
            const PacketHold hold(pkt_.get());
            if (pkt_->stream_index == stream_) {
                r = avcodec_send_packet(dec_.get(), pkt_.get());
                if (r < 0 && r != AVERROR(EAGAIN) && r != AVERROR_INVALIDDATA)
                    throw HostError("cannot decode input '" + path_ + "': " + AvErrorText(r));
            }
        }
    }

    int64_t FirstSampleOfFrame(int64_t index) const override {
        if (!audio_) return 0;
        const int rate = audio_->Rate();
        if (pts_.empty()) return av_rescale(index, static_cast<int64_t>(rate) * info_.fps.den, info_.fps.num);
        const AVRational tb = fmt_->streams[stream_]->time_base;
        const int64_t byPts = av_rescale(pts_[static_cast<size_t>(index)] - pts_[0], static_cast<int64_t>(rate) * tb.num, tb.den);
        // Containers round timestamps to their time base (Matroska to milliseconds): when the frame lies
        // where the frame rate puts it, within that rounding, the frame rate gives the exact sample.
        const int64_t byRate = av_rescale(index, static_cast<int64_t>(rate) * info_.fps.den, info_.fps.num);
        const int64_t slack = av_rescale(1, static_cast<int64_t>(rate) * tb.num, tb.den) + 1;
        return std::llabs(byPts - byRate) <= slack ? byRate : byPts;
    }

    int64_t FramesDecoded() const override { return decoded_; }

    int64_t FramePts(int64_t index) const override {
        if (pts_.empty()) return index;
        return pts_[static_cast<size_t>(std::clamp<int64_t>(index, 0, frameCount_ - 1))] - pts_[0];
    }

    void Audio(int64_t first, int count, float *out) override {
        if (audio_) {
            audio_->Read(first, count, out);
        } else {
            std::fill(out, out + static_cast<long>(count) * std::max(1, info_.channels), 0.0f);
        }
    }

private:
    // Size, orientation, aspect and colour of the upright picture.
    void Describe(AVStream *st) {
        const AVCodecParameters *par = st->codecpar;
        int rotation = 0;
        if (const uint8_t *m = StreamSideData(st, AV_PKT_DATA_DISPLAYMATRIX)) {
            // The matrix says how far the picture turns counter-clockwise; players turn it back.
            const double turn = -av_display_rotation_get(reinterpret_cast<const int32_t *>(m));
            if (turn == turn) rotation = static_cast<int>(((SafeRound(turn / 90.0) % 4) + 4) % 4) * 90;
        }
        info_.rotation = rotation;
        const bool quarter = rotation == 90 || rotation == 270;
        info_.width = quarter ? dec_->height : dec_->width;
        info_.height = quarter ? dec_->width : dec_->height;
        AVRational sar = av_guess_sample_aspect_ratio(fmt_.get(), st, nullptr);
        if (sar.num <= 0 || sar.den <= 0) sar = AVRational{0, 1};
        else if (quarter) sar = AVRational{sar.den, sar.num};
        info_.sampleAspect = sar;
        info_.colour.primaries = KnownOr(par->color_primaries, AVCOL_PRI_NB, AVCOL_PRI_UNSPECIFIED);
        info_.colour.transfer = KnownOr(par->color_trc, AVCOL_TRC_NB, AVCOL_TRC_UNSPECIFIED);
        info_.colour.matrix = KnownOr(par->color_space, AVCOL_SPC_NB, AVCOL_SPC_UNSPECIFIED);
        info_.colour.range = KnownOr(par->color_range, AVCOL_RANGE_NB, AVCOL_RANGE_UNSPECIFIED);
        if (const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format)))
            for (int c = 0; c < d->nb_components; ++c) info_.bitsPerChannel = std::max(info_.bitsPerChannel, d->comp[c].depth);
    }

    double ZeroSeconds() const {
        if (pts_.empty()) return 0.0;
        return pts_[0] * av_q2d(fmt_->streams[stream_]->time_base);
    }

    void BuildFrameTable() {
        struct Key {
            int64_t ts, seek;
        };
        std::vector<Key> keys;
        int64_t packets = 0;
        bool noTs = false;
        for (;;) {
            int r = av_read_frame(fmt_.get(), pkt_.get());
            if (r == AVERROR_EOF) break;
            if (r < 0) throw HostError("cannot read input '" + path_ + "': " + AvErrorText(r));
            const PacketHold hold(pkt_.get());
            if (pkt_->stream_index == audioStream_) {
                const int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
                if (ts != AV_NOPTS_VALUE) {
                    const double tb = av_q2d(fmt_->streams[audioStream_]->time_base);
                    audioEnd_ = std::max(audioEnd_, (ts + std::max<int64_t>(0, pkt_->duration)) * tb);
                    // An encoder's priming, which the decoder drops (a packet marked discard, samples marked to
                    // be skipped), is no sound before the picture: counted, it put the pictures of every AAC
                    // clip in MP4 a packet late.
                    if (!(pkt_->flags & AV_PKT_FLAG_DISCARD)) {
                        double start = ts * tb;
                        size_t size = 0;
                        const uint8_t *skip = av_packet_get_side_data(pkt_.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
                        const int rate = fmt_->streams[audioStream_]->codecpar->sample_rate;
                        if (skip != nullptr && size >= 4 && rate > 0) start += AV_RL32(skip) / static_cast<double>(rate);
                        audioStart_ = std::min(audioStart_, start);
                    }
                }
            }
            if (pkt_->stream_index == stream_ && !(pkt_->flags & AV_PKT_FLAG_DISCARD)) {
                const int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
                if (ts == AV_NOPTS_VALUE) noTs = true;
                pts_.push_back(ts);
                if (pkt_->flags & AV_PKT_FLAG_KEY) keys.push_back({ts, pkt_->dts != AV_NOPTS_VALUE ? pkt_->dts : ts});
                ++packets;
            }
        }
        if (noTs) {
            // No timestamps to tell frames apart: frames are counted from the start, and every seek rewinds.
            pts_.clear();
            frameCount_ = packets;
        } else {
            std::sort(pts_.begin(), pts_.end());
            pts_.erase(std::unique(pts_.begin(), pts_.end()), pts_.end());
            frameCount_ = static_cast<int64_t>(pts_.size());
            for (const Key &k : keys) {
                auto it = std::lower_bound(pts_.begin(), pts_.end(), k.ts);
                keyIndex_.push_back(it - pts_.begin());
                keySeek_.push_back(k.seek);
            }
            // Keep the keyframes in frame order, with their seek points.
            std::vector<size_t> order(keyIndex_.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keyIndex_[a] < keyIndex_[b]; });
            std::vector<int64_t> ki, ks;
            for (size_t i : order) {
                ki.push_back(keyIndex_[i]);
                ks.push_back(keySeek_[i]);
            }
            keyIndex_.swap(ki);
            keySeek_.swap(ks);
        }
        Rewind();
    }

    void Rewind() {
        AVStream *st = fmt_->streams[stream_];
        int64_t ts = st->start_time != AV_NOPTS_VALUE ? st->start_time : (pts_.empty() ? 0 : pts_[0]);
        if (!keySeek_.empty()) ts = std::min(ts, keySeek_.front());
        if (av_seek_frame(fmt_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
            av_seek_frame(fmt_.get(), stream_, INT64_MIN / 2, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            av_seek_frame(fmt_.get(), -1, 0, AVSEEK_FLAG_BYTE);
        avcodec_flush_buffers(dec_.get());
        next_ = 0;
        counted_ = 0;
        eof_ = false;
        flushed_ = false;
    }

    int64_t KeyAtOrBefore(int64_t index) const {
        if (pts_.empty()) return 0;
        auto it = std::upper_bound(keyIndex_.begin(), keyIndex_.end(), index);
        return it == keyIndex_.begin() ? 0 : *(it - 1);
    }

    void Seek(int64_t index, int attempt) {
        if (pts_.empty()) {
            Rewind();
            return;
        }
        auto it = std::upper_bound(keyIndex_.begin(), keyIndex_.end(), index);
        long pos = (it - keyIndex_.begin()) - 1 - attempt;
        if (pos < 0 || attempt >= 3) {
            Rewind();
            return;
        }
        if (av_seek_frame(fmt_.get(), stream_, keySeek_[static_cast<size_t>(pos)], AVSEEK_FLAG_BACKWARD) < 0) {
            Rewind();
            return;
        }
        avcodec_flush_buffers(dec_.get());
        next_ = -1;  // unknown until the first frame comes out
        eof_ = false;
        flushed_ = false;
    }

    int64_t IndexOf(const AVFrame *f) {
        if (pts_.empty()) return counted_++;
        int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
        if (ts == AV_NOPTS_VALUE) return -1;
        auto it = std::lower_bound(pts_.begin(), pts_.end(), ts);
        if (it == pts_.end()) return -1;  // not a frame of the table
        if (*it == ts || it == pts_.begin()) return it - pts_.begin();
        // Between two table entries: the nearer one.
        return (ts - *(it - 1) < *it - ts) ? (it - pts_.begin()) - 1 : it - pts_.begin();
    }

    const AVFrame *Cached(int64_t index) {
        for (auto &e : cache_)
            if (e.index == index) {
                e.used = ++tick_;
                return e.frame.get();
            }
        return nullptr;
    }

    void Store(int64_t index) {
        for (auto &e : cache_)
            if (e.index == index) {
                av_frame_unref(e.frame.get());
                av_frame_move_ref(e.frame.get(), work_.get());
                e.used = ++tick_;
                return;
            }
        if (cache_.size() < kCacheSize) {
            cache_.push_back({index, FramePtr(av_frame_alloc()), 0});
            if (!cache_.back().frame) throw HostError("out of memory");
        } else {
            auto lru = std::min_element(cache_.begin(), cache_.end(), [](const Entry &a, const Entry &b) { return a.used < b.used; });
            std::swap(*lru, cache_.back());
            av_frame_unref(cache_.back().frame.get());
        }
        Entry &e = cache_.back();
        e.index = index;
        av_frame_move_ref(e.frame.get(), work_.get());
        e.used = ++tick_;
    }

    struct Entry {
        int64_t index;
        FramePtr frame;
        uint64_t used;
    };
    static constexpr size_t kCacheSize = 4;

    std::string path_;
    ClipInfo info_;
    InputPtr fmt_;
    CodecPtr dec_;
    PacketPtr pkt_;
    FramePtr work_;
    int stream_ = -1;
    int audioStream_ = -1;
    double audioEnd_ = -1e300;       // input time where the sound track's last packet ends
    double audioStart_ = 1e300;      // and where its first begins
    std::vector<int64_t> pts_;       // presentation timestamps in frame order
    std::vector<int64_t> keyIndex_;  // frame numbers of the keyframes, ascending
    std::vector<int64_t> keySeek_;   // where to seek for each of them
    int64_t frameCount_ = 0;
    int64_t next_ = -1;    // the frame the decoder delivers next when known, else -1
    int64_t decoded_ = 0;
    int64_t counted_ = 0;  // frames delivered since the start, for clips without timestamps
    bool eof_ = false;
    bool flushed_ = false;
    std::vector<Entry> cache_;
    uint64_t tick_ = 0;
    std::unique_ptr<AudioTrack> audio_;
};

}  // namespace

std::unique_ptr<Clip> OpenVideoFile(const std::string &path) { return std::make_unique<VideoFile>(Source{path}); }

std::unique_ptr<Clip> OpenVideoMemory(const uint8_t *data, size_t size, const std::string &name) {
    static const uint8_t kNothing = 0;
    return std::make_unique<VideoFile>(Source{name, data ? data : &kNothing, data ? size : 0});
}

}  // namespace hyhost
