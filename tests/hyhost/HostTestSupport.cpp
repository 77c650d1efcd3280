/*
 * Supplies both sides of the tests' comparisons: input files and decoded output on one side,
 * independently computed pictures on the other. WriteClip turns a drawing callback into a clip,
 * RunHost runs the program, and ReadMedia decodes what came out into Media. WritePrefs and
 * ExpectedEffect take the same Config, so one value can drive both the program and the expected
 * picture. For fades, ClampFades comes before FadeOpacity, whose result, unless it is -1, goes to
 * Blend.
 */
#include "HostTestSupport.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "ResFileBytes.h"
#include "Writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

namespace hytest {

// FFmpeg's chatter stays out of the tests' output.
static const int gQuiet = (av_log_set_level(AV_LOG_QUIET), 0);

RunResult RunHost(const std::vector<std::string> &args, const std::string &configHome,
                  const std::map<std::string, std::string> &env) {
    std::vector<std::string> argv{HYHOST_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    std::map<std::string, std::string> all{{"HITOOLBOX_DISPLAY", "headless"}};
    // The caller's variables are assigned after the default, so a test can replace
    // HITOOLBOX_DISPLAY as well as add others.
    for (const auto &kv : env) all[kv.first] = kv.second;
    return qmtest::RunProgram(argv, configHome, all);
}

void WriteClip(const std::string &path, int width, int height, int frames, const std::function<void(int, Picture &)> &draw,
               bool withAudio, const std::function<int16_t(int64_t, int)> &sound) {
    hyhost::OutputSpec theSpec;
    theSpec.path = path;
    theSpec.kind = hyhost::OutputKind::Lossless;
    theSpec.width = width;
    theSpec.height = height;
    theSpec.fps = AVRational{30, 1};
    theSpec.audio = withAudio;
    theSpec.sampleRate = 48000;
    theSpec.channels = 2;
    auto writer = hyhost::MakeWriter(theSpec);
    Picture pic;
    pic.width = width;
    pic.height = height;
    // One picture lasts 48000 / 30 = 1600 samples, a whole number, so sound and picture stay in
    // step with no remainder to carry. The buffer holds two interleaved channels.
    std::vector<float> audio(1600 * 2);
    for (int i = 0; i < frames; ++i) {
        // Cleared for each frame, so a callback that draws only part of the picture doesn't
        // inherit the previous frame.
        pic.px.assign(static_cast<size_t>(width) * height * 4, 0);
        draw(i, pic);
        // The withAudio test also guards the call: sound is an empty function by default, and
        // calling it would throw. Sample numbers run on across frames, so frame 2 starts at sample
        // 3200.
        for (int s = 0; s < 1600 && withAudio; ++s)
            for (int c = 0; c < 2; ++c) audio[2 * s + c] = sound(int64_t(i) * 1600 + s, c) / 32768.0f;
        writer->Write(pic.px.data(), width * 4L, audio.data(), withAudio ? 1600 : 0);
    }
    writer->Finish();
}

Media ReadMedia(const std::string &path) {
    Media m;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("cannot open " + path);
    avformat_find_stream_info(fmt, nullptr);
    // Decoders are indexed by stream number. An entry stays null for a stream that is neither
    // picture nor sound, and those are skipped when packets arrive.
    AVCodecContext *dec[16] = {};
    for (unsigned i = 0; i < fmt->nb_streams && i < 16; ++i) {
        const AVCodecParameters *par = fmt->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        const AVCodec *codec = avcodec_find_decoder(par->codec_id);
        dec[i] = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec[i], par);
        avcodec_open2(dec[i], codec, nullptr);
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) m.videoCodec = codec->name;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
            m.audioCodec = codec->name;
            m.hasAudio = true;
            m.sampleRate = par->sample_rate;
            m.channels = par->ch_layout.nb_channels;
        }
    }
    AVPacket *pkt = av_packet_alloc();
    AVFrame *f = av_frame_alloc();
    // Takes every frame the decoder has ready, since one packet may yield none or several. Any
    // nonzero result ends the loop, be it a need for more input or the end of the stream.
    auto drain = [&](AVCodecContext *c) {
        while (avcodec_receive_frame(c, f) == 0) {
            if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
                Picture p;
                p.width = f->width;
                p.height = f->height;
                p.px.resize(static_cast<size_t>(f->width) * f->height * 4);
                // Source and target sizes are equal, so this changes only the pixel format, giving
                // the A, R, G, B order of Picture.
                SwsContext *sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                                 f->height, AV_PIX_FMT_ARGB, SWS_POINT, nullptr, nullptr, nullptr);
                uint8_t *dst[4] = {p.px.data()};
                int stride[4] = {f->width * 4};
                sws_scale(sws, f->data, f->linesize, 0, f->height, dst, stride);
                sws_freeContext(sws);
                m.frames.push_back(std::move(p));
            } else {
                const int ch = f->ch_layout.nb_channels;
                for (int s = 0; s < f->nb_samples; ++s)
                    for (int k = 0; k < ch; ++k) {
                        // Interleaved formats keep all channels in data[0], planar ones a plane
                        // per channel; both end up interleaved. Floats are limited to -1..1 first,
                        // so 1.5 becomes 32767, and 32-bit samples keep their upper 16 bits.
                        int16_t v = 0;
                        if (f->format == AV_SAMPLE_FMT_S16) v = reinterpret_cast<int16_t *>(f->data[0])[s * ch + k];
                        else if (f->format == AV_SAMPLE_FMT_S16P) v = reinterpret_cast<int16_t *>(f->data[k])[s];
                        else if (f->format == AV_SAMPLE_FMT_FLTP)
                            v = static_cast<int16_t>(std::lrint(std::fmax(-1, std::fmin(1, reinterpret_cast<float *>(f->data[k])[s])) * 32767));
                        else if (f->format == AV_SAMPLE_FMT_S32)
                            v = static_cast<int16_t>(reinterpret_cast<int32_t *>(f->data[0])[s * ch + k] >> 16);
                        m.audio.push_back(v);
                    }
            }
            av_frame_unref(f);
        }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
        AVCodecContext *c = pkt->stream_index < 16 ? dec[pkt->stream_index] : nullptr;
        if (c) {
            avcodec_send_packet(c, pkt);
            drain(c);
        }
        av_packet_unref(pkt);
    }
    for (auto *c : dec)
        if (c) {
            // A null packet marks the end of input and makes the decoder release the frames it
            // held back. Without it the last frames of a clip could be missing.
            avcodec_send_packet(c, nullptr);
            drain(c);
        }
    for (auto *&c : dec) avcodec_free_context(&c);
    av_frame_free(&f);
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return m;
}

