// A clip read with FFmpeg's libraries. On open, the video stream's packets are scanned to build the frame
// table: every frame's presentation timestamp in order, and where the keyframes lie. Where the packets show
// that some may give no picture (a stream that does not start at a keyframe, pictures shown before its first
// keyframe as an open GOP cut from the keyframe before them has, a packet the demuxer found damaged, a read
// that fails part-way, packets without times), the stream is decoded once to the end instead, and the table
// holds the frames that decode, as with the ffmpeg program. Frame N is then found exactly: seek to the keyframe
// before it, decode forward, and identify each decoded frame by its timestamp. A frame of the table that does
// not come out of the decoder is given the nearest earlier picture and counted. A small cache keeps recent
// frames, so sequential access decodes each frame once.
//
// Formats that allow timestamp discontinuities (MPEG-TS and PS: joined recordings, `cat a.ts b.ts`) have their
// timestamps made one rising timeline as the ffmpeg program makes them, and are sought by byte position, since
// the same timestamp can then lie in several places of the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <vector>

#include <Platform/TemporaryFile.h>

#include "AvCompat.h"
#include "Clip.h"
#include "Error.h"
#include "FrameSize.h"
#include "Numbers.h"
#include "Sound.h"
#include "Timeline.h"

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
    std::string path;               // what messages call the clip: the file, "-", or the name given for memory
    std::string open;               // the name FFmpeg opens (a copy of a pipe's bytes); path when empty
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
    const std::string &name = src.open.empty() ? src.path : src.open;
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
    int err = avformat_open_input(&raw, name.c_str(), nullptr, nullptr);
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

// Reads the input on to its next packet of stream and sends it to the decoder, shifted onto the timeline (one
// that fails to decode costs its own output only); at the end, or as far as the file can be read, the decoder
// is flushed instead. False when it was flushed before: nothing more can come.
bool FeedNextPacket(AVFormatContext *fmt, AVPacket *pkt, AVCodecContext *dec, int stream, TimelineReader &reader, bool &flushed) {
    if (flushed) return false;
    for (;;) {
        if (av_read_frame(fmt, pkt) < 0) {
            avcodec_send_packet(dec, nullptr);
            flushed = true;
            return true;
        }
        const PacketHold hold(pkt);
        if (pkt->stream_index != stream) continue;
        reader.Apply(pkt, fmt->streams[stream]->time_base);
        avcodec_send_packet(dec, pkt);
        return true;
    }
}

// A place to seek to by byte: a packet's position and its timestamp on the timeline.
struct BytePoint {
    int64_t ts;
    int64_t pos;
};

// The sound track, read through its own demuxer so that it never disturbs the video's position.
class AudioTrack {
public:
    // timeline and points (where to seek by byte, for a discontinuous format) are the clip's, outliving the track.
    AudioTrack(const Source &src, int stream, double clipZeroSeconds, const Timeline &timeline, std::vector<BytePoint> points)
        : path_(src.path), zero_(clipZeroSeconds), timeline_(timeline), reader_(&timeline), points_(std::move(points)) {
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
        if (timeline_.Discontinuous() && !points_.empty()) {
            // The same timestamp may lie in several places: the place is found on the timeline, by byte.
            auto it = std::upper_bound(points_.begin(), points_.end(), ts, [](int64_t v, const BytePoint &b) { return v < b.ts; });
            const int64_t pos = it == points_.begin() ? points_.front().pos : (it - 1)->pos;
            av_seek_frame(fmt_.get(), -1, pos, AVSEEK_FLAG_BYTE);
            reader_.SoughtTo(pos);
        } else {
            if (st->start_time != AV_NOPTS_VALUE) ts = std::max(ts, st->start_time);
            if (av_seek_frame(fmt_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0)
                av_seek_frame(fmt_.get(), stream_, st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time, AVSEEK_FLAG_BACKWARD);
        }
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
            // A broken stream ends the sound here.
            if (r != AVERROR(EAGAIN) || !FeedNextPacket(fmt_.get(), pkt_.get(), dec_.get(), stream_, reader_, flushed_)) {
                eof_ = true;
                return;
            }
        }
    }

