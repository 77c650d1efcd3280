// The threshold pass: its rule, its region, its buffers, and the vector forms against the scalar one.
#include "EngineTestSupport.h"

#include <Platform/QuickDraw.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>

#include "callPixelFX.h"
#include "engineFX.h"
#include "pixelEffect.h"
#include "pixelEffectKernels.h"

namespace {

// Holds the threshold pass to its rule: inside the region a pixel is replaced when a channel lies
// below its threshold, or with method 2 when all three do. Hand-written cases run ThePixelEffect
// and DoPixelEffect on World buffers, with Expected as the reference for regions. Random and
// alignment cases run PixelEffectRows on raw memory, where RunRaw and RawOracle build identical
// frames from one seed. Forced paths and stores stay in force until changed, so the order of the
// switch calls matters. Forms that the processor lacks are passed over.
const SInt16 kAllPaths[] = {kPixelPathScalar, kPixelPathSSE2, kPixelPathAVX2};

const char *PathName(SInt16 p)
{
    switch (p) {
        case kPixelPathScalar: return "scalar";
        case kPixelPathSSE2: return "sse2";
        case kPixelPathAVX2: return "avx2";
        default: return "auto";
    }
}

// Every test leaves the switches as it found them.
class PixelPaths : public ::testing::Test {
protected:
    // Sets the automatic choices rather than values saved at the start, so it presumes that
    // nothing was forced before the test.
    void TearDown() override
    {
        PixelEffectForcePath(kPixelPathAuto);
        PixelEffectForceStores(kPixelStoresAuto);
    }
};

TEST(PixelThresholds, SliderScalingTruncatesAndKeepsSixteenBits)
{
    // Thresholds are slider * 2.55 cut toward zero, then kept to 16 bits. Slider 17 gives 43.35
    // and so 43, and -1 gives -2. In double arithmetic 100 * 2.55 ends just under 255 and is cut
    // to 254, while 20 * 2.55 rounds to exactly 51. Slider 20000 gives 51000, which wraps to
    // -14536.
    struct Case {
        int slider;
        int threshold;
    } cases[] = {
        {0, 0}, {1, 2}, {17, 43}, {20, 51}, {50, 127}, {99, 252}, {100, 254},  // 2.55 lies just below 2.55
        {-1, -2}, {101, 257}, {200, 509},
        {20000, 51000 - 65536}, {-20000, -51000 + 65536},                      // beyond 16 bits: wrapped
        {32767, 83555 - 65536}, {-32768, -83558 + 131072 - 65536},
    };
    for (const Case &c : cases) {
        PluginDataRec config = MakeConfig(c.slider, c.slider, c.slider, 1);
        PixelTestRec test;
        PixelTestFromConfig(&config, &test);
        EXPECT_EQ(test.Red, c.threshold) << "slider " << c.slider;
        EXPECT_EQ(test.Green, c.threshold) << "slider " << c.slider;
        EXPECT_EQ(test.Blue, c.threshold) << "slider " << c.slider;
    }
    // Colours have 16 bits a channel and pixels 8; the high byte is kept, so 32768 becomes 128.
    // Alpha does not come from the configuration and is 255.
    PluginDataRec config = MakeConfig(0, 0, 0, 1, RGBColor{65535, 32768, 255});
    PixelTestRec test;
    PixelTestFromConfig(&config, &test);
    EXPECT_EQ(test.FGPixel.Alpha, 255);
    EXPECT_EQ(test.FGPixel.Red, 255);
    EXPECT_EQ(test.FGPixel.Green, 128);
    EXPECT_EQ(test.FGPixel.Blue, 0);  // the low byte of blue is lost
}

// One pixel value filling a whole frame of odd width, whole region, through every form of the pass.
TEST_F(PixelPaths, RuleByMethodAndThreshold)
{
    const Argb black = {255, 0, 0, 0};
    // Thresholds follow from the sliders as above: 17 gives 43, so a red byte of 42 is replaced
    // and 43 is not. The comparison is strictly "below", which is why a threshold of 0 matches no
    // byte and 256 or more matches every byte.
    struct Case {
        int s1, s2, s3, method;
        Argb in;
        bool replaced;
    } cases[] = {
        // After a reset: sliders 17, 0, 0, method 1: red 42 or less.
        {17, 0, 0, 1, {9, 42, 200, 200}, true},
        {17, 0, 0, 1, {9, 43, 0, 0}, false},
        // Method 2 with those sliders: no green or blue byte is below 0.
        {17, 0, 0, 2, {9, 0, 0, 0}, false},
        // Sliders 100: threshold 254.
        {100, 100, 100, 1, {9, 254, 255, 254}, false},
        {100, 100, 100, 1, {9, 255, 253, 255}, true},
        {100, 100, 100, 2, {9, 253, 253, 253}, true},
        {100, 100, 100, 2, {9, 253, 254, 253}, false},
        // Any method other than 2 is "any".
        {0, 0, 17, 0, {9, 255, 255, 0}, true},
        {0, 0, 17, 7, {9, 255, 255, 0}, true},
        {0, 0, 17, -2, {9, 255, 255, 43}, false},
        // All sliders 0: nothing is below.
        {0, 0, 0, 1, {0, 0, 0, 0}, false},
        {0, 0, 0, 2, {0, 0, 0, 0}, false},
        // Negative thresholds are never met, thresholds of 256 and more always.
        {-1, -1, -1, 1, {0, 0, 0, 0}, false},
        {101, 101, 101, 2, {0, 255, 255, 255}, true},
        {101, 0, 0, 1, {0, 255, 255, 255}, true},
        {101, 101, 0, 2, {0, 255, 255, 255}, false},
        // Thresholds wrapped past 16 bits: 20000 gives -14536 (never), -20000 gives 14536 (always).
        {20000, 20000, 20000, 1, {0, 0, 0, 0}, false},
        {-20000, -20000, -20000, 2, {0, 255, 255, 255}, true},
        // Threshold 1 (slider 1 gives 2): only byte 0 and 1 are below.
        {1, 0, 0, 1, {3, 1, 9, 9}, true},
        {1, 0, 0, 1, {3, 2, 9, 9}, false},
    };
    // 37 is one more than a multiple of 4 and five more than a multiple of 8, so neither the
    // 16-byte nor the 32-byte vectors divide a row evenly and the leftover pixels are tested as
    // well.
    const int w = 37, h = 3;
    for (SInt16 path : kAllPaths) {
        if (!PixelEffectPathAvailable(path))
            continue;
        PixelEffectForcePath(path);
        for (const Case &c : cases) {
            World src(w, h), dst(w, h);
            src.Fill(c.in);
            // No case expects this colour, so a pixel the pass fails to write counts as wrong.
            dst.Fill(Argb{1, 2, 3, 4});
            PluginDataRec config = MakeConfig(c.s1, c.s2, c.s3, c.method);
            ThePixelEffect(src.gw, dst.gw, MakeRect(0, 0, h, w), true, &config, 0, 1);
            Argb want = c.replaced ? black : c.in;
            // The pixels are gathered into one flag, so a failing case gives one message, which
            // shows the top left pixel as a sample.
            bool all = true;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    all = all && dst.At(x, y) == want;
            EXPECT_TRUE(all) << PathName(path) << " sliders " << c.s1 << "," << c.s2 << "," << c.s3 << " method "
                             << c.method << " pixel " << c.in << " got " << dst.At(0, 0) << " want " << want;
        }
    }
}

TEST_F(PixelPaths, ReplacementColourIsOpaqueAndKeptPixelsKeepAlpha)
{
    for (SInt16 path : kAllPaths) {
        if (!PixelEffectPathAvailable(path))
            continue;
        PixelEffectForcePath(path);
        World src(19, 1), dst(19, 1);
        // Replaced and kept pixels alternate, so a single vector holds both and the choice has to
        // be made pixel by pixel. Red 10 is below 43, red 90 is not; the kept pixels have alpha 0,
        // which must not turn into 255.
        for (int x = 0; x < 19; ++x)
            src.Set(x, 0, x % 2 ? Argb{7, 10, 200, 200} : Argb{0, 90, 200, 200});
        PluginDataRec config = MakeConfig(17, 0, 0, 1, RGBColor{65535, 32768, 255});
        ThePixelEffect(src.gw, dst.gw, MakeRect(0, 0, 1, 19), true, &config, 0, 1);
        for (int x = 0; x < 19; ++x) {
            Argb want = x % 2 ? Argb{255, 255, 128, 0} : Argb{0, 90, 200, 200};
            EXPECT_EQ(dst.At(x, 0), want) << PathName(path) << " x " << x;
        }
    }
}

// An independent statement of the result for a region already in pixels.
std::vector<uint8_t> Expected(World &src, Rect region, const PluginDataRec &c)
{
    // The narrowing to SInt16 repeats the 16-bit wrap of the real thresholds; without it large
    // sliders would give other results here than in the pass.
    int t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = (SInt16)(int)std::trunc(c.Sliders[i] * 2.55);
    std::vector<uint8_t> out;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            Argb p = src.At(x, y);
            // Left and top belong to the region, right and bottom do not. An inverted or empty
            // rectangle therefore contains no pixel and needs no special case.
            bool in = y >= region.Top && y < region.Bottom && x >= region.Left && x < region.Right;
            bool r = p.r < t[0], g = p.g < t[1], b = p.b < t[2];
            bool rep = in && (c.Method == 2 ? (r && g && b) : (r || g || b));
            if (rep)
                p = Argb{255, uint8_t(c.Colors[0].Red >> 8), uint8_t(c.Colors[0].Green >> 8),
                         uint8_t(c.Colors[0].Blue >> 8)};
            // Four bytes a pixel, row after row without padding, the same layout that World::Bytes
            // returns, so the two vectors can be compared directly.
            out.insert(out.end(), {p.a, p.r, p.g, p.b});
        }
    return out;
}

