// hyhost's pieces in process: the blend, the output names, the command line, the progress line, the demo
// clip and frame-accurate decoding of a clip with B-frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Blit.h"
#include "Clip.h"
#include "Error.h"
#include "Feeder.h"
#include "HostTestSupport.h"
#include "Numbers.h"
#include "Options.h"
#include "Progress.h"
#include "Writer.h"

using namespace hyhost;

// Goes through all 256 x 256 x 256 combinations, so the reference value is worked out in plain
// integers. ASSERT rather than EXPECT ends the test at the first wrong byte instead of printing
// millions of failures.
TEST(Blend, EveryByteIsRoundedToNearest) {
    for (unsigned o = 0; o <= 255; ++o)
        for (unsigned s = 0; s <= 255; ++s)
            for (unsigned d = 0; d <= 255; ++d) {
                const unsigned num = s * o + d * (255 - o);
                // Adds half a divisor before dividing, with both sides doubled so that the half
                // stays whole. For s=200, d=10, o=127, num is 26680, and 53615 / 510 gives 105,
                // where plain division by 255 would give 104. A tie cannot happen, as 255 is odd.
                const unsigned nearest = (2 * num + 255) / 510;
                ASSERT_EQ(BlendByte(s, d, o), nearest) << "s=" << s << " d=" << d << " o=" << o;
            }
}

namespace {

// A tightly packed picture of four bytes a pixel that owns its bytes. View only lends a pointer to
// them, so the Plane must outlive any view taken from it. The Rect is in the order top, left,
// bottom, right, which is why h stands before w, and its 16-bit sides limit a plane to 32767
// pixels each way.
struct Plane {
    int w, h;
    std::vector<uint8_t> px;
    Plane(int w_, int h_, uint8_t fill) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 4, fill) {}
    PixelPlane View() { return PixelPlane{px.data(), 4L * w, Rect{0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)}}; }
    // Does no bounds check: x must be below w and y below h.
    uint8_t *At(int x, int y) { return &px[(static_cast<size_t>(y) * w + x) * 4]; }
};

}  // namespace

// Opacity 255 gives the source, 0 leaves the destination, and values outside 0 to 255 act as the
// nearer end. In the middle, (200 x 127 + 10 x 128) / 255 is 104.6, so 105. Every byte of the
// destination is compared, so the first byte of each pixel is blended like the other three.
TEST(Blit, OpacityEndsAndMiddle) {
    struct Case {
        int opacity;
        uint8_t want;
    } cases[] = {{255, 200}, {0, 10}, {127, 105}, {-5, 10}, {300, 200}};
    for (const Case &c : cases) {
        Plane src(4, 3, 200), dst(4, 3, 10);
        // Top, left, bottom, right: 3 rows of 4 pixels, the whole of both planes.
        Rect r{0, 0, 3, 4};
        BlitPlanes(src.View(), dst.View(), r, r, c.opacity);
        for (uint8_t b : dst.px) ASSERT_EQ(b, c.want) << "opacity " << c.opacity;
    }
}

TEST(Blit, ScalesByNearestPixelAndClipsToBothPlanes) {
    // A 2x2 source of four distinct pixels doubled onto a 4x4 destination.
    Plane src(2, 2, 0), dst(4, 4, 0);
    // The four pixels become 10 and 50 in the top row, 90 and 130 in the bottom one. All four
    // bytes of a pixel are equal, so looking at its first byte is enough to tell which source
    // pixel was taken.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) std::memset(src.At(x, y), 10 + 40 * (y * 2 + x), 4);
    Rect sr{0, 0, 2, 2}, dr{0, 0, 4, 4};
    BlitPlanes(src.View(), dst.View(), sr, dr, 255);
    // Each source pixel covers a 2x2 block. Destination (3, 1), for example, comes from source (1,
    // 0) and holds 50.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) ASSERT_EQ(*dst.At(x, y), 10 + 40 * ((y / 2) * 2 + x / 2)) << x << "," << y;

    // A destination rectangle hanging over the plane's edges writes only inside it; a source rectangle
    // reaching outside its plane reads nothing from outside.
    Plane d2(4, 4, 7);
    // The rectangle is 4x4 with its top left quarter alone on the plane's lower right side:
    // destination (0, 0) lies two pixels into it, which is source pixel (1, 1), or 130. Clipping
    // must therefore move the source position along too, not restart it at the rectangle's corner.
    // Pixel (2, 2) is just past the rectangle's end and keeps its 7.
    Rect over{-2, -2, 2, 2};
    BlitPlanes(src.View(), d2.View(), sr, over, 255);
    EXPECT_EQ(*d2.At(0, 0), 10 + 40 * 3);
    EXPECT_EQ(*d2.At(2, 2), 7);
    Plane d3(4, 4, 7);
    Rect beyond{0, 0, 4, 4};  // twice the source's size
    // Both rectangles are 4x4, so the scale stays one to one although the source has just 2x2
    // pixels. Clipping the source must not stretch what is left over the whole destination.
    BlitPlanes(src.View(), d3.View(), beyond, Rect{0, 0, 4, 4}, 255);
    EXPECT_EQ(*d3.At(0, 0), 10);
    EXPECT_EQ(*d3.At(3, 3), 7);  // source pixel (3, 3) does not exist
    // Empty or inverted rectangles draw nothing.
    Plane d4(4, 4, 7);
    // The first call has a source with no rows, which must not end in a division by its height.
    // The second has its bottom above its top and its right before its left.
    BlitPlanes(src.View(), d4.View(), Rect{0, 0, 0, 2}, dr, 255);
    BlitPlanes(src.View(), d4.View(), sr, Rect{4, 4, 0, 0}, 255);
    for (uint8_t b : d4.px) ASSERT_EQ(b, 7);
}

