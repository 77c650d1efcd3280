// The real program on clips like cameras and phones make, each made here by the ffmpeg program and the
// results read back with ffprobe and ffmpeg: uneven frame times and dropped frames, rotated pictures,
// anamorphic PAL, BT.709 HD, several sound tracks with subtitles, chapters and tags, more than 8 bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FfmpegTools.h"
#include "HostTestSupport.h"

using namespace hytest;

namespace {

// Presentation times of the video stream's frames, in seconds, in order.
std::vector<double> FrameTimes(const std::string &path) {
    std::vector<double> t;
    std::istringstream in(Capture("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "'"));
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line != "N/A") t.push_back(std::strtod(line.c_str(), nullptr));
    std::sort(t.begin(), t.end());
    return t;
}

// The first frame of a file as bytes A, R, G, B, the way ffmpeg shows it (upright).
Picture FirstPicture(const std::string &path) {
    Picture p;
    const auto f = Fields(Probe(path, "-select_streams v:0 -show_entries stream=width,height,side_data_list"));
    const std::string raw = Capture("ffmpeg -nostdin -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt argb -");
    // The upright size is what comes out: width and height from the bytes and the rotation.
    const auto meta = Fields(Probe(path, "-select_streams v:0 -show_entries stream_side_data=rotation"));
    const int w = std::atoi(f.at("width").c_str()), h = std::atoi(f.at("height").c_str());
    const int rot = meta.count("rotation") ? std::abs(std::atoi(meta.at("rotation").c_str())) : 0;
    p.width = rot == 90 || rot == 270 ? h : w;
    p.height = rot == 90 || rot == 270 ? w : h;
    p.px.assign(raw.begin(), raw.end());
    if (p.px.size() != static_cast<size_t>(p.width) * p.height * 4) p.px.assign(static_cast<size_t>(p.width) * p.height * 4, 0);
    return p;
}

}  // namespace

// Frames dropped (every seventh) and uneven times (every fifth frame 11 ms late), H.264 with a tone that runs
// a second past the last picture: each output has every frame at its input time and the whole tone, unbroken.
TEST(Footage, VariableFrameRateKeepsEveryFrameTimeAndTheWholeSound) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "vfr.mkv";
    Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=30:duration=3 -f lavfi -i sine=frequency=440:duration=4:sample_rate=48000 "
           "-vf \"select='not(eq(mod(n\\,7)\\,3))',settb=1/1000,setpts='PTS+if(eq(mod(N\\,5)\\,2)\\,11\\,0)'\" "
           "-fps_mode vfr -enc_time_base 1:1000 -c:v libx264 -g 15 -c:a flac '" + in + "'");
    const std::vector<double> want = FrameTimes(in);
    ASSERT_EQ(want.size(), 77u);  // 90 frames less 13 dropped
    const std::vector<float> tone = Samples(in, 0, 48000);
    ASSERT_GT(tone.size(), 190000u);
    ASSERT_EQ(ToneBreaks(tone, 440, 48000, 0.01f), 0);

    const struct {
        const char *name;
        double tick;       // the output's time base
        size_t sampleSlack;  // what the codec's frames may add or the container's trimming take
        float tolerance;
    } outputs[] = {{"out.mkv", 0.001, 0, 0.01f}, {"out.mp4", 0.001, 1024, 0.02f}, {"out.mov", 0.001, 0, 0.01f},
                   {"out.webm", 0.001, 960, 0.02f}};
    for (const auto &o : outputs) {
        SCOPED_TRACE(o.name);
        const std::string out = home / o.name;
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<double> got = FrameTimes(out);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i] - got[0], want[i] - want[0], o.tick + 1e-6) << "frame " << i;
        const std::vector<float> sound = Samples(out, 0, 48000);
        EXPECT_LE(std::max(sound.size(), tone.size()) - std::min(sound.size(), tone.size()), o.sampleSlack)
            << sound.size() << " samples, not " << tone.size();
        EXPECT_EQ(ToneBreaks(sound, 440, 48000, o.tolerance), 0);
    }

    // Part of the clip: its frames and the sound between its first frame and the next frame after it.
    const std::string part = home / "part.mkv";
    RunResult r = home.Render(in, part, {"--start", "10", "--frames", "30"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<double> got = FrameTimes(part);
    ASSERT_EQ(got.size(), 30u);
    for (size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i] - got[0], want[10 + i] - want[10], 0.001 + 1e-6) << "frame " << i;
    const double span = want[40] - want[10];
    EXPECT_NEAR(static_cast<double>(Samples(part, 0, 48000).size()) / 48000, span, 0.0011);
}

