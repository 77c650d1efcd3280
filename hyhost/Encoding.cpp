#include "Encoding.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "AvCompat.h"
#include "Error.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace hyhost {

namespace {

// Whether the muxer starts with a stream of the codec (an attached font, for attachments) when it may use no
// experimental feature: asked of
// the muxer itself, which refuses what it writes only as experimental (this FFmpeg's MP4 and QuickTime take
// FLAC and TrueHD so) when it is set up, before anything is written.
bool StartsWithoutExperiments(const AVOutputFormat *f, AVCodecID id, bool attachment = false) {
    AVFormatContext *ctx = nullptr;
    if (avformat_alloc_output_context2(&ctx, f, nullptr, nullptr) < 0 || !ctx) return false;
    ctx->strict_std_compliance = FF_COMPLIANCE_NORMAL;
    bool ok = false;
    if (AVStream *st = avformat_new_stream(ctx, nullptr)) {
        AVCodecParameters *p = st->codecpar;
        p->codec_id = id;
        p->codec_type = attachment ? AVMEDIA_TYPE_ATTACHMENT : avcodec_get_type(id);
        if (p->codec_type == AVMEDIA_TYPE_ATTACHMENT) {
            static const uint8_t font[4] = {0, 1, 0, 0};
            p->extradata = static_cast<uint8_t *>(av_mallocz(sizeof font + AV_INPUT_BUFFER_PADDING_SIZE));
            if (p->extradata) {
                std::memcpy(p->extradata, font, sizeof font);
                p->extradata_size = sizeof font;
            }
            av_dict_set(&st->metadata, "filename", "font.ttf", 0);
            av_dict_set(&st->metadata, "mimetype", "font/ttf", 0);
        } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
            p->sample_rate = 48000;
            av_channel_layout_default(&p->ch_layout, 2);
            p->frame_size = 1024;
        } else if (p->codec_type == AVMEDIA_TYPE_VIDEO) {
            p->width = 64;
            p->height = 64;
        }
        st->time_base = AVRational{1, 48000};
        // Set up into memory, nothing of it kept: the muxer refuses an experimental pairing when it is set
        // up, and an attached file it has no place for when it writes its header (which a codec's stream
        // could fail for want of the codec's own header).
        if (avio_open_dyn_buf(&ctx->pb) >= 0) {
            ok = (attachment ? avformat_write_header(ctx, nullptr) : avformat_init_output(ctx, nullptr)) >= 0;
            uint8_t *buf = nullptr;
            avio_close_dyn_buf(ctx->pb, &buf);
            av_free(buf);
            ctx->pb = nullptr;
        }
    }
    avformat_free_context(ctx);
    return ok;
}

}  // namespace

bool TakesAttachment(const AVOutputFormat *f, AVCodecID id) {
    static std::mutex lock;
    static std::map<std::pair<const AVOutputFormat *, AVCodecID>, bool> known;
    std::lock_guard<std::mutex> hold(lock);
    const auto key = std::make_pair(f, id);
    auto it = known.find(key);
    // The WebM muxer starts with one yet writes none: WebM has no attachments.
    if (it == known.end()) it = known.emplace(key, std::strcmp(f->name, "webm") != 0 && StartsWithoutExperiments(f, id, true)).first;
    return it->second;
}

bool Holds(const AVOutputFormat *f, AVCodecID id, int compliance) {
    if (avformat_query_codec(f, id, compliance) != 1) return false;
    if (compliance <= FF_COMPLIANCE_EXPERIMENTAL) return true;
    static std::mutex lock;
    static std::map<std::pair<const AVOutputFormat *, AVCodecID>, bool> known;
    std::lock_guard<std::mutex> hold(lock);
    const auto key = std::make_pair(f, id);
    auto it = known.find(key);
    if (it == known.end()) it = known.emplace(key, StartsWithoutExperiments(f, id)).first;
    return it->second;
}

