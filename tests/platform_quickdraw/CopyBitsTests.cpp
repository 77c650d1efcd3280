// CopyBits: exact copies, scaling, clipping of any rectangles, overlap within one buffer, damage.
#include "QDTestUtil.h"

#include "quickdraw/GrafPortImpl.h"

#include <algorithm>
#include <random>
#include <vector>

namespace {

// The standard fixes the sequence mt19937 gives for a seed, so a failure comes back with the same
// pixels on the next run. One 32-bit draw fills the four bytes of a pixel, alpha included.
void randomFill(World &w, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < w.height; ++y)
        for (int x = 0; x < w.width; ++x) {
            uint32_t v = rng();
            w.set(x, y, Px{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
        }
}

// R takes top, left, bottom, right, so height comes before width. Worlds of equal size give a
// plain copy and others a scaled one.
void copyWhole(const World &from, World &to) {
    Rect s = R(0, 0, from.height, from.width), d = R(0, 0, to.height, to.width);
    CopyBits(from.bits(), to.bits(), &s, &d, srcCopy, nullptr);
}

}  // namespace

TEST(CopyBits, EqualSizesCopyEveryByteExactly) {
    World src(720, 480), dst(720, 480);
    ASSERT_EQ(src.err, noErr);
    randomFill(src, 1);
    copyWhole(src, dst);
    // Rows are found through each world's own rowBytes, and 720 * 4 = 2880 bytes are compared.
    // Padding after the pixels, if there is some, is left out.
    for (int y = 0; y < 480; ++y)
        ASSERT_EQ(std::memcmp(src.base + y * src.rowBytes, dst.base + y * dst.rowBytes, 720 * 4), 0) << "row " << y;

    // A part of the source to another place of a destination of another size.
    World small(50, 40);
    small.fill(Px{9, 9, 9, 9});
    // Both rectangles are 30 wide and 20 high, so nothing is scaled. Source pixel (200, 100) lands
    // on (7, 5), and the test below subtracts and adds these corners.
    Rect s = R(100, 200, 120, 230), d = R(5, 7, 25, 37);
    CopyBits(src.bits(), small.bits(), &s, &d, srcCopy, nullptr);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 50; ++x) {
            bool inside = y >= 5 && y < 25 && x >= 7 && x < 37;
            Px want = inside ? src.get(x - 7 + 200, y - 5 + 100) : Px{9, 9, 9, 9};
            ASSERT_EQ(small.get(x, y), want) << x << "," << y;
        }
}

TEST(CopyBits, ScalingRepeatsAndDropsWholePixels) {
    // Destination pixel d takes source pixel floor((d + 0.5) * srcLen / dstLen) on each axis, whatever
    // the sizes: every pixel is one of the source's, and the same one for the same destination pixel.
    World src(720, 480);
    randomFill(src, 7);
    // The sizes cover an exact half, a stretch on one axis, the uneven ratios 8/3 and 9/4, a
    // shrink by 15, one pixel more or less, and a shrink across combined with a stretch down.
    const int sizes[][2] = {{360, 240}, {2160, 480}, {1920, 1080}, {48, 32}, {721, 479}, {13, 1000}};
    for (const auto &sz : sizes) {
        const int W = sz[0], H = sz[1];
        SCOPED_TRACE(std::to_string(W) + "x" + std::to_string(H));
        World dst(W, H);
        copyWhole(src, dst);
        for (int y = 0; y < H; ++y) {
            // Both sides of the formula are doubled so that the half becomes a whole number and no
            // rounding error can creep in. For H = 240, row 0 gives 1 * 480 / 480 = 1, so halving
            // takes the odd rows.
            const int sy = int((2LL * y + 1) * 480 / (2LL * H));
            for (int x = 0; x < W; ++x) {
                // For W = 2160, columns 0 to 2 give source column 0 (5 * 720 / 4320 rounds down to
                // 0), and column 3 gives 5040 / 4320 = 1.
                const int sx = int((2LL * x + 1) * 720 / (2LL * W));
                ASSERT_EQ(dst.get(x, y), src.get(sx, sy)) << x << "," << y;
            }
        }
    }
}