// A phone clip turned a quarter either way (and upside down): hyhost hands the plug-in the upright picture,
// so a region over the left half covers the left half of what the viewer sees, and writes it upright with
// no rotation left in the file.
TEST(Footage, RotatedClipsAreRenderedUprightWithoutTheFlag) {
    NEED_FFMPEG();
    Home home;
    const std::string plain = home / "plain.mp4";
    Ffmpeg("-f lavfi -i testsrc2=size=160x96:rate=25:duration=0.4 -c:v libx264 -pix_fmt yuv420p '" + plain + "'");
    // Everything in the left half of the picture turns magenta (a pixel turns unless it is pure white).
    Config cfg;
    cfg.rel[0] = 0, cfg.rel[1] = 0.5, cfg.rel[2] = 0, cfg.rel[3] = 1;
    cfg.sliders[0] = cfg.sliders[1] = cfg.sliders[2] = 100;
    cfg.color[0] = 65535, cfg.color[1] = 0, cfg.color[2] = 65535;
    cfg.method = 1;
    WritePrefs(home.dir.Path(), cfg);
    for (int turn : {90, 270, 180}) {
        SCOPED_TRACE(std::to_string(turn) + " degrees");
        const std::string in = home / ("rot" + std::to_string(turn) + ".mp4"), out = home / "upright.mkv";
        Ffmpeg("-i '" + plain + "' -c copy -metadata:s:v:0 rotate=" + std::to_string(turn) + " '" + in + "'");
        ASSERT_NE(Probe(in, "-show_entries stream_side_data=rotation"), "");
        const Picture seen = FirstPicture(in);  // what a player shows
        ASSERT_EQ(seen.width, turn == 180 ? 160 : 96);
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Probe(out, "-show_entries stream_side_data=rotation"), "");
        std::vector<Picture> frames = ReadMedia(out).frames;
        ASSERT_EQ(frames.size(), 10u);
        const Picture &got = frames[0];
        ASSERT_EQ(got.width, seen.width);
        ASSERT_EQ(got.height, seen.height);
        long off = 0, left = 0;
        for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) {
                const uint8_t *g = got.At(x, y), *s = seen.At(x, y);
                if (x < got.width / 2) {
                    const bool magenta = g[1] == 255 && g[2] == 0 && g[3] == 255, white = g[1] == 255 && g[2] == 255 && g[3] == 255;
                    left += !(magenta || white);
                } else {
                    for (int c = 1; c < 4; ++c) off += std::abs(int(g[c]) - int(s[c])) > 12;
                }
            }
        EXPECT_EQ(left, 0) << "pixels of the left half not replaced";
        EXPECT_LT(off, got.width * got.height / 100) << "pixels of the right half unlike the upright picture";
    }
}

// PAL 720x576 flagged 16:9 keeps its flag; BT.709 HD keeps its description and its colours through the
// round trip to the plug-in's A, R, G, B and back.
TEST(Footage, AspectAndColourDescriptionAreKept) {
    NEED_FFMPEG();
    Home home;
    Config none;  // an empty region: the pictures pass untouched
    none.rel[0] = none.rel[1] = none.rel[2] = none.rel[3] = 0;
    WritePrefs(home.dir.Path(), none);

    const std::string pal = home / "pal.mp4";
    Ffmpeg("-f lavfi -i testsrc2=size=720x576:rate=25:duration=0.2 -vf setsar=64/45 -c:v libx264 '" + pal + "'");
    const struct {
        const char *out;
        std::vector<std::string> more;
        const char *sar, *dar;
    } aspects[] = {{"pal.mkv", {}, "64:45", "16:9"}, {"pal-out.mp4", {}, "64:45", "16:9"}, {"half.mkv", {"--size", "360x288"}, "64:45", "16:9"},
                   {"square.mkv", {"--size", "1024x576"}, "1:1", "16:9"}};
    for (const auto &a : aspects) {
        SCOPED_TRACE(a.out);
        RunResult r = home.Render(pal, home / a.out, a.more);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto f = Fields(Probe(home / a.out, "-select_streams v:0 -show_entries stream=sample_aspect_ratio,display_aspect_ratio"));
        EXPECT_EQ(f.at("sample_aspect_ratio"), a.sar);
        EXPECT_EQ(f.at("display_aspect_ratio"), a.dar);
    }

    // Colour bars in BT.709 at TV range. Read with the BT.601 matrix instead, a sixth of their bytes would be
    // more than 6 off; what differs here is the bars' edges, where the colour is subsampled twice.
    const std::string hd = home / "hd.mp4", out = home / "hd-out.mp4";
    Ffmpeg("-f lavfi -i smptehdbars=size=1280x720:rate=25:duration=0.2 -vf scale=out_color_matrix=bt709:out_range=tv "
           "-c:v libx264 -crf 10 -color_primaries bt709 -color_trc bt709 -colorspace bt709 -color_range tv '" + hd + "'");
    RunResult r = home.Render(hd, out);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto desc = Fields(Probe(out, "-select_streams v:0 -show_entries stream=color_space,color_primaries,color_transfer,color_range"));
    EXPECT_EQ(desc.at("color_space"), "bt709");
    EXPECT_EQ(desc.at("color_primaries"), "bt709");
    EXPECT_EQ(desc.at("color_transfer"), "bt709");
    EXPECT_EQ(desc.at("color_range"), "tv");
    const Picture a = FirstPicture(hd), b = FirstPicture(out);
    ASSERT_EQ(a.px.size(), b.px.size());
    long far = 0;
    for (size_t i = 0; i < a.px.size(); ++i) far += i % 4 && std::abs(int(a.px[i]) - int(b.px[i])) > 6;
    EXPECT_LT(far, static_cast<long>(a.px.size() / 100)) << "bytes more than 6 off";
}

