// The Core Graphics layer over bitmap contexts: images, drawing, transformations, clearing and clipping.
#include <gtest/gtest.h>

#include <cmath>

#include "CGTestSupport.h"

namespace {

// Draws into small ARGB bitmaps and compares the bytes read back from memory with colours worked
// out from the geometry. MakeImage paints a temporary canvas and hands over an image that the test
// releases, while a Canvas releases its own context. Canvas.At counts rows from the top, but
// drawing calls take user space with y upwards from the bottom, so expected rows are flipped
// against the height. The live counts span the whole process, so a context leaked by one test can
// fail a later one that expects zero.
const Argb kClear = {0, 0, 0, 0};
const Argb kRed = {255, 255, 0, 0};
const Argb kGreen = {255, 0, 255, 0};
const Argb kBlue = {255, 0, 0, 255};
const Argb kWhite = {255, 255, 255, 255};

TEST(CGBitmapContext, RefusesLayoutsAndSizesItCannotDraw) {
    // The two accepted layouts need 64 rows of 256 bytes, 4096 words, which this buffer holds. The
    // absurd sizes go far beyond it, so they have to be refused before a row is touched.
    std::vector<uint32_t> mem(64 * 64 + 4);
    void *ok = mem.data();
    // One byte past a word boundary. Its case is otherwise a valid 16 x 16 bitmap of 64-byte rows,
    // which leaves alignment as the one reason to refuse it.
    void *misaligned = reinterpret_cast<uint8_t *>(mem.data()) + 1;
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Refused rows are built so that one property is at fault. The 16-bit case has 32 pixels of 8
    // bytes, which fits its 256-byte rows; 252 is one pixel short of 64 * 4; 66 is long enough for
    // 16 pixels but is no multiple of 4.
    struct Case {
        const char *what;
        void *data;
        size_t w, h, bits, rowBytes;
        CGBitmapInfo info;
        bool made;
    } cases[] = {
        {"valid", ok, 64, 64, 8, 256, kCGImageAlphaPremultipliedFirst, true},
        {"row bytes 0 means packed rows", ok, 64, 64, 8, 0, kCGImageAlphaPremultipliedFirst, true},
        {"null memory", nullptr, 64, 64, 8, 256, kCGImageAlphaPremultipliedFirst, false},
        {"zero width", ok, 0, 64, 8, 256, kCGImageAlphaPremultipliedFirst, false},
        {"zero height", ok, 64, 0, 8, 256, kCGImageAlphaPremultipliedFirst, false},
        {"absurd width", ok, size_t(1) << 40, 1, 8, 0, kCGImageAlphaPremultipliedFirst, false},
        {"absurd height", ok, 1, size_t(1) << 40, 8, 4, kCGImageAlphaPremultipliedFirst, false},
        {"16-bit components", ok, 32, 32, 16, 256, kCGImageAlphaPremultipliedFirst, false},
        {"rows too short", ok, 64, 64, 8, 252, kCGImageAlphaPremultipliedFirst, false},
        {"row bytes not whole pixels", ok, 16, 16, 8, 66, kCGImageAlphaPremultipliedFirst, false},
        {"alpha last", ok, 64, 64, 8, 256, 1, false},
        {"no alpha", ok, 64, 64, 8, 256, 0, false},
        {"other byte order", ok, 64, 64, 8, 256, kCGImageAlphaPremultipliedFirst | (2u << 12), false},
        {"misaligned memory", misaligned, 16, 16, 8, 64, kCGImageAlphaPremultipliedFirst, false},
    };
    for (const Case &c : cases) {
        CGContextRef ctx = CGBitmapContextCreate(c.data, c.w, c.h, c.bits, c.rowBytes, space, c.info);
        EXPECT_EQ(ctx != nullptr, c.made) << c.what;
        // Refused cases pass null here, so the release has to accept it.
        CGContextRelease(ctx);
    }
    CGColorSpaceRelease(space);
    // An absolute count, not a difference: a refused creation that still left a context behind
    // would show here.
    EXPECT_EQ(PlatformCGContextLiveCount(), 0);
}

TEST(CGImage, ReferencesCopiesAndTheLiveCountBalance) {
    long before = PlatformCGImageLiveCount();
    CGImageRef image = MakeImage(7, 3, Unique);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(CGImageGetWidth(image), 7u);
    EXPECT_EQ(CGImageGetHeight(image), 3u);
    EXPECT_EQ(PlatformCGImageLiveCount(), before + 1);

    // The count is of images, not of references, so a retain returns the same pointer and leaves
    // the count alone.
    EXPECT_EQ(CGImageRetain(image), image);
    CGImageRelease(image);  // back to the one reference
    EXPECT_EQ(PlatformCGImageLiveCount(), before + 1);

    CGImageRef copy = CGImageCreateCopy(image);
    ASSERT_NE(copy, nullptr);
    // The copy is an object with its own lifetime. Releasing the original therefore takes the
    // count from before + 2 to before + 1 instead of ending both.
    EXPECT_NE(copy, image);
    EXPECT_EQ(PlatformCGImageLiveCount(), before + 2);
    CGImageRelease(image);
    EXPECT_EQ(PlatformCGImageLiveCount(), before + 1);
    // The copy keeps its pixels when the original goes.
    EXPECT_EQ(CGImageGetWidth(copy), 7u);
    // Drawing is how the copy's pixels are read back. (6, 2) is the last pixel of the last row,
    // with the colour {255, 6, 2, 68}, since 6 * 7 + 2 * 13 = 68.
    Canvas out(7, 3);
    CGContextDrawImage(out.ctx, CGRectMake(0, 0, 7, 3), copy);
    EXPECT_EQ(out.At(6, 2), Unique(6, 2));
    CGImageRelease(copy);
    EXPECT_EQ(PlatformCGImageLiveCount(), before);

    // Null is accepted everywhere and measures 0.
    EXPECT_EQ(CGImageCreateCopy(nullptr), nullptr);
    EXPECT_EQ(CGImageRetain(nullptr), nullptr);
    CGImageRelease(nullptr);
    EXPECT_EQ(CGImageGetWidth(nullptr), 0u);
    EXPECT_EQ(CGImageGetHeight(nullptr), 0u);
}

TEST(CGImage, ThirtyTwoBitValuesFindOnlyLiveImages) {
    // Both images have the same size and pixels, so different IDs have to come from the objects
    // and not from their content.
    CGImageRef a = MakeImage(2, 2, Unique), b = MakeImage(2, 2, Unique);
    SInt32 ia = PlatformCGImageGetID(a), ib = PlatformCGImageGetID(b);
    EXPECT_NE(ia, 0);
    EXPECT_NE(ia, ib);
    EXPECT_EQ(PlatformCGImageForID(ia), a);
    EXPECT_EQ(PlatformCGImageForID(ib), b);
    CGImageRelease(a);
    // A lookup after the last release must give null, not a pointer to a freed image. ID 0 stands
    // for no image in both directions.
    EXPECT_EQ(PlatformCGImageForID(ia), nullptr);
    EXPECT_EQ(PlatformCGImageForID(0), nullptr);
    EXPECT_EQ(PlatformCGImageGetID(nullptr), 0);
    CGImageRelease(b);
    EXPECT_EQ(PlatformCGImageForID(ib), nullptr);
}

TEST(CGBitmapContext, ImagesAreCopiesIndependentOfTheMemory) {
    Canvas c(4, 4, kRed);
    CGImageRef image = c.Image();
    ASSERT_NE(image, nullptr);
    // Fill writes straight into the memory behind the context. An image that shared that memory
    // would now be blue instead of red.
    c.Fill(kBlue);
    Canvas out(4, 4);
    CGContextDrawImage(out.ctx, CGRectMake(0, 0, 4, 4), image);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out.At(x, y), kRed);
    CGImageRelease(image);
}