TEST_F(PixelPaths, RegionsFromStoredRelativeRectangles)
{
    const double nan = std::nan(""), inf = INFINITY;
    // Edges are the fraction times the frame size, cut to whole pixels: 0.25 and 0.75 of 30 rows
    // are 7.5 and 22.5, giving rows 7 to 21. A right edge of 1000 is 40000 on 40 columns; held at
    // 32767 it still reaches past the frame, whereas wrapped it would be -25536 and empty the
    // region. With 1000 and 2000 both edges end at the same limit, so the width is zero.
    struct Case {
        const char *what;
        RelRect rel;
        Rect pixels;  // the region the pass must cover, within the 40 x 30 frame
    } cases[] = {
        {"whole frame", {0, 1, 0, 1}, MakeRect(0, 0, 30, 40)},
        {"central half", {0.25, 0.75, 0.25, 0.75}, MakeRect(7, 10, 22, 30)},
        {"zero width", {0.5, 0.5, 0, 1}, MakeRect(0, 0, 0, 0)},
        {"wholly outside", {1.5, 2, 0, 1}, MakeRect(0, 0, 0, 0)},
        {"left of the frame", {-2, -1, 0, 1}, MakeRect(0, 0, 0, 0)},
        {"past the edges", {0.5, 1.5, -0.5, 0.5}, MakeRect(0, 20, 15, 40)},
        {"inverted", {0.8, 0.2, 0, 1}, MakeRect(0, 0, 0, 0)},
        {"NaN edges count as 0", {nan, 0.5, nan, nan}, MakeRect(0, 0, 0, 0)},
        {"NaN left only", {nan, 0.5, 0, 1}, MakeRect(0, 0, 30, 20)},
        {"huge edges", {-1e300, 1e300, -1e300, 1e300}, MakeRect(0, 0, 30, 40)},
        {"infinite edges", {-inf, inf, -inf, inf}, MakeRect(0, 0, 30, 40)},
        {"-inf to right edge", {-inf, 1, 0, 1}, MakeRect(0, 0, 30, 40)},
        {"past 16 bits to the right", {0.5, 1000, 0, 1}, MakeRect(0, 20, 30, 40)},
        {"wholly past 16 bits", {1000, 2000, 0, 1}, MakeRect(0, 0, 0, 0)},
    };
    // Huge and infinite edges saturate at the ends of the 16-bit range: such a region reaches past the
    // frame, which bounds it, never wraps into it.
    for (SInt16 path : kAllPaths) {
        if (!PixelEffectPathAvailable(path))
            continue;
        PixelEffectForcePath(path);
        for (const Case &c : cases) {
            World src(40, 30), dst(40, 30);
            src.Noise(7);
            dst.Fill(Argb{1, 2, 3, 4});
            PluginDataRec config = MakeConfig(40, 30, 60, 1, RGBColor{0x1200, 0x3400, 0x5600});
            config.StartRel = c.rel;
            // DoPixelEffect takes no rectangle; it derives the region from StartRel, so this call
            // tests the conversion as well as the pass.
            DoPixelEffect(src.gw, dst.gw, &config, 0, 1);
            EXPECT_EQ(dst.Bytes(), Expected(src, c.pixels, config)) << PathName(path) << ": " << c.what;
        }
    }
}