TEST(CopyBits, ScaledEdgesStaySharp) {
    // A black and white edge stretched three times keeps two colours; halving alternating columns picks
    // one of them, never a grey that is not in the source.
    World src(4, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) src.set(x, y, x < 2 ? Px{255, 0, 0, 0} : Px{255, 255, 255, 255});
    World wide(12, 2);
    copyWhole(src, wide);
    for (int x = 0; x < 12; ++x) EXPECT_EQ(wide.get(x, 0), src.get(x / 3, 0)) << x;

    // Going from 8 columns to 4, column x takes (2x + 1) * 8 / 8 = 2x + 1. Those are the odd
    // columns, which are white, so the result is white throughout.
    World stripes(8, 4), half(4, 2);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) stripes.set(x, y, (x & 1) ? Px{255, 255, 255, 255} : Px{255, 0, 0, 0});
    copyWhole(stripes, half);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(half.get(x, y), (Px{255, 255, 255, 255})) << x << "," << y;
}

TEST(CopyBits, StretchThreeTimesHorizontallyOnly) {
    // 100 x 100 -> 300 x 100, and a wide one: every source pixel becomes three equal pixels of its row.
    const int sizes[][2] = {{100, 100}, {700, 6}};
    for (const auto &sz : sizes) {
        const int W = sz[0], H = sz[1];
        SCOPED_TRACE(W);
        World src(W, H), dst(3 * W, H);
        randomFill(src, 3);
        copyWhole(src, dst);
        // For a factor of three the centre rule comes down to (2x + 1) / 6 rounded down, which is
        // the same as x / 3: 0, 0, 0, 1, 1, 1 and so on.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < 3 * W; ++x) ASSERT_EQ(dst.get(x, y), src.get(x / 3, y)) << x << "," << y;
    }
}

TEST(CopyBits, ScalingTreatsTheFourBytesAlike) {
    // Alpha is a byte like the others: rotating the bytes of every source pixel rotates the result.
    World src(90, 70), rot(90, 70);
    randomFill(src, 5);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) {
            Px p = src.get(x, y);
            // Px lists its bytes as a, r, g, b, so this moves each byte one place along and the
            // old alpha ends up in blue. Code that treated alpha apart from the colours would make
            // the two results differ.
            rot.set(x, y, Px{p.r, p.g, p.b, p.a});
        }
    // A half, an uneven stretch, a strong shrink, and a width almost unchanged beside a much
    // smaller height, so that different ratios are tried on the two axes.
    const int sizes[][2] = {{45, 35}, {200, 150}, {20, 10}, {91, 13}};
    for (const auto &sz : sizes) {
        SCOPED_TRACE(sz[0]);
        World a(sz[0], sz[1]), b(sz[0], sz[1]);
        copyWhole(src, a);
        copyWhole(rot, b);
        for (int y = 0; y < sz[1]; ++y)
            for (int x = 0; x < sz[0]; ++x) {
                Px p = a.get(x, y);
                ASSERT_EQ(b.get(x, y), (Px{p.r, p.g, p.b, p.a})) << x << "," << y;
            }
    }
}

TEST(CopyBits, ScalingReadsOnlyTheSourceRectangle) {
    // A red source rectangle inside a blue world: no blue may bleed into the scaled result.
    World src(64, 64), dst(200, 120);
    src.fill(Px{255, 0, 0, 255});
    // The source rectangle is 30 wide and 20 high, with blue on all four sides, so reading even
    // one pixel too far in one direction would pick up blue.
    Rect s = R(10, 10, 30, 40);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 40; ++x) src.set(x, y, Px{255, 255, 0, 0});
    // The first target stretches on both axes, the second shrinks to 5 x 10, and the third, 17 x
    // 50, shrinks across while it stretches down.
    const Rect dsts[] = {R(0, 0, 120, 200), R(3, 3, 13, 8), R(0, 0, 50, 17)};
    for (const Rect &d : dsts) {
        CopyBits(src.bits(), dst.bits(), &s, &d, srcCopy, nullptr);
        for (int y = d.Top; y < d.Bottom; ++y)
            for (int x = d.Left; x < d.Right; ++x) ASSERT_EQ(dst.get(x, y), (Px{255, 255, 0, 0})) << x << "," << y;
    }
}

