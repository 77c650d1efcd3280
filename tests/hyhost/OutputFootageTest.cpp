// What the real program writes of footage that the ffmpeg program renders: every channel layout, each
// channel told by its own tone. Clips made here by the ffmpeg program, the results read back with ffprobe
// and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Encoding.h"
#include "FfmpegTools.h"
#include "HostTestSupport.h"

using namespace hytest;

namespace {

// The tone of input channel k; the low-frequency channel (lfe, -1 for none) has a low one, which every
// codec keeps in it (AAC keeps no more than 120 Hz or so there).
int ToneOf(int k, int lfe) { return k == lfe ? 80 : 300 + 100 * k; }

// A one-second clip whose sound has the layout given (an ffmpeg name; "" for channels only counted), channel
// k carrying ToneOf(k). FLAC in Matroska records a named layout; PCM in Matroska only counts the channels.
void WriteToneClip(const std::string &path, const std::string &layout, int channels, int lfe = -1) {
    std::string graph, pads;
    for (int k = 0; k < channels; ++k) {
        graph += "sine=f=" + std::to_string(ToneOf(k, lfe)) + ":d=1:r=48000[t" + std::to_string(k) + "];";
        pads += "[t" + std::to_string(k) + "]";
    }
    graph += pads + (layout.empty() ? "amerge=inputs=" + std::to_string(channels) : "join=inputs=" + std::to_string(channels) + ":channel_layout=" + layout) + "[a]";
    Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -filter_complex '" + graph + "' -map 0:v -map '[a]' -c:v ffv1 -c:a " +
           (layout.empty() ? "pcm_s16le" : "flac") + " -t 1 '" + path + "'");
}

// The tone of each channel of the first sound track, in Hz, counted by its zero crossings.
std::vector<int> ChannelTones(const std::string &path) {
    const int channels = std::atoi(Fields(Probe(path, "-select_streams a:0 -show_entries stream=channels"))["channels"].c_str());
    std::vector<int> tones;
    if (channels <= 0) return tones;
    const std::string raw = Capture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:a:0 -ar 48000 -f f32le -");
    const size_t frames = raw.size() / 4 / static_cast<size_t>(channels);
    std::vector<float> s(frames * static_cast<size_t>(channels));
    std::memcpy(s.data(), raw.data(), s.size() * 4);
    // The middle half second, away from an encoder's priming and its last frame.
    const size_t from = frames / 4, to = frames * 3 / 4;
    for (int c = 0; c < channels; ++c) {
        int crossings = 0;
        for (size_t n = from + 1; n < to; ++n) {
            const float a = s[(n - 1) * channels + c], b = s[n * channels + c];
            if ((a < 0) != (b < 0)) ++crossings;
        }
        tones.push_back(static_cast<int>(std::lround(crossings / 2.0 * 48000.0 / static_cast<double>(to - from - 1))));
    }
    return tones;
}

std::string LayoutOf(const std::string &path) {
    return Fields(Probe(path, "-select_streams a:0 -show_entries stream=channel_layout"))["channel_layout"];
}

}  // namespace

