// Drawing in the current port: rectangles, ovals, round rectangles, lines, pen modes and sizes, clipping.
#include "QDTestUtil.h"

#include "quickdraw/GrafPortImpl.h"

#include <algorithm>
#include <set>
#include <vector>

namespace {

// The value every canvas pixel starts from. Paint and erase write alpha 255, so with alpha 7 here
// a painted pixel differs whatever its colour, and the three unequal colour bytes make a swapped
// channel visible after an inversion.
const Px kBlank{7, 0x10, 0x20, 0x30};

// Each test gets a fresh 60x50 world, filled with kBlank and made the current port, so drawing
// calls land in w and changed() reads back which pixels they altered.
class Canvas : public ::testing::Test {
protected:
    Canvas() : w(60, 50), cp(w.gw) { w.fill(kBlank); }
    // Compares with kBlank only, so a pixel that was altered and then put back, as by two
    // inversions, counts as not drawn.
    bool drawn(int x, int y) const { return w.get(x, y) != kBlank; }
    // Pixels changed, as a set of (x, y).
    std::set<std::pair<int, int>> changed() const {
        std::set<std::pair<int, int>> s;
        for (int y = 0; y < w.height; ++y)
            for (int x = 0; x < w.width; ++x)
                if (drawn(x, y)) s.insert({x, y});
        return s;
    }
    // The declaration order matters: w is built before cp, which needs its port, and destroyed
    // after cp, so the previous port is current again when the world is disposed.
    World w;
    CurrentPort cp;
};

// The expected pixels of a rectangle, in the argument order of R() but with pairs as (x, y).
// Bottom and right are excluded: rectSet(5, 2, 6, 11) is row 5 with x from 2 to 10, nine pixels.
std::set<std::pair<int, int>> rectSet(int top, int left, int bottom, int right) {
    std::set<std::pair<int, int>> s;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x) s.insert({x, y});
    return s;
}

}  // namespace

TEST_F(Canvas, PaintEraseAndColoursUseHighBytesAndOpaqueAlpha) {
    // Low bytes are non-zero on purpose: the port has to hand back the full 16 bits, while a pixel
    // takes only the high byte.
    RGBColor fore = {0x12FF, 0x3400, 0xABCD}, back = {0xFFFF, 0x8001, 0x00FF};
    RGBForeColor(&fore);
    RGBBackColor(&back);
    RGBColor f, b;
    GetForeColor(&f);
    GetBackColor(&b);
    EXPECT_EQ(f.Red, 0x12FF);
    EXPECT_EQ(f.Blue, 0xABCD);
    EXPECT_EQ(b.Green, 0x8001);

    Rect r = R(5, 6, 15, 26);
    PaintRect(&r);
    EXPECT_EQ(changed(), rectSet(5, 6, 15, 26));
    // The low byte is dropped, not rounded: 0x12FF gives 0x12 and 0xABCD gives 0xAB.
    EXPECT_EQ(w.get(6, 5), (Px{255, 0x12, 0x34, 0xAB}));
    Rect e = R(10, 20, 30, 40);
    EraseRect(&e);
    // Here 0x8001 becomes 0x80 and 0x00FF becomes 0x00.
    EXPECT_EQ(w.get(25, 25), (Px{255, 0xFF, 0x80, 0x00}));
    // One pixel left of the erased rectangle, which begins at x = 20, so the painted colour must
    // still be there.
    EXPECT_EQ(w.get(19, 10), (Px{255, 0x12, 0x34, 0xAB}));
}

TEST_F(Canvas, InvertFlipsColourBytesKeepsAlphaAndUndoesItself) {
    w.set(3, 3, Px{0x40, 0x00, 0x7F, 0xFF});
    Rect r = R(2, 2, 5, 5);
    InvertRect(&r);
    EXPECT_EQ(w.get(3, 3), (Px{0x40, 0xFF, 0x80, 0x00}));
    // Inverting takes each colour byte from 255: 0x10 becomes 0xEF, 0x20 becomes 0xDF and 0x30
    // becomes 0xCF.
    EXPECT_EQ(w.get(2, 2), (Px{kBlank.a, 0xEF, 0xDF, 0xCF}));
    EXPECT_FALSE(drawn(5, 5));
    InvertRect(&r);
    EXPECT_EQ(w.get(3, 3), (Px{0x40, 0x00, 0x7F, 0xFF}));
    // After the second inversion only (3, 3) still differs from kBlank, because it was given its
    // own value before the first.
    EXPECT_EQ(changed().size(), 1u);
}