TEST(CGDrawImage, OpaqueImageAtItsOwnSizeIsCopiedExactlyTopRowFirst) {
    CGImageRef image = MakeImage(100, 50, Unique);
    Canvas c(100, 50, kGreen);
    // With the green cleared away first, a pixel the image fails to reach reads as transparent.
    // Unique keeps x in red and y in green, so a mismatch also tells which image pixel landed
    // there.
    CGContextClearRect(c.ctx, CGRectMake(0, 0, 100, 50));
    CGContextDrawImage(c.ctx, CGRectMake(0, 0, 100, 50), image);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(c.At(x, y), Unique(x, y)) << x << "," << y;
    CGImageRelease(image);
}

// Quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
Argb Quadrant(int x, int y, int w, int h) {
    // With w = 100, column 49 is left and column 50 is right. The halves scale with the size, so
    // one function gives both the source image and the expected result at each target size.
    bool right = x >= w / 2, bottom = y >= h / 2;
    return bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
}

TEST(CGDrawImage, StretchesToFillTheRectangle) {
    // In order: height doubled, width doubled, both tripled, both shrunk to 0.4.
    struct Case {
        int w, h;
    } targets[] = {{100, 100}, {200, 50}, {300, 150}, {40, 20}};
    CGImageRef image = MakeImage(100, 50, [](int x, int y) { return Quadrant(x, y, 100, 50); });
    for (const Case &t : targets) {
        Canvas c(t.w, t.h);
        CGContextDrawImage(c.ctx, CGRectMake(0, 0, t.w, t.h), image);
        // Away from the seams every pixel is its quadrant's colour: nothing shifted, flipped or left over.
        int mx = std::max(2, t.w / 25), my = std::max(2, t.h / 25);
        for (int y = 0; y < t.h; ++y)
            for (int x = 0; x < t.w; ++x) {
                // Interpolation mixes colours near the two seams, so a band around each is
                // skipped. It is at least 2 pixels wide on either side and grows with the target:
                // 12 columns and 6 rows at 300 x 150.
                if (std::abs(x - t.w / 2) < mx || std::abs(y - t.h / 2) < my) continue;
                ASSERT_EQ(c.At(x, y), Quadrant(x, y, t.w, t.h)) << t.w << "x" << t.h << " at " << x << "," << y;
            }
        // The border rows and columns are the image's own, not faded into transparency.
        EXPECT_EQ(c.At(0, 0), kRed);
        EXPECT_EQ(c.At(t.w - 1, t.h - 1), kWhite);
    }
    CGImageRelease(image);
}