// Each layout goes into each container as it is where the encoder takes it, else as the nearest layout it
// takes, remixed, with one line; every channel keeps its tone. (Channels were given FFmpeg's default
// arrangement for their count: 3.0 came out as 2.1 with the centre folded away, quad(side) as 4.0, and
// WebM refused every 3-channel track.)
TEST(Layouts, EveryLayoutIsKeptOrRemixedToTheNearestWithOneLine) {
    NEED_FFMPEG();
    Home home;
    struct Case {
        const char *layout;  // "" for channels only counted
        int channels;
        int lfe;  // the index of the low-frequency channel, -1 for none
        const char *container;
        const char *written;  // the layout ffprobe reads back
        bool remixed;         // with its line
    };
    const Case cases[] = {
        {"3.0", 3, -1, "mkv", "3.0", false},        {"3.0", 3, -1, "mp4", "3.0", false},
        {"3.0", 3, -1, "mov", "3.0", false},        {"3.0", 3, -1, "webm", "3.0", false},
        {"quad", 4, -1, "mkv", "quad", false},      {"quad", 4, -1, "mp4", "quad", false},
        {"quad", 4, -1, "webm", "quad", false},     {"quad(side)", 4, -1, "mkv", "quad(side)", false},
        {"quad(side)", 4, -1, "mp4", "quad(side)", false}, {"quad(side)", 4, -1, "mov", "quad(side)", false},
        // Opus takes the Vorbis arrangements only: the sides become the backs.
        {"quad(side)", 4, -1, "webm", "quad", true}, {"5.1(side)", 6, 3, "mkv", "5.1(side)", false},
        {"5.1(side)", 6, 3, "mov", "5.1(side)", false}, {"5.1(side)", 6, 3, "webm", "5.1", true},
        {"7.1", 8, 3, "mkv", "7.1", false},        {"7.1", 8, 3, "mp4", "7.1", false},
        {"7.1", 8, 3, "mov", "7.1", false},        {"7.1", 8, 3, "webm", "7.1", false},
        // Only counted: FFmpeg's guess for three (2.1), as the ffmpeg program guesses; Opus has no 2.1.
        {"", 3, -1, "mkv", "2.1", false},           {"", 3, -1, "mov", "2.1", false},
        {"", 3, -1, "webm", "stereo", true},
    };
    for (const Case &c : cases) {
        const std::string name = std::string(c.layout[0] ? c.layout : "counted") + "-" + std::to_string(c.channels);
        SCOPED_TRACE(name + " into " + c.container);
        const std::string in = home / (name + ".mkv"), out = home / (name + "-out." + c.container);
        if (!FileExists(in)) WriteToneClip(in, c.layout, c.channels, c.lfe);
        const std::vector<int> given = ChannelTones(in);
        ASSERT_EQ(given.size(), static_cast<size_t>(c.channels));
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(LayoutOf(out), c.written);
        const bool said = r.err.find("remixed from") != std::string::npos;
        EXPECT_EQ(said, c.remixed) << r.err;
        if (c.remixed) {
            EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        }
        const std::vector<int> got = ChannelTones(out);
        // A remix to fewer channels keeps those that have a place in the new layout.
        const size_t kept = std::min(got.size(), given.size());
        for (size_t k = 0; k < kept; ++k) EXPECT_NEAR(got[k], given[k], 3) << "channel " << k;
    }
}

// A track other than the mixed one, encoded again because the container does not take its codec (FLAC
// into WebM), keeps its layout as well.
TEST(Layouts, AnotherTrackEncodedAgainKeepsItsLayout) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "two-tracks.mkv", out = home / "two-tracks.webm";
    Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=1 -f lavfi -i sine=f=1000:d=1 -filter_complex "
           "'sine=f=300:d=1[a];sine=f=400:d=1[b];sine=f=500:d=1[c];[a][b][c]join=inputs=3:channel_layout=3.0[t]' "
           "-map 0:v -map 1:a -map '[t]' -c:v ffv1 -c:a flac '" + in + "'");
    RunResult r = home.Render(in, out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Fields(Probe(out, "-select_streams a:1 -show_entries stream=channel_layout"))["channel_layout"], "3.0");
    // Each channel's tone, the input's against the output's (join places its inputs by its own rule).
    const auto tonesOf = [&](const std::string &file, const std::string &name) {
        Ffmpeg("-i '" + file + "' -map 0:a:1 -c copy '" + home / name + "'");
        return ChannelTones(home / name);
    };
    const std::vector<int> given = tonesOf(in, "given.mkv"), got = tonesOf(out, "got.mkv");
    ASSERT_EQ(given.size(), 3u);
    ASSERT_EQ(got.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], given[k], 3) << "channel " << k;
}

// 24 and 32 channels: kept where the encoder takes them (QuickTime's PCM), else remixed to what it takes,
// with one line. (32 failed the whole render with "cannot convert the sound"; 24 went to 7.1 unsaid.)
TEST(Layouts, TwentyFourAndThirtyTwoChannelsAreKeptOrRemixedWithALine) {
    NEED_FFMPEG();
    Home home;
    for (const int channels : {24, 32}) {
        const std::string in = home / ("wide-" + std::to_string(channels) + ".mkv");
        WriteToneClip(in, "", channels);
        const std::vector<int> given = ChannelTones(in);
        for (const char *container : {"mov", "mkv", "mp4", "webm"}) {
            SCOPED_TRACE(std::to_string(channels) + " channels into " + container);
            const std::string out = home / ("wide-" + std::to_string(channels) + "-out." + container);
            RunResult r = home.Render(in, out);
            ASSERT_EQ(r.status, 0) << r.err;
            const std::vector<int> got = ChannelTones(out);
            if (std::string(container) == "mov") {
                EXPECT_EQ(r.err, "");
                ASSERT_EQ(got.size(), given.size());
                for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], given[k], 3) << "channel " << k;
            } else {
                EXPECT_NE(r.err.find("remixed from"), std::string::npos) << r.err;
                EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
                EXPECT_LT(got.size(), given.size());
                EXPECT_GE(got.size(), 8u);
                // 32 only counted: no places to remix between, so each channel kept goes to its own number.
                if (channels == 32) {
                    for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], given[k], 3) << "channel " << k;
                }
            }
        }
    }
}