TEST_F(Canvas, FrameRectIsInsideTheRectangleOnePenWide) {
    Rect r = R(10, 10, 20, 30);
    FrameRect(&r);
    auto got = changed();
    auto want = rectSet(10, 10, 20, 30);
    // Removing the rectangle inset by one pixel on each side leaves the expected one-pixel frame.
    for (auto p : rectSet(11, 11, 19, 29)) want.erase(p);
    EXPECT_EQ(got, want);

    w.fill(kBlank);
    PenSize(3, 2);
    FrameRect(&r);
    want = rectSet(10, 10, 20, 30);
    // The pen is 3 wide and 2 high, so the hollow part starts 3 columns and 2 rows in: rows 12 to
    // 17, columns 13 to 26.
    for (auto p : rectSet(12, 13, 18, 27)) want.erase(p);
    EXPECT_EQ(changed(), want);

    w.fill(kBlank);
    // The rectangle is only 10 rows high, so the upper and lower bands of 6 rows each meet and no
    // hollow is left.
    PenSize(6, 6);  // thicker than half the rectangle: all of it
    FrameRect(&r);
    EXPECT_EQ(changed(), rectSet(10, 10, 20, 30));
    PenNormal();
    w.fill(kBlank);
    FrameRect(&r);
    // Two full rows of 20 pixels, plus two columns of 8, since the corner pixels already belong to
    // the rows: 56 in all.
    EXPECT_EQ(changed().size(), 2u * 20 + 2u * 8);
}

namespace {

// Unlike R(), this holds a size and not the opposite corner; the test adds w to left and h to top.
struct OvalCase {
    int top, left, w, h;
};

}  // namespace

TEST_F(Canvas, FrameOvalIsTheOnePixelBoundaryOfThePaintedOval) {
    // Even and odd sizes, one that fills the whole canvas, flat and narrow ones, and sizes down to
    // a single pixel, where the outline and the painted oval are the same.
    const OvalCase cases[] = {{5, 5, 40, 40}, {2, 3, 41, 41}, {0, 0, 60, 50}, {10, 10, 30, 8},
                              {10, 10, 3, 30}, {1, 1, 7, 7},   {4, 4, 2, 2},   {4, 4, 1, 1}};
    for (const OvalCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        Rect r = R(c.top, c.left, c.top + c.h, c.left + c.w);
        w.fill(kBlank);
        PaintOval(&r);
        auto inside = changed();
        w.fill(kBlank);
        FrameOval(&r);
        auto frame = changed();
        // The outline: exactly the oval's pixels that have a 4-neighbour outside the oval.
        std::set<std::pair<int, int>> boundary;
        for (auto p : inside) {
            int x = p.first, y = p.second;
            // A neighbour beyond the canvas is not in the set and so counts as outside, which
            // keeps this right for the 60x50 oval that touches all four edges.
            if (!inside.count({x - 1, y}) || !inside.count({x + 1, y}) || !inside.count({x, y - 1}) ||
                !inside.count({x, y + 1}))
                boundary.insert(p);
        }
        EXPECT_EQ(frame, boundary);
        // Inside the rectangle, touching each of its sides, symmetric, corners left out on big ovals.
        int minX = 1 << 20, maxX = -1, minY = 1 << 20, maxY = -1;
        for (auto p : frame) {
            minX = std::min(minX, p.first), maxX = std::max(maxX, p.first);
            minY = std::min(minY, p.second), maxY = std::max(maxY, p.second);
            // Mirroring sends the first column to the last: with left 5 and width 40, x = 5 maps
            // to 10 + 40 - 1 - 5 = 44.
            EXPECT_TRUE(frame.count({2 * c.left + c.w - 1 - p.first, p.second})) << "mirror left-right";
            EXPECT_TRUE(frame.count({p.first, 2 * c.top + c.h - 1 - p.second})) << "mirror top-bottom";
        }
        EXPECT_EQ(minX, c.left);
        EXPECT_EQ(maxX, c.left + c.w - 1);
        EXPECT_EQ(minY, c.top);
        EXPECT_EQ(maxY, c.top + c.h - 1);
        // On smaller ovals the corner or centre pixels can belong to the outline, so these checks
        // apply only from 8 pixels on in both directions.
        if (c.w >= 8 && c.h >= 8) {
            EXPECT_FALSE(frame.count({c.left, c.top}));
            EXPECT_FALSE(frame.count({c.left + c.w - 1, c.top + c.h - 1}));
            EXPECT_FALSE(frame.count({c.left + c.w / 2, c.top + c.h / 2}));
            // The middle row holds only its two ends.
            int y = c.top + c.h / 2, n = 0;
            for (int x = c.left; x < c.left + c.w; ++x) n += frame.count({x, y}) ? 1 : 0;
            EXPECT_EQ(n, 2);
        }
        if (c.w == c.h) {  // a circle: the same under exchange of x and y
            // Offsets from the corner are exchanged, not the raw coordinates, because top and left
            // can differ: with top 2 and left 3, (3, 22) in the middle of the left side maps to
            // (23, 2) in the middle of the top.
            for (auto p : frame) EXPECT_TRUE(frame.count({p.second - c.top + c.left, p.first - c.left + c.top}));
        }
    }
}

