// The standard controls' drawing: it stays inside its rectangle, shows its state, leaves the port alone,
// reports what changed, and the slider's thumb moves linearly with its value.
#include "TestPng.h"

#include <Platform/QuickDraw.h>

#include "quickdraw/GrafPortImpl.h"
#include "toolbox/look/Controls.h"
#include "toolbox/look/Look.h"
#include "toolbox/look/MacRoman.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace {

// Draws the toolbox's controls into offscreen worlds and reads the pixels back to judge them. A
// table of drawing calls feeds four loops that ask the same questions of each control: whether it
// stays in its rectangle, keeps the port's state, reports its changes and copes with bad
// arguments. Other tests compare the colours of control states, check the slider's thumb geometry
// without a world, and call the text wrapping and cutting directly. The fixture sets up a private
// home before each of its tests.
class Look : public ::testing::Test {
protected:
    void SetUp() override { PrivateHome(); }
};

// A pixel equal to this counts as untouched, so it must be a colour that no control paints.
const Px kSentinel{255, 10, 200, 30};

// Fixes a control's other arguments so that only port and rectangle vary; the name tells failures
// apart inside the loops.
struct Drawer {
    const char *name;
    std::function<void(CGrafPtr, const Rect *)> draw;
};

const char *kLong =
    "A title far too long for the little place it was given, which must be cut rather than spill over";

std::vector<Drawer> AllControls() {
    // Static because the lambdas use these without a capture and run after this function has
    // returned.
    static const char *items[] = {kLong, "Two", "Three"};
    static const RGBColor blue{0, 0x4000, 0xFFFF};
    return {
        {"background", [](CGrafPtr p, const Rect *r) { LookDrawWindowBackground(p, r); }},
        {"button", [](CGrafPtr p, const Rect *r) { LookDrawPushButton(p, r, kLong, false, false, true); }},
        {"default button", [](CGrafPtr p, const Rect *r) { LookDrawPushButton(p, r, kLong, true, true, true); }},
        {"check box", [](CGrafPtr p, const Rect *r) { LookDrawCheckBox(p, r, kLong, true, false, true); }},
        {"slider", [](CGrafPtr p, const Rect *r) { LookDrawSlider(p, r, 0, 100, 100, true, true); }},
        {"popup", [](CGrafPtr p, const Rect *r) { LookDrawPopup(p, r, kLong, false, true); }},
        {"menu", [](CGrafPtr p, const Rect *r) { LookDrawMenu(p, r, items, 3, 1, 2); }},
        {"static text", [](CGrafPtr p, const Rect *r) { LookDrawStaticText(p, r, kLong, true); }},
        {"text", [](CGrafPtr p, const Rect *r) {
             LookDrawText(p, r, kLong, kLookBoldSystemFont, kLookAlignCenter, &blue, false);
         }},
        {"wrapped text", [](CGrafPtr p, const Rect *r) {
             LookDrawText(p, r, kLong, kLookSmallFont, kLookAlignRight, nullptr, true);
         }},
        {"alert icon", [](CGrafPtr p, const Rect *r) { LookDrawAlertIcon(p, r, 2); }},
        {"group box", [](CGrafPtr p, const Rect *r) { LookDrawGroupBox(p, r, kLong); }},
        {"swatch", [](CGrafPtr p, const Rect *r) { LookDrawColorSwatch(p, r, &blue, true, true); }},
    };
}

TEST_F(Look, EveryControlDrawsOnlyInsideItsRectangle) {
    // Small and odd rectangles: long texts must be cut and shapes must not bleed.
    const Rect rects[] = {{20, 30, 42, 90}, {20, 30, 28, 200}, {10, 10, 70, 40}, {40, 50, 41, 51}, {0, 0, 80, 240}};
    for (const Drawer &d : AllControls()) {
        // A Rect initialiser runs top, left, bottom, right, so {20, 30, 28, 200} is 8 high and 170
        // wide, and {40, 50, 41, 51} is a single pixel. The last one fills the world.
        for (const Rect &r : rects) {
            GWorldPtr w = MakeWorld(240, 80, kSentinel.r, kSentinel.g, kSentinel.b);
            ASSERT_TRUE(w);
            d.draw(w, &r);
            int inside = 0;
            for (int y = 0; y < 80; ++y)
                for (int x = 0; x < 240; ++x) {
                    const bool in = x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
                    const Px p = PixelAt(w, x, y);
                    if (!in) {
                        ASSERT_EQ(p, kSentinel) << d.name << " drew at " << x << "," << y;
                    }
                    inside += in && p != kSentinel;
                }
            // The single pixel is excused from showing anything, while 170 by 8 and 30 by 60 each
            // sit on one of the limits and must show ink.
            if (r.Right - r.Left >= 30 && r.Bottom - r.Top >= 8) {
                EXPECT_GT(inside, 0) << d.name << " drew nothing";
            }
            DisposeGWorld(w);
        }
    }
}