// Whether a container takes a codec without experimental features is the muxer's own answer: MP4 and
// QuickTime list FLAC and TrueHD yet refuse them unless told to allow experiments.
TEST(Containers, WhatIsExperimentalIsAskedOfTheMuxer) {
    struct Case {
        const char *muxer;
        AVCodecID codec;
        bool normal, experimental;
    };
    const Case cases[] = {
        {"mp4", AV_CODEC_ID_FLAC, false, true},     {"mov", AV_CODEC_ID_TRUEHD, false, true}, {"mp4", AV_CODEC_ID_AAC, true, true},
        {"mp4", AV_CODEC_ID_OPUS, true, true},      {"matroska", AV_CODEC_ID_FLAC, true, true}, {"matroska", AV_CODEC_ID_MOV_TEXT, false, false},
        {"webm", AV_CODEC_ID_AAC, false, false},    {"mp4", AV_CODEC_ID_MOV_TEXT, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(avcodec_get_name(c.codec)) + " in " + c.muxer);
        const AVOutputFormat *f = av_guess_format(c.muxer, nullptr, nullptr);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(hyhost::Holds(f, c.codec, FF_COMPLIANCE_NORMAL), c.normal);
        EXPECT_EQ(hyhost::Holds(f, c.codec, FF_COMPLIANCE_EXPERIMENTAL), c.experimental);
    }
}