TEST_F(Canvas, PaintedCircleHasTheAreaOfACircle) {
    Rect r = R(0, 0, 50, 50);
    PaintOval(&r);
    double area = double(changed().size());
    // The ideal area is about 1963.5 pixels; the tolerance of 25 allows for the stepped edge, a
    // little over one percent.
    EXPECT_NEAR(area, 3.14159265 * 25 * 25, 25);
    EraseOval(&r);
    // Erased pixels are opaque white and still differ from kBlank, so changed() lists them; any
    // pixel the erase missed would show up here with another colour.
    for (auto p : changed()) EXPECT_EQ(w.get(p.first, p.second), (Px{255, 255, 255, 255}));
}

TEST_F(Canvas, RoundRectCutsOnlyTheCorners) {
    Rect r = R(10, 10, 40, 50);
    // The last two arguments are the width and height of the oval that shapes the corners, so each
    // corner takes at most 6 columns and 5 rows.
    PaintRoundRect(&r, 12, 10);
    EXPECT_FALSE(drawn(10, 10));
    EXPECT_FALSE(drawn(49, 39));
    EXPECT_TRUE(drawn(30, 10));  // straight edges run full
    EXPECT_TRUE(drawn(10, 25));
    EXPECT_TRUE(drawn(49, 25));
    w.fill(kBlank);
    FrameRoundRect(&r, 12, 10);
    EXPECT_TRUE(drawn(30, 10));
    // The pixel just inside the straight edge stays blank, which shows the frame to be one pixel
    // thick there.
    EXPECT_FALSE(drawn(30, 11));
    EXPECT_TRUE(drawn(10, 25));
    EXPECT_FALSE(drawn(11, 25));
    EXPECT_FALSE(drawn(10, 10));
    w.fill(kBlank);
    FrameRoundRect(&r, 0, 0);  // no corners: a framed rectangle
    EXPECT_TRUE(drawn(10, 10));
    // The rectangle is 40 wide and 30 high: two rows of 40 and two columns of the remaining 28,
    // 136 pixels.
    EXPECT_EQ(changed().size(), 2u * 40 + 2u * 28);
}

TEST_F(Canvas, PenModes) {
    RGBColor fore = {0x1100, 0x2200, 0x3300}, back = {0xAA00, 0xBB00, 0xCC00};
    RGBForeColor(&fore);
    RGBBackColor(&back);
    const Px F{255, 0x11, 0x22, 0x33}, B{255, 0xAA, 0xBB, 0xCC}, I{kBlank.a, 0xEF, 0xDF, 0xCF};
    struct Case {
        SInt16 mode;
        Px expect;
    } cases[] = {{srcCopy, F}, {srcOr, F}, {patCopy, F}, {patOr, F}, {srcXor, I}, {patXor, I}, {srcBic, B}, {patBic, B}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        w.fill(kBlank);
        PenMode(c.mode);
        Rect r = R(5, 5, 15, 15);
        PaintRect(&r);
        EXPECT_EQ(w.get(6, 6), c.expect);
        w.fill(kBlank);
        FrameOval(&r);
        // (10, 5) is in the top row of the oval, near its middle, so the outline is certain to
        // cover it.
        EXPECT_EQ(w.get(10, 5), c.expect);
        w.fill(kBlank);
        MoveTo(20, 20);
        LineTo(30, 25);
        EXPECT_EQ(w.get(20, 20), c.expect);
        EXPECT_EQ(w.get(30, 25), c.expect);
    }
    // EraseRect and InvertRect do not follow the pen mode.
    PenMode(patXor);
    w.fill(kBlank);
    Rect r = R(0, 0, 2, 2);
    EraseRect(&r);
    // Under patXor a pen-driven fill would give I; the plain background colour shows that the mode
    // was not used.
    EXPECT_EQ(w.get(0, 0), B);
    // PenNormal puts the mode back to copying, so the same rectangle now gets the foreground
    // colour.
    PenNormal();
    PaintRect(&r);
    EXPECT_EQ(w.get(0, 0), F);
}