namespace {

// The text in what names the case in a failure message; src and dst may reach beyond the worlds or
// be empty or inverted.
struct ClipCase {
    const char *what;
    Rect src, dst;
};

// Whether destination pixel x (one axis) samples inside [lo, hi) of the source: its centre maps to
// s0 + (x - d0 + 0.5) * sLen / dLen.
bool samplesInside(long x, long d0, long dLen, long s0, long sLen, long lo, long hi) {
    // Numerator and denominator are both doubled to get rid of the half. With coordinates spanning
    // the whole 16-bit plane the product can pass 32 bits, hence long long.
    long long num = (2LL * (x - d0) + 1) * sLen, den = 2LL * dLen;
    // C++ division rounds towards zero, so an inexact negative quotient is lowered by one to get
    // the floor: -3 / 2 gives -1 and becomes -2.
    long long q = num / den - ((num % den != 0 && num < 0) ? 1 : 0);
    long u = s0 + long(q);
    return u >= lo && u < hi;
}

}  // namespace

TEST(CopyBits, AnyRectanglesStayInsideBothBuffers) {
    // Small worlds, so that their pixels are ordinary heap blocks that AddressSanitizer watches.
    const ClipCase cases[] = {
        {"inside, same size", R(2, 3, 12, 23), R(4, 5, 14, 25)},
        {"source beyond top-left", R(-10, -20, 10, 20), R(0, 0, 20, 40)},
        {"source beyond bottom-right", R(20, 30, 60, 90), R(0, 0, 40, 60)},
        {"destination beyond its edges", R(0, 0, 30, 40), R(-5, -15, 25, 25)},
        {"destination beyond bottom-right", R(0, 0, 30, 40), R(10, 30, 40, 70)},
        {"both the whole plane", R(-32768, -32768, 32767, 32767), R(-32768, -32768, 32767, 32767)},
        {"whole plane into a little", R(-32768, -32768, 32767, 32767), R(2, 2, 12, 12)},
        {"a little onto the whole plane", R(5, 5, 25, 35), R(-32768, -32768, 32767, 32767)},
        {"all of the plane into one pixel", R(-32768, -32768, 32767, 32767), R(3, 3, 4, 4)},
        {"one pixel onto the plane", R(1, 1, 2, 2), R(-32768, -32768, 32767, 32767)},
        {"inverted source", R(20, 20, 10, 10), R(0, 0, 10, 10)},
        {"inverted destination", R(0, 0, 10, 10), R(20, 20, 10, 10)},
        {"empty source", R(5, 5, 5, 15), R(0, 0, 10, 10)},
        {"empty destination", R(0, 0, 10, 10), R(3, 3, 3, 3)},
        {"source entirely outside", R(100, 100, 120, 120), R(0, 0, 20, 20)},
        {"destination entirely outside", R(0, 0, 20, 20), R(-50, -50, -30, -30)},
        {"scaled, source partly outside", R(-15, -10, 15, 30), R(0, 0, 20, 60)},
        {"scaled, destination partly outside", R(0, 0, 30, 40), R(-30, -20, 50, 70)},
        {"shrunk, both partly outside", R(-100, -100, 200, 200), R(-3, -3, 17, 17)},
    };
    // The two colours differ in every byte, so each destination pixel shows whether it was written
    // or left alone.
    const Px C{200, 10, 20, 30}, S{1, 2, 3, 4};
    for (const ClipCase &c : cases) {
        SCOPED_TRACE(c.what);
        World src(40, 30), dst(60, 40);
        src.fill(C);
        dst.fill(S);
        CopyBits(src.bits(), dst.bits(), &c.src, &c.dst, srcCopy, nullptr);
        // The sizes are held in a long because the whole plane is 32767 - (-32768) = 65535 wide,
        // more than a 16-bit coordinate can hold.
        long sw = long(c.src.Right) - c.src.Left, sh = long(c.src.Bottom) - c.src.Top;
        long dw = long(c.dst.Right) - c.dst.Left, dh = long(c.dst.Bottom) - c.dst.Top;
        // This is the part of the source rectangle that really exists in the 40 x 30 world. The
        // scale still comes from the full rectangle, so clipping must not shift which pixel is
        // sampled.
        long lox = std::max<long>(c.src.Left, 0), hix = std::min<long>(c.src.Right, 40);
        long loy = std::max<long>(c.src.Top, 0), hiy = std::min<long>(c.src.Bottom, 30);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 60; ++x) {
                // The sizes are tested first, so samplesInside is not reached with a length of
                // zero to divide by. A pixel counts as written only if it lies in the destination
                // rectangle and its sample lies in the source world.
                bool written = sw > 0 && sh > 0 && dw > 0 && dh > 0 && x >= c.dst.Left && x < c.dst.Right &&
                               y >= c.dst.Top && y < c.dst.Bottom &&
                               samplesInside(x, c.dst.Left, dw, c.src.Left, sw, lox, hix) &&
                               samplesInside(y, c.dst.Top, dh, c.src.Top, sh, loy, hiy);
                // For the whole plane into one pixel the sample is -32768 + 65535 / 2 = -1, just
                // outside the source, so the pixel keeps S. For one pixel onto the plane, every
                // destination pixel here samples (1, 1) and becomes C.
                ASSERT_EQ(dst.get(x, y), written ? C : S) << x << "," << y;
            }
    }
}

