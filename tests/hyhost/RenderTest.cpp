// The real program with the real bundle, end to end: lossless renders compared frame by frame with an
// independent computation of the effect, configured through the preferences file; fades; placeholders;
// proxy renders; sound; every error the program reports; an interrupted render.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "HostTestSupport.h"

using namespace hytest;

namespace {

// Every byte value in every channel, alpha too, so that thresholds are crossed everywhere and kept pixels
// show that their alpha survives.
void NoisyFrame(int index, Picture &p) {
    // Adding one keeps the seed of frame 0 from being zero, and each index starts its own
    // sequence.
    uint32_t state = 2654435761u * static_cast<uint32_t>(index + 1);
    for (size_t i = 0; i < p.px.size(); ++i) {
        // The state advances once per byte, not per pixel, so the four channels of a pixel are
        // unrelated. The wrap at 32 bits is defined for unsigned numbers and makes the clip the
        // same on every run.
        state = state * 1664525u + 1013904223u;
        p.px[i] = static_cast<uint8_t>(state >> 24);
    }
}

// Values lie from -10000 to 10000 and fit 16 bits. 37 shares no factor with 20000, so a channel
// repeats only after 20000 samples, and sound shifted by a few frames cannot match. At s = 11200,
// 414400 % 20000 is 14400, which gives 4400 in channel 0 and -4400 in channel 1.
int16_t Sound(int64_t s, int c) { return static_cast<int16_t>(((s * 37) % 20000 - 10000) * (c ? -1 : 1)); }

// The clip, the preferences and the outputs of a test all live in one folder. Tests that loop over
// cases with a single Fixture therefore have to clear or overwrite what an earlier case left
// there.
struct Fixture {
    TempDir home;  // the Preferences folder of the runs, and their files
    std::string input;
    std::vector<Picture> frames;
    explicit Fixture(int w = 48, int h = 32, int n = 6, bool audio = true) {
        input = home / "input.mkv";
        WriteClip(input, w, h, n, NoisyFrame, audio, Sound);
        // The frames are read back from the written clip rather than drawn again, so expectations
        // start from what the program itself finds in its input.
        Media m = ReadMedia(input);
        frames = m.frames;
    }
    // The env entries apply to this one run; tests use them to name a trace file through
    // HYHOST_TRACE.
    RunResult Run(std::vector<std::string> args, const std::map<std::string, std::string> &env = {}) {
        return RunHost(args, home.Path(), env);
    }
};

// The sizes are asserted before the loop, because it walks the wanted size and uses the same
// coordinates in got. The four bytes of a pixel are compared at once, alpha included. The first
// difference ends this helper, so a wrong frame yields one message rather than thousands.
void ExpectSame(const Picture &got, const Picture &want, const std::string &what) {
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    for (int y = 0; y < want.height; ++y)
        for (int x = 0; x < want.width; ++x)
            ASSERT_EQ(0, std::memcmp(got.At(x, y), want.At(x, y), 4))
                << what << ": pixel " << x << "," << y << " is " << int(got.At(x, y)[0]) << "," << int(got.At(x, y)[1]) << ","
                << int(got.At(x, y)[2]) << "," << int(got.At(x, y)[3]) << " not " << int(want.At(x, y)[0]) << ","
                << int(want.At(x, y)[1]) << "," << int(want.At(x, y)[2]) << "," << int(want.At(x, y)[3]);
}

// Callers end the prefix with a space, so "GetFrame " cannot match a longer word. A trace that
// does not exist yet gives an empty list, which the interrupt test relies on while it polls for
// frames.
std::vector<std::string> TraceLines(const std::string &path, const std::string &prefix) {
    std::ifstream f(path);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
}

}  // namespace