TEST(OutputNames, KindsAndPatterns) {
    struct Case {
        const char *name;
        OutputKind kind;
    } ok[] = {{"a.mkv", OutputKind::Lossless}, {"dir/A.MKV", OutputKind::Lossless}, {"b.mp4", OutputKind::H264},
              {"c.png", OutputKind::Png}, {"f%04d.png", OutputKind::PngSequence}, {"f%d.png", OutputKind::PngSequence},
              {"100%%-%d.png", OutputKind::PngSequence}, {"100%%.png", OutputKind::Png}, {"50%.png", OutputKind::Png},
              {"5%-%d.png", OutputKind::PngSequence}, {"50%.mkv", OutputKind::Lossless}};
    // The ending is matched without regard to case. A number pattern turns a .png into a sequence,
    // while %% or a % that starts no pattern leaves it a single picture.
    for (const Case &c : ok) EXPECT_EQ(OutputKindOf(c.name), c.kind) << c.name;
    // Refused are unknown or absent endings, conversions other than %d, a second number, a number
    // in a .mkv name, and a zero flag without a width.
    for (const char *bad : {"a.avi", "noext", "f%s.png", "f%d%d.png", "f%04d.mkv", "f%x.png", "f%0d.png", "f%"})
        EXPECT_THROW(OutputKindOf(bad), UsageError) << bad;
    EXPECT_EQ(ExpandPattern("f%04d.png", 7), "f0007.png");
    // The width is a minimum: a number with more digits is written whole, so late frames never
    // share a name because digits were cut off.
    EXPECT_EQ(ExpandPattern("f%d.png", 12345), "f12345.png");
    EXPECT_EQ(ExpandPattern("100%%-%02d.png", 3), "100%-03.png");
    // One rule for a single picture's name and a sequence's: %% is a per cent sign, a lone % is itself.
    EXPECT_EQ(ExpandPattern("100%%.png", 0), "100%.png");
    EXPECT_EQ(ExpandPattern("50%.png", 0), "50%.png");
    EXPECT_EQ(ExpandPattern("5%-%d.png", 2), "5%-2.png");
}

TEST(CommandLine, AcceptsTheDocumentedForms) {
    // Mixes both ways of giving a value, as the next argument and after an equals sign.
    Options o = ParseOptions({"render", "in.mp4", "out.mkv", "--start", "5", "--frames=10", "--fade-in", "3",
                              "--fade-out", "4", "--sliders", "0,0.25,1", "--size", "320x240", "--proxy", "--quiet",
                              "--plugin", "X.plugin"});
    EXPECT_EQ(o.input, "in.mp4");
    EXPECT_EQ(o.output, "out.mkv");
    EXPECT_EQ(o.start, 5);
    EXPECT_EQ(o.frames, 10);
    EXPECT_EQ(o.fadeIn, 3);
    EXPECT_EQ(o.fadeOut, 4);
    EXPECT_TRUE(o.haveSliders);
    EXPECT_FLOAT_EQ(o.sliders[1], 0.25f);
    EXPECT_EQ(o.width, 320);
    EXPECT_EQ(o.height, 240);
    EXPECT_TRUE(o.proxy && o.quiet);
    EXPECT_EQ(o.plugin, "X.plugin");
    // The thumbnail offset goes with placeholder; the list of refused commands below has the same
    // option with render.
    Options p = ParseOptions({"placeholder", "demo", "t.png", "--thumb-offset", "12"});
    EXPECT_EQ(p.thumbOffset, 12);
    EXPECT_TRUE(ParseOptions({"info", "--json"}).json);
}