TEST_F(PixelPaths, RegionEdgesAreHalfOpen)
{
    World src(40, 30), dst(40, 30);
    src.Fill(Argb{5, 0, 0, 0});
    PluginDataRec config = MakeConfig(17, 0, 0, 1, RGBColor{65535, 65535, 65535});
    // Top 10, left 20, bottom 11, right 21: a region of exactly one pixel, at x 20 and y 10. One
    // edge counted as inclusive would make it two pixels.
    ThePixelEffect(src.gw, dst.gw, MakeRect(10, 20, 11, 21), true, &config, 0, 1);
    int replaced = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            replaced += dst.At(x, y) == Argb{255, 255, 255, 255};
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(dst.At(20, 10), (Argb{255, 255, 255, 255}));
    EXPECT_EQ(dst.At(21, 10), (Argb{5, 0, 0, 0}));
    EXPECT_EQ(dst.At(20, 11), (Argb{5, 0, 0, 0}));
}

TEST_F(PixelPaths, InPlaceMatchesSeparateTarget)
{
    for (SInt16 path : kAllPaths) {
        if (!PixelEffectPathAvailable(path))
            continue;
        PixelEffectForcePath(path);
        for (int method : {1, 2}) {
            PluginDataRec config = MakeConfig(60, 50, 70, method, RGBColor{0xAB00, 0xCD00, 0xEF00});
            config.StartRel = RelRect{0.1, 0.7, 0.2, 0.9};
            // Four buffers of one size; the three used as sources get the same noise. The pass
            // into dst is the reference for the two that overwrite their own source.
            World src(53, 21), dst(53, 21), same(53, 21), nilTarget(53, 21);
            src.Noise(11);
            same.Noise(11);
            nilTarget.Noise(11);
            DoPixelEffect(src.gw, dst.gw, &config, 0, 1);
            DoPixelEffect(same.gw, same.gw, &config, 0, 1);
            // A nil target means that the result is written back into the source buffer.
            DoPixelEffect(nilTarget.gw, nullptr, &config, 0, 1);
            EXPECT_EQ(same.Bytes(), dst.Bytes()) << PathName(path) << " method " << method;
            EXPECT_EQ(nilTarget.Bytes(), dst.Bytes()) << PathName(path) << " method " << method;
        }
    }
}

TEST_F(PixelPaths, TargetOfAnotherSizeIsNotWritten)
{
    // One column too many, one row too few, and half the size in both directions: a mismatch in
    // either dimension alone is enough to refuse the target.
    struct Case {
        int sw, sh, dw, dh;
    } cases[] = {{40, 30, 41, 30}, {40, 30, 40, 29}, {40, 30, 20, 15}};
    for (const Case &c : cases) {
        World src(c.sw, c.sh), dst(c.dw, c.dh);
        src.Fill(Argb{0, 0, 0, 0});
        dst.Fill(Argb{1, 2, 3, 4});
        std::vector<uint8_t> before = dst.Bytes();
        // Every byte of the source is 0 and the thresholds are 254, so a pass that did run would
        // replace all pixels and could not go unnoticed.
        PluginDataRec config = MakeConfig(100, 100, 100, 1);
        DoPixelEffect(src.gw, dst.gw, &config, 0, 1);
        EXPECT_EQ(dst.Bytes(), before) << c.dw << "x" << c.dh;
    }
}

TEST_F(PixelPaths, NilSourceDoesNothing)
{
    World dst(8, 8);
    dst.Fill(Argb{1, 2, 3, 4});
    std::vector<uint8_t> before = dst.Bytes();
    PluginDataRec config = MakeConfig(100, 100, 100, 1);
    // The target is given but has no source to be filled from; it keeps its bytes rather than
    // being cleared. The second call has neither buffer and must simply return.
    ThePixelEffect(nullptr, dst.gw, MakeRect(0, 0, 8, 8), true, &config, 0, 1);
    ThePixelEffect(nullptr, nullptr, MakeRect(0, 0, 8, 8), true, &config, 0, 1);
    EXPECT_EQ(dst.Bytes(), before);
}