TEST(Render, LosslessOutputIsTheEffectOfEveryInputFrame) {
    struct Case {
        const char *name;
        // When false, the program runs on its own defaults, which must then agree with Config{}.
        bool writePrefs;
        Config config;
    };
    // The region is given as left, right, top and bottom in fractions of the frame, then come the
    // thresholds for red, green and blue and a 16-bit colour. The rows include edges outside 0 to
    // 1, a left edge right of the right one, and thresholds at both ends, 0 and 100.
    const Case cases[] = {
        {"defaults, no preferences file", false, Config{}},
        {"region, thresholds, colour", true, Config{{0.25, 0.75, 0.5, 1}, {20, 50, 80}, {65535, 32768, 255}, 1}},
        {"all channels below", true, Config{{0.1, 0.9, 0.2, 0.7}, {60, 70, 80}, {0x1200, 0xFF00, 0x8000}, 2}},
        {"thresholds at 100", true, Config{{0, 1, 0, 1}, {100, 100, 100}, {0, 0, 65535}, 1}},
        {"region past the frame", true, Config{{0.5, 1.5, -0.2, 0.5}, {50, 50, 50}, {65535, 65535, 0}, 1}},
        {"inverted region", true, Config{{0.8, 0.2, 0, 1}, {90, 90, 90}, {65535, 0, 0}, 1}},
        {"thresholds at 0", true, Config{{0, 1, 0, 1}, {0, 0, 0}, {65535, 0, 0}, 1}},
    };
    Fixture fx;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one folder, so a preferences file left there would configure a case that
        // is meant to run without one.
        std::remove((fx.home / "kelpo-Prefs").c_str());
        if (c.writePrefs) WritePrefs(fx.home.Path(), c.config);
        const std::string out = fx.home / "out.mkv";
        // From the second case on, out.mkv exists already, hence -y.
        RunResult r = fx.Run({"render", fx.input, out, "--quiet", "-y"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        Media m = ReadMedia(out);
        // The exact comparison below only makes sense with a lossless encoder, so the codec is
        // checked first.
        EXPECT_EQ(m.videoCodec, "ffv1");
        // Equal counts are asserted because the loop indexes fx.frames by the position in the
        // output.
        ASSERT_EQ(m.frames.size(), fx.frames.size());
        for (size_t i = 0; i < m.frames.size(); ++i)
            ExpectSame(m.frames[i], ExpectedEffect(fx.frames[i], c.config), std::string(c.name) + " frame " + std::to_string(i));
    }
}

TEST(Render, LosslessOutputKeepsTinyAndStripFramesExactly) {
    // Sliced FFV1 refused some of these ("Function not implemented") and wrote others (6x4, 64x2) that came
    // back black; 96x64 is the smallest frame that is still sliced.
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {2, 2}, {4, 4}, {6, 4}, {5, 3}, {3, 5}, {1, 64}, {64, 1}, {2, 64}, {64, 2},
                 {95, 63}, {96, 64}, {16384, 1}, {1, 16384}, {16384, 2}};
    // The region covers the middle half of the width at full height, so where the frame is wide
    // enough there are columns the effect must leave alone beside those it works on.
    const Config cfg{{0.25, 0.75, 0, 1}, {50, 50, 50}, {65535, 0, 0}, 1};
    for (const auto &size : sizes) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h));
        // Each size gets its own clip and folder. Sound is included, so that the strips are also
        // tested as files with two streams.
        Fixture fx(size.w, size.h, 3, true);
        // Checks the input side first: a frame lost while the clip was made would otherwise be
        // blamed on the render.
        ASSERT_EQ(fx.frames.size(), 3u);
        WritePrefs(fx.home.Path(), cfg);
        const std::string out = fx.home / "out.mkv";
        RunResult r = fx.Run({"render", fx.input, out, "--quiet", "-y"});
        ASSERT_EQ(r.status, 0) << r.err;
        Media m = ReadMedia(out);
        EXPECT_TRUE(m.hasAudio);
        ASSERT_EQ(m.frames.size(), 3u);
        for (size_t i = 0; i < m.frames.size(); ++i)
            ExpectSame(m.frames[i], ExpectedEffect(fx.frames[i], cfg), "frame " + std::to_string(i));
    }
}