    std::string path_;
    double zero_;
    const Timeline &timeline_;
    TimelineReader reader_;
    std::vector<BytePoint> points_;  // ascending in ts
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
    // spool: the private copy of a pipe's bytes that src.open names, kept as long as the clip.
    explicit VideoFile(const Source &src, std::unique_ptr<platform::TemporaryFile> spool = nullptr)
        : spool_(std::move(spool)), path_(src.path) {
        const std::string &path = src.path;
        const std::string &name = src.open.empty() ? path : src.open;
        struct stat sb;
        if (!src.data && stat(name.c_str(), &sb) != 0)
            throw HostError("cannot open input '" + path + "': " + std::strerror(errno));
        if (!src.data && S_ISDIR(sb.st_mode)) throw HostError("cannot open input '" + path + "': it is a folder");
        fmt_ = OpenInput(src);
        timeline_ = std::make_shared<Timeline>(fmt_.get());
        reader_ = TimelineReader(timeline_.get());
        stream_ = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (stream_ < 0) throw HostError("input '" + path + "' has no video stream");
        AVStream *st = fmt_->streams[stream_];
        audioStream_ = av_find_best_stream(fmt_.get(), AVMEDIA_TYPE_AUDIO, -1, stream_, nullptr, 0);
        dec_ = OpenDecoder(st, path, true);
        pkt_.reset(av_packet_alloc());
        work_.reset(av_frame_alloc());
        if (!pkt_ || !work_) throw HostError("out of memory");
        AVRational fps = av_guess_frame_rate(fmt_.get(), st, nullptr);
        if (fps.num <= 0 || fps.den <= 0) fps = AVRational{25, 1};
        info_.fps = fps;
        BuildFrameTable();
        if (frameCount_ <= 0) throw HostError("input '" + path + "' has no picture that decodes");
        // FFmpeg's decoders give no size for a picture over their limit (a 16384-square PNG), as for a damaged one.
        if (dec_->width <= 0 || dec_->height <= 0)
            throw HostError("input '" + path + "' has video of no size that FFmpeg can decode: damaged, or pictures larger "
                            "than FFmpeg takes, " + FfmpegPictureLimitText());
        info_.timeBase = pts_.empty() ? av_inv_q(fps) : st->time_base;
        info_.frameCount = frameCount_;
        Describe(st);
        if (audioStream_ >= 0) {
            try {
                audio_ = std::make_unique<AudioTrack>(src, audioStream_, ZeroSeconds(), *timeline_, std::move(audioPoints_));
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
        info_.streams.path = src.data ? std::string() : name;  // memory has no file to copy other streams from
        info_.streams.videoStream = stream_;
        info_.streams.audioStream = audioStream_;
        info_.streams.fromSeconds = ZeroSeconds();
        info_.streams.timeline = timeline_;
        // Prove that the clip decodes before anyone relies on it.
        Frame(0);
        if (packets_ > frameCount_) {
            const int64_t lost = packets_ - frameCount_;
            std::fprintf(stderr, "hyhost: input '%s': %lld of its %lld video packets %s no picture (damaged, cut off, or needing "
                                 "a picture before the cut); the clip is the %lld frames that decode\n",
                         path.c_str(), static_cast<long long>(lost), static_cast<long long>(packets_), lost == 1 ? "gives" : "give",
                         static_cast<long long>(frameCount_));
        }
        if (respaced_ > 0)
            std::fprintf(stderr, "hyhost: input '%s': %lld %s the time of the frame before %s (or an earlier one); "
                                 "each is placed a frame after the one before it, as ffmpeg does\n",
                         path.c_str(), static_cast<long long>(respaced_), respaced_ == 1 ? "frame has" : "frames have",
                         respaced_ == 1 ? "it" : "them");
        if (info_.bitsPerChannel > 8)
            std::fprintf(stderr, "hyhost: input '%s' has %d bits per channel; it is rendered at 8 bits, the plug-in's pixels\n",
                         path.c_str(), info_.bitsPerChannel);
    }

    ~VideoFile() override {
        // The inputs close before the copy they read goes.
        audio_.reset();
        fmt_.reset();
    }

    const ClipInfo &Info() const override { return info_; }

    const AVFrame *Frame(int64_t index) override {
        if (index < 0 || index >= frameCount_)
            throw HostError("frame " + std::to_string(index) + " is outside the clip (" + std::to_string(frameCount_) + " frames)");
        if (const AVFrame *f = Cached(index)) return f;
        if (const AVFrame *f = Decode(index)) return f;
        // Decoded on the scan but not this time (a damaged reference after a seek): the nearest earlier picture
        // stands in, and is counted.
        if (repeated_.insert(index).second) repeatedCount_ = static_cast<int64_t>(repeated_.size());
        for (int64_t j = index - 1; j >= 0; --j) {
            if (const AVFrame *f = Cached(j)) return f;
            if (missing_.count(j)) continue;
            if (const AVFrame *f = Decode(j)) return f;
            missing_.insert(j);
        }
        throw HostError("frame " + std::to_string(index) + " of input '" + path_ + "' cannot be decoded");
    }

    int64_t FramesRepeated() const override { return repeatedCount_; }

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
        info_.fieldOrder = KnownOr(par->field_order, AV_FIELD_BT + 1, AV_FIELD_UNKNOWN);
        if (const AVPixFmtDescriptor *d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format)))
            for (int c = 0; c < d->nb_components; ++c) info_.bitsPerChannel = std::max(info_.bitsPerChannel, d->comp[c].depth);
    }

    double ZeroSeconds() const {
        if (pts_.empty()) return 0.0;
        return pts_[0] * av_q2d(fmt_->streams[stream_]->time_base);
    }

    static int64_t TimestampOf(const AVFrame *f) {
        return f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    }

    // Sends a packet, taking what the decoder has ready first when it asks for that; then takes every frame it
    // has ready. A packet or a frame that fails costs only itself.
    template <typename Take>
    void Feed(const AVPacket *p, Take &&take) {
        for (int tries = 0; tries < 2; ++tries) {
            const int r = avcodec_send_packet(dec_.get(), p);
            if (r != AVERROR(EAGAIN)) break;
            Drain(take);
        }
        Drain(take);
    }

    template <typename Take>
    void Drain(Take &&take) {
        for (int errors = 0; errors < 64;) {
            const int r = avcodec_receive_frame(dec_.get(), work_.get());
            if (r == 0) {
                take(work_.get());
                av_frame_unref(work_.get());
            } else if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) {
                return;
            } else {
                ++errors;
            }
        }
    }

    // The scan: every packet read once, the video decoded, the sound's extent measured.
    void BuildFrameTable() {
        AVStream *vs = fmt_->streams[stream_];
        const AVRational vtb = vs->time_base;
        const int64_t frameUs = av_rescale_q(1, av_inv_q(info_.fps), AV_TIME_BASE_Q);
        struct KeyPacket {
            int64_t ts, seek, pos;
        };
        std::vector<KeyPacket> keyPackets;
        std::vector<int64_t> keys;  // of the video packets, in the order they are read
        // Signs that some packets may give no picture: then the table is made by decoding.
        bool doubt = false;
        int64_t lastPoint = AV_NOPTS_VALUE;
        TimelineReader scan(timeline_.get());
        for (;;) {
            // A read that fails part-way (a file cut off, a damaged index) ends the clip there, as with ffmpeg.
            const int r = av_read_frame(fmt_.get(), pkt_.get());
            if (r < 0) {
                doubt = doubt || r != AVERROR_EOF;
                break;
            }
            const PacketHold hold(pkt_.get());
            if (pkt_->stream_index == audioStream_) {
                AVStream *as = fmt_->streams[audioStream_];
                const AVCodecParameters *par = as->codecpar;
                const int64_t pos = scan.Apply(pkt_.get(), as->time_base);
                const int64_t expected = par->frame_size > 0 && par->sample_rate > 0
                                             ? av_rescale(par->frame_size, AV_TIME_BASE, par->sample_rate) : 0;
                timeline_->Observe(pkt_.get(), pos, as->time_base, 1, expected);
                const int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
                if (ts != AV_NOPTS_VALUE) {
                    const double tb = av_q2d(as->time_base);
                    audioEnd_ = std::max(audioEnd_, (ts + std::max<int64_t>(0, pkt_->duration)) * tb);
                    // An encoder's priming, which the decoder drops (a packet marked discard, samples marked to
                    // be skipped), is no sound before the picture: counted, it put the pictures of every AAC
                    // clip in MP4 a packet late.
                    if (!(pkt_->flags & AV_PKT_FLAG_DISCARD)) {
                        double start = ts * tb;
                        size_t size = 0;
                        const uint8_t *skip = av_packet_get_side_data(pkt_.get(), AV_PKT_DATA_SKIP_SAMPLES, &size);
                        const int rate = par->sample_rate;
                        if (skip != nullptr && size >= 4 && rate > 0) start += AV_RL32(skip) / static_cast<double>(rate);
                        audioStart_ = std::min(audioStart_, start);
                    }
                    // Where the sound can be sought by byte, about every half second.
                    if (timeline_->Discontinuous() && pkt_->pos >= 0 &&
                        (lastPoint == AV_NOPTS_VALUE || std::llabs(ts - lastPoint) * tb >= 0.5)) {
                        audioPoints_.push_back({ts, pkt_->pos});
                        lastPoint = ts;
                    }
                }
            }
            if (pkt_->stream_index == stream_ && !(pkt_->flags & AV_PKT_FLAG_DISCARD)) {
                const int64_t pos = scan.Apply(pkt_.get(), vtb);
                timeline_->Observe(pkt_.get(), pos, vtb, 0, frameUs);
                const int64_t ts = pkt_->pts != AV_NOPTS_VALUE ? pkt_->pts : pkt_->dts;
                const bool key = pkt_->flags & AV_PKT_FLAG_KEY;
                // A stream that does not begin with a keyframe, pictures shown before its first keyframe (the
                // leading pictures of an open GOP, cut from the keyframe before them), a packet the demuxer
                // found damaged, or one without a time.
                if ((keys.empty() && !key) || (pkt_->flags & AV_PKT_FLAG_CORRUPT) || ts == AV_NOPTS_VALUE ||
                    (!keyPackets.empty() && ts < keyPackets.front().ts))
                    doubt = true;
                if (key) keyPackets.push_back({ts, pkt_->dts != AV_NOPTS_VALUE ? pkt_->dts : ts, pkt_->pos});
                keys.push_back(ts);
            }
        }
        std::sort(audioPoints_.begin(), audioPoints_.end(), [](const BytePoint &a, const BytePoint &b) { return a.ts < b.ts; });
        packets_ = static_cast<int64_t>(keys.size());
        bool noTs = false;
        if (doubt) {
            // A long clip takes a while: said, so that the wait is no mystery.
            if (packets_ > kLongScan)
                std::fprintf(stderr, "hyhost: input '%s': some of its packets may give no picture; decoding its %lld video "
                                     "packets once to find the frames that do\n",
                             path_.c_str(), static_cast<long long>(packets_));
            keys = DecodedTimestamps();
            for (int64_t k : keys) noTs = noTs || k == AV_NOPTS_VALUE;
        } else {
            // Every packet a picture: the table is the packets' times, in presentation order.
            std::sort(keys.begin(), keys.end());
        }
        frameCount_ = static_cast<int64_t>(keys.size());
        if (noTs) {
            // No timestamps to tell frames apart: frames are counted from the start, and every seek rewinds.
            pts_.clear();
        } else {
            keys_ = keys;
            // Frames keep their times; one that does not come after the frame before it is placed a frame
            // after it, as the ffmpeg program spaces them, so that no frame is lost to an equal time.
            const int64_t step = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(info_.fps), vtb));
            pts_.resize(keys.size());
            for (size_t i = 0; i < keys.size(); ++i) {
                pts_[i] = keys[i];
                if (i > 0 && keys[i] <= keys[i - 1]) ++respaced_;
                if (i > 0 && pts_[i] <= pts_[i - 1]) pts_[i] = pts_[i - 1] + step;
            }
            byKey_.resize(keys.size());
            for (size_t i = 0; i < keys.size(); ++i) byKey_[i] = {keys[i], static_cast<int64_t>(i)};
            std::sort(byKey_.begin(), byKey_.end());
            // Each keyframe at the frame it shows; one whose picture did not decode is no place to start from.
            // Keyframes of equal times (a recording joined to itself) take the frames of that time in turn.
            std::vector<std::pair<int64_t, size_t>> order;
            std::map<int64_t, int64_t> taken;
            for (size_t k = 0; k < keyPackets.size(); ++k) {
                auto t = taken.find(keyPackets[k].ts);
                const int64_t at = Lookup(keyPackets[k].ts, t == taken.end() ? -1 : t->second + 1, true);
                if (at < 0) continue;
                taken[keyPackets[k].ts] = at;
                order.push_back({at, k});
            }
            std::sort(order.begin(), order.end());
            for (const auto &o : order) {
                if (!keyIndex_.empty() && keyIndex_.back() == o.first) continue;
                keyIndex_.push_back(o.first);
                keySeek_.push_back(keyPackets[o.second].seek);
                keyPos_.push_back(keyPackets[o.second].pos);
            }
        }
        Rewind();
    }

    // The times of the pictures that decode, in the order they come out, from a decode of the whole stream.
    std::vector<int64_t> DecodedTimestamps() {
        Rewind();
        std::vector<int64_t> keys;
        auto take = [&](const AVFrame *f) { keys.push_back(TimestampOf(f)); };
        while (av_read_frame(fmt_.get(), pkt_.get()) >= 0) {
            const PacketHold hold(pkt_.get());
            if (pkt_->stream_index != stream_) continue;  // packets marked discard too: the decoder drops their pictures
            reader_.Apply(pkt_.get(), fmt_->streams[stream_]->time_base);
            Feed(pkt_.get(), take);
        }
        Feed(nullptr, take);
        return keys;
    }

    // The table's frame with timestamp ts: among frames of equal times the first at or after expect; with
    // exact, -1 when no frame has it, else the nearest.
    int64_t Lookup(int64_t ts, int64_t expect, bool exact) const {
        auto lo = std::lower_bound(byKey_.begin(), byKey_.end(), std::make_pair(ts, INT64_MIN));
        auto hi = lo;
        while (hi != byKey_.end() && hi->first == ts) ++hi;
        if (lo != hi) {
            for (auto it = lo; it != hi; ++it)
                if (it->second >= expect) return it->second;
            return (hi - 1)->second;
        }
        if (exact || lo == byKey_.end()) return -1;  // past the table's last: not a frame of it
        if (lo == byKey_.begin()) return lo->second;
        // Between two table entries: the nearer one.
        return (ts - (lo - 1)->first < lo->first - ts) ? (lo - 1)->second : lo->second;
    }

    void Rewind() {
        AVStream *st = fmt_->streams[stream_];
        bool done = false;
        if (timeline_->Discontinuous()) done = av_seek_frame(fmt_.get(), -1, 0, AVSEEK_FLAG_BYTE) >= 0;
        if (!done) {
            int64_t ts = st->start_time != AV_NOPTS_VALUE ? st->start_time : (keys_.empty() ? 0 : keys_[0]);
            if (!keySeek_.empty()) ts = std::min(ts, keySeek_.front());
            if (av_seek_frame(fmt_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
                av_seek_frame(fmt_.get(), stream_, INT64_MIN / 2, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
                av_seek_frame(fmt_.get(), -1, 0, AVSEEK_FLAG_BYTE);
        }
        avcodec_flush_buffers(dec_.get());
        reader_.SoughtTo(0);
        next_ = 0;
        from_ = 0;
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
        const size_t k = static_cast<size_t>(pos);
        const int r = timeline_->Discontinuous() && keyPos_[k] >= 0
                          ? av_seek_frame(fmt_.get(), -1, keyPos_[k], AVSEEK_FLAG_BYTE)
                          : av_seek_frame(fmt_.get(), stream_, keySeek_[k], AVSEEK_FLAG_BACKWARD);
        if (r < 0) {
            Rewind();
            return;
        }
        avcodec_flush_buffers(dec_.get());
        reader_.SoughtTo(keyPos_[k] >= 0 ? keyPos_[k] : 0);
        next_ = -1;  // unknown until the first frame comes out
        from_ = keyIndex_[k];
        eof_ = false;
        flushed_ = false;
    }

    int64_t IndexOf(const AVFrame *f) {
        if (pts_.empty()) return counted_++;
        const int64_t ts = TimestampOf(f);
        if (ts == AV_NOPTS_VALUE) return -1;
        return Lookup(ts, next_ >= 0 ? next_ : from_, false);
    }

    // Decodes on to frame index; nullptr when the decoder passes it by or ends without giving it.
    const AVFrame *Decode(int64_t index) {
        const bool forward = next_ >= 0 && !eof_ && index >= next_ && KeyAtOrBefore(index) <= next_;
        int attempt = 0;
        if (!forward) Seek(index, attempt);
        bool first = !forward;
        int errors = 0;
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
                if (got > index) return nullptr;
                continue;
            }
            if (r == AVERROR_EOF) {
                eof_ = true;
                return nullptr;
            }
            if (r != AVERROR(EAGAIN)) {
                // A picture that fails costs that picture; a decoder that fails on and on has ended.
                if (++errors > 64) {
                    eof_ = true;
                    return nullptr;
                }
                continue;
            }
            if (!FeedNextPacket(fmt_.get(), pkt_.get(), dec_.get(), stream_, reader_, flushed_)) {
                eof_ = true;
                return nullptr;
            }
        }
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
    static constexpr int64_t kLongScan = 3000;  // video packets: two minutes at 25 frames a second

    std::unique_ptr<platform::TemporaryFile> spool_;
    std::string path_;
    ClipInfo info_;
    InputPtr fmt_;
    std::shared_ptr<Timeline> timeline_;  // shared with the output's copy of the other streams
    TimelineReader reader_{nullptr};
    CodecPtr dec_;
    PacketPtr pkt_;
    FramePtr work_;
    int stream_ = -1;
    int audioStream_ = -1;
    double audioEnd_ = -1e300;       // input time where the sound track's last packet ends
    double audioStart_ = 1e300;      // and where its first begins
    std::vector<BytePoint> audioPoints_;  // for the sound track, when the format is discontinuous
    std::vector<int64_t> keys_;      // timestamps of the frames as they come out of the decoder
    std::vector<std::pair<int64_t, int64_t>> byKey_;  // (timestamp, frame) sorted, to identify decoded frames
    std::vector<int64_t> pts_;       // presentation times of the frames, rising
    std::vector<int64_t> keyIndex_;  // frame numbers of the keyframes, ascending
    std::vector<int64_t> keySeek_;   // where to seek for each of them: a timestamp
    std::vector<int64_t> keyPos_;    // and a byte position
    int64_t frameCount_ = 0;
    int64_t packets_ = 0;   // video packets read on the scan
    int64_t respaced_ = 0;  // frames placed after an equal or earlier time
    int64_t next_ = -1;     // the frame the decoder delivers next when known, else -1
    int64_t from_ = 0;      // the keyframe the decoder last started from
    int64_t decoded_ = 0;
    int64_t counted_ = 0;  // frames delivered since the start, for clips without timestamps
    bool eof_ = false;
    bool flushed_ = false;
    std::set<int64_t> repeated_;  // frames given the picture before them
    std::set<int64_t> missing_;   // frames that did not come out when sought for a stand-in
    std::atomic<int64_t> repeatedCount_{0};
    std::vector<Entry> cache_;
    uint64_t tick_ = 0;
    std::unique_ptr<AudioTrack> audio_;
};

}  // namespace