void WritePrefs(const std::string &folder, const Config &c) {
    resbytes::Record r;
    for (int i = 0; i < 4; ++i) r.startRel[i] = c.rel[i];
    for (int i = 0; i < 3; ++i) {
        r.sliders[i] = c.sliders[i];
        r.colors[0][i] = c.color[i];
    }
    // Config has no counterpart for these values, so they are the same in every file written here.
    r.colors[1][0] = r.colors[1][1] = r.colors[1][2] = 65535;
    r.frameStartColor[0] = 65535;
    r.method = c.method;
    const std::vector<uint8_t> bytes = resbytes::PrefsFile(resbytes::Encode(r));
    std::ofstream f(folder + "/kelpo-Prefs", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Starts from a copy of the source, so pixels outside the region or failing the threshold test
// keep all four bytes.
Picture ExpectedEffect(const Picture &src, const Config &c) {
    Picture out = src;
    const int w = src.width, h = src.height;
    // Region: each product formed in doubles and truncated toward zero; the frame bounds it however far it
    // reaches (NaN counts as 0).
    auto edge = [](int size, double fraction) {
        const double p = std::trunc(size * fraction);
        // Only NaN differs from itself. The limits are applied before the cast because converting
        // a double beyond the range of long is undefined.
        return p == p ? static_cast<long>(std::max(-1e9, std::min(1e9, p))) : 0L;
    };
    const long left = edge(w, c.rel[0]), right = edge(w, c.rel[1]);
    const long top = edge(h, c.rel[2]), bottom = edge(h, c.rel[3]);
    int th[3];
    // Truncated, not rounded: 17 gives 43.35 and so 43, while 100 gives 254 because 2.55 is stored
    // slightly low. A slider at 0 matches no byte, as the comparison below is strict.
    for (int i = 0; i < 3; ++i) th[i] = static_cast<int>(std::trunc(c.sliders[i] * 2.55));
    const uint8_t fg[4] = {255, static_cast<uint8_t>(c.color[0] >> 8), static_cast<uint8_t>(c.color[1] >> 8),
                           static_cast<uint8_t>(c.color[2] >> 8)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Left and top are included, right and bottom excluded, so fractions 0 and 1 cover the
            // whole picture and crossed edges select nothing.
            if (y < top || y >= bottom || x < left || x >= right) continue;
            uint8_t *p = out.At(x, y);
            const bool r = p[1] < th[0], g = p[2] < th[1], b = p[3] < th[2];
            // Method 2 needs all three channels under their thresholds; any other value needs just
            // one.
            const bool replace = c.method == 2 ? (r && g && b) : (r || g || b);
            if (replace) std::memcpy(p, fg, 4);
        }
    return out;
}

// With both fades set, each gets at most half the frames, rounded down: for n = 7, counts 5 and 2
// become 3 and 2. A lone fade may use all n.
void ClampFades(int n, int &fadeIn, int &fadeOut) {
    if (fadeIn != 0 && fadeOut != 0) {
        const int half = n / 2;
        if (fadeIn > half) fadeIn = half;
        if (fadeOut > half) fadeOut = half;
    } else {
        if (fadeIn > n) fadeIn = n;
        if (fadeOut > n) fadeOut = n;
    }
}

// With n = 10 and both fades 4, frame 0 gives 255, frame 1 gives 191, frames 4 to 6 give -1 and
// frame 7 gives 63. The fade-in is tested first, so it wins if the two overlap.
int FadeOpacity(int r, int n, int fadeIn, int fadeOut) {
    if (!((fadeIn > 0 || fadeOut != 0) && (r < fadeIn || r > n - fadeOut))) return -1;
    const double percent = r < fadeIn ? static_cast<double>(r) / fadeIn : static_cast<double>(n - r) / fadeOut;
    return static_cast<int>(255.0 * (1.0 - percent));
}

// Both pictures must have the same size. Opacity 255 returns the untouched bytes and 0 the
// effect's; bytes 100 and 200 at opacity 63 give 44700 / 255, rounded to 175. Alpha is mixed like
// the colours.
Picture Blend(const Picture &untouched, const Picture &effect, int o) {
    Picture out = effect;
    for (size_t i = 0; i < out.px.size(); ++i) {
        const long num = static_cast<long>(untouched.px[i]) * o + static_cast<long>(effect.px[i]) * (255 - o);
        out.px[i] = static_cast<uint8_t>((2 * num + 255) / 510);  // nearest; never a tie, as 255 is odd
    }
    return out;
}

bool FileExists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

// A final newline adds no empty line, so "a" and "a\n" both give one entry. Blank lines in between
// are kept, and empty text gives no entries.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) lines.push_back(line);
    return lines;
}

}  // namespace hytest