TEST_F(Look, DrawingRespectsThePortClipAndLeavesThePortAsItWas) {
    for (const Drawer &d : AllControls()) {
        GWorldPtr w = MakeWorld(200, 60, kSentinel.r, kSentinel.g, kSentinel.b);
        GWorldPtr other = MakeWorld(4, 4, 0, 0, 0);
        ASSERT_TRUE(w && other);
        SetGWorld(w, nullptr);
        Rect clip;
        SetRect(&clip, 0, 0, 100, 60);
        ClipRect(&clip);
        const RGBColor fore{0x1111, 0x2222, 0x3333}, back{0x4444, 0x5555, 0x6666};
        RGBForeColor(&fore);
        RGBBackColor(&back);
        MoveTo(7, 9);
        // Another port is current during the drawing, so a control that switches to w must switch
        // back; the GetPort check below catches one that does not.
        SetGWorld(other, nullptr);
        Rect r;
        // Runs from column 10 to 189 while the clip ends at 100, so columns 100 to 189 lie inside
        // the control's rectangle and only the clip keeps them unpainted.
        SetRect(&r, 10, 5, 190, 55);
        d.draw(w, &r);
        GrafPtr current;
        GetPort(&current);
        EXPECT_EQ(current, other) << d.name;
        EXPECT_EQ(w->penLoc.H, 7) << d.name;
        EXPECT_EQ(w->penLoc.V, 9) << d.name;
        EXPECT_EQ(w->foreColor.Green, 0x2222) << d.name;
        EXPECT_EQ(w->backColor.Blue, 0x6666) << d.name;
        for (int y = 0; y < 60; ++y)
            for (int x = 100; x < 200; ++x) ASSERT_EQ(PixelAt(w, x, y), kSentinel) << d.name << " " << x << "," << y;
        DisposeGWorld(other);
        DisposeGWorld(w);
    }
}

// Collects what a port reports. The callback finds its log through the context pointer and copies
// each rectangle, so the log does not depend on the caller's Rect afterwards.
struct DamageLog {
    std::vector<Rect> rects;
    static void Proc(void *ctx, GrafPtr, const Rect *r) { static_cast<DamageLog *>(ctx)->rects.push_back(*r); }
};

TEST_F(Look, DrawingReportsTheChangedRectangleToThePort) {
    for (const Drawer &d : AllControls()) {
        GWorldPtr w = MakeWorld(200, 60, kSentinel.r, kSentinel.g, kSentinel.b);
        ASSERT_TRUE(w);
        DamageLog log;
        PlatformSetPortDamageProc(w, &DamageLog::Proc, &log);
        Rect r;
        SetRect(&r, 10, 5, 190, 55);
        d.draw(w, &r);
        ASSERT_FALSE(log.rects.empty()) << d.name;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 200; ++x) {
                // The check runs one way: each changed pixel must lie in some reported rectangle,
                // but a report may be larger than the change or come in several pieces.
                if (PixelAt(w, x, y) == kSentinel) continue;
                bool covered = false;
                for (const Rect &c : log.rects) covered |= x >= c.Left && x < c.Right && y >= c.Top && y < c.Bottom;
                ASSERT_TRUE(covered) << d.name << " changed " << x << "," << y << " unreported";
            }
        // The port was given a pointer to log, which dies at the end of this pass, so the callback
        // is taken off first.
        PlatformSetPortDamageProc(w, nullptr, nullptr);
        DisposeGWorld(w);
    }
}

// The drawing calls pass by returning. The expectations at the end cover measuring, where null
// text is 0 wide but a menu without items still has a width.
TEST_F(Look, BadArgumentsDrawNothingAndDoNotCrash) {
    GWorldPtr w = MakeWorld(50, 30, kSentinel.r, kSentinel.g, kSentinel.b);
    ASSERT_TRUE(w);
    const Rect r{0, 0, 30, 50}, inverted{30, 50, 0, 0};
    for (const Drawer &d : AllControls()) {
        d.draw(nullptr, &r);
        d.draw(w, nullptr);
        d.draw(w, &inverted);
    }
    LookDrawPushButton(w, &r, nullptr, true, false, true);
    LookDrawMenu(w, &r, nullptr, 5, 1, 1);
    LookDrawColorSwatch(w, &r, nullptr, true, false);
    // 0xFF and 0xFE never occur in UTF-8, and the closing 0xC3 announces a second byte that the
    // string does not have.
    LookDrawText(w, &r, "\xFF\xFE broken UTF-8 \xC3", kLookSystemFont, kLookAlignLeft, nullptr, true);
    EXPECT_EQ(LookTextWidth(nullptr, kLookSystemFont), 0);
    EXPECT_GT(LookLineHeight(kLookSmallFont), 8);
    EXPECT_GT(LookMenuWidth(nullptr, 0), 0);
    DisposeGWorld(w);
}

