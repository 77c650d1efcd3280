#include "Container.h"

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "AvObjects.h"
#include "Encoding.h"
#include "Numbers.h"
#include "Pictures.h"
#include "SoundTracks.h"
#include "StreamCopy.h"
#include "Tags.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace hyhost {

namespace {

// A media file through FFmpeg. Encoding runs on a thread of its own, fed by a short queue, so that the
// plug-in's work and the encoder's overlap.
class MediaWriter final : public Writer {
public:
    explicit MediaWriter(const OutputSpec &theSpec)
        : spec_(theSpec), enc_(ChooseEncoding(theSpec.kind, theSpec.choice)), file_(theSpec.path) {
        if (spec_.timeBase.num <= 0 || spec_.timeBase.den <= 0) spec_.timeBase = av_inv_q(spec_.fps);
        if (spec_.layout.Channels() != spec_.channels) spec_.layout = ChannelLayout::Default(spec_.channels);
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
        // A stream (standard output, a FIFO, a device): no temporary file, and a container written front to back.
        const std::string target =
            spec_.toStdout ? "pipe:" + std::to_string(spec_.streamFd) : (file_.Create(), file_.OpenablePath());
        AVFormatContext *raw = nullptr;
        int err = avformat_alloc_output_context2(&raw, nullptr, enc_.container, target.c_str());
        if (err < 0 || !raw) throw HostError("cannot write output '" + theSpec.path + "': " + AvErrorText(err));
        fmt_.reset(raw);
        // A pairing the user asked for that FFmpeg still calls experimental (FLAC in MP4) is written.
        if (spec_.choice.Any()) fmt_->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        pictures_ = std::make_unique<PictureEncoder>(fmt_.get(), spec_, enc_);
        SayWhereColourIsLost();
        const auto openMixed = [&] {
            if (theSpec.audio && !audio_)
                audio_ = std::make_unique<AudioEncoder>(fmt_.get(), enc_.audio, enc_.audioBitrate, spec_.sampleRate, spec_.layout,
                                                        spec_.soundBits, spec_.path, "the sound");
        };
        if (!spec_.source.path.empty()) {
            const bool sound = spec_.audio || spec_.source.audioStream < 0;
            copier_ = std::make_unique<StreamCopier>(fmt_.get(), spec_.source, enc_.audio, enc_.audioBitrate, sound, spec_.toStdout,
                                                     spec_.path, openMixed);
            if (!copier_->Any()) copier_.reset();
        }
        openMixed();  // right after the video when there are no other streams to place it among
        if (!spec_.source.path.empty()) CopyDescription(fmt_.get(), spec_.source, spec_.fps, pictures_->Stream(), audio_ ? audio_->Stream() : nullptr);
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
        if (!job.frame) job.frame = pictures_->NewTakenFrame();
        if (av_frame_make_writable(job.frame.get()) < 0) throw HostError("out of memory");
        pictures_->Take(in, job.frame.get());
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
        if (!spec_.toStdout) file_.Commit(!spec_.noReplace);
    }

private:
    struct Job {
        FramePtr frame;  // as the pictures took it: in the encoder's pixels
        std::vector<float> audio;
    };
    static constexpr size_t kQueueDepth = 2;

    // NUT has no place for a colour description (FFmpeg's writes none and reads none); only codecs that
    // carry it in their own headers keep it there. Said once, as the ffmpeg program loses it silently.
    void SayWhereColourIsLost() const {
        const ColourDescription &d = spec_.colour;
        const bool described = d.primaries != AVCOL_PRI_UNSPECIFIED || d.transfer != AVCOL_TRC_UNSPECIFIED ||
                               (d.matrix != AVCOL_SPC_UNSPECIFIED && d.matrix != AVCOL_SPC_RGB);
        const AVCodecID id = enc_.video->id;
        const bool inStream = id == AV_CODEC_ID_H264 || id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_VP9 || id == AV_CODEC_ID_AV1 ||
                              id == AV_CODEC_ID_MPEG2VIDEO;
        if (!described || inStream || std::strcmp(enc_.container, "nut") != 0) return;
        const char *p = av_color_primaries_name(d.primaries), *t = av_color_transfer_name(d.transfer), *m = av_color_space_name(d.matrix);
        std::fprintf(stderr, "hyhost: '%s' keeps no colour description (primaries %s, transfer %s, matrix %s): NUT has no place for one; .mkv keeps it\n",
                     spec_.path.c_str(), p ? p : "?", t ? t : "?", m ? m : "?");
    }

    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closing_ = true;
        }
        canPop_.notify_all();
        if (worker_.joinable()) worker_.join();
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
                pictures_->Encode(job.frame.get(), sink_);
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
                pictures_->Finish(sink_);
            }
        } catch (const HostError &e) {
            std::lock_guard<std::mutex> lock(mutex_);
            error_ = e.what();
            queue_.clear();
        }
        canPush_.notify_all();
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
    std::unique_ptr<PictureEncoder> pictures_;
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

std::unique_ptr<Writer> MakeMediaWriter(const OutputSpec &theSpec) { return std::make_unique<MediaWriter>(theSpec); }

}  // namespace hyhost