TEST(CommandLine, RefusesBadOnes) {
    // Some of these look like numbers until their range is checked: nan reads as a floating-point
    // value but lies in no range, sliders end at 1, and 99999999999 does not fit in 32 bits.
    // Sliders must be exactly three. An option that takes no value is refused when given one, and
    // an option that belongs to another command is refused too.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"frobnicate"},
        {"render", "in.mp4"},
        {"render", "a", "b", "c"},
        {"render", "a", "b", "--start", "-1"},
        {"render", "a", "b", "--frames", "0"},
        {"render", "a", "b", "--frames", "12x"},
        {"render", "a", "b", "--fade-in"},
        {"render", "a", "b", "--sliders", "0.5,0.5"},
        {"render", "a", "b", "--sliders", "0.5,0.5,0.5,0.5"},
        {"render", "a", "b", "--sliders", "nan,0,0"},
        {"render", "a", "b", "--sliders", "2,0,0"},
        {"render", "a", "b", "--size", "0x10"},
        {"render", "a", "b", "--size", "640"},
        {"render", "a", "b", "--size", "99999x10"},
        {"render", "a", "b", "--thumb-offset", "3"},
        {"render", "a", "b", "--json"},
        {"render", "a", "b", "--quiet=yes"},
        {"info", "extra"},
        {"info", "--frames", "3"},
        {"placeholder", "a", "b.png", "--proxy"},
        {"render", "a", "b", "--start", "99999999999"},
    };
    for (const auto &args : bad) {
        std::string joined;
        for (const auto &a : args) joined += a + " ";
        // EXPECT lets the remaining commands run after a failure, and the joined arguments tell
        // which one was accepted.
        EXPECT_THROW(ParseOptions(args), UsageError) << joined;
    }
}

// With no time elapsed there is no rate, so rate and time left are dropped instead of dividing by
// zero. At 75 of 150 after 2.5 s the rate is 30 fps, and the 2.5 s left show as 0:03. Minutes do
// not turn into hours: 9000 frames at 1 fps are 150:00.
TEST(Progress, LineShowsFramesRateAndTimeLeft) {
    EXPECT_EQ(ProgressLine(0, 150, 0.0, 10), "[..........] 0/150 frames");
    EXPECT_EQ(ProgressLine(75, 150, 2.5, 10), "[#####.....] 75/150 frames  30.0 fps  0:03 left");
    EXPECT_EQ(ProgressLine(150, 150, 5.0, 10), "[##########] 150/150 frames  30.0 fps  0:00 left");
    EXPECT_EQ(ProgressLine(1, 9001, 1.0, 10), "[..........] 1/9001 frames  1.0 fps  150:00 left");
}

// Converting a NaN or an out-of-range double straight to an integer is undefined in C++, so NaN
// becomes 0 and values too large either way stop at the ends of int64_t. Halves round away from
// zero: -0.5 gives -1, while truncation gives 0.
TEST(Numbers, DoublesBecomeIntegersForEveryInput) {
    struct Case {
        double in;
        int64_t trunc, round;
    } cases[] = {{0.0, 0, 0},        {2.7, 2, 3},          {-2.7, -2, -3},         {-0.5, 0, -1},
                 {NAN, 0, 0},        {INFINITY, INT64_MAX, INT64_MAX}, {-INFINITY, INT64_MIN, INT64_MIN},
                 {1e300, INT64_MAX, INT64_MAX}, {-1e300, INT64_MIN, INT64_MIN}};
    for (const Case &c : cases) {
        EXPECT_EQ(SafeToInt64(c.in), c.trunc) << c.in;
        EXPECT_EQ(SafeRound(c.in), c.round) << c.in;
    }
    // A clock that barely moved gives a huge time left, not undefined behaviour.
    EXPECT_NE(ProgressLine(1, 2000000000, 1e300, 4).find("left"), std::string::npos);
}

