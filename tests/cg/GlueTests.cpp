// The image drawing glue (CGglue) and the rendered image refresh (lineEffect) on real offscreen buffers.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>

#include "CGTestSupport.h"
#include "CGglue.h"
#include "commonprocs.h"
#include "lineEffect.h"

namespace {

const Argb kClear = {0, 0, 0, 0};
const Argb kGreen = {255, 0, 255, 0};
const Argb kWhite = {255, 255, 255, 255};

// An offscreen buffer made as the plug-in makes them, with pixel access.
struct World {
    GWorldPtr gw = nullptr;
    int width, height;
    World(int w, int h, Argb fill = kClear) : width(w), height(h) {
        Rect r = {0, 0, SInt16(h), SInt16(w)};
        gw = AllocateRectGWorld(r);
        if (gw) Fill(fill);
    }
    ~World() {
        if (gw) DisposeGWorld(gw);
    }
    World(const World &) = delete;
    World &operator=(const World &) = delete;
    uint8_t *Pixel(int x, int y) {
        PixMapHandle pm = GetGWorldPixMap(gw);
        return reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + 4 * x;
    }
    Argb At(int x, int y) {
        uint8_t *p = Pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    void Fill(Argb c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t *p = Pixel(x, y);
                p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
            }
    }
};

Rect MakeRect(int top, int left, int bottom, int right) { return Rect{SInt16(top), SInt16(left), SInt16(bottom), SInt16(right)}; }

class Glue : public ::testing::Test {
protected:
    long images = 0, worlds = 0;
    void SetUp() override {
        images = PlatformCGImageLiveCount();
        worlds = PlatformLiveGWorldCount();
    }
    void TearDown() override {
        // Nothing the glue made is left behind.
        EXPECT_EQ(PlatformCGImageLiveCount(), images);
        EXPECT_EQ(PlatformLiveGWorldCount(), worlds);
        EXPECT_EQ(PlatformCGContextLiveCount(), 0);
    }
};

TEST_F(Glue, QDRectToGCRectFlipsYAgainstThePortHeight) {
    struct Case {
        Rect r, frame;
        float x, y, w, h;
    } cases[] = {
        {MakeRect(10, 20, 110, 220), MakeRect(0, 0, 480, 720), 20, 370, 200, 100},
        {MakeRect(0, 0, 480, 720), MakeRect(0, 0, 480, 720), 0, 0, 720, 480},
        {MakeRect(0, 0, 1, 1), MakeRect(0, 0, 480, 720), 0, 479, 1, 1},
        {MakeRect(479, 719, 480, 720), MakeRect(0, 0, 480, 720), 719, 0, 1, 1},
        {MakeRect(-10, -5, 10, 5), MakeRect(0, 0, 100, 100), -5, 90, 10, 20},  // partly outside the port
    };
    for (const Case &c : cases) {
        CGRect g = QDRectToGCRect(c.r, c.frame);
        EXPECT_EQ(g.Origin.X, c.x);
        EXPECT_EQ(g.Origin.Y, c.y);
        EXPECT_EQ(g.Size.Width, c.w);
        EXPECT_EQ(g.Size.Height, c.h);
    }
}

TEST_F(Glue, ImageDimsAndProportionalFitting) {
    CGImageRef wide = MakeImage(640, 480, Unique), tall = MakeImage(300, 600, Unique);
    SInt32 w = -1, h = -1;
    GetImageDims(wide, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
    GetImageDims(nullptr, &w, &h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);

    Rect frame = MakeRect(0, 0, 480, 720);
    Rect r = CalcProportionalImageForFrame(wide, frame);
    EXPECT_EQ(r.Top, 0);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Bottom, 540);  // the frame's width, taller than the frame, as the geometry gives it
    EXPECT_EQ(r.Right, 720);
    r = CalcProportionalImageForFrame(tall, frame);
    EXPECT_EQ(r.Bottom, 480);
    EXPECT_EQ(r.Right, 240);
    // No image: the empty rectangle at (0, 0).
    r = CalcProportionalImageForFrame(nullptr, frame);
    EXPECT_EQ(r.Top, 0);
    EXPECT_EQ(r.Left, 0);
    EXPECT_EQ(r.Bottom, 0);
    EXPECT_EQ(r.Right, 0);
    CGImageRelease(wide);
    CGImageRelease(tall);
}

TEST_F(Glue, OpaqueImageInItsOwnRectangleIsCopiedPixelForPixel) {
    CGImageRef image = MakeImage(100, 50, Unique);
    World world(100, 50, kGreen);
    DrawCGImageInQDRect(world.gw, image, MakeRect(0, 0, 50, 100), 0, true);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(world.At(x, y), Unique(x, y)) << x << "," << y;
    CGImageRelease(image);
}

TEST_F(Glue, ImageIsPlacedInTheQuickDrawRectangleAndStretchedToFillIt) {
    // Each row of the image one colour; drawn into rows 0..99 of a 100 x 120 buffer it takes two rows a row.
    CGImageRef image = MakeImage(100, 50, [](int, int y) { return Argb{255, uint8_t(y * 5), 0, uint8_t(255 - y * 5)}; });
    World world(100, 120, kGreen);
    DrawCGImageInQDRect(world.gw, image, MakeRect(0, 0, 100, 100), 0, true);
    for (int y = 0; y < 100; ++y) {
        double src = std::min(49.0, std::max(0.0, (y + 0.5) / 2 - 0.5));
        for (int x : {0, 37, 99}) {
            ASSERT_EQ(world.At(x, y).a, 255);
            ASSERT_NEAR(world.At(x, y).r, src * 5, 1.0) << x << "," << y;
        }
    }
    for (int y = 100; y < 120; ++y) ASSERT_EQ(world.At(50, y), kGreen) << "below the rectangle, row " << y;
    // A rectangle away from the corner: only it changes.
    World placed(40, 40, kGreen);
    DrawCGImageInQDRect(placed.gw, image, MakeRect(10, 5, 20, 25), 0, false);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            bool inside = y >= 10 && y < 20 && x >= 5 && x < 25;
            ASSERT_EQ(placed.At(x, y) == kGreen, !inside) << x << "," << y;
        }
    CGImageRelease(image);
}