// Two sound tracks (the second in a codec MP4 does not take), a subtitle track, a title, a creation time,
// a timecode and chapters: Matroska takes them all as they are; MP4 takes the second track re-encoded and
// the subtitles as its own text subtitles.
TEST(Footage, EveryTrackChaptersAndTagsAreKept) {
    NEED_FFMPEG();
    Home home;
    WriteText(home / "s.srt", "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:02,000 --> 00:00:02,800\nWorld\n");
    WriteText(home / "meta.txt", ";FFMETADATA1\ntitle=Holiday\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Intro\n"
                                 "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Beach\n");
    const std::string in = home / "multi.mkv";
    Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=f=440:d=3 "
           "-f lavfi -i sine=f=660:d=3:sample_rate=44100 -i '" + home / "s.srt" + "' -i '" + home / "meta.txt" + "' "
           "-map 0 -map 1 -map 2 -map 3 -map_metadata 4 -map_chapters 4 -c:v libx264 -c:a:0 flac -c:a:1 pcm_s16le -c:s srt "
           "-metadata:s:a:0 language=eng -metadata:s:a:1 language=fra -metadata:s:s:0 language=deu "
           "-timecode 01:00:00:00 -metadata creation_time=2026-01-02T03:04:05Z '" + in + "'");
    const struct {
        const char *out;
        const char *streams;  // codec types and names in order
    } outputs[] = {{"all.mkv", "video ffv1,audio flac,audio pcm_s16le,subtitle subrip"},
                   {"all.mp4", "video h264,audio aac,audio aac,subtitle mov_text"}};
    for (const auto &o : outputs) {
        SCOPED_TRACE(o.out);
        const std::string out = home / o.out;
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(StreamList(out), o.streams);
        const std::string langs = Capture("ffprobe -v error -select_streams a -show_entries stream_tags=language -of csv=p=0 '" + out + "'");
        EXPECT_EQ(langs, "eng\nfra\n");
        const auto tags = Fields(Probe(out, "-show_entries format_tags=title,creation_time"));
        EXPECT_EQ(tags.count("TAG:title") ? tags.at("TAG:title") : "", "Holiday");
        EXPECT_EQ(tags.count("TAG:creation_time") ? tags.at("TAG:creation_time").substr(0, 19) : "", "2026-01-02T03:04:05");
        EXPECT_NE(Capture("ffprobe -v error -show_entries format_tags:stream_tags -of default '" + out + "'").find("01:00:00:00"), std::string::npos)
            << "the timecode";
        const std::string chapters = Capture("ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title -of csv=p=0 '" + out + "'");
        EXPECT_EQ(chapters, "0.000000,1.500000,Intro\n1.500000,3.000000,Beach\n");
        // The second track whole, still the higher tone.
        const std::vector<float> second = Samples(out, 1, 44100);
        EXPECT_NEAR(second.size() / 44100.0, 3.0, 0.03);
        EXPECT_EQ(ToneBreaks(second, 660, 44100, 0.02f), 0);
        // The subtitles with their texts and times.
        const std::string srt = Capture("ffmpeg -nostdin -v error -i '" + out + "' -map 0:s:0 -f srt -");
        EXPECT_NE(srt.find("00:00:00,500 --> 00:00:01,500\nHello"), std::string::npos) << srt;
        EXPECT_NE(srt.find("00:00:02,000 --> 00:00:02,800\nWorld"), std::string::npos) << srt;
    }

    // A part of the clip takes the chapters, subtitles and second track of that part, in its own time.
    const std::string part = home / "part.mkv";
    RunResult r = home.Render(in, part, {"--start", "25", "--frames", "25"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Capture("ffprobe -v error -show_entries chapter=start_time,end_time:chapter_tags=title -of csv=p=0 '" + part + "'"),
              "0.000000,0.500000,Intro\n0.500000,1.000000,Beach\n");
    EXPECT_EQ(Capture("ffprobe -v error -select_streams s -show_entries packet=pts_time -of csv=p=0 '" + part + "'"), "");
    EXPECT_NEAR(Samples(part, 1, 44100).size() / 44100.0, 1.0, 0.03);
}