namespace {

struct Cue {
    double from, to;
    std::vector<std::string> lines;
};

std::string SrtTime(int ms) {
    char b[32];
    std::snprintf(b, sizeof b, "%02d:%02d:%02d,%03d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return b;
}

// The first subtitle track of a file as ffmpeg decodes it, as SubRip events.
std::vector<Cue> SubtitleEvents(const std::string &path) {
    std::vector<Cue> cues;
    const std::vector<std::string> lines = Lines(Capture("ffmpeg -nostdin -v error -i '" + path + "' -map 0:s:0 -f srt -"));
    for (size_t i = 0; i < lines.size(); ++i) {
        int h1, m1, s1, ms1, h2, m2, s2, ms2;
        if (std::sscanf(lines[i].c_str(), "%d:%d:%d,%d --> %d:%d:%d,%d", &h1, &m1, &s1, &ms1, &h2, &m2, &s2, &ms2) != 8) continue;
        Cue c{h1 * 3600 + m1 * 60 + s1 + ms1 / 1000.0, h2 * 3600 + m2 * 60 + s2 + ms2 / 1000.0, {}};
        // FFmpeg's timed-text decoder ends a line but the last with a carriage return.
        for (++i; i < lines.size() && !lines[i].empty(); ++i) c.lines.push_back(lines[i].substr(0, lines[i].find('\r')));
        cues.push_back(c);
    }
    return cues;
}

// A 4-second clip with the SubRip cues given (from and to in milliseconds).
void WriteSubtitledClip(const std::string &dir, const std::string &path, const std::vector<std::pair<std::pair<int, int>, std::string>> &cues) {
    std::string srt;
    for (size_t i = 0; i < cues.size(); ++i)
        srt += std::to_string(i + 1) + "\n" + SrtTime(cues[i].first.first) + " --> " + SrtTime(cues[i].first.second) + "\n" + cues[i].second + "\n\n";
    WriteText(dir + "/cues.srt", srt.c_str());
    Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=4 -i '" + dir + "/cues.srt' -c:v ffv1 -c:s srt '" + path + "'");
}

}  // namespace

// Two speakers at the same times: every cue is kept, as events of their own where the container takes two at
// once, else merged into one event of both (one of each pair was dropped, 10 of 20 left, in every container).
TEST(Subtitles, CuesAtTheSameTimeAreAllKept) {
    NEED_FFMPEG();
    Home home;
    std::vector<std::pair<std::pair<int, int>, std::string>> cues;
    for (int i = 0; i < 10; ++i)
        for (const char *who : {"A", "B"}) cues.push_back({{i * 400, i * 400 + 300}, std::string(who) + ": line " + std::to_string(i)});
    const std::string in = home / "two.mkv";
    WriteSubtitledClip(home.dir.Path(), in, cues);
    ASSERT_EQ(SubtitleEvents(in).size(), 20u);
    for (const char *container : {"mkv", "webm", "mp4", "mov"}) {
        SCOPED_TRACE(container);
        const std::string out = home / (std::string("two-out.") + container);
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<Cue> got = SubtitleEvents(out);
        const bool merged = std::string(container) == "mp4" || std::string(container) == "mov";
        ASSERT_EQ(got.size(), merged ? 10u : 20u);
        for (const auto &c : cues) {
            const int i = std::atoi(c.second.c_str() + 8);
            int found = 0;
            for (const Cue &g : got)
                for (const std::string &line : g.lines)
                    if (line == c.second && std::fabs(g.from - i * 0.4) < 0.002 && std::fabs(g.to - (i * 0.4 + 0.3)) < 0.002) ++found;
            EXPECT_EQ(found, 1) << c.second;
        }
    }
}

// Cues that overlap (twenty of a second each, one every 0.1 s) keep their times in MP4 and QuickTime too:
// while several are on, one event shows them all. (They were laid end to end: the last began at 19 s and the
// 4-second clip became 20 s long.)
TEST(Subtitles, OverlappingCuesKeepTheirTimes) {
    NEED_FFMPEG();
    Home home;
    std::vector<std::pair<std::pair<int, int>, std::string>> cues;
    for (int i = 0; i < 20; ++i) cues.push_back({{i * 100, i * 100 + 1000}, "cue " + std::to_string(i)});
    const std::string in = home / "over.mkv";
    WriteSubtitledClip(home.dir.Path(), in, cues);
    for (const char *container : {"mkv", "mp4", "mov"}) {
        SCOPED_TRACE(container);
        const std::string out = home / (std::string("over-out.") + container);
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(std::strtod(Fields(Probe(out, "-show_entries format=duration"))["duration"].c_str(), nullptr), 4.0, 0.05);
        const std::vector<Cue> got = SubtitleEvents(out);
        for (int i = 0; i < 20; ++i) {
            // Where cue i is shown: one span, from its start to its end.
            double from = 1e9, to = -1, shown = 0;
            for (const Cue &g : got)
                for (const std::string &line : g.lines)
                    if (line == "cue " + std::to_string(i)) {
                        from = std::min(from, g.from);
                        to = std::max(to, g.to);
                        shown += g.to - g.from;
                    }
            EXPECT_NEAR(from, i * 0.1, 0.002) << "cue " << i;
            EXPECT_NEAR(to, i * 0.1 + 1.0, 0.002) << "cue " << i;
            EXPECT_NEAR(shown, 1.0, 0.005) << "cue " << i;
        }
    }
}

// A render from frame 50 of a 25 fps clip whose timecode is 01:00:00:00 starts at 01:00:02:00, in the
// container's own place for it (QuickTime's and MP4's timecode track, Matroska's tag); a whole render keeps it.
TEST(Timecode, APartialRenderStartsAtItsFirstFrame) {
    NEED_FFMPEG();
    Home home;
    for (const char *container : {"mov", "mp4", "mkv"}) {
        SCOPED_TRACE(container);
        const std::string in = home / (std::string("tc.") + container);
        Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=4 -c:v mpeg4 -timecode 01:00:00:00 '" + in + "'");
        const auto timecode = [&](const std::string &file) {
            std::string tc = Fields(Probe(file, "-show_entries stream_tags=timecode:format_tags=timecode"))["TAG:timecode"];
            return tc.empty() ? Fields(Probe(file, "-show_entries format_tags=timecode"))["TAG:TIMECODE"] : tc;
        };
        ASSERT_EQ(timecode(in), "01:00:00:00");
        for (const auto &c : {std::make_pair(std::vector<std::string>{"--start", "50"}, "01:00:02:00"),
                              std::make_pair(std::vector<std::string>{}, "01:00:00:00")}) {
            const std::string out = home / (std::string("tc-out.") + container);
            RunResult r = home.Render(in, out, c.first);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(timecode(out), c.second);
        }
    }
}

// An input without a colour description is written without one, its pictures converted as players take
// them: HD as BT.709, SD as BT.601. (An untagged HD input came out tagged BT.601, and the cyan it showed in a
// player moved from 00 bd be to 0e d1 bb.)
TEST(Colour, AnUntaggedInputIsWrittenUntaggedAsPlayersTakeIt) {
    NEED_FFMPEG();
    Home home;
    home.LeavePicturesUntouched();
    for (const auto &size : {std::make_pair("1280x720", "bt709"), std::make_pair("720x576", "bt601")}) {
        SCOPED_TRACE(size.first);
        const std::string in = home / "untagged.mkv", out = home / "untagged.mp4";
        Ffmpeg(std::string("-f lavfi -i color=c=0x00bdbe:s=") + size.first + ":d=0.2:r=25 -vf scale=out_color_matrix=" + size.second +
               ",format=yuv420p,setparams=colorspace=unknown:color_primaries=unknown:color_trc=unknown:range=tv -c:v ffv1 '" + in + "'");
        ASSERT_EQ(Fields(Probe(in, "-show_entries stream=color_space"))["color_space"], "unknown");
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Fields(Probe(out, "-select_streams v:0 -show_entries stream=color_space"))["color_space"], "unknown");
        // The colour a player shows: decoded with the matrix players assume for the size.
        const auto shown = [&](const std::string &file) {
            return Capture("ffmpeg -nostdin -v error -i '" + file + "' -vf scale=in_color_matrix=" + size.second +
                           ",format=rgb24 -frames:v 1 -f rawvideo -").substr(0, 3);
        };
        const std::string a = shown(in), b = shown(out);
        ASSERT_EQ(a.size(), 3u);
        ASSERT_EQ(b.size(), 3u);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(static_cast<uint8_t>(b[k]), static_cast<uint8_t>(a[k]), 6) << "component " << k;  // H.264 at its default quality
    }
}