TEST_F(Glue, WithoutClearFirstTheImageIsBlendedOverByItsAlpha) {
    // Columns: transparent, a quarter opaque white (premultiplied), opaque white.
    CGImageRef image = MakeImage(3, 2, [](int x, int) {
        return x == 0 ? kClear : x == 1 ? Argb{64, 64, 64, 64} : kWhite;
    });
    World kept(3, 2, kGreen);
    DrawCGImageInQDRect(kept.gw, image, MakeRect(0, 0, 2, 3), 0, false);
    EXPECT_EQ(kept.At(0, 0), kGreen);
    EXPECT_EQ(kept.At(1, 1), (Argb{255, 64, 255, 64}));  // 64 + 255 * (1 - 64/255) on green, 64 elsewhere
    EXPECT_EQ(kept.At(2, 0), kWhite);
    // With ClearFirst the same image leaves its transparent part transparent.
    World cleared(3, 2, kGreen);
    DrawCGImageInQDRect(cleared.gw, image, MakeRect(0, 0, 2, 3), 0, true);
    EXPECT_EQ(cleared.At(0, 1), kClear);
    EXPECT_EQ(cleared.At(1, 0), (Argb{64, 64, 64, 64}));
    CGImageRelease(image);
}

TEST_F(Glue, QuarterTurnAboutTheRectangleCentreAndItsClearing) {
    // The rectangle rows 25..74 of a 100 x 100 buffer turned a quarter: columns 25..74, every row.
    CGImageRef image = MakeImage(100, 50, Unique);
    World world(100, 100, kWhite);
    DrawCGImageInQDRect(world.gw, image, MakeRect(25, 0, 75, 100), float(M_PI / 2), true);
    for (int iy = 0; iy < 50; ++iy)
        for (int ix = 0; ix < 100; ++ix) ASSERT_EQ(world.At(iy + 25, 99 - ix), Unique(ix, iy)) << ix << "," << iy;
    for (int y = 0; y < 100; ++y)
        for (int x : {0, 24, 75, 99}) ASSERT_EQ(world.At(x, y), kWhite) << x << "," << y;

    // Clearing follows the turn: a transparent image with ClearFirst clears exactly the turned rectangle.
    CGImageRef nothing = MakeImage(100, 50, [](int, int) { return kClear; });
    World turned(100, 100, kWhite);
    DrawCGImageInQDRect(turned.gw, nothing, MakeRect(25, 0, 75, 100), float(M_PI / 2), true);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(turned.At(x, y), (x >= 25 && x < 75) ? kClear : kWhite) << x << "," << y;
    CGImageRelease(nothing);
    CGImageRelease(image);
}

TEST_F(Glue, NilImageDrawsNothing) {
    World world(10, 10, kGreen);
    DrawCGImageInQDRect(world.gw, nullptr, MakeRect(0, 0, 10, 10), 0, true);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) ASSERT_EQ(world.At(x, y), kGreen);
}