TEST_F(PixelPaths, PixelStatesAndCurrentPortArePutBack)
{
    World a(16, 8), b(16, 8), other(4, 4), small(15, 8);
    PixMapHandle pa = GetGWorldPixMap(a.gw), pb = GetGWorldPixMap(b.gw), ps = GetGWorldPixMap(small.gw);
    PluginDataRec config = MakeConfig(17, 0, 0, 1);
    // Makes a third buffer current, neither source nor target, so the check at the end can tell a
    // restored port from one the effect left behind.
    SetGWorld(other.gw, nullptr);

    // Unlocked buffers come back unlocked, also in place and after a refused size; locked ones stay locked.
    UnlockPixels(pa);
    // One buffer starts unlocked and the other locked, so an unconditional unlock, or a lock
    // without its unlock, fails one of the two checks.
    LockPixels(pb);
    ThePixelEffect(a.gw, b.gw, MakeRect(0, 0, 8, 16), true, &config, 0, 1);
    EXPECT_FALSE(GetPixelsState(pa) & pixelsLocked);
    EXPECT_TRUE(GetPixelsState(pb) & pixelsLocked);
    ThePixelEffect(a.gw, a.gw, MakeRect(0, 0, 8, 16), true, &config, 0, 1);
    EXPECT_FALSE(GetPixelsState(pa) & pixelsLocked);
    ThePixelEffect(a.gw, nullptr, MakeRect(0, 0, 8, 16), true, &config, 0, 1);
    EXPECT_FALSE(GetPixelsState(pa) & pixelsLocked);
    UnlockPixels(ps);
    // The target is one column narrower, so the pass refuses it. That way out has to restore both
    // pixel states just as a completed pass does.
    ThePixelEffect(a.gw, small.gw, MakeRect(0, 0, 8, 16), true, &config, 0, 1);
    EXPECT_FALSE(GetPixelsState(pa) & pixelsLocked);
    EXPECT_FALSE(GetPixelsState(ps) & pixelsLocked);

    DoEffect((Ptr)&config, nullptr, a.gw, b.gw, 3, 1, 1, 10, 0, 0, 0, nullptr);
    CGrafPtr port = nullptr;
    GDHandle device = nullptr;
    GetGWorld(&port, &device);
    EXPECT_EQ(port, other.gw);
}

TEST_F(PixelPaths, FrameIndexDoesNotEnterTheResult)
{
    PluginDataRec config = MakeConfig(45, 60, 20, 1);
    config.StartRel = RelRect{0.2, 0.9, 0.1, 0.6};
    World src(33, 17), first(33, 17), last(33, 17);
    src.Noise(5);
    SInt16 opacity = 77;
    // The two calls differ in the frame index, 0 against 99, and in the three numbers before the
    // opacity pointer. Equal bytes show that none of these enters the pixels; the opacity variable
    // must also come back unchanged.
    DoEffect((Ptr)&config, nullptr, src.gw, first.gw, 0, 10, 10, 100, 1, 2, 3, &opacity);
    DoEffect((Ptr)&config, nullptr, src.gw, last.gw, 99, 10, 10, 100, 9, 8, 7, &opacity);
    EXPECT_EQ(first.Bytes(), last.Bytes());
    EXPECT_EQ(opacity, 77);
}

TEST(PixelEffectDeath, DoEffectWithoutConfigurationStops)
{
    World src(4, 4), dst(4, 4);
    // The expected text is a regular expression: the doubled backslash makes the full stop
    // literal, and the line break with spaces after it allows for the indented second line.
    EXPECT_EXIT(DoEffect(nullptr, nullptr, src.gw, dst.gw, 0, 0, 0, 1, 0, 0, 0, nullptr),
                ::testing::ExitedWithCode(1),
                "Assertion Failure[^\n]*\n *Assertion failed in: uninited theData in Plugin Effect master proc\\. "
                "need to call init before calling me");
}

TEST(CallPixelEffect, PreviewOfAnotherSizeShowsTheScaledSourceOnly)
{
    // A source of 2 x 2 blocks halves to one pixel a block whatever the scaling filter.
    World src(720, 480), dst(360, 240);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 720; ++x) {
            // Halving the coordinates gives each block of 2 x 2 pixels one colour, so averaging
            // and picking a single pixel scale to the same value. The products wrap at 256, for
            // example 37 * 7 = 259 becomes 3, which keeps neighbouring blocks distinct.
            int bx = x / 2, by = y / 2;
            src.Set(x, y, Argb{255, uint8_t(bx * 7), uint8_t(by * 3), uint8_t((bx + by) * 5)});
        }
    // Slider 40 is a red threshold of 102. The first 15 block columns have red values up to 98, so
    // the pass would turn them green if it ran on this target.
    PluginDataRec config = MakeConfig(40, 0, 0, 1, RGBColor{0, 65535, 0});
    gConfigWorkSpace.TheConfig = &config;
    // The sizes differ, so the pass leaves the target alone: no pixel replaced although red is often low.
    CallPixelEffect(src.gw, dst.gw);
    // Steps of 7 and 5 sample the picture instead of checking all 86400 pixels; target pixel x, y
    // belongs to the block whose corner is 2x, 2y.
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 360; x += 5)
            ASSERT_EQ(dst.At(x, y), src.At(2 * x, 2 * y)) << x << "," << y;
    gConfigWorkSpace.TheConfig = nullptr;
}

