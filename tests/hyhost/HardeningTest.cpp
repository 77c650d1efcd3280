// The real program against what a careless user or an attacker gives it: frames larger than the largest
// world, real windows asked for where no display is, a clip that breaks while it is decoded.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "HostTestSupport.h"

using namespace hytest;

namespace {

// A grey PNG of width x height, written with libpng (FFmpeg's own encoders refuse to write such sizes).
void WriteGreyPng(const std::string &path, int width, int height) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, f);
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(width), 0x80);
    for (int y = 0; y < height; ++y) png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

}  // namespace

// A side past 16 bits used to wrap into a small one, so the host made a world one pixel wide and wrote a
// whole clip row into it. Each is refused with one line and status 1 before any output is made.
TEST(FrameSize, TooLargeIsRefusedWithOneLineBeforeAnyOutput) {
    TempDir home;
    const std::string wide = home / "wide.png", tall = home / "tall.png", justOver = home / "over.png";
    WriteGreyPng(wide, 65537, 1);
    WriteGreyPng(tall, 1, 65537);
    WriteGreyPng(justOver, 16385, 2);
    const std::string out = home / "out.png";
    const std::string limit = ": a frame is 1x1 to 16384x16384 pixels";
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"render", wide, out}, "input '" + wide + "' is 65537x1" + limit},
        {{"render", tall, home / "out.mkv"}, "input '" + tall + "' is 1x65537" + limit},
        {{"render", justOver, home / "s%d.png"}, "input '" + justOver + "' is 16385x2" + limit},
        {{"placeholder", wide, out}, "input '" + wide + "' is 65537x1" + limit},
        {{"placeholder", tall, out}, "input '" + tall + "' is 1x65537" + limit},
        {{"configure", wide}, "input '" + wide + "' is 65537x1" + limit},
        {{"configure", tall}, "input '" + tall + "' is 1x65537" + limit},
        {{"render", "demo", out, "--size", "70000x10"}, "--size is 70000x10" + limit},
        {{"render", "demo", out, "--size", "10x16385"}, "--size is 10x16385" + limit},
        {{"render", "demo", out, "--size", "99999999999999999999x1"}, "--size is 9223372036854775807x1" + limit},
        {{"placeholder", "demo", out, "--size", "70000x10"}, "--size is 70000x10" + limit},
    };
    for (const Case &c : cases) {
        std::string joined;
        for (const auto &a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        std::ofstream(out) << "old";
        const RunResult r = RunHost(c.args, home.Path());
        EXPECT_EQ(r.status, 1) << r.err;
        const auto lines = Lines(r.err);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind("hyhost: " + c.says, 0), 0u) << lines[0];
        EXPECT_EQ(Slurp(out), "old");
        EXPECT_FALSE(FileExists(home / "out.mkv"));
        EXPECT_FALSE(FileExists(home / "s0.png"));
        EXPECT_FALSE(FileExists(home / "kelpo-Prefs")) << "the plug-in was started";
    }
}