TEST(CGDrawImage, TwiceTheHeightRepeatsEachRowOnTwoRows) {
    // Rows of one colour each: a shrunk or misplaced row would show.
    CGImageRef image = MakeImage(10, 50, [](int, int y) { return Argb{255, uint8_t(y * 5), 0, 0}; });
    Canvas c(10, 100);
    CGContextDrawImage(c.ctx, CGRectMake(0, 0, 10, 100), image);
    for (int y = 0; y < 100; ++y) {
        // Bilinear sampling of row y lands at image row (y + 0.5) / 2 - 0.5.
        double src = std::min(49.0, std::max(0.0, (y + 0.5) / 2 - 0.5));
        // For y = 10 the source row is 10.5 / 2 - 0.5 = 4.75, so red should be 23.75, and the
        // tolerance of 1 covers rounding. Rows 0 and 99 would land at -0.25 and 49.25 and are held
        // to the first and last image row.
        EXPECT_NEAR(c.At(5, y).r, src * 5, 1.0) << y;
        EXPECT_EQ(c.At(5, y).a, 255);
    }
    CGImageRelease(image);
}

TEST(CGDrawImage, ShrinkingAveragesRatherThanPickingPixels) {
    // A one-pixel checkerboard shrunk to a third: picking pixels would give pure black and white.
    CGImageRef image = MakeImage(96, 96, [](int x, int y) { return ((x + y) & 1) ? kWhite : Argb{255, 0, 0, 0}; });
    Canvas c(32, 32);
    CGContextDrawImage(c.ctx, CGRectMake(0, 0, 32, 32), image);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            Argb p = c.At(x, y);
            ASSERT_EQ(p.a, 255);
            // Each target pixel covers a 3 x 3 block with four or five white pixels, an average of
            // about 113 or 142. The bounds leave room for other filter weights but shut out 0 and
            // 255.
            ASSERT_GE(p.r, 90) << x << "," << y;
            ASSERT_LE(p.r, 165) << x << "," << y;
        }
    CGImageRelease(image);
}

TEST(CGDrawImage, CompositesOverWhatIsThereWithTheImageAlpha) {
    // Three columns: transparent, half-transparent premultiplied red, opaque blue.
    CGImageRef image = MakeImage(3, 1, [](int x, int) {
        return x == 0 ? kClear : x == 1 ? Argb{128, 128, 0, 0} : kBlue;
    });
    Canvas c(3, 1, kGreen);
    CGContextDrawImage(c.ctx, CGRectMake(0, 0, 3, 1), image);
    EXPECT_EQ(c.At(0, 0), kGreen);
    // Premultiplied source-over: the source plus the background times (1 - 128/255). Green keeps
    // 255 * 127/255 = 127, and alpha is 128 + 127 = 255.
    EXPECT_EQ(c.At(1, 0), (Argb{255, 128, 127, 0}));
    EXPECT_EQ(c.At(2, 0), kBlue);
    // Over a half-transparent background the alphas combine too.
    Canvas h(3, 1, Argb{128, 0, 128, 0});
    CGContextDrawImage(h.ctx, CGRectMake(0, 0, 3, 1), image);
    EXPECT_EQ(h.At(0, 0), (Argb{128, 0, 128, 0}));
    // The same sum on a background of 128: about 64 of its alpha and green remain, giving alpha
    // 192 and green 64.
    EXPECT_EQ(h.At(1, 0), (Argb{192, 128, 64, 0}));
    CGImageRelease(image);
}