TEST(CopyBits, CallerBitMapsAreAddressedFromTheirBounds) {
    // A bitmap not at the origin over memory of exactly its size.
    const int w = 16, h = 10;
    // The block is exactly 16 * 4 * 10 = 640 bytes with no padding, so a write past the last row
    // leaves the heap block and AddressSanitizer can report it.
    std::vector<uint8_t> mem(size_t(w) * 4 * h, 0);
    BitMap bm;
    bm.baseAddr = reinterpret_cast<Ptr>(mem.data());
    bm.rowBytes = w * 4;
    // The bounds make the first byte of mem the pixel at x = 200, y = 100. Rectangles for this
    // bitmap are given in those coordinates, not counted from zero.
    bm.bounds = R(100, 200, 100 + h, 200 + w);
    World src(8, 8);
    src.fill(Px{255, 50, 60, 70});
    Rect s = R(0, 0, 8, 8);
    // Taken from the corner of the bounds, this begins at x = 12, y = 4 and ends at 20 and 12. The
    // bitmap ends at 16 and 10, so columns 12 to 15 and rows 4 to 9 are written.
    Rect d = R(104, 212, 112, 220);  // half of it beyond the bitmap's bottom-right
    CopyBits(src.bits(), &bm, &s, &d, srcCopy, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = &mem[size_t(y) * w * 4 + size_t(x) * 4];
            bool inside = y >= 4 && x >= 12;
            // Pixels lie in memory as a, r, g, b, so p[1] is red: 50 where the source was copied
            // and the initial 0 elsewhere.
            ASSERT_EQ(p[1], inside ? 50 : 0) << x << "," << y;
        }
    Rect big = R(-1000, -1000, 1000, 1000);
    CopyBits(src.bits(), &bm, &s, &big, srcCopy, nullptr);  // scaled, clipped, in bounds
    BitMap broken = bm;
    // A row of 16 pixels needs 64 bytes. If 8 were accepted, the rows would overlap in memory.
    broken.rowBytes = 8;  // shorter than a row: refused
    CopyBits(src.bits(), &broken, &s, &d, srcCopy, nullptr);
    broken = bm;
    broken.baseAddr = nullptr;
    CopyBits(src.bits(), &broken, &s, &d, srcCopy, nullptr);
    // A null bitmap or rectangle must simply make the call return. There is no assertion here:
    // reaching the end without a crash or a sanitizer report is the check.
    CopyBits(nullptr, &bm, &s, &d, srcCopy, nullptr);
    CopyBits(src.bits(), &bm, nullptr, &d, srcCopy, nullptr);
}

TEST(CopyBits, ClippedToTheCurrentPortsClipAndTheMask) {
    World src(20, 20), dst(20, 20), other(4, 4);
    src.fill(Px{255, 1, 1, 1});
    Rect all = R(0, 0, 20, 20);
    {
        CurrentPort cp(dst.gw);
        // The clip covers rows 2 to 5 and columns 3 to 8. Copied pixels have red 1 and untouched
        // ones 0, so the loop checks the edges of the clip on all four sides.
        Rect clip = R(2, 3, 6, 9);
        ClipRect(&clip);
        CopyBits(src.bits(), dst.bits(), &all, &all, srcCopy, nullptr);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(dst.get(x, y).r, (y >= 2 && y < 6 && x >= 3 && x < 9) ? 1 : 0) << x << "," << y;
    }
    {
        // The clip of the current port does not apply to another destination.
        CurrentPort cp(other.gw);
        // This clip leaves a single pixel. If it were applied to dst2, the far corner at (19, 19)
        // would stay 0.
        Rect clip = R(0, 0, 1, 1);
        ClipRect(&clip);
        World dst2(20, 20);
        CopyBits(src.bits(), dst2.bits(), &all, &all, srcCopy, nullptr);
        EXPECT_EQ(dst2.get(19, 19).r, 1);
        // A mask region limits any destination.
        World dst3(20, 20);
        RgnHandle rgn = NewRgn();
        // The mask covers rows 10 and 11 and columns 10 to 14. It lies wholly outside the
        // one-pixel clip still set on the current port, so the copy also shows again that this
        // clip plays no part.
        Rect m = R(10, 10, 12, 15);
        RectRgn(rgn, &m);
        CopyBits(src.bits(), dst3.bits(), &all, &all, srcCopy, rgn);
        DisposeRgn(rgn);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(dst3.get(x, y).r, (y >= 10 && y < 12 && x >= 10 && x < 15) ? 1 : 0) << x << "," << y;
    }
}