// The fonts attached to a Matroska file for its ASS subtitles go into a Matroska output byte for byte; an
// output that cannot hold them says so in one line.
TEST(Attachments, FontsAreCopiedIntoMatroskaAndNamedWhereTheyCannotGo) {
    NEED_FFMPEG();
    Home home;
    std::string font(4000, '\0');
    for (size_t i = 0; i < font.size(); ++i) font[i] = static_cast<char>((i * 131 + 7) % 251);
    const std::string fontPath = home / "Quill.ttf";
    {
        FILE *f = std::fopen(fontPath.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(font.data(), 1, font.size(), f);
        std::fclose(f);
    }
    WriteText(home / "s.ass",
              "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, "
              "OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, "
              "Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\nStyle: Default,Quill,20,&H00FFFFFF,&H000000FF,&H00000000,"
              "&H00000000,0,0,0,0,100,100,0,0,1,2,0,2,10,10,10,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, "
              "MarginR, MarginV, Effect, Text\nDialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,Hello\n");
    const std::string in = home / "fonts.mkv";
    Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=2 -i '" + home / "s.ass" + "' -attach '" + fontPath +
           "' -metadata:s:t mimetype=application/x-truetype-font -c:v ffv1 -c:s ass '" + in + "'");
    for (const char *container : {"mkv", "mp4", "webm"}) {
        SCOPED_TRACE(container);
        const std::string out = home / (std::string("fonts-out.") + container);
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        if (std::string(container) == "mkv") {
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(Fields(Probe(out, "-select_streams t -show_entries stream_tags=filename"))["TAG:filename"], "Quill.ttf");
            const std::string dumped = home / "dumped.ttf";
            Capture("cd '" + home.dir.Path() + "' && ffmpeg -nostdin -v error -y -dump_attachment:t:0 dumped.ttf -i '" + out + "' -f null -");
            EXPECT_EQ(Slurp(dumped), font);
        } else {
            EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
            EXPECT_NE(r.err.find("Quill.ttf"), std::string::npos) << r.err;
            EXPECT_EQ(Probe(out, "-select_streams t -show_entries stream=index"), "");
        }
    }
}