TEST_F(Canvas, XorShapesDrawnTwiceLeaveNoTrace) {
    // Rubber-band frames are drawn in xor and drawn again to erase: every pixel must be touched once.
    PenMode(patXor);
    const SInt16 pens[][2] = {{1, 1}, {2, 3}, {4, 1}};
    for (const auto &pen : pens) {
        PenSize(pen[0], pen[1]);
        Rect r = R(3, 4, 44, 57);
        // Both passes make the same calls, so a pixel flipped n times in the first is flipped 2n
        // times in all and returns to kBlank, also where shapes overlap or two lines share an end.
        for (int pass = 0; pass < 2; ++pass) {
            FrameRect(&r);
            FrameOval(&r);
            FrameRoundRect(&r, 16, 16);
            // Each pass has to start from the same point; without this the second would begin at
            // (10, 5), where the last line left the pen.
            MoveTo(2, 2);
            LineTo(55, 30);
            LineTo(10, 45);
            LineTo(10, 5);
        }
        EXPECT_TRUE(changed().empty()) << pen[0] << "x" << pen[1];
    }
}

TEST_F(Canvas, LinesIncludeBothEndsAndThePenHangsRightAndDown) {
    MoveTo(2, 5);
    LineTo(10, 5);
    // Both ends are included: x runs from 2 to 10, nine pixels for a distance of 8.
    EXPECT_EQ(changed(), rectSet(5, 2, 6, 11));
    w.fill(kBlank);
    LineTo(10, 15);  // from where the pen was left
    EXPECT_EQ(changed(), rectSet(5, 10, 16, 11));
    w.fill(kBlank);
    MoveTo(0, 0);
    LineTo(9, 9);
    auto diag = changed();
    // A 45 degree line has one pixel per column, with no extra ones at the steps.
    EXPECT_EQ(diag.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(diag.count({i, i}));
    w.fill(kBlank);
    PenSize(3, 2);
    MoveTo(20, 20);
    LineTo(25, 20);
    // The pen's top left corner follows the line, so 3 columns and 2 rows extend the end point:
    // right is 25 + 3 = 28 and bottom 20 + 2 = 22, both excluded.
    EXPECT_EQ(changed(), rectSet(20, 20, 22, 28));
    w.fill(kBlank);
    PenSize(0, 5);  // no width: nothing
    MoveTo(1, 1);
    LineTo(30, 30);
    EXPECT_TRUE(changed().empty());
    PenNormal();
    MoveTo(-100, 25);  // far outside: clipped
    LineTo(1000, 25);
    EXPECT_EQ(changed(), rectSet(25, 0, 26, 60));
}

TEST_F(Canvas, EverythingIsClippedToThePortAndTheClip) {
    Rect clip = R(10, 20, 30, 40);
    ClipRect(&clip);
    // The width and height are 65535, too much for a signed 16-bit number, so drawing code has to
    // compute sizes in a wider type.
    Rect huge = R(-32768, -32768, 32767, 32767);
    PaintRect(&huge);
    EXPECT_EQ(changed(), rectSet(10, 20, 30, 40));
    w.fill(kBlank);
    FrameOval(&huge);
    FrameRect(&huge);
    EXPECT_TRUE(changed().empty());  // their outlines lie far outside

    RgnHandle saved = NewRgn();
    GetClip(saved);
    Rect b;
    ASSERT_TRUE(PlatformRegionBounds(saved, &b));
    EXPECT_TRUE(SameRect(b, clip));
    RgnHandle tiny = NewRgn();
    Rect t = R(0, 0, 2, 2);
    RectRgn(tiny, &t);
    // SetClip replaces the clip and does not intersect it with the old one: these four pixels lie
    // outside the first clip rectangle.
    SetClip(tiny);
    PaintRect(&huge);
    EXPECT_EQ(changed(), rectSet(0, 0, 2, 2));
    RgnHandle empty = NewRgn();
    // A region fresh from NewRgn is empty, and an empty clip lets nothing through.
    SetClip(empty);
    w.fill(kBlank);
    PaintRect(&huge);
    InvertRect(&huge);
    EXPECT_TRUE(changed().empty());
    SetClip(saved);
    PaintRect(&huge);
    EXPECT_EQ(changed(), rectSet(10, 20, 30, 40));
    // Regions that are not live are refused.
    DisposeRgn(tiny);
    // The region is already disposed, so the call must leave the clip as it was; the check below
    // would see extra or other pixels if it did not. The second DisposeRgn on the same handle is
    // ignored too.
    SetClip(tiny);
    DisposeRgn(tiny);
    PaintRect(&huge);
    EXPECT_EQ(changed(), rectSet(10, 20, 30, 40));
    DisposeRgn(saved);
    DisposeRgn(empty);

    Rect outside = R(-100, -100, -50, -50), inverted = R(20, 20, 10, 10);
    w.fill(kBlank);
    // Opens the clip again, so the blank result below comes from the shapes themselves and not
    // from the clip.
    ClipRect(&huge);
    PaintRect(&outside);
    PaintOval(&inverted);
    FrameRect(&inverted);
    PaintRect(nullptr);
    FrameOval(nullptr);
    EXPECT_TRUE(changed().empty());
}

TEST_F(Canvas, ThickLinesAreTheOnePixelLineSweptByThePen) {
    // The lines cover shallow and steep slopes, movement to the left and upwards, and purely
    // vertical and horizontal runs, each with a pen of unequal or large sides.
    struct Case {
        SInt16 x0, y0, x1, y1, pw, ph;
    } cases[] = {{5, 5, 40, 20, 3, 2}, {40, 5, 5, 30, 2, 4}, {10, 40, 50, 2, 5, 1},
                 {30, 30, 30, 5, 4, 3}, {2, 10, 55, 10, 1, 6}, {50, 45, 3, 3, 7, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
        w.fill(kBlank);
        // The pen size of the preceding case is still set, so it is reset before the thin
        // reference line is drawn.
        PenNormal();
        MoveTo(c.x0, c.y0);
        LineTo(c.x1, c.y1);
        auto thin = changed();
        std::set<std::pair<int, int>> want;
        // Each thin pixel is spread over the pen's area to the right and down. The bounds are
        // needed because changed() sees only the canvas: from y = 45 a pen 7 high would reach row
        // 51, past the last row 49.
        for (auto p : thin)
            for (int y = p.second; y < p.second + c.ph && y < w.height; ++y)
                for (int x = p.first; x < p.first + c.pw && x < w.width; ++x) want.insert({x, y});
        w.fill(kBlank);
        PenSize(c.pw, c.ph);
        MoveTo(c.x0, c.y0);
        LineTo(c.x1, c.y1);
        EXPECT_EQ(changed(), want);
    }
}

TEST(Drawing, HugePensAndShapesFinishQuickly) {
    World big(1920, 1080);
    CurrentPort cp(big.gw);
    // Such a pen covers over a billion pixels at each position, so stamping it point by point
    // along a shape would not end in reasonable time; the work has to be bounded by the visible
    // area.
    PenSize(32767, 32767);
    Rect huge = R(-32768, -32768, 32767, 32767), r = R(10, 10, 1000, 1900);
    FrameRect(&huge);
    FrameOval(&r);
    FrameRoundRect(&huge, 32767, 32767);
    MoveTo(-32768, -32768);
    LineTo(32767, 32767);
    PenSize(3, 30000);
    FrameOval(&huge);
    MoveTo(0, -32768);
    LineTo(10, 32767);
    // A new world is all zero and painted pixels have alpha 255, so this shows that something was
    // drawn, even if it is black.
    EXPECT_NE(big.get(5, 500), (Px{0, 0, 0, 0}));
}