namespace {

// The descriptor a name reads from when it is one (-, pipe:, pipe:N), else -1.
int DescriptorOf(const std::string &path) {
    if (path == "-" || path == "pipe:") return 0;
    if (path.compare(0, 5, "pipe:") != 0 || path.size() > 12) return -1;
    int fd = 0;
    for (size_t i = 5; i < path.size(); ++i) {
        if (path[i] < '0' || path[i] > '9') return -1;
        fd = fd * 10 + (path[i] - '0');
    }
    return path.size() > 5 ? fd : -1;
}

std::string SizeText(uint64_t bytes) {
    char buf[32];
    if (bytes < 1000000) std::snprintf(buf, sizeof buf, "%.1f kB", bytes / 1e3);
    else if (bytes < 1000000000) std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
    else std::snprintf(buf, sizeof buf, "%.2f GB", bytes / 1e9);
    return buf;
}

// The clip is opened several times (the pictures, the sound, the streams copied over) and sought: a pipe's
// bytes are first copied whole into a private temporary file, unnamed where the file system allows, which goes
// with the clip (and with the process, however it ends).
std::unique_ptr<platform::TemporaryFile> Spool(int fd, const std::string &path) {
    const char *tmp = std::getenv("TMPDIR");
    const std::string dir = tmp && *tmp ? tmp : "/tmp";
    auto file = std::make_unique<platform::TemporaryFile>();
    int err = file->Create(dir + "/hyhost-input", 0600);
    if (err != 0)
        throw HostError("input '" + path + "' cannot be sought, and no temporary file to copy it to can be made in " + dir +
                        ": " + std::strerror(err));
    std::vector<char> buf(1 << 20);
    uint64_t total = 0;
    for (;;) {
        const ssize_t n = read(fd, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw HostError("cannot read input '" + path + "': " + std::strerror(errno));
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(file->Fd(), buf.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0)
                throw HostError("cannot copy input '" + path + "' to a temporary file in " + dir + " (" + SizeText(total) +
                                " copied): " + std::strerror(errno));
            done += w;
            total += static_cast<uint64_t>(w);
        }
    }
    if (total == 0) throw HostError("input '" + path + "' is empty");
    std::fprintf(stderr, "hyhost: input '%s' cannot be sought; it is read from a copy in %s (%s), removed at exit\n", path.c_str(),
                 dir.c_str(), SizeText(total).c_str());
    return file;
}

}  // namespace