TEST(CallPixelEffect, PreviewAppliesTheWorkspaceConfiguration)
{
    World src(64, 48), dst(64, 48);
    src.Noise(3);
    dst.Fill(Argb{1, 2, 3, 4});
    PluginDataRec config = MakeConfig(40, 0, 0, 1, RGBColor{0, 65535, 0});
    // In the order left, right, top, bottom this is the upper right quarter: columns from 32 and
    // rows below 24 in the 64 x 48 frame, as the check below has it.
    config.StartRel = RelRect{0.5, 1, 0, 0.5};
    gConfigWorkSpace.TheConfig = &config;
    gConfigWorkSpace.CurrFrameIndex = 4;
    gConfigWorkSpace.MaxFrameIndex = 9;
    CallPixelEffect(src.gw, dst.gw);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            Argb s = src.At(x, y);
            bool in = x >= 32 && y < 24;
            Argb want = in && s.r < 102 ? Argb{255, 0, 255, 0} : s;
            ASSERT_EQ(dst.At(x, y), want) << x << "," << y;
        }
    gConfigWorkSpace.TheConfig = nullptr;
}

TEST(CallPixelEffectDeath, WithoutConfigurationStops)
{
    World src(4, 4), dst(4, 4);
    gConfigWorkSpace.TheConfig = nullptr;
    EXPECT_EXIT(CallPixelEffect(src.gw, dst.gw), ::testing::ExitedWithCode(1), "Assertion failed in: ");
}

// ---- The vector forms give the scalar form's bytes ----

struct RawCase {
    // The pads are bytes added to width * 4 for a row; the shifts are bytes from the start of the
    // allocation to the first pixel. When inPlace is set, the target values are ignored and the
    // source's apply to both.
    int width, height, srcPad, dstPad, srcShift, dstShift;
    bool inPlace;
    Rect region;
    PixelTestRec test;
};

// About a third of the picks come from the full 16-bit range, a third from the list of limits and
// a third from 0 to 257. Bytes end at 255, so the limits gather around 0 and 256, where a
// threshold changes from matching nothing or to matching everything.
SInt16 PickThreshold(std::mt19937 &rng)
{
    static const SInt16 special[] = {-32768, -300, -2, -1, 0, 1, 2, 43, 127, 128, 254, 255, 256, 257, 511, 32767};
    if (rng() % 3 == 0)
        return SInt16(int(rng() % 65536) - 32768);
    if (rng() % 2 == 0)
        return special[rng() % (sizeof special / sizeof special[0])];
    return SInt16(rng() % 258);
}

// For a size of 7 the choices are an edge within 0 to 7, one from -8 to 15, exactly 0 or 7, or any
// 16-bit value. Opposite edges are picked independently, so empty and inverted regions come up as
// well.
int PickEdge(std::mt19937 &rng, int size)
{
    switch (rng() % 4) {
        case 0: return int(rng() % (size + 1));
        case 1: return int(rng() % (3 * size + 3)) - size - 1;  // often outside
        case 2: return rng() % 2 ? 0 : size;
        default: return int(rng() % 65536) - 32768;
    }
}

RawCase RandomCase(std::mt19937 &rng)
{
    RawCase c;
    c.width = 1 + int(rng() % 90);
    c.height = 1 + int(rng() % 7);
    c.srcPad = int(rng() % 37);  // row bytes of any value, odd included
    c.dstPad = int(rng() % 37);
    if (rng() % 3 == 0)
        c.srcPad = c.dstPad = 0;  // rows without padding: the frame is processed as one run
    c.srcShift = int(rng() % 64);  // bases at any byte offset
    c.dstShift = int(rng() % 64);
    c.inPlace = rng() % 4 == 0;
    c.region = MakeRect(PickEdge(rng, c.height), PickEdge(rng, c.width), PickEdge(rng, c.height),
                        PickEdge(rng, c.width));
    if (rng() % 3 == 0)
        c.region = MakeRect(0, 0, c.height, c.width);
    c.test.Red = PickThreshold(rng);
    c.test.Green = PickThreshold(rng);
    c.test.Blue = PickThreshold(rng);
    // Method 2 is listed twice and gets a third of the cases; the other values all have to act as
    // "any channel below".
    static const SInt16 methods[] = {1, 2, 2, 0, 3, -1};
    c.test.Method = methods[rng() % 6];
    c.test.FGPixel = PixRec{255, uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    c.test.Order = rng() % 2 ? kPixelOrderRGBA : kPixelOrderARGB;
    return c;
}

// Runs one case with the current switches; returns the whole target memory, padding and margins included.
std::vector<uint8_t> RunRaw(const RawCase &c, uint32_t seed)
{
    int srcRow = c.width * 4 + c.srcPad, dstRow = c.width * 4 + c.dstPad;
    // Source and target are the same memory here, so both must use the same row bytes and dstPad
    // has no effect.
    if (c.inPlace)
        dstRow = srcRow;
    // The 128 spare bytes cover the largest shift of 63 in front of the frame and leave at least
    // 65 behind it, so a write outside the frame lands in memory that the caller compares.
    std::vector<uint8_t> srcMem(size_t(srcRow) * c.height + 128), dstMem(size_t(dstRow) * c.height + 128);
    // One generator fills first the source, then the target. RawOracle repeats the same draws in
    // the same order; a change to the filling here must be made there too, or the two start from
    // different frames.
    std::mt19937 fill(seed);
    // Pixel bytes biased to the thresholds' neighbourhood so that both outcomes are common.
    for (uint8_t &b : srcMem)
        b = fill() % 2 ? uint8_t(fill()) : uint8_t(40 + fill() % 20);
    for (uint8_t &b : dstMem)
        b = uint8_t(fill());
    uint8_t *src = srcMem.data() + c.srcShift;
    if (c.inPlace) {
        PixelEffectRows(src, srcRow, src, srcRow, c.width, c.height, c.region, true, &c.test);
        return srcMem;
    }
    uint8_t *dst = dstMem.data() + c.dstShift;
    PixelEffectRows(src, srcRow, dst, dstRow, c.width, c.height, c.region, true, &c.test);
    return dstMem;
}

// The same memory as RunRaw makes, with the result stated pixel by pixel.
std::vector<uint8_t> RawOracle(const RawCase &c, uint32_t seed)
{
    int srcRow = c.width * 4 + c.srcPad, dstRow = c.inPlace ? srcRow : c.width * 4 + c.dstPad;
    std::vector<uint8_t> srcMem(size_t(srcRow) * c.height + 128), dstMem(size_t(dstRow) * c.height + 128);
    std::mt19937 fill(seed);
    for (uint8_t &b : srcMem)
        b = fill() % 2 ? uint8_t(fill()) : uint8_t(40 + fill() % 20);
    for (uint8_t &b : dstMem)
        b = uint8_t(fill());
    // In place the result goes back into the source memory. That works because each pixel is
    // copied to px before it is written and depends on no other pixel.
    std::vector<uint8_t> &out = c.inPlace ? srcMem : dstMem;
    int outShift = c.inPlace ? c.srcShift : c.dstShift;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const uint8_t *p = srcMem.data() + c.srcShift + size_t(y) * srcRow + 4 * x;
            uint8_t px[4] = {p[0], p[1], p[2], p[3]};
            // Byte offsets of alpha, red, green, blue.
            const int A = c.test.Order == kPixelOrderRGBA ? 3 : 0, R = c.test.Order == kPixelOrderRGBA ? 0 : 1;
            bool in = y >= c.region.Top && y < c.region.Bottom && x >= c.region.Left && x < c.region.Right;
            bool r = px[R] < c.test.Red, g = px[R + 1] < c.test.Green, b = px[R + 2] < c.test.Blue;
            if (in && (c.test.Method == 2 ? (r && g && b) : (r || g || b))) {
                px[A] = 255, px[R] = c.test.FGPixel.Red, px[R + 1] = c.test.FGPixel.Green;
                px[R + 2] = c.test.FGPixel.Blue;
            }
            // Written for every pixel, not just the replaced ones: pixels outside the region are
            // copied to the target too. Padding and margins are left as filled.
            memcpy(out.data() + outShift + size_t(y) * dstRow + 4 * x, px, 4);
        }
    return out;
}