// Three sound tracks where the one the plug-in mixes (the default, stereo 48 kHz) is the second, and the
// subtitles between the first and the second: the output has the video, the three tracks in the input's
// order, each with its own tone, rate, channels and tags, then the subtitles. The third track's FLAC, which
// FFmpeg writes into MP4 and QuickTime only as experimental, is re-encoded there (it failed the render).
TEST(Footage, SoundTracksKeepTheInputsOrderWhenTheMixedOneIsNotTheFirst) {
    NEED_FFMPEG();
    Home home;
    WriteText(home / "s.srt", "1\n00:00:00,500 --> 00:00:01,500\nHello\n");
    const std::string in = home / "order.mkv";
    Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:duration=3 -f lavfi -i sine=f=300:d=3:sample_rate=8000 -i '" + home / "s.srt" +
           "' -f lavfi -i sine=f=440:d=3:sample_rate=48000 -f lavfi -i sine=f=660:d=3:sample_rate=22050 -map 0 -map 1 -map 2 -map 3 -map 4 "
           "-c:v libx264 -c:a:0 pcm_s16le -c:a:1 flac -ac:a:1 2 -c:a:2 flac -c:s srt -disposition:a:0 0 -disposition:a:1 default "
           "-metadata:s:a:0 language=eng -metadata:s:a:0 title=Commentary -metadata:s:a:1 language=fra -metadata:s:a:1 title=Main "
           "-metadata:s:a:2 language=spa -metadata:s:a:2 title=Music -metadata:s:s:0 language=deu '" + in + "'");
    const struct {
        int tone, rate, channels;
        const char *language, *title;
        bool mixed;
    } tracks[] = {{300, 8000, 1, "eng", "Commentary", false}, {440, 48000, 2, "fra", "Main", true}, {660, 22050, 1, "spa", "Music", false}};
    const struct {
        const char *out;
        const char *streams;
        bool titles;  // MP4 and QuickTime keep no track titles
        const char *subtitleLanguage;  // QuickTime keeps none on a text track
        int sampleSlack;  // what the codec's last frame may add
        float tolerance;
    } outputs[] = {{"order.mp4", "video h264,audio aac,audio aac,audio aac,subtitle mov_text", false, "deu", 1024, 0.03f},
                   {"order.mov", "video qtrle,audio pcm_s16le,audio pcm_s16le,audio pcm_s16le,subtitle mov_text", false, "", 0, 0.01f},
                   {"order-out.mkv", "video ffv1,audio pcm_s16le,audio flac,audio flac,subtitle subrip", true, "deu", 0, 0.01f}};
    for (const auto &o : outputs) {
        SCOPED_TRACE(o.out);
        const std::string out = home / o.out;
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(StreamList(out), o.streams);
        for (int k = 0; k < 3; ++k) {
            const auto &t = tracks[k];
            SCOPED_TRACE("audio track " + std::to_string(k));
            const auto f = Fields(Probe(out, "-select_streams a:" + std::to_string(k) +
                                                 " -show_entries stream=sample_rate,channels:stream_tags=language,title:stream_disposition=default"));
            EXPECT_EQ(f.count("sample_rate") ? f.at("sample_rate") : "", std::to_string(t.rate));
            EXPECT_EQ(f.count("channels") ? f.at("channels") : "", std::to_string(t.channels));
            EXPECT_EQ(f.count("TAG:language") ? f.at("TAG:language") : "", t.language);
            if (o.titles) {
                EXPECT_EQ(f.count("TAG:title") ? f.at("TAG:title") : "", t.title);
                EXPECT_EQ(f.count("DISPOSITION:default") ? f.at("DISPOSITION:default") : "", t.mixed ? "1" : "0");
            }
            const std::vector<float> sound = Samples(out, k, t.rate);
            EXPECT_NEAR(static_cast<double>(sound.size()), 3.0 * t.rate, o.sampleSlack);
            EXPECT_EQ(ToneBreaks(sound, t.tone, t.rate, o.tolerance), 0);
        }
        const auto sub = Fields(Probe(out, "-select_streams s:0 -show_entries stream_tags=language"));
        EXPECT_EQ(sub.count("TAG:language") ? sub.at("TAG:language") : "", o.subtitleLanguage);
    }
}

// More than 8 bits a channel is rendered at the plug-in's 8, and hyhost says so, once.
TEST(Footage, DeepInputIsRenderedAt8BitsWithOneNotice) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "deep.mkv";
    Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -c:v ffv1 -pix_fmt yuv420p10le '" + in + "'");
    RunResult r = home.Render(in, home / "out.mkv");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("10 bits"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("8 bits"), std::string::npos) << lines[0];
    EXPECT_EQ(ReadMedia(home / "out.mkv").frames.size(), 10u);
    // 8-bit input says nothing.
    Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -c:v ffv1 -pix_fmt yuv420p '" + home / "plain.mkv" + "'");
    r = home.Render(home / "plain.mkv", home / "out2.mkv");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

// A camera whose sound starts before its first picture: the sound before it is kept, and the picture still
// starts where it did against the sound.
TEST(Footage, SoundBeforeTheFirstPictureIsKeptInSync) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "late.mkv";
    Ffmpeg("-itsoffset 0.25 -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -f lavfi -i sine=frequency=440:duration=3:sample_rate=48000 "
           "-c:v libx264 -c:a flac '" + in + "'");
    auto start = [](const std::string &path, const char *stream) {
        return std::strtod(Fields(Probe(path, std::string("-select_streams ") + stream + " -show_entries stream=start_time")).at("start_time").c_str(), nullptr);
    };
    const double lead = start(in, "v:0") - start(in, "a:0");
    ASSERT_GT(lead, 0.2);
    const std::vector<float> tone = Samples(in, 0, 48000);
    for (const char *name : {"late-out.mkv", "late-out.mov"}) {
        SCOPED_TRACE(name);
        const std::string out = home / name;
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(start(out, "v:0") - start(out, "a:0"), lead, 0.002);
        const std::vector<float> sound = Samples(out, 0, 48000);
        EXPECT_NEAR(static_cast<double>(sound.size()), static_cast<double>(tone.size()), 48.0);
        EXPECT_EQ(ToneBreaks(sound, 440, 48000, 0.01f), 0);
    }
}

