// Relative rectangles: conversions to pixels and back in frames anywhere.
#include "EngineTestSupport.h"

#include <cmath>

#include "relRects.h"

namespace {

// Puts the edges in the order top, left, bottom, right, so one string comparison covers all four
// and a failure shows the whole rectangle.
std::string Show(Rect r)
{
    return std::to_string(r.Top) + "," + std::to_string(r.Left) + "," + std::to_string(r.Bottom) + "," +
           std::to_string(r.Right);
}

TEST(RelRects, InitRelRectIsTheWholeFrame)
{
    // Starts with 9 in each edge, so an edge that InitRelRect left unset would fail the check.
    RelRect r = {9, 9, 9, 9};
    InitRelRect(&r);
    EXPECT_TRUE(r.Left == 0 && r.Right == 1 && r.Top == 0 && r.Bottom == 1);
    Rect px = Rel2Rect(r, MakeRect(0, 0, 480, 720));
    EXPECT_EQ(Show(px), "0,0,480,720");
}

// Each edge is the frame's left or top plus the fraction times the frame's width or height, with
// fractions of a pixel dropped. NaN counts as 0, so in that case right and bottom also land on the
// frame's left and top, 7 and 5.
TEST(RelRects, Rel2RectTable)
{
    const double inf = INFINITY, nan = std::nan("");
    struct Case {
        const char *what;
        // RelRect lists left, right, top, bottom, while MakeRect takes top, left, bottom, right.
        // In the first case the frame is 720 wide and 480 high: 0.25 and 0.75 give 180 and 540
        // across, 0.5 and 1 give 240 and 480 down.
        RelRect rel;
        Rect frame, want;
    } cases[] = {
        {"quarter", {0.25, 0.75, 0.5, 1}, MakeRect(0, 0, 480, 720), MakeRect(240, 180, 480, 540)},
        {"offset frame", {0.5, 1, 0.5, 1}, MakeRect(10, 20, 110, 220), MakeRect(60, 120, 110, 220)},
        {"15/22 falls a pixel short", {15.0 / 22.0, 1, 0, 1}, MakeRect(0, 0, 10, 22), MakeRect(0, 14, 10, 22)},
        {"1/3 comes back", {1.0 / 3.0, 1, 0, 1}, MakeRect(0, 0, 10, 3), MakeRect(0, 1, 10, 3)},
        {"toward zero", {-0.25, 1, 0, 1}, MakeRect(0, 0, 10, 10), MakeRect(0, -2, 10, 10)},
        {"not clipped", {0, 1.5, 0, 1}, MakeRect(0, 0, 100, 100), MakeRect(0, 0, 100, 150)},
        {"inverted stays inverted", {0.8, 0.2, 0, 1}, MakeRect(0, 0, 10, 10), MakeRect(0, 8, 10, 2)},
        // Edges past the 16-bit range saturate: a region reaching far past the frame still covers it.
        {"sum saturates", {0, 100, 0, 1}, MakeRect(0, 0, 10, 400), MakeRect(0, 0, 10, 32767)},
        {"45.6 frames right", {0, 45.6, 0, 1}, MakeRect(0, 0, 480, 720), MakeRect(0, 0, 480, 32767)},
        {"91.03 frames right", {0, 91.03, 0, 1}, MakeRect(0, 0, 480, 720), MakeRect(0, 0, 480, 32767)},
        {"1e300 right", {0, 1e300, 0, 1}, MakeRect(0, 0, 480, 720), MakeRect(0, 0, 480, 32767)},
        {"twice a 16384 frame", {0, 2, 0, 2}, MakeRect(0, 0, 16384, 16384), MakeRect(0, 0, 32767, 32767)},
        {"far left and above", {-91.03, 1, -1e300, 1}, MakeRect(0, 0, 480, 720), MakeRect(-32768, -32768, 480, 720)},
        {"NaN is 0", {nan, nan, nan, nan}, MakeRect(5, 7, 50, 70), MakeRect(5, 7, 5, 7)},
        {"infinities saturate", {-inf, inf, -inf, inf}, MakeRect(0, 0, 10, 10), MakeRect(-32768, -32768, 32767, 32767)},
        {"huge saturates", {-1e308, 1e308, 3e9, -3e9}, MakeRect(0, 0, 10, 10), MakeRect(32767, -32768, -32768, 32767)},
        {"saturated sum saturates", {0, inf, 0, 1}, MakeRect(0, 100, 10, 110), MakeRect(0, 100, 10, 32767)},
        {"a frame wider than 16 bits", {0, 1, 0.5, 1}, MakeRect(0, -30000, 1, 30000), MakeRect(0, -30000, 1, 30000)},
        {"its middle", {0.5, 0.5, 0, 1}, MakeRect(0, -30000, 1, 30000), MakeRect(0, 0, 1, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Show(Rel2Rect(c.rel, c.frame)), Show(c.want)) << c.what;
}

TEST(RelRects, Rect2RelAndRoundTrips)
{
    // Left is (120 - 20) / 200 and top is (60 - 10) / 100: the distance from the frame's origin
    // over the frame's size.
    RelRect r = Rect2Rel(MakeRect(60, 120, 110, 220), MakeRect(10, 20, 110, 220));
    EXPECT_TRUE(r.Left == 0.5 && r.Right == 1 && r.Top == 0.5 && r.Bottom == 1);
    EXPECT_EQ(Show(Rel2Rect(r, MakeRect(10, 20, 110, 220))), "60,120,110,220");

    // In double, 15 / 22 times 22 is 14.999999999999998, which is cut to 14. With 1 / 3 times 3
    // the product rounds to exactly 1, so that edge survives the trip.
    RelRect e = Rect2Rel(MakeRect(0, 15, 10, 22), MakeRect(0, 0, 10, 22));
    EXPECT_EQ(e.Left, 0.6818181818181818);
    EXPECT_EQ(Rel2Rect(e, MakeRect(0, 0, 10, 22)).Left, 14);  // one pixel less
    RelRect third = Rect2Rel(MakeRect(0, 1, 10, 3), MakeRect(0, 0, 10, 3));
    EXPECT_EQ(Rel2Rect(third, MakeRect(0, 0, 10, 3)).Left, 1);

    // Fractions are not limited to 0 to 1: left is -10 / 200 and bottom is 150 / 100.
    RelRect out = Rect2Rel(MakeRect(-50, -10, 150, 250), MakeRect(0, 0, 100, 200));
    EXPECT_TRUE(out.Left == -0.05 && out.Right == 1.25 && out.Top == -0.5 && out.Bottom == 1.5);

    // Moving a rectangle to the frame's origin is exact, also where the difference leaves 16 bits.
    RelRect far = Rect2Rel(MakeRect(0, 32767, 1, 32767), MakeRect(0, -10, 1, 10));
    // The distance is 32767 - (-10) = 32777, which would wrap to -32759 in 16 bits.
    EXPECT_EQ(far.Left, 32777.0 / 20.0);

    // A frame without width or height gives 0 for those edges instead of infinities.
    RelRect flat = Rect2Rel(MakeRect(1, 2, 3, 4), MakeRect(5, 5, 5, 5));
    EXPECT_TRUE(flat.Left == 0 && flat.Right == 0 && flat.Top == 0 && flat.Bottom == 0);
}

}  // namespace