// Average colour of a rectangle.
Px Mean(GWorldPtr w, int l, int t, int r, int b) {
    // Right and bottom are exclusive, and the rectangle must hold at least one pixel because n
    // divides the sums below.
    long sr = 0, sg = 0, sb = 0, n = 0;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) {
            const Px p = PixelAt(w, x, y);
            sr += p.r, sg += p.g, sb += p.b, ++n;
        }
    return Px{255, uint8_t(sr / n), uint8_t(sg / n), uint8_t(sb / n)};
}

TEST_F(Look, StatesLookDifferent) {
    GWorldPtr w = MakeWorld(400, 200, 236, 236, 236);
    ASSERT_TRUE(w);
    // Push buttons: sample a strip of face beside the title.
    auto button = [&](int top, bool def, bool pressed, bool enabled) {
        // Buttons are 20 high and start 22 apart, so none covers an earlier one. The sample takes
        // columns 14 to 29 and rows top + 4 to top + 15, clear of the edges.
        Rect r{SInt16(top), 10, SInt16(top + 20), 110};
        LookDrawPushButton(w, &r, "OK", def, pressed, enabled);
        return Mean(w, 14, top + 4, 30, top + 16);
    };
    const Px normal = button(0, false, false, true), def = button(22, true, false, true),
             pressed = button(44, false, true, true), disabled = button(66, false, false, false),
             defPressed = button(88, true, true, true);
    // Blue minus red measures the accent here and below: near zero for a grey, large for the
    // accent. Margins instead of exact values leave room for the shades to change.
    EXPECT_GT(def.b, def.r + 80);  // the default button is accented
    EXPECT_LT(pressed.Luma(), normal.Luma() - 15);
    EXPECT_LT(defPressed.Luma(), def.Luma());
    EXPECT_LT(std::abs(disabled.r - disabled.b), 8);  // greyed, no accent
    // Check box: the box turns accent when checked.
    Rect cb{120, 10, 138, 150};
    LookDrawCheckBox(w, &cb, "On", true, false, true);
    const Px box = Mean(w, 12, 124, 22, 134);
    EXPECT_GT(box.b, box.r + 60);
    // Slider: accent left of the thumb, grey track right of it.
    Rect sl{150, 150, 170, 390};
    LookDrawSlider(w, &sl, 0, 100, 50, false, true);
    // The samples follow the thumb, 20 pixels clear of either side on its centre row. Value 50
    // puts it mid-track, which leaves room for both.
    const Rect thumb = LookSliderThumbRect(&sl, 0, 100, 50);
    const int cy = (thumb.Top + thumb.Bottom) / 2;
    const Px left = PixelAt(w, thumb.Left - 20, cy), right = PixelAt(w, thumb.Right + 20, cy);
    EXPECT_GT(left.b, left.r + 80);
    EXPECT_LT(std::abs(right.r - right.b), 10);
    // Menu: the highlighted item's row carries the accent; the others do not.
    const char *items[] = {"One", "Two", "Three"};
    Rect menu{0, 200, SInt16(2 * LookMenuInset() + 3 * LookMenuItemHeight()), 340};
    LookDrawMenu(w, &menu, items, 3, 2, 0);
    auto row = [&](int item) {
        // Items count from 1, so item 2 starts one inset and one row below the menu's top. The
        // sample stays near the right edge, away from the short titles.
        const int top = menu.Top + LookMenuInset() + (item - 1) * LookMenuItemHeight();
        return Mean(w, 300, top + 3, 330, top + LookMenuItemHeight() - 3);
    };
    EXPECT_GT(row(2).b, row(2).r + 80);
    EXPECT_LT(std::abs(row(1).r - row(1).b), 8);
    EXPECT_LT(std::abs(row(3).r - row(3).b), 8);
    DisposeGWorld(w);
}