// AAC in MP4 begins with a packet of priming that the decoder drops: that is no sound before the picture
// (counted as such, it put every picture of a phone's clip a packet after its sound).
TEST(Footage, AnEncodersPrimingIsNoSoundBeforeThePicture) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "phone.mp4";
    Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=30:duration=2 -f lavfi -i sine=frequency=440:duration=2:sample_rate=44100 "
           "-c:v libx264 -c:a aac '" + in + "'");
    auto start = [](const std::string &path, const char *stream) {
        return std::strtod(Fields(Probe(path, std::string("-select_streams ") + stream + " -show_entries stream=start_time")).at("start_time").c_str(), nullptr);
    };
    ASSERT_NEAR(start(in, "v:0") - start(in, "a:0"), 0.0, 0.001);
    for (const char *name : {"phone-out.mp4", "phone-out.mkv"}) {
        SCOPED_TRACE(name);
        const std::string out = home / name;
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(start(out, "v:0") - start(out, "a:0"), 0.0, 0.002);
        EXPECT_NEAR(start(out, "v:0"), 0.0, 0.002);
    }
}

// A 5.1 track keeps its six channels, each its own, in every container (once it went down to stereo).
TEST(Footage, SurroundSoundKeepsItsChannels) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "six.mkv";
    // Channel k carries a tone of 200 + 100 k Hz.
    Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -f lavfi -i \"aevalsrc=sin(200*2*PI*t)|sin(300*2*PI*t)|sin(400*2*PI*t)|"
           "sin(500*2*PI*t)|sin(600*2*PI*t)|sin(700*2*PI*t):c=5.1:s=48000:d=1\" -c:v libx264 -c:a flac '" + in + "'");
    for (const char *name : {"six.mp4", "six-out.mkv", "six.mov", "six.webm"}) {
        SCOPED_TRACE(name);
        const std::string out = home / name;
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Fields(Probe(out, "-select_streams a:0 -show_entries stream=channels")).at("channels"), "6");
        for (int k = 0; k < 6; ++k) {
            const std::string raw = Capture("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a:0 -af pan='mono|c0=c" + std::to_string(k) +
                                            "' -f f32le -");
            std::vector<float> s(raw.size() / 4);
            std::memcpy(s.data(), raw.data(), s.size() * 4);
            ASSERT_GT(s.size(), 40000u);
            EXPECT_EQ(ToneBreaks(s, 200 + 100 * k, 48000, 0.03f), 0) << "channel " << k;
        }
    }
}

// 24-bit sound stays 24-bit, sample for sample, in a lossless output (it came out cut to 16 bits).
TEST(Footage, DeepSoundKeepsItsDepthLosslessly) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "deep-sound.mkv", out = home / "deep-sound-out.mkv";
    // A quiet tone with dither: its lowest 8 bits are not zero.
    Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -f lavfi -i \"aevalsrc=0.01*sin(440*2*PI*t)+0.0001*random(0):s=48000:d=1\" "
           "-c:v libx264 -c:a flac -sample_fmt s32 -bits_per_raw_sample 24 '" + in + "'");
    ASSERT_EQ(Fields(Probe(in, "-select_streams a:0 -show_entries stream=bits_per_raw_sample")).at("bits_per_raw_sample"), "24");
    RunResult r = home.Render(in, out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Fields(Probe(out, "-select_streams a:0 -show_entries stream=bits_per_raw_sample")).at("bits_per_raw_sample"), "24");
    const std::string a = Capture("ffmpeg -nostdin -v error -i '" + in + "' -map 0:a:0 -f s32le -");
    const std::string b = Capture("ffmpeg -nostdin -v error -i '" + out + "' -map 0:a:0 -f s32le -");
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 100000u);
    long lowBits = 0;
    for (size_t i = 0; i + 4 <= a.size(); i += 4) lowBits += a[i + 1] != 0;  // bits 8..15 of the 32: below 16-bit depth
    EXPECT_GT(lowBits, static_cast<long>(a.size() / 4 / 2));
    EXPECT_TRUE(a == b) << "the samples differ";
}