TEST(Render, ARegionFarPastTheFrameIsBoundedByIt) {
    // Edges that do not fit 16 bits wrapped around: 45.6 and 1e300 frames to the right changed nothing,
    // 91.03 covered a strip of 5 pixels, and twice a 16384-pixel frame changed nothing.
    const struct {
        // The widths turn the fractions into edges just past 16 bits. 91.03 * 720 is 65541, which
        // is 5 after taking off 65536; 45.6 * 720 is 32832 and 2 * 16384 is 32768, both above
        // 32767, so as signed 16-bit numbers they turn negative and the region ends left of the
        // frame.
        const char *what;
        int w;
        Config cfg;
    } cases[] = {
        {"right 2", 720, Config{{0, 2, 0, 1}, {100, 100, 100}, {65535, 0, 0}, 1}},
        {"right 45.6", 720, Config{{0, 45.6, 0, 1}, {100, 100, 100}, {65535, 0, 0}, 1}},
        {"right 1e300", 720, Config{{0, 1e300, 0, 1}, {100, 100, 100}, {65535, 0, 0}, 1}},
        {"right 91.03", 720, Config{{0, 91.03, 0, 1}, {100, 100, 100}, {65535, 0, 0}, 1}},
        {"left -91.03, top -1e300, bottom 1e300", 720, Config{{-91.03, 0.5, -1e300, 1e300}, {100, 100, 100}, {65535, 0, 0}, 1}},
        {"right 2 of 16384", 16384, Config{{0, 2, 0, 1}, {100, 100, 100}, {65535, 0, 0}, 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Two rows and two silent frames are enough, since the rows of the table differ mainly in
        // their horizontal edges.
        Fixture fx(c.w, 2, 2, false);
        WritePrefs(fx.home.Path(), c.cfg);
        const std::string out = fx.home / "out.mkv";
        RunResult r = fx.Run({"render", fx.input, out, "--quiet", "-y"});
        ASSERT_EQ(r.status, 0) << r.err;
        Media m = ReadMedia(out);
        ASSERT_EQ(m.frames.size(), 2u);
        for (size_t i = 0; i < m.frames.size(); ++i)
            ExpectSame(m.frames[i], ExpectedEffect(fx.frames[i], c.cfg), "frame " + std::to_string(i));
    }
}

TEST(Render, FadesBlendTheUntouchedFrameAtBothEnds) {
    Fixture fx(8, 6, 100, false);
    const Config cfg{{0, 1, 0, 1}, {60, 40, 20}, {0, 65535, 0}, 1};
    WritePrefs(fx.home.Path(), cfg);
    struct Case {
        // The second case asks for a fade longer than the render, and the third for two fades of
        // 10 in 15 frames, which overlap. The last one has a fade-out alone.
        int frames, fadeIn, fadeOut;
    } cases[] = {{100, 10, 10}, {15, 20, 0}, {15, 10, 10}, {30, 0, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE("frames " + std::to_string(c.frames) + " fade-in " + std::to_string(c.fadeIn) + " fade-out " +
                     std::to_string(c.fadeOut));
        const std::string out = fx.home / "fade.mkv", trace = fx.home / "trace.txt";
        // The number of Blit lines is compared below, so lines of an earlier case must not be in
        // the file.
        std::remove(trace.c_str());
        RunResult r = fx.Run({"render", fx.input, out, "-y", "--frames", std::to_string(c.frames), "--fade-in",
                              std::to_string(c.fadeIn), "--fade-out", std::to_string(c.fadeOut)},
                             {{"HYHOST_TRACE", trace}});
        ASSERT_EQ(r.status, 0) << r.err;
        int fi = c.fadeIn, fo = c.fadeOut;
        // The expected side limits the fades to the length of the render before FadeOpacity is
        // asked, so the overlong cases are judged by the same limits for every frame.
        ClampFades(c.frames, fi, fo);
        Media m = ReadMedia(out);
        ASSERT_EQ(static_cast<int>(m.frames.size()), c.frames);
        std::vector<int> opacities;
        for (int i = 0; i < c.frames; ++i) {
            const Picture effect = ExpectedEffect(fx.frames[i], cfg);
            // A negative value means that the frame lies outside both fades: the effect alone is
            // expected, and no blit. Otherwise the value is the weight of the untouched frame laid
            // over the effect, 255 at the very start of a fade-in.
            const int o = FadeOpacity(i, c.frames, fi, fo);
            if (o >= 0) opacities.push_back(o);
            ExpectSame(m.frames[i], o >= 0 ? Blend(fx.frames[i], effect, o) : effect, "frame " + std::to_string(i));
        }
        const auto blits = TraceLines(trace, "Blit ");
        // One blit for each faded frame and none for the others. In the first case, frames 0 to 9
        // and 91 to 99 are faded, which makes 19.
        ASSERT_EQ(blits.size(), opacities.size());
        // The blits are matched in frame order. The space after the number keeps opacity=25 from
        // matching opacity=255.
        for (size_t k = 0; k < blits.size(); ++k)
            EXPECT_NE(blits[k].find("opacity=" + std::to_string(opacities[k]) + " "), std::string::npos) << blits[k];
    }
    // The edge values themselves, from the formula the comparison above relies on.
    EXPECT_EQ(FadeOpacity(0, 100, 10, 10), 255);
    // Five of ten frames remain: 255 * 5 / 10 is 127.5, cut to 127. At frame 9 one remains, which
    // gives 25.
    EXPECT_EQ(FadeOpacity(5, 100, 10, 10), 127);
    EXPECT_EQ(FadeOpacity(9, 100, 10, 10), 25);
    EXPECT_EQ(FadeOpacity(10, 100, 10, 10), -1);
    // The fade-out starts from nothing at frame 90, so its first visible blend is at 91, and the
    // last frame reaches 255 * 9 / 10 = 229 rather than 255. The two ends are not mirror images:
    // the fade-in does begin at 255.
    EXPECT_EQ(FadeOpacity(90, 100, 10, 10), -1);
    EXPECT_EQ(FadeOpacity(91, 100, 10, 10), 25);
    EXPECT_EQ(FadeOpacity(95, 100, 10, 10), 127);
    EXPECT_EQ(FadeOpacity(99, 100, 10, 10), 229);
}

TEST(Render, StartOffsetKeepsTheSoundInSync) {
    Fixture fx(16, 16, 30, true);
    const std::string out = fx.home / "sync.mkv";
    // Frames 7 to 18 of the 30 are rendered, so both ends of the clip are cut off.
    RunResult r = fx.Run({"render", fx.input, out, "--start", "7", "--frames", "12", "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    Media m = ReadMedia(out);
    ASSERT_EQ(m.frames.size(), 12u);
    for (int i = 0; i < 12; ++i) ExpectSame(m.frames[i], ExpectedEffect(fx.frames[7 + i], Config{}), "frame " + std::to_string(i));
    ASSERT_TRUE(m.hasAudio);
    EXPECT_EQ(m.audioCodec, "flac");
    ASSERT_EQ(m.channels, 2);
    // The samples of both channels are interleaved: 12 frames of 1600 samples in 2 channels make
    // 38400 values. The exact count also shows that the sound ends with the picture.
    ASSERT_EQ(m.audio.size(), 12u * 1600 * 2);
    // k / 2 is the sample and k % 2 the channel. The first pair must be sample 7 * 1600 = 11200 of
    // the input, 4400 and -4400; sound taken from the clip's start would already fail there.
    for (size_t k = 0; k < m.audio.size(); ++k)
        ASSERT_EQ(m.audio[k], Sound(7 * 1600 + static_cast<int64_t>(k / 2), static_cast<int>(k % 2))) << "sample " << k / 2;
}

TEST(Render, ProxyAsksForLowQualityAndMixesNoSound) {
    Fixture fx(48, 32, 4, true);
    // Quality and sound follow different rules. Low quality needs --proxy and a small picture: 259
    // rows still get it, 260 do not. Sound is left out whenever --proxy is given, even in the last
    // row, where the quality is high.
    struct Case {
        bool proxy;
        const char *size;
        const char *quality;
        bool sound;
    } cases[] = {{true, "32x24", "quality=low", false}, {false, "32x24", "quality=high", true},
                 {true, "40x259", "quality=low", false}, {true, "40x260", "quality=high", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.proxy ? "proxy " : "") + c.size);
        const std::string out = fx.home / "p.mkv", trace = fx.home / "ptrace.txt";
        std::remove(trace.c_str());
        std::vector<std::string> args = {"render", fx.input, out, "--size", c.size, "--quiet", "-y"};
        if (c.proxy) args.push_back("--proxy");
        RunResult r = fx.Run(args, {{"HYHOST_TRACE", trace}});
        ASSERT_EQ(r.status, 0) << r.err;
        const auto gets = TraceLines(trace, "GetFrame ");
        // The render has four frames and the plug-in asks for one source frame for each; sound,
        // where there is any, is likewise mixed once a frame.
        ASSERT_EQ(gets.size(), 4u);
        for (const auto &g : gets) EXPECT_NE(g.find(c.quality), std::string::npos) << g;
        EXPECT_EQ(TraceLines(trace, "MixAudio ").size(), c.sound ? 4u : 0u);
        Media m = ReadMedia(out);
        EXPECT_EQ(m.frames.size(), 4u);
        // Without mixing there must be no audio stream at all, not a silent one.
        EXPECT_EQ(m.hasAudio, c.sound);
        ASSERT_FALSE(m.frames.empty());
        EXPECT_EQ(std::to_string(m.frames[0].width) + "x" + std::to_string(m.frames[0].height), c.size);
    }
}

TEST(Placeholder, DrawsTheFrameAtTheOffsetWithTheFades) {
    Fixture fx(24, 16, 20, false);
    const Config cfg{{0, 0.5, 0, 1}, {50, 50, 50}, {65535, 0, 65535}, 1};
    WritePrefs(fx.home.Path(), cfg);
    const std::string out = fx.home / "thumb.png";
    // This first run needs no -y since thumb.png does not exist yet; the second run below replaces
    // it.
    RunResult r = fx.Run({"placeholder", fx.input, out, "--thumb-offset", "12"});
    ASSERT_EQ(r.status, 0) << r.err;
    Media m = ReadMedia(out);
    ASSERT_EQ(m.frames.size(), 1u);
    ExpectSame(m.frames[0], ExpectedEffect(fx.frames[12], cfg), "placeholder");

    r = fx.Run({"placeholder", fx.input, out, "--thumb-offset", "12", "--fade-in", "20", "-y"});
    ASSERT_EQ(r.status, 0) << r.err;
    m = ReadMedia(out);
    ASSERT_EQ(m.frames.size(), 1u);
    // The fade-in spans all 20 frames, so at frame 12 the untouched picture still weighs 255 * 8 /
    // 20 = 102. The offset thus picks both the source frame and the place in the fade.
    ExpectSame(m.frames[0], Blend(fx.frames[12], ExpectedEffect(fx.frames[12], cfg), FadeOpacity(12, 20, 20, 0)), "faded placeholder");
}

TEST(Render, TheDemoVisiblyActsAndEveryOutputKindIsWritten) {
    TempDir home;
    // Default configuration on the demo: every pixel keeps a red above 42 or became opaque black.
    RunResult r = RunHost({"render", "demo", home / "demo.mkv", "--size", "180x120", "--frames", "3", "--start", "40"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    Media m = ReadMedia(home / "demo.mkv");
    ASSERT_EQ(m.frames.size(), 3u);
    EXPECT_TRUE(m.hasAudio);
    long black = 0;
    for (const Picture &p : m.frames)
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                // Pixels are stored as A, R, G, B, so black has to come with full alpha. The other
                // branch looks at red alone, as green and blue have thresholds of 0 by default.
                const uint8_t *px = p.At(x, y);
                const bool isBlack = px[0] == 255 && px[1] == 0 && px[2] == 0 && px[3] == 0;
                ASSERT_TRUE(px[1] > 42 || isBlack) << x << "," << y;
                black += isBlack;
            }
    // At least a tenth of the 64800 pixels must have been replaced. Without this, a demo whose
    // pixels all stayed above the threshold would pass the loop without showing the effect.
    EXPECT_GT(black, 3 * 180 * 120 / 10);

    r = RunHost({"render", "demo", home / "demo.mp4", "--frames", "4", "--quiet"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    m = ReadMedia(home / "demo.mp4");
    EXPECT_EQ(m.videoCodec, "h264");
    EXPECT_EQ(m.audioCodec, "aac");
    EXPECT_EQ(m.frames.size(), 4u);
    ASSERT_FALSE(m.frames.empty());
    // No --size was given, so this is the demo's own width.
    EXPECT_EQ(m.frames[0].width, 720);

    r = RunHost({"render", "demo", home / "seq%03d.png", "--frames", "3", "--size", "72x48"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *f : {"seq000.png", "seq001.png", "seq002.png"}) EXPECT_TRUE(FileExists(home / f)) << f;
    // Numbering starts at 0, so three frames end at 002.
    EXPECT_FALSE(FileExists(home / "seq003.png"));

    // A picture name without a number gives a single picture, even though --frames is not given.
    r = RunHost({"render", "demo", home / "one.png", "--size", "72x48"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    m = ReadMedia(home / "one.png");
    ASSERT_EQ(m.frames.size(), 1u);
    EXPECT_EQ(m.frames[0].width, 72);
}

TEST(Render, FramesLentToThePluginAreNeitherLeakedNorFreedTwice) {
    Fixture fx(32, 24, 40, false);
    // This bundle is expected to give back each source frame unchanged, so the comparison below is
    // with the input frames and not with ExpectedEffect. The exit status matters as much as the
    // pixels, since a crash over a frame's memory would show there.
    RunResult r = fx.Run({"render", fx.input, fx.home / "d.mkv", "--plugin", DISPOSER_BUNDLE, "--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    Media m = ReadMedia(fx.home / "d.mkv");
    ASSERT_EQ(m.frames.size(), 40u);
    for (int i = 0; i < 40; ++i) ExpectSame(m.frames[i], fx.frames[i], "frame " + std::to_string(i));
}

TEST(Info, DescribesThePlugin) {
    TempDir home;
    RunResult r = RunHost({"info", "--json"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string &j = r.out;
    // Reads the whole number after the first occurrence of a key. The 4 counts the two quotes, the
    // colon and the space: for pluginType the digits begin 14 characters after the opening quote.
    // A missing key is reported and gives -1; it is an EXPECT because an ASSERT cannot be used in
    // a function that returns a value.
    auto number = [&](const std::string &key) {
        const size_t at = j.find("\"" + key + "\": ");
        EXPECT_NE(at, std::string::npos) << key;
        return at == std::string::npos ? -1L : std::strtol(j.c_str() + at + key.size() + 4, nullptr, 10);
    };
    EXPECT_EQ(number("pluginType"), 105);
    // All bits of the mask must be set; other flags may be set as well.
    EXPECT_EQ(number("pluginFlags") & 0x1380, 0x1380);
    EXPECT_EQ(number("framesToBeRendered"), 150);
    EXPECT_EQ(number("takeFromClipBefore"), 0);
    EXPECT_EQ(number("takeFromClipAfter"), 150);
    EXPECT_EQ(number("baseMemoryNeeded"), 50000);
    for (const char *key : {"\"group\": \"", "\"buttonTitle\": \"", "\"sliders\": ["}) EXPECT_NE(j.find(key), std::string::npos) << key;
    // Three sliders, each with its labels and the default value 0.5.
    size_t sliders = 0;
    // Each slider object is taken from its label to the next closing brace, so it must not contain
    // a nested object. The check for 0.5} also requires defaultValue to be the last member.
    for (size_t at = j.find("{\"label\": \""); at != std::string::npos; at = j.find("{\"label\": \"", at + 1)) {
        const size_t end = j.find('}', at);
        ASSERT_NE(end, std::string::npos);
        const std::string one = j.substr(at, end - at + 1);
        EXPECT_NE(one.find("\"minLabel\": \""), std::string::npos) << one;
        EXPECT_NE(one.find("\"maxLabel\": \""), std::string::npos) << one;
        EXPECT_NE(one.find("\"defaultValue\": 0.5}"), std::string::npos) << one;
        ++sliders;
    }
    EXPECT_EQ(sliders, 3u) << j;

    // And what a user needs besides: its name, what it does, its settings, its files.
    EXPECT_NE(j.find("\"name\": \"Quillmarrow\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"version\": \"" QM_VERSION "\""), std::string::npos) << j;
    EXPECT_NE(j.find("\"configuration\": {\"thresholds\": [17, 0, 0], "), std::string::npos) << j;
    EXPECT_NE(j.find("\"preferencesFile\": \"" + home / "kelpo-Prefs\""), std::string::npos) << j;
    EXPECT_NE(j.find("/Contents/Resources/manual.pdf\""), std::string::npos) << j;

    // For users: no type codes, flags or memory sizes, unless asked for with --verbose.
    ASSERT_EQ(RunHost({"config", "set", "--red", "40", "--colour", "orange"}, home.Path()).status, 0);
    // The values stored by the config command just before must show up here, with the colour name
    // given back as its hex value.
    r = RunHost({"info"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Quillmarrow " QM_VERSION ", a video filter plug-in\n"), 0u) << r.out;
    for (const char *says : {"replaces each pixel whose red, green and blue", "hyhost configure INPUT",
                             "  thresholds        40,0,0\n", "  colour            #ffa500\n", "  manual            /"})
        EXPECT_NE(r.out.find(says), std::string::npos) << says << "\n" << r.out;
    EXPECT_NE(r.out.find("  preferences       " + home / "kelpo-Prefs\n"), std::string::npos) << r.out;
    for (const char *internal : {"pluginType", "pluginFlags", "baseMemoryNeeded", "0x0000"})
        EXPECT_EQ(r.out.find(internal), std::string::npos) << internal << "\n" << r.out;
    r = RunHost({"info", "--verbose"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  thresholds        40,0,0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("pluginType           105 (filter)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("baseMemoryNeeded     50000"), std::string::npos) << r.out;
}

TEST(Errors, OneClearLineAndStatusOne) {
    // The clip has frames 0 to 2, so a --start or --thumb-offset of 3 in the table is the first
    // value past its end.
    Fixture fx(16, 16, 3, false);
    const std::string home = fx.home.Path();
    // A folder that looks like a bundle but whose executable is no library.
    const std::string broken = fx.home / "Broken.plugin";
    // The folder gets the Info.plist of another bundle and a text file in place of its library.
    // That tells a bundle that will not load apart from one that is not there, which has its own
    // row and message.
    ASSERT_EQ(0, std::system(("mkdir -p '" + broken + "/Contents/Linux' '" + broken + "/Contents/Resources'").c_str()));
    std::system(("cp '" NOMAIN_BUNDLE "/Contents/Info.plist' '" + broken + "/Contents/Info.plist'").c_str());
    std::ofstream(broken + "/Contents/Linux/nomain.so") << "this is not a shared library";
    std::ofstream(fx.home / "junk.mkv") << std::string(4000, 'x');
    const std::string out = fx.home / "out.mkv";

    struct Case {
        std::vector<std::string> args;
        const char *says;
        // True where the message must end by pointing at the help, which the loop checks in both
        // directions.
        bool usage;
    } cases[] = {
        {{"render", fx.home / "missing.mkv", out}, "cannot open input", false},
        {{"render", home, out}, "is a folder", false},
        {{"render", fx.home / "junk.mkv", out}, "cannot", false},
        {{"render", fx.input, fx.home / "no/such/folder/out.mkv"}, "cannot write output", false},
        {{"placeholder", fx.input, fx.home / "no/such/folder/t.png"}, "cannot write output", false},
        {{"render", fx.input, out, "--plugin", fx.home / "Missing.plugin", "-y"}, "no plug-in bundle", false},
        {{"render", fx.input, out, "--plugin", broken, "-y"}, "cannot load plug-in bundle", false},
        {{"info", "--plugin", NOMAIN_BUNDLE}, "has no entry point 'main'", false},
        {{"render", fx.input, out, "--plugin", FAILING_BUNDLE, "-y"}, "kPluginFrameUnavailable (20)", false},
        {{"placeholder", fx.input, fx.home / "t.png", "--plugin", FAILING_BUNDLE}, "kPluginFailed (6)", false},
        {{"render", fx.input, out, "--frames", "0"}, "--frames", true},
        {{"render", fx.input, out, "--start", "3"}, "past the clip's end", true},
        {{"render", fx.input, out, "-ss", "1"}, "-ss 00:00:01.000000 is past the clip's end (", true},
        {{"placeholder", fx.input, fx.home / "t.png", "-ss", "0.5"}, "past the clip's end", true},
        {{"render", fx.input, fx.home / "out.avi"}, "cannot tell what to write", true},
        {{"render", fx.input, fx.home / "o.mp4", "--size", "15x16"}, "even width and height", true},
        // Larger than FFmpeg encodes: refused at once, not after the first frame.
        {{"render", fx.input, out, "--size", "16384x16384"}, "too large for FFmpeg's encoders", true},
        {{"render", fx.input, fx.home / "t.png", "--size", "16384x16384"}, "too large for FFmpeg's encoders", true},
        {{"render", fx.input, fx.home / "s%d.png", "--size", "16384x16384"}, "too large for FFmpeg's encoders", true},
        {{"placeholder", fx.input, fx.home / "t.png", "--size", "16384x16384"}, "too large for FFmpeg's encoders", true},
        {{"placeholder", fx.input, out}, "must end in .png", true},
        {{"placeholder", fx.input, fx.home / "t%d.png"}, "no picture number", true},
        {{"placeholder", fx.input, fx.home / "t.png", "--thumb-offset", "3"}, "past the clip's end", true},
        {{"render", fx.input}, "needs an INPUT and an OUTPUT", true},
        {{"paint"}, "unknown command", true},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const auto &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        // An output already there is left as it was.
        std::ofstream(out) << "old";
        RunResult r = fx.Run(c.args);
        EXPECT_EQ(r.status, 1);
        const auto lines = Lines(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].compare(0, 8, "hyhost: "), 0) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        // A usage error points at the usage instead of printing it.
        EXPECT_EQ(lines.size(), 1u) << r.err;
        // A known command points at its own help, such as (see 'hyhost help render'); an unknown
        // one has none, so the general help is named.
        const std::string pointer = c.args[0] == "paint" ? "(see 'hyhost help')" : "(see 'hyhost help " + c.args[0] + "')";
        // The length is compared first: the subtraction is unsigned and would wrap if the line
        // were shorter than the pointer.
        const bool points = lines[0].size() > pointer.size() &&
                            lines[0].compare(lines[0].size() - pointer.size(), pointer.size(), pointer) == 0;
        EXPECT_EQ(points, c.usage) << lines[0];
        EXPECT_EQ(Slurp(out), "old");
        EXPECT_FALSE(FileExists(fx.home / "t.png"));
        // No temporary file is left behind.
        EXPECT_NE(0, std::system(("ls -a '" + home + "' | grep -q '\\.part-'").c_str()));
    }
}

TEST(Render, InterruptedRenderClosesTheOutputSoThatItPlays) {
    TempDir home;
    const std::string out = home / "cut.mkv", trace = home / "trace.txt", err = home / "err.txt";
    // Started by hand rather than with RunHost, because the test needs the process id to send the
    // signal while the render runs.
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
        setenv("HOME", home.Path().c_str(), 1);
        setenv("HYHOST_TRACE", trace.c_str(), 1);
        freopen(err.c_str(), "w", stderr);
        execl(HYHOST_EXE, HYHOST_EXE, "render", "demo", out.c_str(), (char *)nullptr);
        // Reached only if the program could not be started. _exit keeps the child from running on
        // as a second copy of the test, and 127 then fails the status check below.
        _exit(127);
    }
    // Wait until some frames are done, then press Ctrl-C.
    for (int i = 0; i < 400 && TraceLines(trace, "GetFrame ").size() < 10; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    // The program must catch the signal and exit by itself; being killed by it would fail here.
    ASSERT_TRUE(WIFEXITED(status));
    // Counted after the process has ended, so the number is final. 150 is the full length of the
    // render: on a fast machine it may be over before the signal arrives, and then there is
    // nothing to test.
    const size_t done = TraceLines(trace, "GetFrame ").size();
    if (done == 150 && WEXITSTATUS(status) == 0) GTEST_SKIP() << "the render finished before the interrupt";
    // 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_NE(Slurp(err).find("interrupted"), std::string::npos) << Slurp(err);
    Media m = ReadMedia(out);
    EXPECT_GE(m.frames.size(), 10u);
    EXPECT_LT(m.frames.size(), 150u);
    // Every frame the plug-in asked for is in the file: the one in progress is finished and
    // written before the output is closed.
    EXPECT_EQ(m.frames.size(), done);
    // The plug-in was told the effect ended.
    EXPECT_EQ(TraceLines(trace, "main selector=8 ").size(), 1u);
}

TEST(Render, InterruptBeforeTheFirstFrameLeavesNoFileAndTheOldOutput) {
    // The stalling plug-in holds the host between opening the output and the first frame.
    const struct {
        // check is the file whose old content must survive. It differs from output only for the
        // sequence, where it is the first picture the pattern would produce.
        const char *command, *output, *check;
    } cases[] = {
        {"render", "out.mkv", "out.mkv"},
        {"render", "out.mp4", "out.mp4"},
        {"render", "out.png", "out.png"},
        {"render", "seq%d.png", "seq0.png"},
        {"placeholder", "thumb.png", "thumb.png"},
    };
    Fixture fx(16, 16, 3, true);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.output);
        const std::string out = fx.home / c.output, check = fx.home / c.check, mark = fx.home / "mark",
                          err = fx.home / "err.txt";
        // The wait below takes the mark as a sign from this run, so one left by the previous case
        // has to go first.
        std::remove(mark.c_str());
        std::ofstream(check) << "old";
        pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_CONFIG_HOME", fx.home.Path().c_str(), 1);
            setenv("HOME", fx.home.Path().c_str(), 1);
            setenv("HYHOST_TEST_MARK", mark.c_str(), 1);
            freopen(err.c_str(), "w", stderr);
            // With -y the existing file may be replaced, so that it keeps its content is due to
            // the interrupt and not to a refusal to overwrite.
            execl(HYHOST_EXE, HYHOST_EXE, c.command, fx.input.c_str(), out.c_str(), "--plugin", STALLING_BUNDLE, "-y",
                  (char *)nullptr);
            _exit(127);
        }
        // Waits up to ten seconds. The signal must not be sent before the mark appears, or it
        // could arrive before the program is ready to handle it.
        for (int i = 0; i < 1000 && !FileExists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(FileExists(mark)) << Slurp(err);
        kill(pid, SIGINT);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 130) << Slurp(err);
        EXPECT_NE(Slurp(err).find("nothing written"), std::string::npos) << Slurp(err);
        // The old output must still be there in full, so it may not be truncated or replaced when
        // the output is opened.
        EXPECT_EQ(Slurp(check), "old");
        EXPECT_NE(0, std::system(("ls -a '" + fx.home.Path() + "' | grep -q '\\.part-'").c_str())) << "a temporary file is left";
    }
}

TEST(Errors, AnOutputOntoItsOwnInputIsRefusedAndTheInputKept) {
    Fixture fx(16, 16, 3, false);
    const std::string picture = fx.home / "f0.png";
    // Makes a picture from the clip's first frame; the rows further down use it as an input of
    // their own.
    ASSERT_EQ(fx.Run({"render", fx.input, picture, "--quiet"}).status, 0);
    ASSERT_EQ(0, symlink(fx.input.c_str(), (fx.home / "link.mkv").c_str()));
    // Taken before any case runs, so that each case is compared with the untouched files and
    // damage by one shows at once.
    const std::string clip = Slurp(fx.input), still = Slurp(picture);
    const struct {
        // The same file is reached by its own name, by a path with a dot in it and through a link
        // on either side, so comparing the two names as text would not be enough. In the sequence
        // row the pattern is not the input, but its picture 0 would be f0.png.
        std::vector<std::string> args;
        const char *says;
    } cases[] = {
        {{"render", fx.input, fx.input}, "is the INPUT file"},
        {{"render", fx.input, fx.home.Path() + "/./input.mkv"}, "is the INPUT file"},
        {{"render", fx.home / "link.mkv", fx.input}, "is the INPUT file"},
        {{"render", fx.input, fx.home / "link.mkv"}, "is the INPUT file"},
        {{"render", picture, picture}, "is the INPUT file"},
        {{"render", picture, fx.home / "f%d.png"}, "would be"},
        {{"placeholder", picture, picture}, "is the INPUT file"},
    };
    for (const auto &c : cases) {
        std::string joined;
        for (const auto &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        RunResult r = fx.Run(c.args);
        EXPECT_EQ(r.status, 1);
        const auto lines = Lines(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        // Both files are compared after every case, whichever of them was the input.
        EXPECT_EQ(Slurp(fx.input), clip);
        EXPECT_EQ(Slurp(picture), still);
    }
    // A sequence that only passes by the input's name elsewhere is fine.
    RunResult r = fx.Run({"render", fx.input, fx.home / "g%d.png", "--quiet"});
    EXPECT_EQ(r.status, 0) << r.err;
}