TEST_F(PixelPaths, VectorFormsMatchScalarOnRandomFrames)
{
    std::mt19937 rng(20240601);
    int compared = 0;
    for (int i = 0; i < 3000; ++i) {
        RawCase c = RandomCase(rng);
        uint32_t seed = rng();
        PixelEffectForcePath(kPixelPathScalar);
        PixelEffectForceStores(kPixelStoresCached);
        std::vector<uint8_t> want = RunRaw(c, seed);
        // The scalar result is checked against the plain definition before it serves as the
        // reference, so an error shared by all forms cannot pass.
        ASSERT_EQ(want, RawOracle(c, seed)) << "scalar form, case " << i;
        for (SInt16 path : {kPixelPathSSE2, kPixelPathAVX2}) {
            if (!PixelEffectPathAvailable(path))
                continue;
            // Cached, streaming, and the automatic choice for frames said to be fresh (which streams).
            for (SInt16 stores : {kPixelStoresCached, kPixelStoresStreaming, kPixelStoresAuto}) {
                PixelEffectForcePath(path);
                PixelEffectForceStores(stores);
                // Set to true for the automatic stores alone. The old value is put back straight
                // after the run, before the assertion, so a failure does not leave the setting
                // changed for later tests on this thread.
                Boolean wasFresh = PixelEffectSetFreshFrames(stores == kPixelStoresAuto);
                std::vector<uint8_t> got = RunRaw(c, seed);
                PixelEffectSetFreshFrames(wasFresh);
                ++compared;
                ASSERT_EQ(got, want) << "case " << i << " " << PathName(path) << " stores " << stores << " "
                                     << c.width << "x" << c.height
                                     << " pads " << c.srcPad << "/" << c.dstPad << " shifts " << c.srcShift << "/"
                                     << c.dstShift << " in place " << c.inPlace << " region " << c.region.Top
                                     << "," << c.region.Left << "," << c.region.Bottom << "," << c.region.Right
                                     << " thresholds " << c.test.Red << "," << c.test.Green << ","
                                     << c.test.Blue << " method " << c.test.Method;
            }
        }
    }
    // The scalar form has been checked in any case; the skip reports that no vector comparison
    // took place instead of showing a plain pass.
    if (compared == 0)
        GTEST_SKIP() << "no vector form on this processor";
}

TEST_F(PixelPaths, PaddingAndMarginsAreNeverWritten)
{
    // Each row's bytes past its pixels, and the memory around the frame, keep their values on every form.
    const int w = 29, h = 5, row = w * 4 + 13;
    for (SInt16 path : kAllPaths) {
        if (!PixelEffectPathAvailable(path))
            continue;
        for (SInt16 stores : {kPixelStoresCached, kPixelStoresStreaming}) {
            PixelEffectForcePath(path);
            PixelEffectForceStores(stores);
            // The target has 32 spare bytes on each side of the frame. Thresholds of 300 replace
            // every pixel with 255, 1, 2, 3, none of which is 0xEE, so a stray write of the colour
            // is visible.
            std::vector<uint8_t> src(size_t(row) * h, 0), dst(size_t(row) * h + 64, 0xEE);
            PixelTestRec test = {300, 300, 300, 1, PixRec{255, 1, 2, 3}, kPixelOrderARGB};  // every pixel replaced
            PixelEffectRows(src.data(), row, dst.data() + 32, row, w, h, MakeRect(-5, -5, 99, 99), true, &test);
            for (size_t i = 0; i < dst.size(); ++i) {
                long off = long(i) - 32;
                // Rows are 129 bytes, of which the first 116 are pixels. Byte 148 of the memory is
                // offset 116 and so padding, while offset 129 starts the next row. The test for
                // off >= 0 comes first, since a negative offset has a negative remainder.
                bool pixel = off >= 0 && off < long(row) * h && (off % row) < w * 4;
                if (!pixel) {
                    ASSERT_EQ(dst[i], 0xEE) << PathName(path) << " byte " << i;
                }
            }
        }
    }
}