// Ctrl-C part-way: the second sound track ends about where the pictures do, not at the clip's end.
TEST(Footage, AnInterruptedRenderTakesTheOtherTracksOnlyAsFarAsItGot) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "long.mkv", out = home / "cut.mkv", trace = home / "trace.txt";
    Ffmpeg("-f lavfi -i testsrc2=size=640x480:rate=30:duration=10 -f lavfi -i sine=f=440:d=10:sample_rate=48000 "
           "-f lavfi -i sine=f=660:d=10:sample_rate=48000 -map 0 -map 1 -map 2 -c:v libx264 -preset ultrafast -c:a flac '" + in + "'");
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", home.dir.Path().c_str(), 1);
        setenv("HOME", home.dir.Path().c_str(), 1);
        setenv("HYHOST_TRACE", trace.c_str(), 1);
        freopen("/dev/null", "w", stderr);
        execl(HYHOST_EXE, HYHOST_EXE, "render", in.c_str(), out.c_str(), "--quiet", (char *)nullptr);
        _exit(127);
    }
    auto frames = [&] {
        std::string text = Capture("grep -c '^GetFrame ' '" + trace + "'");
        return std::atoi(text.c_str());
    };
    for (int i = 0; i < 1000 && frames() < 30; ++i) usleep(10000);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "the render finished before the interrupt";
    ASSERT_EQ(WEXITSTATUS(status), 130);
    const double pictures = static_cast<double>(FrameTimes(out).size()) / 30;
    ASSERT_GE(pictures, 1.0);
    ASSERT_LT(pictures, 9.0);
    EXPECT_NEAR(Samples(out, 0, 48000).size() / 48000.0, pictures, 0.05);
    const double second = Samples(out, 1, 48000).size() / 48000.0;
    EXPECT_GT(second, pictures - 0.2);
    EXPECT_LT(second, pictures + 0.7);
}

namespace {

// What ffprobe counts in the video stream: the pictures that decode (nb_read_frames) or the packets.
int CountOf(const std::string &path, const char *what) {
    const std::string key = std::string("nb_read_") + what;
    const auto f = Fields(Probe(path, std::string("-count_") + what + " -select_streams v:0 -show_entries stream=" + key));
    return f.count(key) ? std::atoi(f.at(key).c_str()) : -1;
}

void WriteBytes(const std::string &path, const std::string &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// Runs a bash script with the test's home as HOME and XDG_CONFIG_HOME; its exit status.
int Bash(const Home &home, const std::string &script) {
    const std::string file = home / "script.sh";
    WriteText(file, ("export HOME='" + home.dir.Path() + "' XDG_CONFIG_HOME='" + home.dir.Path() + "'\n" + script).c_str());
    const int rc = std::system(("bash '" + file + "'").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : 128 + WTERMSIG(rc);
}

}  // namespace

// Footage that ffmpeg renders in part: an HEVC recording cut at an open-GOP point (its first packets are
// pictures that need the keyframe before the cut), a transport stream with a damaged stretch, and an MP4 cut
// off at 60 % of its size. Each renders the pictures that ffmpeg decodes from it, no more and no fewer, says
// in one line how many packets gave none, and exits 0 (each of them once failed the whole render).
TEST(Footage, PicturesThatDoNotDecodeCostOnlyThemselves) {
    NEED_FFMPEG();
    Home home;
    const std::string hevc = home / "open-gop.mkv";
    Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:duration=6 -c:v libx265 "
           "-x265-params keyint=50:min-keyint=50:open-gop=1:bframes=4:log-level=error '" + hevc + "'");
    Ffmpeg("-i '" + hevc + "' -ss 2 -c copy '" + home / "cut.mkv" + "'");
    Ffmpeg("-i '" + hevc + "' -ss 2 -c copy -f mpegts '" + home / "cut.ts" + "'");

    Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=4.8 -f lavfi -i sine=f=440:d=4.8 -c:v libx264 -g 25 -c:a aac '" +
           home / "whole.ts" + "'");
    std::string ts = Slurp(home / "whole.ts");
    ASSERT_GT(ts.size(), 100u * 188);
    for (size_t k = ts.size() / 188 * 3 / 10, n = 0; n < 3; ++k, ++n)  // three packets' payloads, headers kept
        for (size_t i = k * 188 + 4; i < (k + 1) * 188; ++i) ts[i] = static_cast<char>(i * 37);
    WriteBytes(home / "damaged.ts", ts);

    Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=f=440:d=4 -c:v libx264 -g 25 -c:a aac "
           "-movflags +faststart '" + home / "whole.mp4" + "'");
    const std::string mp4 = Slurp(home / "whole.mp4");
    WriteBytes(home / "cut.mp4", mp4.substr(0, mp4.size() * 6 / 10));

    for (const char *name : {"cut.mkv", "cut.ts", "damaged.ts", "cut.mp4"}) {
        SCOPED_TRACE(name);
        const std::string in = home / name, out = home / "out.mkv";
        const int want = CountOf(in, "frames"), packets = CountOf(in, "packets");
        ASSERT_GT(want, 0);
        if (std::string(name).find("cut") == 0) {
            ASSERT_GT(packets, want) << "the cut leaves no packet without its picture";
        }
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(CountOf(out, "frames"), want);
        const auto lines = Lines(r.err);
        if (packets > want) {
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_NE(lines[0].find(std::to_string(packets - want) + " of its " + std::to_string(packets) + " video packets"),
                      std::string::npos) << lines[0];
        } else {
            EXPECT_EQ(r.err, "");
        }
    }
}