std::unique_ptr<Clip> OpenVideoFile(const std::string &path) {
    int fd = DescriptorOf(path);
    int own = -1;
    if (fd >= 0) {
        struct stat sb;
        if (fstat(fd, &sb) != 0) throw HostError("cannot read input '" + path + "': " + std::strerror(errno));
        // A file given as standard input is read through a name of its own, which seeks independently.
        if (S_ISREG(sb.st_mode)) return std::make_unique<VideoFile>(Source{path, "/proc/self/fd/" + std::to_string(fd)});
        if (isatty(fd)) throw HostError("input '" + path + "' is a terminal: send the clip into it (< clip.mp4, or through a pipe)");
    } else {
        struct stat sb;
        if (stat(path.c_str(), &sb) != 0 || !S_ISFIFO(sb.st_mode)) return std::make_unique<VideoFile>(Source{path, ""});
        own = fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) throw HostError("cannot open input '" + path + "': " + std::strerror(errno));
    }
    std::unique_ptr<platform::TemporaryFile> spool;
    try {
        spool = Spool(fd, path);
    } catch (...) {
        if (own >= 0) close(own);
        throw;
    }
    if (own >= 0) close(own);
    const std::string name = spool->OpenablePath();
    return std::make_unique<VideoFile>(Source{path, name}, std::move(spool));
}

std::unique_ptr<Clip> OpenVideoMemory(const uint8_t *data, size_t size, const std::string &name) {
    static const uint8_t kNothing = 0;
    return std::make_unique<VideoFile>(Source{name, "", data ? data : &kNothing, data ? size : 0});
}

}  // namespace hyhost