// Long spans with every alignment of the target against its 64-byte lines, so that the streamed lines,
// the cached partial lines at both ends and the source's prefetch all come into play, in place too.
TEST_F(PixelPaths, LongSpansAtEveryLineOffsetMatchScalar)
{
    std::mt19937 rng(77);
    const int w = 700, h = 3;
    PixelTestRec test = {120, 90, 200, 1, PixRec{255, 9, 8, 7}, kPixelOrderARGB};
    for (int method : {1, 2})
        for (int shift = 0; shift < 64; shift += 4)
            for (bool inPlace : {false, true}) {
                // Columns 37 to 649 make a span of 613 pixels or 2452 bytes, enough for many full
                // 64-byte lines between the partial ones. Sixteen shifts of 4 bytes cover the
                // pixel positions within a line; source and target are shifted alike.
                RawCase c = {w, h, 0, 0, shift, shift, inPlace, MakeRect(1, 37, 3, 650), test};
                c.test.Method = SInt16(method);
                uint32_t seed = rng();
                PixelEffectForcePath(kPixelPathScalar);
                std::vector<uint8_t> want = RunRaw(c, seed);
                for (SInt16 path : {kPixelPathSSE2, kPixelPathAVX2}) {
                    if (!PixelEffectPathAvailable(path))
                        continue;
                    PixelEffectForcePath(path);
                    PixelEffectForceStores(kPixelStoresStreaming);
                    ASSERT_EQ(RunRaw(c, seed), want) << PathName(path) << " shift " << shift << " method "
                                                     << method << " in place " << inPlace;
                    // Takes the forced streaming back, so that the next scalar reference is not
                    // made with it.
                    PixelEffectForceStores(kPixelStoresAuto);
                }
            }
}

// Streamed passes with a separate target write each 64-byte line once, testing the region's pixels and
// copying the others within the same line. Region edges at every pixel of a line, packed rows (where one
// line can hold the ends of several rows' pieces), padded rows, source bases off the target's alignment
// and odd row bytes (which fall back to cached stores), in place and not.
TEST_F(PixelPaths, RegionEdgesAtEveryPixelOfALineMatchTheDefinition)
{
    // Row bytes are width * 4 plus the pad. In the third layout a row is 20 bytes, so a 64-byte
    // line holds more than three rows and the region starts and ends several times within it.
    struct Layout {
        int width, height, srcPad, dstPad, srcShift, dstShift;
    };
    const Layout layouts[] = {
        {61, 6, 0, 0, 0, 0},     // packed rows, line-aligned target
        {61, 6, 0, 0, 7, 20},    // packed, target mid-line, source at an odd byte
        {5, 9, 0, 0, 3, 4},      // packed rows narrower than a line
        {200, 3, 13, 20, 1, 0},  // padded rows, odd source row bytes
        {200, 3, 36, 4, 0, 44},  // padded rows, target row bytes off the line size
        {37, 4, 7, 7, 0, 0},     // odd target row bytes
    };
    std::mt19937 rng(4242);
    int compared = 0;
    for (const Layout &lay : layouts)
        for (int left = 0; left < 18 && left < lay.width; ++left)
            for (int span : {1, 3, 15, 16, 17, 40, 1000}) {
                // The right edge is held at the frame width, so a span of 1000 means "to the end
                // of the row" in each layout, and narrow layouts repeat some regions.
                int right = std::min(lay.width, left + span);
                for (bool inPlace : {false, true})
                    for (int method : {1, 2}) {
                        // The region leaves out the first and last rows, so each frame has rows
                        // that are copied whole beside rows that are tested. In the layouts with
                        // three rows just the middle one is tested. Odd left edges use RGBA order
                        // and even ones ARGB, which covers both without another loop.
                        RawCase c = {lay.width, lay.height, lay.srcPad, lay.dstPad, lay.srcShift, lay.dstShift,
                                     inPlace, MakeRect(1, left, lay.height - 1, right),
                                     PixelTestRec{120, 90, 200, SInt16(method), PixRec{255, 9, 8, 7},
                                                  SInt16(left % 2 ? kPixelOrderRGBA : kPixelOrderARGB)}};
                        uint32_t seed = rng();
                        // The reference comes straight from the definition here, not from the
                        // scalar form, and so does not depend on the switches.
                        std::vector<uint8_t> want = RawOracle(c, seed);
                        for (SInt16 path : {kPixelPathSSE2, kPixelPathAVX2}) {
                            if (!PixelEffectPathAvailable(path))
                                continue;
                            PixelEffectForcePath(path);
                            PixelEffectForceStores(kPixelStoresStreaming);
                            ++compared;
                            ASSERT_EQ(RunRaw(c, seed), want)
                                << PathName(path) << " " << lay.width << "x" << lay.height << " pads "
                                << lay.srcPad << "/" << lay.dstPad << " shifts " << lay.srcShift << "/"
                                << lay.dstShift << " columns " << left << ".." << right << " method " << method
                                << " in place " << inPlace;
                        }
                    }
            }
    if (compared == 0)
        GTEST_SKIP() << "no vector form on this processor";
}