TEST(DemoClip, RunsThroughDarkAndBrightOfEveryChannelWithATone) {
    auto clip = MakeDemoClip();
    const ClipInfo &ci = clip->Info();
    EXPECT_EQ(ci.width, 720);
    EXPECT_EQ(ci.height, 480);
    EXPECT_EQ(ci.frameCount, 150);
    EXPECT_EQ(ci.fps.num, 30);
    EXPECT_EQ(ci.fps.den, 1);
    ASSERT_TRUE(ci.hasAudio);
    long dark[3] = {}, bright[3] = {}, replaced = 0, total = 0;
    std::vector<uint8_t> a(720 * 480 * 4), b(720 * 480 * 4);
    // The first frame, the last, and two between them.
    for (int f : {0, 37, 75, 149}) {
        const AVFrame *fr = clip->Frame(f);
        ASSERT_EQ(fr->format, AV_PIX_FMT_ARGB);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 720; ++x) {
                // Rows are stepped by linesize, since FFmpeg may pad them. The bytes are alpha,
                // red, green, blue, so channel c is at p[1 + c].
                const uint8_t *p = fr->data[0] + y * fr->linesize[0] + 4 * x;
                ASSERT_EQ(p[0], 255);
                for (int c = 0; c < 3; ++c) {
                    dark[c] += p[1 + c] <= 20;
                    bright[c] += p[1 + c] >= 235;
                }
                replaced += p[1] <= 42;
                ++total;
            }
    }
    for (int c = 0; c < 3; ++c) {
        // Four frames make 1382400 pixels in total, so each channel needs more than 13824 dark and
        // as many bright ones.
        EXPECT_GT(dark[c], total / 100) << "channel " << c;
        EXPECT_GT(bright[c], total / 100) << "channel " << c;
    }
    // The default configuration (red at or under 42 turns black) visibly acts: a good part, not all.
    EXPECT_GT(replaced, total / 10);
    EXPECT_LT(replaced, total / 2);
    // Frames move, and a frame drawn again is the same.
    std::memcpy(a.data(), clip->Frame(10)->data[0], a.size());
    // Copies are compared, not frame pointers, so the test does not depend on one frame's buffer
    // surviving the drawing of the next.
    std::memcpy(b.data(), clip->Frame(11)->data[0], b.size());
    EXPECT_NE(a, b);
    EXPECT_EQ(0, std::memcmp(a.data(), clip->Frame(10)->data[0], a.size()));
    // A tone: loud enough, and silent outside the clip.
    std::vector<float> s(2 * 1600);
    // At 30 frames a second, 1600 samples are one frame's worth of 48 kHz sound, and the buffer
    // holds two channels of them.
    clip->Audio(clip->FirstSampleOfFrame(20), 1600, s.data());
    double energy = 0;
    for (float v : s) energy += v * v;
    EXPECT_GT(std::sqrt(energy / s.size()), 0.1);
    // Starts right after the last of the 150 frames. The buffer still holds the tone from the call
    // above, so silence has to be written into it, not just left out.
    clip->Audio(150 * 1600, 1600, s.data());
    for (float v : s) ASSERT_EQ(v, 0.0f);
    // Frames run from 0 to 149. Unlike sound, a picture past the end is an error.
    EXPECT_THROW(clip->Frame(150), HostError);
}

// Each frame of the clip carries its number in its colour, so that a decoded frame tells which it is.
static int NumberOf(const AVFrame *f, Converter &conv) {
    std::vector<uint8_t> px(static_cast<size_t>(f->width) * f->height * 4);
    conv.ToARGB(f, px.data(), f->width * 4L, f->width, f->height, true);
    // Reads the centre pixel. Rounding to the nearest 16 forgives coding errors of less than 8:
    // frame 37 is written as red 80 and green 32, and if it decodes as 83 and 30 it still gives 5
    // + 16 x 2 = 37.
    const uint8_t *p = &px[(static_cast<size_t>(f->height / 2) * f->width + f->width / 2) * 4];
    // red = 16 x (number mod 16), green = 16 x (number / 16): coarse enough to survive lossy coding.
    return static_cast<int>(std::lround(p[1] / 16.0)) + 16 * static_cast<int>(std::lround(p[2] / 16.0));
}