TEST(CGDrawImage, UserSpaceStartsBottomLeftWithYUpwards) {
    CGImageRef image = MakeImage(2, 2, [](int, int) { return kRed; });
    Canvas c(10, 10);
    // The position is deliberately lopsided: with y counted from the top, the square would land on
    // rows 2..3 instead.
    CGContextDrawImage(c.ctx, CGRectMake(1, 2, 2, 2), image);
    // User y 2..4 is device rows 6..7 of a 10-row context.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inside = x >= 1 && x < 3 && y >= 6 && y < 8;
            ASSERT_EQ(c.At(x, y), inside ? kRed : kClear) << x << "," << y;
        }
    CGImageRelease(image);
}

TEST(CGDrawImage, QuarterTurnsAboutTheCentre) {
    // A 100 x 50 image turned about the centre of a 100 x 100 context covers columns 25..74, all rows.
    struct Case {
        // Positive angles turn counter-clockwise in y-up space. By pi/2 the centre of image pixel
        // (0, 0), at (-49.5, 24.5) from the turning point, moves to (-24.5, -49.5), which is
        // device column 25, row 99.
        float angle;
        std::function<std::pair<int, int>(int, int)> where;  // image pixel -> device pixel
    } cases[] = {
        {float(M_PI / 2), [](int ix, int iy) { return std::make_pair(iy + 25, 99 - ix); }},   // top row to the left
        {float(-M_PI / 2), [](int ix, int iy) { return std::make_pair(74 - iy, ix); }},       // top row to the right
        {float(M_PI), [](int ix, int iy) { return std::make_pair(99 - ix, 74 - iy); }},
    };
    CGImageRef image = MakeImage(100, 50, Unique);
    for (const Case &t : cases) {
        Canvas c(100, 100);
        CGContextSaveGState(c.ctx);
        // Later calls act on coordinates first: the rectangle, centred on the origin, is turned
        // about its own centre and then moved to (50, 50). In the other order the shift would be
        // turned as well.
        CGContextTranslateCTM(c.ctx, 50, 50);
        CGContextRotateCTM(c.ctx, t.angle);
        CGContextDrawImage(c.ctx, CGRectMake(-50, -25, 100, 50), image);
        CGContextRestoreGState(c.ctx);
        int covered = 0;
        for (int iy = 0; iy < 50; ++iy)
            for (int ix = 0; ix < 100; ++ix) {
                auto [x, y] = t.where(ix, iy);
                ASSERT_EQ(c.At(x, y), Unique(ix, iy)) << "angle " << t.angle << " image " << ix << "," << iy;
                ++covered;
            }
        // The loop above proves the 5000 image pixels are in place. Counting non-transparent
        // pixels adds that nothing was drawn beyond them, such as a faint fringe along an edge.
        int drawn = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 100; ++x) drawn += c.At(x, y).a != 0;
        EXPECT_EQ(drawn, covered) << "angle " << t.angle;
    }
    CGImageRelease(image);
}

TEST(CGDrawImage, DegenerateRectanglesAndNullsDrawNothing) {
    CGImageRef image = MakeImage(4, 4, [](int, int) { return kRed; });
    Canvas c(8, 8, kGreen);
    const float nan = std::nanf(""), inf = INFINITY;
    CGRect rects[] = {CGRectMake(0, 0, 0, 8), CGRectMake(0, 0, 8, 0), CGRectMake(nan, 0, 8, 8),
                      CGRectMake(0, 0, inf, 8), CGRectMake(100, 100, 8, 8), CGRectMake(-20, -20, 8, 8)};
    for (const CGRect &r : rects) {
        CGContextDrawImage(c.ctx, r, image);
        // Green shows up both failures: a draw would leave red and a clear would leave
        // transparency.
        CGContextClearRect(c.ctx, r);
    }
    CGContextDrawImage(c.ctx, CGRectMake(0, 0, 8, 8), nullptr);
    CGContextDrawImage(nullptr, CGRectMake(0, 0, 8, 8), image);
    CGContextClearRect(nullptr, CGRectMake(0, 0, 8, 8));
    // No state was saved, so this scale stays on the context. That is why it follows the other
    // checks and the large rectangle below gets a canvas of its own.
    CGContextScaleCTM(c.ctx, 0, 0);  // a singular transformation maps everything to nothing
    CGContextDrawImage(c.ctx, CGRectMake(0, 0, 8, 8), image);
    CGContextClearRect(c.ctx, CGRectMake(0, 0, 8, 8));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(c.At(x, y), kGreen);
    // A rectangle far larger than the context still draws its visible part.
    Canvas big(8, 8);
    CGContextDrawImage(big.ctx, CGRectMake(-1e6f, -1e6f, 2e6f, 2e6f), image);
    EXPECT_EQ(big.At(4, 4), kRed);
    CGImageRelease(image);
}