// A recording joined to itself (cat a.ts a.ts) and one whose second part is an hour later, each with two
// sound tracks: ffmpeg plays the parts one after the other on one timeline, and so does hyhost: every frame
// (once half were dropped as duplicates), all of the mixed track and of the copied one, their times rising,
// over the length ffmpeg gives them (once 3604 s).
TEST(Footage, JoinedAndDiscontinuousStreamsKeepEveryFrame) {
    NEED_FFMPEG();
    Home home;
    const std::string a = home / "a.ts", later = home / "later.ts";
    Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:duration=4.8 -f lavfi -i sine=f=440:d=4.8 -f lavfi -i sine=f=660:d=4.8 "
           "-map 0 -map 1 -map 2 -c:v libx264 -g 25 -c:a aac '" + a + "'");
    Ffmpeg("-i '" + a + "' -map 0 -c copy -output_ts_offset 3600 '" + later + "'");
    WriteBytes(home / "twice.ts", Slurp(a) + Slurp(a));
    WriteBytes(home / "hour.ts", Slurp(a) + Slurp(later));
    for (const char *name : {"twice.ts", "hour.ts"}) {
        SCOPED_TRACE(name);
        const std::string in = home / name, out = home / "out.mkv", ref = home / "ref.mkv";
        ASSERT_EQ(CountOf(in, "frames"), 240);
        Ffmpeg("-i '" + in + "' -map 0 -c:v ffv1 -c:a flac '" + ref + "'");  // what ffmpeg makes of it
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::vector<double> got = FrameTimes(out), want = FrameTimes(ref);
        ASSERT_EQ(got.size(), 240u);
        ASSERT_EQ(want.size(), 240u);
        for (size_t i = 1; i < got.size(); ++i) ASSERT_GT(got[i], got[i - 1]) << "frame " << i;
        EXPECT_NEAR(got.back() - got.front(), want.back() - want.front(), 0.05);
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE("sound track " + std::to_string(k));
            EXPECT_NEAR(Samples(out, k, 48000).size() / 48000.0, Samples(ref, k, 48000).size() / 48000.0, 0.05);
            std::istringstream times(Capture("ffprobe -v error -select_streams a:" + std::to_string(k) +
                                             " -show_entries packet=pts_time -of csv=p=0 '" + out + "'"));
            double last = -1;
            for (std::string line; std::getline(times, line);) {
                const double t = std::strtod(line.c_str(), nullptr);
                ASSERT_GT(t, last) << "a packet goes back in time";
                last = t;
            }
            EXPECT_NEAR(last, want.back() - want.front(), 0.1);
        }
        // A part in the second half is found by byte, where its timestamps lie twice in the file: the same
        // pictures as the whole render's.
        const std::string part = home / "part.mkv";
        r = home.Render(in, part, {"--start", "150", "--frames", "30"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Picture> whole = ReadMedia(out).frames, some = ReadMedia(part).frames;
        ASSERT_EQ(whole.size(), 240u);
        ASSERT_EQ(some.size(), 30u);
        for (size_t i = 0; i < some.size(); ++i) EXPECT_TRUE(some[i].px == whole[150 + i].px) << "frame " << 150 + i;
    }
}

// 50 pictures whose timestamps are equal two by two: ffmpeg keeps all 50, each a frame after the one before
// it, and so does hyhost, with one line (25 came out, and nothing said so).
TEST(Footage, FramesOfEqualTimesAreAllKeptAFrameApart) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "pairs.mkv", out = home / "out.mkv", ref = home / "ref.mkv";
    Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:duration=2 -vf \"setpts='floor(N/2)*2/(25*TB)'\" -fps_mode passthrough "
           "-c:v ffv1 '" + in + "'");
    ASSERT_EQ(CountOf(in, "frames"), 50);
    Ffmpeg("-i '" + in + "' -c:v ffv1 '" + ref + "'");
    RunResult r = home.Render(in, out);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("25 frames have the time of the frame before them"), std::string::npos) << lines[0];
    const std::vector<double> got = FrameTimes(out), want = FrameTimes(ref);
    ASSERT_EQ(got.size(), 50u);
    ASSERT_EQ(want.size(), 50u);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i] - got[0], want[i] - want[0], 0.0011) << "frame " << i;
    // Each picture once, in order: testsrc2 changes from every frame to the next.
    const std::vector<Picture> frames = ReadMedia(out).frames;
    ASSERT_EQ(frames.size(), 50u);
    for (size_t i = 1; i < frames.size(); ++i) EXPECT_NE(frames[i].px, frames[i - 1].px) << "frame " << i << " repeats";
}