TEST_F(Glue, GWorld2CGImageIsACopyUntouchedByLaterDrawing) {
    World world(30, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) {
            uint8_t *p = world.Pixel(x, y);
            Argb c = Unique(x, y);
            p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
        }
    CGImageRef image = GWorld2CGImage(world.gw);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), 30u);
    EXPECT_EQ(CGImageGetHeight(image), 20u);
    world.Fill(kGreen);
    CGImageRef other = MakeImage(30, 20, [](int, int) { return kWhite; });
    DrawCGImageInQDRect(world.gw, other, MakeRect(0, 0, 20, 30), 0, true);

    World check(30, 20);
    DrawCGImageInQDRect(check.gw, image, MakeRect(0, 0, 20, 30), 0, true);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x) ASSERT_EQ(check.At(x, y), Unique(x, y)) << x << "," << y;
    CGImageRelease(other);
    CGImageRelease(image);
}

TEST_F(Glue, RepeatedDrawingAtAnyAngleLeavesNoContextBehind) {
    CGImageRef image = MakeImage(8, 8, Unique);
    World world(8, 8);
    for (int i = 0; i < 20; ++i) DrawCGImageInQDRect(world.gw, image, MakeRect(0, 0, 8, 8), float(i), i & 1);
    EXPECT_EQ(PlatformCGContextLiveCount(), 0);
    CGImageRelease(image);
}

TEST_F(Glue, RenderLineArtReplacesTheRenderedImageWithoutPilingUp) {
    PluginDataRec config = {};
    // Nothing to render and nothing held: nothing changes.
    RenderLineArt(&config);
    EXPECT_EQ(config.TheRendered, nullptr);
    EXPECT_EQ(PlatformCGImageLiveCount(), images);

    // A rendered image left from before, no picture: it is released and the field cleared.
    config.TheRendered = MakeImage(4, 4, Unique);
    RenderLineArt(&config);
    EXPECT_EQ(config.TheRendered, nullptr);
    EXPECT_EQ(PlatformCGImageLiveCount(), images);

    // A 320 x 240 picture with partly transparent pixels: the rendered image is the picture, pixel for pixel.
    auto picture = [](int x, int y) {
        Argb u = Unique(x & 0xff, y & 0xff);
        return (x % 7 == 0) ? Argb{128, uint8_t(u.r / 2), uint8_t(u.g / 2), uint8_t(u.b / 2)} : u;
    };
    config.TheOriginalImage = MakeImage(320, 240, picture);
    for (int round = 0; round < 10; ++round) {
        SInt32 before = PlatformCGImageGetID(config.TheRendered);
        RenderLineArt(&config);
        ASSERT_NE(config.TheRendered, nullptr);
        EXPECT_NE(config.TheRendered, config.TheOriginalImage);
        // The previous rendered image is gone, the new one is another image.
        EXPECT_NE(PlatformCGImageGetID(config.TheRendered), before);
        EXPECT_EQ(PlatformCGImageForID(before), nullptr);
        // The picture and exactly one rendered image are alive, whatever the number of calls.
        EXPECT_EQ(PlatformCGImageLiveCount(), images + 2) << "round " << round;
    }
    EXPECT_EQ(CGImageGetWidth(config.TheRendered), 320u);
    EXPECT_EQ(CGImageGetHeight(config.TheRendered), 240u);
    World check(320, 240, kGreen);
    DrawCGImageInQDRect(check.gw, config.TheRendered, MakeRect(0, 0, 240, 320), 0, true);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) ASSERT_EQ(check.At(x, y), picture(x, y)) << x << "," << y;

    CGImageRelease(config.TheRendered);
    CGImageRelease(config.TheOriginalImage);
}

// The stop alert's look is the toolbox's business; what matters here is that the process ends.
bool EndedWithFailure(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) != 0 : true; }

TEST(GlueDeath, NilContextImageOrConfigurationStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    CGImageRef image = MakeImage(2, 2, Unique);
    Canvas canvas(2, 2);
    EXPECT_EXIT(DrawRotatedImageInCGRect(nullptr, image, CGRectMake(0, 0, 2, 2), 0, true), EndedWithFailure, "");
    EXPECT_EXIT(DrawRotatedImageInCGRect(canvas.ctx, nullptr, CGRectMake(0, 0, 2, 2), 0, true), EndedWithFailure, "");
    EXPECT_EXIT(RenderLineArt(nullptr), EndedWithFailure, "");
    CGImageRelease(image);
}

}  // namespace