TEST(VideoFile, FrameAccurateInBothDirectionsAndEachFrameDecodedOnceInSequence) {
    hytest::TempDir dir;
    const std::string path = dir / "bframes.mp4";
    {
        // H.264 with B-frames and a keyframe every 12 frames, as cameras and editors write it.
        OutputSpec theSpec;
        theSpec.path = path;
        theSpec.kind = OutputKind::H264;
        theSpec.width = 64;
        theSpec.height = 48;
        theSpec.fps = AVRational{30, 1};
        theSpec.keyframeInterval = 12;
        auto w = MakeWriter(theSpec);
        std::vector<uint8_t> px(64 * 48 * 4);
        for (int i = 0; i < 60; ++i) {
            for (size_t k = 0; k < px.size(); k += 4) {
                px[k] = 255;
                px[k + 1] = static_cast<uint8_t>(16 * (i % 16));
                px[k + 2] = static_cast<uint8_t>(16 * (i / 16));
                px[k + 3] = 64;
            }
            w->Write(px.data(), 64 * 4, nullptr, 0);
        }
        // The file must be finished before it is opened for reading below.
        w->Finish();
    }
    auto clip = OpenVideoFile(path);
    ASSERT_EQ(clip->Info().frameCount, 60);
    EXPECT_FALSE(clip->Info().hasAudio);
    Converter conv;
    // The count is taken after opening, so that only decoding caused by the loop is measured.
    // Seeking again for each frame would go far over the limit.
    const int64_t before = clip->FramesDecoded();
    for (int i = 0; i < 60; ++i) ASSERT_EQ(NumberOf(clip->Frame(i), conv), i);
    EXPECT_LE(clip->FramesDecoded() - before, 60 + 1);  // the opening check decoded frame 0 already
    // The pairs 12, 11 and 24, 23 step back over a keyframe, so the earlier frame can only be
    // reached by decoding from the keyframe before it.
    for (int i : {59, 3, 47, 12, 11, 0, 58, 24, 23, 36, 30, 5}) ASSERT_EQ(NumberOf(clip->Frame(i), conv), i) << i;
    for (int i = 59; i >= 0; --i) ASSERT_EQ(NumberOf(clip->Frame(i), conv), i) << i;
    EXPECT_THROW(clip->Frame(60), HostError);
    EXPECT_THROW(clip->Frame(-1), HostError);
}

// The fuzz target's way in: the same clip from memory reads exactly as from its file, sound too.
TEST(VideoFile, FromMemoryReadsAsFromItsFile) {
    hytest::TempDir dir;
    const std::string path = dir / "clip.mkv";
    hytest::WriteClip(
        path, 40, 30, 5,
        [](int i, hytest::Picture &p) {
            // The byte values wrap at 256, and the step of 101 for each frame makes every picture
            // differ from the others, so a wrong frame cannot pass for the right one.
            for (size_t k = 0; k < p.px.size(); ++k) p.px[k] = static_cast<uint8_t>(k * 13 + i * 101);
        },
        true, [](int64_t s, int c) { return static_cast<int16_t>((s * 31 + c * 7000) % 30000); });
    const std::string bytes = hytest::Slurp(path);
    ASSERT_FALSE(bytes.empty());
    auto file = OpenVideoFile(path);
    // The string is declared before the clip and so outlives it, which keeps the bytes valid for
    // as long as the clip could read them.
    auto memory = OpenVideoMemory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), "clip in memory");
    const ClipInfo &a = file->Info(), &b = memory->Info();
    EXPECT_EQ(b.width, a.width);
    EXPECT_EQ(b.height, a.height);
    EXPECT_EQ(b.frameCount, 5);
    EXPECT_EQ(b.frameCount, a.frameCount);
    ASSERT_TRUE(b.hasAudio);
    EXPECT_EQ(b.sampleRate, a.sampleRate);
    EXPECT_EQ(b.channels, a.channels);
    EXPECT_TRUE(b.streams.path.empty()) << "no file to copy other streams from";
    Converter conv;
    std::vector<uint8_t> fromFile(40 * 30 * 4), fromMemory(40 * 30 * 4);
    // Out of order, so that reading from memory has to go backwards as well as forwards.
    for (int i : {4, 0, 2, 3, 1}) {
        conv.ToARGB(file->Frame(i), fromFile.data(), 40 * 4, 40, 30, true);
        conv.ToARGB(memory->Frame(i), fromMemory.data(), 40 * 4, 40, 30, true);
        EXPECT_EQ(fromFile, fromMemory) << "frame " << i;
    }
    std::vector<float> soundFile(2 * 800), soundMemory(2 * 800);
    file->Audio(file->FirstSampleOfFrame(3), 800, soundFile.data());
    memory->Audio(memory->FirstSampleOfFrame(3), 800, soundMemory.data());
    EXPECT_EQ(soundFile, soundMemory);

    const std::string junk(5000, '\x5a');
    // Nothing at all, bytes of no known format, and the cut-off beginning of a real clip.
    for (const std::string &bad : {std::string(), junk, bytes.substr(0, 200)})
        EXPECT_THROW(OpenVideoMemory(reinterpret_cast<const uint8_t *>(bad.data()), bad.size(), "bad"), HostError)
            << bad.size() << " bytes";
    EXPECT_THROW(OpenVideoMemory(nullptr, 0, "nothing"), HostError);
}