TEST(LookSlider, ThumbMovesLinearlyWithTheValue) {
    const Rect r{0, 20, 20, 220};
    const Rect atMin = LookSliderThumbRect(&r, 0, 100, 0);
    const Rect atMax = LookSliderThumbRect(&r, 0, 100, 100);
    const int d = atMin.Right - atMin.Left;
    EXPECT_GT(d, 8);
    EXPECT_EQ(atMin.Left, r.Left);
    EXPECT_EQ(atMax.Right, r.Right);
    EXPECT_GE(atMin.Top, r.Top);
    EXPECT_LE(atMin.Bottom, r.Bottom);
    struct Case {
        SInt32 min, max, value;
        double fraction;  // where the thumb's left edge should be along its travel
    } cases[] = {
        {0, 100, 25, 0.25},
        {0, 100, 50, 0.5},
        {-50, 50, 0, 0.5},
        {0, 100, -7, 0},      // clamped below
        {0, 100, 1000, 1},    // clamped above
        {5, 5, 5, 0},         // empty range: left end
        {9, 3, 6, 0},         // inverted range: left end
        {INT32_MIN, INT32_MAX, 0, 0.5},
        {INT32_MIN, INT32_MAX, INT32_MAX, 1},
        {0, 65535, 65535 / 4, 0.25},
    };
    // The left edge can move by the slider's width less the thumb's. With a thumb 20 wide, travel
    // would be 180 and value 25 of 0 to 100 would put the edge 45 from the left.
    const int travel = (r.Right - r.Left) - d;
    for (const Case &c : cases) {
        const Rect t = LookSliderThumbRect(&r, c.min, c.max, c.value);
        EXPECT_EQ(t.Right - t.Left, d);
        // The edge is a whole pixel, so rounding to the nearest may miss the exact place by 0.5.
        // The INT32_MIN to INT32_MAX cases span 4294967295, which signed 32-bit arithmetic cannot
        // hold.
        EXPECT_NEAR(t.Left - r.Left, c.fraction * travel, 0.51) << c.min << ".." << c.max << " @" << c.value;
    }
    // A thin or narrow slider still gives a thumb inside it.
    const Rect thin{0, 0, 6, 100}, narrow{0, 0, 20, 4};
    const Rect t1 = LookSliderThumbRect(&thin, 0, 10, 10), t2 = LookSliderThumbRect(&narrow, 0, 10, 10);
    EXPECT_LE(t1.Bottom - t1.Top, 6);
    EXPECT_LE(t2.Right, narrow.Right);
}

TEST_F(Look, TextWrapsAtSpacesAndBreaksWordsTooWide) {
    const look::Font f = look::SystemFont();
    // The line is ten w's wide in whatever font is found, so the expected breaks do not depend on
    // the font. Two groups of five with a space between are wider than that and must wrap; fifteen
    // w's break into ten and five.
    const int w = look::MeasureText(f, U"wwwwwwwwww");
    struct Case {
        std::u32string text;
        std::vector<std::u32string> lines;
    } cases[] = {
        {U"", {U""}},
        {U"one", {U"one"}},
        {U"one two", {U"one two"}},
        {U"line\nbreak", {U"line", U"break"}},
        {U"mac\rline\r\nends", {U"mac", U"line", U"ends"}},
        {U"para\n\nafter", {U"para", U"", U"after"}},
        {U"wwwww wwwww", {U"wwwww", U"wwwww"}},      // wraps at the space, drops it
        {U"wwwww    wwwww", {U"wwwww", U"wwwww"}},   // spaces at the wrap vanish
        {U"wwwwwwwwwwwwwww", {U"wwwwwwwwww", U"wwwww"}},  // a word wider than the line is broken
    };
    for (const Case &c : cases) {
        // Return, newline and the pair of them each make one break, and an empty text gives one
        // empty line, not none.
        const std::vector<std::u32string> got = look::WrapLines(f, c.text, w);
        EXPECT_EQ(got, c.lines) << std::string(c.text.begin(), c.text.end());
    }
    // Every line fits, and the height the toolbox asks for grows as the width shrinks.
    const char *para = "The quick brown fox jumps over the lazy dog again and again until the line ends.";
    for (const std::u32string &line : look::WrapLines(f, look::FromUtf8(para), 80))
        EXPECT_LE(look::MeasureText(f, line), 80);
    EXPECT_LT(LookWrappedTextHeight(para, kLookSystemFont, 400), LookWrappedTextHeight(para, kLookSystemFont, 100));
    EXPECT_EQ(LookWrappedTextHeight("one", kLookSystemFont, 400), LookLineHeight(kLookSystemFont));
    // Zero width still makes progress (one character a line) rather than looping.
    EXPECT_EQ(look::WrapLines(f, U"abc", 0).size(), 3u);
}

TEST_F(Look, LongTitlesAreCutWithAnEllipsis) {
    const look::Font f = look::SystemFont();
    const std::u32string title = look::FromUtf8(kLong);
    const std::u32string cut = look::TruncateToWidth(f, title, 100);
    EXPECT_LE(look::MeasureText(f, cut), 100);
    // Has to stop the test here, because back() on an empty string is undefined.
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(cut.back(), U'\u2026');
    EXPECT_EQ(look::TruncateToWidth(f, U"OK", 100), U"OK");
    // Two pixels have no room even for the ellipsis, and then the result is empty instead of too
    // wide.
    EXPECT_EQ(look::TruncateToWidth(f, title, 2), U"");
}

}  // namespace
