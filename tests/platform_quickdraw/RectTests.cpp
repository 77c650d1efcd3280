// Rectangle and point basics, with 16-bit wrap-around and aliasing of results.
#include "QDTestUtil.h"

TEST(Rects, SectAndUnion) {
    struct Case {
        Rect a, b, sect;
        bool any;
        Rect uni;
    } cases[] = {
        {R(0, 0, 10, 10), R(5, 5, 15, 15), R(5, 5, 10, 10), true, R(0, 0, 15, 15)},
        {R(0, 0, 10, 10), R(10, 0, 20, 10), R(0, 0, 0, 0), false, R(0, 0, 20, 10)},  // touching only
        {R(0, 0, 10, 10), R(2, 2, 4, 4), R(2, 2, 4, 4), true, R(0, 0, 10, 10)},
        {R(0, 0, 10, 10), R(8, 8, 2, 2), R(0, 0, 0, 0), false, R(0, 0, 10, 10)},  // inverted
        {R(-32768, -32768, 32767, 32767), R(-5, -5, 5, 5), R(-5, -5, 5, 5), true, R(-32768, -32768, 32767, 32767)},
    };
    for (const Case &c : cases) {
        Rect s;
        // The result is true only when the two share some area; otherwise the output rectangle is
        // set to all zeros, also when the sides touch.
        EXPECT_EQ(bool(SectRect(&c.a, &c.b, &s)), c.any);
        EXPECT_TRUE(SameRect(s, c.sect));
        Rect u;
        UnionRect(&c.a, &c.b, &u);
        EXPECT_TRUE(SameRect(u, c.uni));
        Rect alias = c.a;  // the result may be one of the sources
        SectRect(&alias, &c.b, &alias);
        EXPECT_TRUE(SameRect(alias, c.sect));
    }
}

TEST(Rects, OffsetInsetAndWrapAround) {
    Rect r;
    SetRect(&r, 10, 20, 30, 40);  // left, top, right, bottom
    EXPECT_TRUE(SameRect(r, R(20, 10, 40, 30)));
    // The horizontal distance comes first: left 10 - 10 = 0, top 20 + 5 = 25.
    OffsetRect(&r, -10, 5);
    EXPECT_TRUE(SameRect(r, R(25, 0, 45, 20)));
    Rect edge = R(0, 32760, 10, 32767);
    OffsetRect(&edge, 10, 0);  // keeps the low 16 bits
    // 32760 + 10 = 32770, and less 65536 that is -32766; the right side goes from 32777 to -32759,
    // so the width of 7 survives.
    EXPECT_EQ(edge.Left, -32766);
    EXPECT_EQ(edge.Right, -32759);
    Rect low = R(-32768, 0, 0, 1);
    OffsetRect(&low, 0, -1);
    // One below -32768 wraps to the largest positive value.
    EXPECT_EQ(low.Top, 32767);

    Rect in = R(0, 0, 20, 30);
    InsetRect(&in, 5, 2);
    EXPECT_TRUE(SameRect(in, R(2, 5, 18, 25)));
    InsetRect(&in, -5, -2);
    EXPECT_TRUE(SameRect(in, R(0, 0, 20, 30)));
    // Left and right both become 15, so no width is left, and the whole rectangle is zeroed, not
    // just its sides moved.
    InsetRect(&in, 15, 0);  // empty: all zero
    EXPECT_TRUE(SameRect(in, R(0, 0, 0, 0)));
}

TEST(Rects, PredicatesAndPoints) {
    Rect r = R(10, 20, 30, 40);
    Point p;
    struct Case {
        SInt16 h, v;
        bool in;
    } pts[] = {{20, 10, true}, {39, 29, true}, {40, 29, false}, {39, 30, false}, {19, 15, false}, {25, 9, false}};
    // The left and top edges belong to the rectangle and the right and bottom ones do not: (39,
    // 29) is the last point inside.
    for (const Case &c : pts) {
        SetPt(&p, c.h, c.v);
        EXPECT_EQ(p.H, c.h);
        EXPECT_EQ(bool(PtInRect(p, &r)), c.in) << c.h << "," << c.v;
    }
    EXPECT_FALSE(EmptyRect(&r));
    Rect flat = R(5, 5, 5, 9), inverted = R(9, 9, 1, 1);
    EXPECT_TRUE(EmptyRect(&flat));
    EXPECT_TRUE(EmptyRect(&inverted));
    EXPECT_TRUE(EqualRect(&r, &r));
    EXPECT_FALSE(EqualRect(&r, &flat));

    Point a, b;
    SetPt(&a, 50, 5);
    SetPt(&b, 10, 40);
    Rect pr;
    Pt2Rect(a, b, &pr);
    // The points are opposite corners in neither the usual position nor order, so each side takes
    // the smaller or larger coordinate; swapping the points must change nothing.
    EXPECT_TRUE(SameRect(pr, R(5, 10, 40, 50)));
    Pt2Rect(b, a, &pr);
    EXPECT_TRUE(SameRect(pr, R(5, 10, 40, 50)));
}