TEST(CopyBits, OverlappingRectanglesOfOneWorld) {
    // ref keeps the starting pixels for the whole test, and w is filled from it again before each
    // move, so no case depends on the one before.
    World w(30, 20), ref(30, 20);
    randomFill(w, 11);
    Rect all = R(0, 0, 20, 30);
    CopyBits(w.bits(), ref.bits(), &all, &all, srcCopy, nullptr);

    // The direction decides which order of copying is right. For "down", going from the top row on
    // would overwrite row 3 with row 0 and later copy that to row 6, so the rows have to be taken
    // from the bottom or through a buffer.
    struct Move {
        const char *what;
        Rect s, d;
    } moves[] = {
        {"down", R(0, 0, 17, 30), R(3, 0, 20, 30)},
        {"up", R(3, 0, 20, 30), R(0, 0, 17, 30)},
        {"right", R(0, 0, 20, 25), R(0, 5, 20, 30)},
        {"left and down", R(0, 4, 18, 30), R(2, 0, 20, 26)},
        {"shrunk onto itself", R(0, 0, 20, 30), R(5, 5, 15, 20)},
        {"stretched over itself", R(5, 5, 15, 20), R(0, 0, 20, 30)},
    };
    for (const Move &m : moves) {
        SCOPED_TRACE(m.what);
        CopyBits(ref.bits(), w.bits(), &all, &all, srcCopy, nullptr);
        // What the same copy from a separate world gives.
        World expect(30, 20);
        CopyBits(ref.bits(), expect.bits(), &all, &all, srcCopy, nullptr);
        // expect already holds the whole of ref, so the comparison also covers the pixels outside
        // m.d, which the move must leave alone.
        CopyBits(ref.bits(), expect.bits(), &m.s, &m.d, srcCopy, nullptr);
        CopyBits(w.bits(), w.bits(), &m.s, &m.d, srcCopy, nullptr);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 30; ++x) ASSERT_EQ(w.get(x, y), expect.get(x, y)) << x << "," << y;
    }
}

namespace {
// The callback receives a pointer to this as its context, so a test can see how often it was
// called and with what.
struct Damage {
    int calls = 0;
    Rect last{};
};
void onDamage(void *ctx, GrafPtr, const Rect *r) {
    auto *d = static_cast<Damage *>(ctx);
    ++d->calls;
    // The rectangle is copied, not its address, so last can still be read after the callback has
    // returned.
    d->last = *r;
}
}  // namespace

TEST(CopyBits, IntoAWindowPortReportsTheChangedRectangle) {
    OSErr err;
    GrafPtr win = PlatformNewPort(40, 30, &err);
    ASSERT_NE(win, nullptr);
    Damage dmg;
    // The port keeps the address of dmg for its callback, so dmg has to exist for as long as
    // copies are made into the port.
    PlatformSetPortDamageProc(win, onDamage, &dmg);
    World src(10, 10);
    src.fill(Px{255, 9, 9, 9});
    // A 10 x 10 source is stretched to 20 x 20 starting at x = 35, y = 25. The window ends at x =
    // 40 and y = 30, so the reported damage is only the 5 x 5 corner R(25, 35, 30, 40).
    Rect s = R(0, 0, 10, 10), d = R(25, 35, 45, 55);  // scaled, beyond the window's corner
    CopyBits(src.bits(), GetPortBitMapForCopyBits(win), &s, &d, srcCopy, nullptr);
    EXPECT_EQ(dmg.calls, 1);
    EXPECT_TRUE(SameRect(dmg.last, R(25, 35, 30, 40)));
    Rect away = R(100, 100, 110, 110);
    CopyBits(src.bits(), GetPortBitMapForCopyBits(win), &s, &away, srcCopy, nullptr);
    EXPECT_EQ(dmg.calls, 1);  // nothing changed, nothing reported
    PlatformDisposePort(win);
}