TEST(CGClearRect, ClearsAllFourBytesUnderTheTransformation) {
    Canvas c(20, 20, kWhite);
    CGContextSaveGState(c.ctx);
    CGContextTranslateCTM(c.ctx, 5, 5);
    // Scaling after the translation leaves the offset alone: x becomes 5 + 2 * x. The other order
    // would put the left edge at 10.
    CGContextScaleCTM(c.ctx, 2, 1);
    CGContextClearRect(c.ctx, CGRectMake(0, 0, 3, 4));  // user x 5..11, y 5..9: device rows 11..14
    CGContextRestoreGState(c.ctx);
    // Had the old transformation survived, this would hit pixels that are already clear, and the
    // bottom-left one would stay white.
    CGContextClearRect(c.ctx, CGRectMake(0, 0, 1, 1));  // back at the origin: the bottom-left pixel
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            bool cleared = (x >= 5 && x < 11 && y >= 11 && y < 15) || (x == 0 && y == 19);
            ASSERT_EQ(c.At(x, y), cleared ? kClear : kWhite) << x << "," << y;
        }
}

TEST(CGClearRect, RotatedRectangleIsClearedInsideAndLeftAloneOutside) {
    const int n = 100;
    Canvas c(n, n, kWhite);
    const double angle = M_PI / 5;
    CGContextTranslateCTM(c.ctx, 50, 50);
    CGContextRotateCTM(c.ctx, float(angle));
    CGContextClearRect(c.ctx, CGRectMake(-30, -15, 60, 30));
    int partial = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // The pixel centre in the rectangle's own turned coordinates (user space is y-up).
            double dx = x + 0.5 - 50, dy = 50 - (y + 0.5);
            // Turns the offset back by the angle, so that u runs along the rectangle's width and v
            // along its height.
            double u = dx * std::cos(angle) + dy * std::sin(angle), v = -dx * std::sin(angle) + dy * std::cos(angle);
            Argb p = c.At(x, y);
            // The half sizes are 30 and 15. A pixel centre lies about 0.71 from its corners, so a
            // margin of 1 either way leaves no doubt about inside or outside; the band between may
            // be partly covered.
            if (std::fabs(u) < 29 && std::fabs(v) < 14)
                ASSERT_EQ(p, kClear) << x << "," << y;
            else if (std::fabs(u) > 31 || std::fabs(v) > 16)
                ASSERT_EQ(p, kWhite) << x << "," << y;
            else if (p.a != 0 && p.a != 255)
                ++partial;
        }
    EXPECT_GT(partial, 0) << "edges are antialiased";
}

TEST(CGClip, ClipLimitsDrawingUntilTheStateIsRestored) {
    Canvas c(10, 10, kWhite);
    CGContextSaveGState(c.ctx);
    CGContextClipToRect(c.ctx, CGRectMake(2, 2, 3, 3));  // device columns 2..4, rows 5..7
    // The rectangle spans the whole canvas, so the white that remains was kept by the clip.
    CGContextClearRect(c.ctx, CGRectMake(0, 0, 10, 10));
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            bool inside = x >= 2 && x < 5 && y >= 5 && y < 8;
            ASSERT_EQ(c.At(x, y), inside ? kClear : kWhite) << x << "," << y;
        }
    CGContextRestoreGState(c.ctx);
    // Both corners checked next lie outside the old clip and were white until now, so they clear
    // only if the restore lifted it.
    CGContextClearRect(c.ctx, CGRectMake(0, 0, 10, 10));
    EXPECT_EQ(c.At(0, 0), kClear);
    EXPECT_EQ(c.At(9, 9), kClear);
    // A restore with nothing saved changes nothing.
    CGContextRestoreGState(c.ctx);

    // Clips without area, or that cannot be placed, leave nothing to draw into.
    const float nan = std::nanf("");
    // An unusable clip must count as an empty one; ignoring it would let the clear through. Each
    // gets a new canvas because no state was saved to undo it.
    for (CGRect clip : {CGRectMake(2, 2, 0, 5), CGRectMake(2, 2, 5, 0), CGRectMake(nan, 0, 5, 5)}) {
        Canvas d(6, 6, kWhite);
        CGContextClipToRect(d.ctx, clip);
        CGContextClearRect(d.ctx, CGRectMake(0, 0, 6, 6));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) ASSERT_EQ(d.At(x, y), kWhite) << x << "," << y;
    }
}

}  // namespace