namespace {

struct Defaults {
    const char *container, *extension, *video, *audio;
    AVPixelFormat pixels;
};

// The defaults of each kind: what the name alone asks for.
Defaults DefaultsOf(OutputKind kind) {
    switch (kind) {
    case OutputKind::H264: return {"mp4", ".mp4", "libx264", "aac", AV_PIX_FMT_YUV420P};
    // QuickTime Animation at 32 bits a pixel keeps A, R, G, B exactly.
    case OutputKind::QuickTime: return {"mov", ".mov", "qtrle", "pcm_s16le", AV_PIX_FMT_ARGB};
    case OutputKind::WebM: return {"webm", ".webm", "libvpx-vp9", "libopus", AV_PIX_FMT_YUV420P};
    case OutputKind::Nut: return {"nut", ".nut", "ffv1", "flac", AV_PIX_FMT_BGRA};
    default: return {"matroska", ".mkv", "ffv1", "flac", AV_PIX_FMT_BGRA};
    }
}

// Encoders that work wherever hyhost runs: neither experimental nor tied to a device (those need hardware
// that is seldom there, and fail only when opened).
bool Usable(const AVCodec *c) {
    if (!c || (c->capabilities & (AV_CODEC_CAP_EXPERIMENTAL | AV_CODEC_CAP_HARDWARE | AV_CODEC_CAP_HYBRID))) return false;
    if (avcodec_get_hw_config(c, 0)) return false;
    const std::string name = c->name;
    for (const char *device : {"_omx", "_v4l2m2m", "_mediacodec", "_rkmpp", "_qsv", "_vaapi", "_nvenc", "_amf", "_mf"})
        if (name.size() > std::strlen(device) && name.compare(name.size() - std::strlen(device), std::string::npos, device) == 0)
            return false;
    return true;
}

// An encoder by its own name (libx264) or by its codec's (h264).
const AVCodec *FindEncoder(const std::string &name, AVMediaType type) {
    const AVCodec *c = avcodec_find_encoder_by_name(name.c_str());
    if (!Usable(c) || c->type != type) {
        c = nullptr;
        if (const AVCodecDescriptor *d = avcodec_descriptor_get_by_name(name.c_str()))
            if (d->type == type) {
                void *it = nullptr;
                while (const AVCodec *e = av_codec_iterate(&it))
                    if (av_codec_is_encoder(e) && e->id == d->id && Usable(e)) {
                        c = e;
                        break;
                    }
            }
    }
    return c;
}

// An encoder the user chose goes in even where FFmpeg calls the pairing experimental: such outputs are
// written with experimental features allowed.
bool Holds(const AVOutputFormat *f, const AVCodec *c) { return hyhost::Holds(f, c->id, FF_COMPLIANCE_EXPERIMENTAL); }

// The encoders of this build that the container holds, as one list for a message.
std::string PossibleEncoders(const AVOutputFormat *f, AVMediaType type) {
    std::set<std::string> names;
    void *it = nullptr;
    while (const AVCodec *e = av_codec_iterate(&it))
        if (av_codec_is_encoder(e) && e->type == type && Usable(e) && Holds(f, e)) names.insert(e->name);
    std::string list;
    for (const std::string &n : names) list += (list.empty() ? "" : ", ") + n;
    return list.empty() ? "none" : list;
}

const AVCodec *Choose(const std::string &option, const std::string &name, AVMediaType type, const AVOutputFormat *f,
                      const Defaults &d) {
    const char *what = type == AVMEDIA_TYPE_VIDEO ? "video" : "audio";
    const AVCodec *c = FindEncoder(name, type);
    if (!c)
        throw UsageError(option + " '" + name + "' is no " + what + " encoder of this FFmpeg; " + d.extension +
                         " takes " + PossibleEncoders(f, type));
    if (!Holds(f, c))
        throw UsageError(option + " '" + name + "' (" + c->name + ") cannot go into " + d.extension + "; it takes " +
                         PossibleEncoders(f, type));
    return c;
}

bool Lossless(const AVCodec *c) {
    const AVCodecDescriptor *d = avcodec_descriptor_get(c->id);
    return d && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

bool Offers(const AVCodec *c, AVPixelFormat fmt) {
    const AVPixelFormat *list = SupportedPixelFormats(c);
    if (!list) return false;
    for (const AVPixelFormat *p = list; *p != AV_PIX_FMT_NONE; ++p)
        if (*p == fmt) return true;
    return false;
}

// The pictures a chosen encoder is given: exact A, R, G, B where a lossless one takes it, 4:2:0 for a lossy
// one that takes it (what players expect), else what keeps the most of A, R, G, B.
AVPixelFormat PixelsFor(const AVCodec *c) {
    if (Offers(c, AV_PIX_FMT_BGRA) && Lossless(c)) return AV_PIX_FMT_BGRA;
    if (Offers(c, AV_PIX_FMT_ARGB) && Lossless(c)) return AV_PIX_FMT_ARGB;
    if (!Lossless(c) && Offers(c, AV_PIX_FMT_YUV420P)) return AV_PIX_FMT_YUV420P;
    if (!SupportedPixelFormats(c)) return AV_PIX_FMT_YUV420P;
    return avcodec_find_best_pix_fmt_of_list(SupportedPixelFormats(c), AV_PIX_FMT_ARGB, 1, nullptr);
}

const AVOption *PrivateOption(const AVCodec *c, const char *name) {
    if (!c->priv_class) return nullptr;
    const AVClass *cls = c->priv_class;
    return av_opt_find(&cls, name, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
}

bool IsX26x(const AVCodec *c) { return !std::strcmp(c->name, "libx264") || !std::strcmp(c->name, "libx265"); }

}  // namespace

Encoding ChooseEncoding(OutputKind kind, const EncoderChoice &choice) {
    const Defaults d = DefaultsOf(kind);
    const AVOutputFormat *f = av_guess_format(d.container, nullptr, nullptr);
    if (!f) throw HostError(std::string("this FFmpeg cannot write ") + d.extension + " files");
    Encoding e;
    e.container = d.container;
    e.choice = choice;
    if (choice.video.empty()) {
        e.video = avcodec_find_encoder_by_name(d.video);
        if (!e.video) throw HostError(std::string("this FFmpeg has no ") + d.video + " encoder for " + d.extension + " files");
        e.pixels = d.pixels;
    } else {
        e.video = Choose("--codec", choice.video, AVMEDIA_TYPE_VIDEO, f, d);
        e.pixels = !std::strcmp(e.video->name, d.video) ? d.pixels : PixelsFor(e.video);
    }
    e.audio = choice.audio.empty() ? avcodec_find_encoder_by_name(d.audio) : Choose("--audio-codec", choice.audio, AVMEDIA_TYPE_AUDIO, f, d);
    if (!e.audio) throw HostError(std::string("this FFmpeg has no ") + d.audio + " encoder for " + d.extension + " files");

    if (choice.crf >= 0) {
        const AVOption *o = PrivateOption(e.video, "crf");
        if (!o) throw UsageError(std::string("--crf: the ") + e.video->name + " encoder has no constant quality (crf)");
        const int lo = std::max(0, static_cast<int>(o->min)), hi = IsX26x(e.video) ? 51 : static_cast<int>(std::min(63.0, o->max));
        if (choice.crf < lo || choice.crf > hi)
            throw UsageError("--crf for " + std::string(e.video->name) + " needs a whole number from " + std::to_string(lo) +
                             " to " + std::to_string(hi) + ", not " + std::to_string(choice.crf));
    }
    if (!choice.preset.empty()) {
        const AVOption *o = PrivateOption(e.video, "preset");
        if (!o) throw UsageError(std::string("--preset: the ") + e.video->name + " encoder has no presets");
        static const char *const x26x[] = {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow", "placebo"};
        std::string names;
        bool known = false;
        if (IsX26x(e.video)) {
            for (const char *p : x26x) {
                known = known || choice.preset == p;
                names += (names.empty() ? "" : ", ") + std::string(p);
            }
        } else if (o->unit) {
            const AVClass *cls = e.video->priv_class;
            const AVOption *c = nullptr;
            while ((c = av_opt_next(&cls, c)))
                if (c->type == AV_OPT_TYPE_CONST && c->unit && !std::strcmp(c->unit, o->unit)) {
                    known = known || choice.preset == c->name;
                    names += (names.empty() ? "" : ", ") + std::string(c->name);
                }
        } else {
            known = true;  // a free-form preset: the encoder judges it when it opens
        }
        if (!known) throw UsageError("--preset for " + std::string(e.video->name) + " needs one of " + names + ", not '" + choice.preset + "'");
    }
    if (choice.audioBitrate > 0 && Lossless(e.audio))
        throw UsageError(std::string("--audio-bitrate: ") + e.audio->name + " is lossless and takes no bit rate");
    e.audioBitrate = choice.audioBitrate > 0 ? choice.audioBitrate
                     : e.audio->id == AV_CODEC_ID_AAC ? 192000
                     : e.audio->id == AV_CODEC_ID_OPUS ? 128000 : 0;
    return e;
}

void SetVideoOptions(const Encoding &e, AVCodecContext *c) {
    const std::string name = e.video->name;
    std::string preset = e.choice.preset;
    int crf = e.choice.crf;
    if (IsX26x(e.video)) {
        if (preset.empty()) preset = "medium";
        if (crf < 0) crf = 18;
    }
    if (name == "libvpx-vp9") {
        // Constant quality (no target bit rate), threads over rows, and a speed fit for a host's renders.
        if (crf < 0) crf = 31;
        c->bit_rate = 0;
        av_opt_set_int(c->priv_data, "row-mt", 1, 0);
        av_opt_set(c->priv_data, "deadline", "good", 0);
        av_opt_set_int(c->priv_data, "cpu-used", 4, 0);
    }
    // Its own chatter off. Below 49 pixels across, libx265's vector code writes past the end of its look-ahead's
    // rows (valgrind shows it with the ffmpeg program too) and the render died freeing them: its plain code then.
    if (name == "libx265")
        av_opt_set(c->priv_data, "x265-params", c->width <= 48 ? "log-level=error:asm=0" : "log-level=error", 0);
    if (!preset.empty()) av_opt_set(c->priv_data, "preset", preset.c_str(), 0);
    if (crf >= 0) av_opt_set_int(c->priv_data, "crf", crf, 0);
}

}  // namespace hyhost