// Standard input (- and pipe:0), process substitution and a FIFO: the clip is copied into a temporary file
// (one line says so and how large), rendered whole with its sound, and the copy is gone afterwards. A file
// given as standard input is read as it is.
TEST(Footage, PipesAndFifosAreReadThroughATemporaryCopy) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "in.mkv", out = home / "out.mkv", tmp = home / "tmp", err = home / "err.txt";
    Ffmpeg("-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -f lavfi -i sine=f=440:d=1 -c:v libx264 -c:a flac '" + in + "'");
    ASSERT_EQ(0, std::system(("mkdir '" + tmp + "'").c_str()));
    const std::string hy = std::string("TMPDIR='") + tmp + "' '" HYHOST_EXE "'";
    const struct {
        std::string script, input;  // the input as hyhost names it
        bool copied;
    } cases[] = {
        {"cat '" + in + "' | " + hy + " render - '" + out + "' -y --quiet 2>'" + err + "'", "-", true},
        {"cat '" + in + "' | " + hy + " render pipe:0 '" + out + "' -y --quiet 2>'" + err + "'", "pipe:0", true},
        {hy + " render <(cat '" + in + "') '" + out + "' -y --quiet 2>'" + err + "'", "/dev/fd/", true},
        {"mkfifo '" + home / "fifo" + "'; cat '" + in + "' > '" + home / "fifo" + "' & " + hy + " render '" + home / "fifo" + "' '" +
             out + "' -y --quiet 2>'" + err + "'", home / "fifo", true},
        {hy + " render - '" + out + "' -y --quiet < '" + in + "' 2>'" + err + "'", "-", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        std::remove(out.c_str());
        std::remove((home / "fifo").c_str());
        ASSERT_EQ(Bash(home, c.script), 0) << Slurp(err);
        const auto lines = Lines(Slurp(err));
        if (c.copied) {
            ASSERT_EQ(lines.size(), 1u) << Slurp(err);
            EXPECT_EQ(lines[0].find("hyhost: input '" + c.input), 0u) << lines[0];
            EXPECT_NE(lines[0].find("cannot be sought; it is read from a copy in " + tmp + " ("), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(" kB), removed at exit"), std::string::npos) << lines[0];
        } else {
            EXPECT_EQ(lines.size(), 0u) << Slurp(err);
        }
        EXPECT_EQ(CountOf(out, "frames"), 25);
        EXPECT_NEAR(Samples(out, 0, 48000).size() / 48000.0, 1.0, 0.03);
        EXPECT_EQ(Capture("ls -A '" + tmp + "'"), "") << "the copy is left";
    }
}

// A reader that closes the pipe early gets one line and exit 1 from hyhost, not its death by SIGPIPE.
TEST(Footage, AReaderThatClosesThePipeEarlyIsOneLineAndExit1) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "in.mkv", err = home / "err.txt", status = home / "status.txt";
    Ffmpeg("-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v libx264 '" + in + "'");
    for (const char *format : {"nut", "mp4"}) {
        SCOPED_TRACE(format);
        ASSERT_EQ(Bash(home, std::string("'" HYHOST_EXE "' render '") + in + "' - --format " + format + " --quiet 2>'" + err +
                                 "' | head -c 1000 >/dev/null; echo ${PIPESTATUS[0]} >'" + status + "'"),
                  0);
        EXPECT_EQ(Slurp(status), "1\n") << Slurp(err);
        const auto lines = Lines(Slurp(err));
        ASSERT_EQ(lines.size(), 1u) << Slurp(err);
        EXPECT_EQ(lines[0], "hyhost: cannot write output '-': Broken pipe");
    }
}

// The first Ctrl-C stops a render cleanly (the frames done are written, which can take a while: the encoder
// empties its look-ahead); a second one ends it at once, writing nothing.
TEST(Footage, ASecondInterruptEndsTheRenderAtOnce) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "long.mkv", out = home / "out.mp4", trace = home / "trace.txt", err = home / "err.txt";
    Ffmpeg("-f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 -c:v libx264 -preset ultrafast '" + in + "'");
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", home.dir.Path().c_str(), 1);
        setenv("HOME", home.dir.Path().c_str(), 1);
        setenv("HYHOST_TRACE", trace.c_str(), 1);
        freopen(err.c_str(), "w", stderr);
        execl(HYHOST_EXE, HYHOST_EXE, "render", in.c_str(), out.c_str(), "--quiet", "--preset", "veryslow", (char *)nullptr);
        _exit(127);
    }
    auto frames = [&] { return std::atoi(Capture("grep -c '^GetFrame ' '" + trace + "'").c_str()); };
    for (int i = 0; i < 2000 && frames() < 5; ++i) usleep(10000);
    kill(pid, SIGINT);
    usleep(100000);
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    ASSERT_EQ(WEXITSTATUS(status), 130) << Slurp(err);
    if (Slurp(err).find("stopped at once") == std::string::npos) GTEST_SKIP() << "the render had stopped before the second interrupt";
    EXPECT_EQ(Lines(Slurp(err)).size(), 1u) << Slurp(err);
    EXPECT_FALSE(FileExists(out));
    EXPECT_EQ(Capture("ls -A '" + home.dir.Path() + "' | grep -c part"), "0\n") << "a temporary file is left";
}