TEST(VideoFile, RefusesWhatItCannotRead) {
    hytest::TempDir dir;
    EXPECT_THROW(OpenVideoFile(dir / "missing.mkv"), HostError);
    EXPECT_THROW(OpenVideoFile(dir.Path()), HostError);
    {
        FILE *f = std::fopen((dir / "junk.mkv").c_str(), "wb");
        // The multiplier is odd, so the low byte runs through all 256 values before repeating: the
        // same junk on each run, without a random generator.
        for (int i = 0; i < 5000; ++i) std::fputc((i * 7919) & 0xFF, f);
        std::fclose(f);
    }
    EXPECT_THROW(OpenVideoFile(dir / "junk.mkv"), HostError);
}

// The feeder prepares frames ahead on its own thread; whatever order and shapes they are asked in, each
// fetch gives exactly the frame asked for, and a sequential run decodes each frame once.
TEST(FrameFeeder, EveryFetchGivesTheFrameAskedForInAnyOrder) {
    auto clip = MakeDemoClip();
    const struct {
        const char *name;
        std::vector<int> order;
        int width, height;
    } runs[] = {
        {"in order", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, kDemoWidth, kDemoHeight},
        {"jumps both ways", {40, 41, 12, 13, 14, 149, 0, 2, 1, 1, 3}, kDemoWidth, kDemoHeight},
        {"skips ahead within the prepared frames", {20, 22, 25, 26, 30}, kDemoWidth, kDemoHeight},
        {"scaled", {5, 6, 7, 100}, 360, 240},
    };
    // One feeder serves all the runs, so each begins with whatever the one before left prepared,
    // at another place or size. It is declared after the clip and is therefore destroyed first,
    // while the clip its thread works on still exists.
    FrameFeeder feeder(*clip);
    Converter conv;
    for (const auto &run : runs) {
        SCOPED_TRACE(run.name);
        std::vector<uint8_t> got(static_cast<size_t>(run.width) * run.height * 4), want(got.size());
        // A clip of its own supplies the expected pictures, so the feeder's thread and this one do
        // not draw from the same object.
        auto reference = MakeDemoClip();
        for (int index : run.order) {
            feeder.Fetch(index, run.width, run.height, true, got.data(), run.width * 4L);
            conv.ToARGB(reference->Frame(index), want.data(), run.width * 4L, run.width, run.height, true);
            ASSERT_EQ(got, want) << "frame " << index;
        }
    }
    // Size and quality switch between fetches of one frame.
    std::vector<uint8_t> small(64 * 48 * 4), big(static_cast<size_t>(kDemoWidth) * kDemoHeight * 4);
    // A picture prepared small and at the lower quality must not be handed out or enlarged for the
    // second request, though the frame number is the same.
    feeder.Fetch(9, 64, 48, false, small.data(), 64 * 4);
    feeder.Fetch(9, kDemoWidth, kDemoHeight, true, big.data(), kDemoWidth * 4L);
    std::vector<uint8_t> want(big.size());
    DrawDemoFrame(9, want.data(), kDemoWidth * 4L);
    EXPECT_EQ(big, want);
    EXPECT_THROW(feeder.Fetch(150, 64, 48, true, small.data(), 64 * 4), HostError);
}

TEST(FrameFeeder, ASequentialRunDecodesEachFrameOnce) {
    auto clip = MakeDemoClip();
    {
        // The inner block destroys the feeder before the count is read, so that its thread is no
        // longer decoding while the numbers are compared.
        FrameFeeder feeder(*clip);
        std::vector<uint8_t> px(static_cast<size_t>(kDemoWidth) * kDemoHeight * 4);
        for (int i = 0; i < 30; ++i) feeder.Fetch(i, kDemoWidth, kDemoHeight, true, px.data(), kDemoWidth * 4L);
    }
    // The thirty, and at most the few prepared ahead of the last.
    EXPECT_GE(clip->FramesDecoded(), 30);
    EXPECT_LE(clip->FramesDecoded(), 33);
}