// Interlaced input stays interlaced: its field order goes into the output, and 4:2:0 chroma is converted a
// field at a time both ways. A clip whose top field is red and bottom field blue keeps each line's colour;
// converted as one picture, each line pair's chroma was their mix, and the output was marked progressive.
TEST(Interlace, FieldsAndTheirOrderAreKept) {
    NEED_FFMPEG();
    Home home;
    home.LeavePicturesUntouched();
    const std::string in = home / "fields.mkv";
    Ffmpeg("-f lavfi -i \"color=black:s=128x96:r=25:d=0.4,format=rgb24,geq=r='if(mod(Y\\,2)\\,0\\,255)':g=0:b='if(mod(Y\\,2)\\,255\\,0)'\" "
           "-vf scale=interl=1,format=yuv420p,setfield=tff -c:v libx264 -qp 0 -flags +ildct+ilme '" + in + "'");
    const std::string order = Fields(Probe(in, "-show_entries stream=field_order"))["field_order"];
    ASSERT_TRUE(order == "tt" || order == "tb") << order;
    for (const char *container : {"mkv", "mp4", "mov"}) {
        SCOPED_TRACE(container);
        const std::string out = home / (std::string("fields-out.") + container);
        RunResult r = home.Render(in, out);
        ASSERT_EQ(r.status, 0) << r.err;
        // Top field first, as containers name it (Matroska says tb for what H.264 in MP4 shows as tt).
        const std::string got = Fields(Probe(out, "-select_streams v:0 -show_entries stream=field_order"))["field_order"];
        EXPECT_TRUE(got == "tt" || got == "tb") << got;
        // Lines as an interlace-aware player shows them: red on even lines, blue on odd ones.
        const std::string rgb = Capture("ffmpeg -nostdin -v error -i '" + out + "' -vf scale=interl=1,format=rgb24 -frames:v 1 -f rawvideo -");
        ASSERT_EQ(rgb.size(), 128u * 96 * 3);
        for (int y = 8; y < 88; y += 7) {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(rgb.data()) + (static_cast<size_t>(y) * 128 + 64) * 3;
            if (y % 2 == 0) EXPECT_TRUE(p[0] > 200 && p[2] < 60) << "line " << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
            else EXPECT_TRUE(p[2] > 200 && p[0] < 60) << "line " << y << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        }
    }
}

// A transport stream's second AAC track (ADTS: its header in every packet) into MP4 on a pipe: MP4 written
// front to back needs the codec's header before the first packet, so the track is encoded again, with a line
// (the render failed after the header had gone out; the ffmpeg program fails the same way).
TEST(PipedOutput, AdtsSoundIntoFragmentedMp4) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "adts.ts", out = home / "piped.mp4";
    Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=2 -f lavfi -i sine=f=440:d=2 -f lavfi -i sine=f=660:d=2 -map 0 -map 1 -map 2 "
           "-c:v libx264 -c:a aac '" + in + "'");
    RunResult r = RunHost({"render", in, "-", "--format", "mp4", "--quiet", "-y"}, home.dir.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_NE(r.err.find("encoded again"), std::string::npos) << r.err;
    {
        FILE *f = std::fopen(out.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(r.out.data(), 1, r.out.size(), f);
        std::fclose(f);
    }
    EXPECT_EQ(StreamList(out), "video h264,audio aac,audio aac");
    const std::vector<float> s = Samples(out, 1, 48000);
    ASSERT_GT(s.size(), 48000u);
    EXPECT_EQ(ToneBreaks(s, 660, 48000, 0.05f), 0);
}

// NUT has no place for a colour description (the ffmpeg program's .nut says "unknown" too): FFV1 in NUT loses
// it with one line; H.264 in NUT keeps it in its own headers.
TEST(Colour, NutSaysWhereItCannotKeepTheColourDescription) {
    NEED_FFMPEG();
    Home home;
    const std::string in = home / "hd.mp4";
    Ffmpeg("-f lavfi -i testsrc2=size=96x64:rate=25:duration=0.4 -c:v libx264 -pix_fmt yuv420p -color_primaries bt709 -color_trc bt709 "
           "-colorspace bt709 '" + in + "'");
    struct Case {
        std::vector<std::string> more;
        const char *matrix;
        bool said;
    };
    for (const Case &c : {Case{{}, "unknown", true}, Case{{"--codec", "libx264"}, "bt709", false}}) {
        const std::string out = home / "hd.nut";
        RunResult r = home.Render(in, out, c.more);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(Fields(Probe(out, "-select_streams v:0 -show_entries stream=color_space"))["color_space"], c.matrix);
        EXPECT_EQ(r.err.find("keeps no colour description") != std::string::npos, c.said) << r.err;
        EXPECT_LE(Lines(r.err).size(), 1u) << r.err;
    }
}