TEST(FrameSize, AClipTooLargeForAFrameRendersAtASizeThatFits) {
    TempDir home;
    const std::string wide = home / "wide.png";
    WriteGreyPng(wide, 65537, 1);
    const RunResult r = RunHost({"render", wide, home / "out.mkv", "--size", "64x2"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const Media m = ReadMedia(home / "out.mkv");
    ASSERT_EQ(m.frames.size(), 1u);
    EXPECT_EQ(m.frames[0].width, 64);
    EXPECT_EQ(m.frames[0].height, 2);
}

// Real windows asked for with no display to show them used to wait for ever on SDL's offscreen driver.
TEST(Display, SdlAskedForWithoutADisplayEndsAtOnceNamingIt) {
    TempDir home;
    const struct {
        const char *display;
        std::string says;
    } cases[] = {
        {"", "HIToolbox: HITOOLBOX_DISPLAY=sdl, but no display to open: DISPLAY and WAYLAND_DISPLAY are unset"},
        {":9871", "HIToolbox: HITOOLBOX_DISPLAY=sdl, but cannot open the display DISPLAY=:9871: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.display);
        const RunResult r = RunHost({"configure", "demo"}, home.Path(),
                                    {{"HITOOLBOX_DISPLAY", "sdl"}, {"DISPLAY", c.display}, {"WAYLAND_DISPLAY", ""},
                                     {"SDL_VIDEODRIVER", ""}});
        EXPECT_EQ(r.status, 1) << r.err;
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0].compare(0, c.says.size(), c.says), 0) << lines[0];
    }
}

// A GIF of four 1x1 frames whose second frame has an impossible LZW code size (13): its decode error left the
// packet being read full, and the next read leaked it (LeakSanitizer, in the sanitizer build). Nothing shows the
// damage before it is decoded: the frame is given the picture before it, and one line at the end says so.
TEST(DamagedClip, APictureThatDoesNotDecodeRepeatsThePictureBeforeItWithOneLineAndLeaksNothing) {
    TempDir home;
    std::string gif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string("\xff\xff\xff\x00\x00\x00", 6);
    for (int frame = 0; frame < 4; ++frame) {
        gif += std::string("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8);              // 0.1 s each
        gif += std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);  // the whole picture
        gif += frame == 1 ? '\x0d' : '\x02';                                       // LZW code size
        gif += std::string("\x02\x44\x01\x00", 4);
    }
    gif += '\x3b';
    std::ofstream(home / "damaged.gif", std::ios::binary) << gif;
    const RunResult r = RunHost({"render", home / "damaged.gif", home / "out.mkv", "--quiet"}, home.Path());
    EXPECT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_EQ(lines[0], "hyhost: 1 frame could not be decoded and repeats the frame before it");
    EXPECT_EQ(ReadMedia(home / "out.mkv").frames.size(), 4u);
}

// A transport stream whose sound turns from stereo to mono half-way (two clips joined byte for byte, made
// by the ffmpeg program): the sound's converter, made for two channels, read a second plane that the mono
// frames do not have (a crash found by fuzz_clip). Its six pictures all come out, though the second part's
// first has the time of the first part's last (it was dropped as a duplicate), with one line saying so.
TEST(DamagedClip, SoundThatChangesItsChannelsOnTheWayRendersWhole) {
    TempDir home;
    const std::string out = home / "out.mkv";
    const RunResult r = RunHost({"render", HYHOST_TEST_DATA "/stereo-then-mono.ts", out, "--quiet"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = Lines(r.err);
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("1 frame has the time of the frame before it"), std::string::npos) << lines[0];
    const Media m = ReadMedia(out);
    EXPECT_EQ(m.frames.size(), 6u);
    ASSERT_TRUE(m.hasAudio);
    ASSERT_GT(m.sampleRate, 0);
    ASSERT_GT(m.channels, 0);
    // The mono half is there too: sound in the last tenth of a second.
    const size_t perTenth = static_cast<size_t>(m.sampleRate / 10) * m.channels;
    ASSERT_GT(m.audio.size(), 5 * perTenth);
    int loud = 0;
    for (size_t i = m.audio.size() - perTenth; i < m.audio.size(); ++i) loud = std::max(loud, std::abs(int(m.audio[i])));
    EXPECT_GT(loud, 1000);
}

// Tiny clips found by fuzz_clip: an MPEG-2 stream whose colour description holds values past FFmpeg's
// enums (loading them as the enums was undefined), and an AVI whose frame rate is 8 in 63753421 (the length
// of its last frame overflowed an int). Neither has a picture that decodes: each is refused with one line, and
// nothing undefined on the way.
TEST(DamagedClip, ValuesPastTheirRangesAreRefusedWithOneLine) {
    TempDir home;
    for (const char *name : {"colour-out-of-range.m2v", "frame-rate-8-in-63753421.avi"}) {
        SCOPED_TRACE(name);
        const std::string input = std::string(HYHOST_TEST_DATA "/") + name;
        const RunResult r = RunHost({"render", input, home / "out.mkv", "--quiet"}, home.Path());
        EXPECT_EQ(r.status, 1) << r.err;
        const auto lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_EQ(lines[0], "hyhost: input '" + input + "' has no picture that decodes");
    }
}