// Red, green, blue, alpha in memory: the same pixels as A, R, G, B give the same result, each channel at
// its own position, on every form and store kind; a replaced pixel is the colour with alpha 255 last.
TEST_F(PixelPaths, RgbaFramesGiveTheArgbResultWithTheirChannelsInPlace)
{
    const int w = 203, h = 3;  // no multiple of any vector's width
    std::mt19937 rng(9);
    std::vector<uint8_t> argb(size_t(w) * h * 4);
    for (uint8_t &b : argb)
        b = rng() % 2 ? uint8_t(rng()) : uint8_t(30 + rng() % 40);
    std::vector<uint8_t> rgba(argb.size());
    for (size_t i = 0; i < argb.size(); i += 4) {
        // Moves alpha from the first byte to the last and the three colours one place forward. The
        // expected result below is rearranged in the same way.
        rgba[i] = argb[i + 1], rgba[i + 1] = argb[i + 2], rgba[i + 2] = argb[i + 3], rgba[i + 3] = argb[i];
    }
    for (int method : {1, 2}) {
        // The replacement colour is given as alpha, red, green, blue whatever the order in memory.
        // Only Order changes between the reference and the RGBA runs; thresholds and colour stay
        // with their channels.
        PixelTestRec test = {51, 60, 45, SInt16(method), PixRec{255, 200, 100, 7}, kPixelOrderARGB};
        const Rect region = MakeRect(1, 3, 3, 190);
        PixelEffectForcePath(kPixelPathScalar);
        std::vector<uint8_t> wantArgb(argb.size());
        PixelEffectRows(argb.data(), w * 4, wantArgb.data(), w * 4, w, h, region, true, &test);
        std::vector<uint8_t> want(argb.size());
        for (size_t i = 0; i < argb.size(); i += 4) {
            want[i] = wantArgb[i + 1], want[i + 1] = wantArgb[i + 2], want[i + 2] = wantArgb[i + 3];
            want[i + 3] = wantArgb[i];
        }
        // Guards the test itself: if nothing were replaced, a pass that merely copied would
        // satisfy all the comparisons below.
        ASSERT_NE(want, rgba) << "some pixels are replaced";
        test.Order = kPixelOrderRGBA;
        for (SInt16 path : kAllPaths) {
            if (!PixelEffectPathAvailable(path))
                continue;
            for (SInt16 stores : {kPixelStoresCached, kPixelStoresStreaming}) {
                PixelEffectForcePath(path);
                PixelEffectForceStores(stores);
                // A fresh target for each run, so bytes from the form tested before cannot stand
                // in for missing ones.
                std::vector<uint8_t> got(rgba.size(), 0xCC);
                PixelEffectRows(rgba.data(), w * 4, got.data(), w * 4, w, h, region, true, &test);
                ASSERT_EQ(got, want) << PathName(path) << " stores " << stores << " method " << method;
                std::vector<uint8_t> inPlace = rgba;
                PixelEffectRows(inPlace.data(), w * 4, inPlace.data(), w * 4, w, h, region, true, &test);
                ASSERT_EQ(inPlace, want) << PathName(path) << " in place, method " << method;
            }
        }
    }
    // One replaced pixel spelled out: red 10 is below 51 (method 1).
    PixelTestRec test = {51, 0, 0, 1, PixRec{255, 200, 100, 7}, kPixelOrderRGBA};
    const uint8_t in[4] = {10, 250, 250, 17};
    uint8_t out[4] = {0, 0, 0, 0};
    PixelEffectForcePath(kPixelPathScalar);
    PixelEffectRows(in, 4, out, 4, 1, 1, MakeRect(0, 0, 1, 1), true, &test);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{200, 100, 7, 255}));
}

TEST(PixelEffectChoice, FreshFramesSettingIsPerThreadAndGivesBackTheOldValue)
{
    // The call returns the setting it replaces: false at first, then true on the second call.
    EXPECT_FALSE(PixelEffectSetFreshFrames(true));
    EXPECT_TRUE(PixelEffectSetFreshFrames(true));
    // Starts as true, so the false expected below must have been stored by the thread. The join
    // comes before the read and makes it free of a data race.
    Boolean seenByOtherThread = true;
    std::thread other([&] { seenByOtherThread = PixelEffectSetFreshFrames(false); });
    other.join();
    EXPECT_FALSE(seenByOtherThread);  // another thread starts with the default
    // Shows that the other thread's call did not change this one's setting, and at the same time
    // puts the default back for later tests.
    EXPECT_TRUE(PixelEffectSetFreshFrames(false));
}

TEST(PixelEffectChoice, CacheSizeAndPathAreKnown)
{
    // At least 1 MiB must be reported, so an unknown cache size may not come back as 0.
    EXPECT_GE(PixelEffectCacheBytes(), 1 << 20);
    PixelEffectForcePath(kPixelPathScalar);
    EXPECT_EQ(PixelEffectCurrentPath(), kPixelPathScalar);
    // This is a plain TEST without the PixelPaths fixture, so the automatic choice has to be
    // restored here; the lines below then look at what it picks.
    PixelEffectForcePath(kPixelPathAuto);
    SInt16 chosen = PixelEffectCurrentPath();
    EXPECT_TRUE(PixelEffectPathAvailable(chosen));
#if defined(__x86_64__)
    // SSE2 is part of every x86-64 processor, so a vector form is expected to be chosen there.
    EXPECT_NE(chosen, kPixelPathScalar);
#endif
}

}  // namespace
