// Stand-in look: plain boxes drawn with QuickDraw, no text. The look helper replaces this file.
#include "Look.h"

#include <cstring>

namespace {
// Makes p the current port for the life of the object. The old port must be read before SetPort,
// and the colours after it, because GetForeColor and GetBackColor act on the current port. The
// destructor works in reverse: colours go back while p is still current, then the caller's port
// returns.
struct Saved {
    GrafPtr port;
    RGBColor fore, back;
    explicit Saved(CGrafPtr p) {
        GetPort(&port);
        SetPort(p);
        GetForeColor(&fore);
        GetBackColor(&back);
    }
    ~Saved() {
        RGBForeColor(&fore);
        RGBBackColor(&back);
        PenNormal();
        SetPort(port);
    }
};
// Changes the current port's fore colour and leaves it changed. Fill and Frame rely on this too,
// so callers hold a Saved for as long as they draw.
void Fore(UInt16 r, UInt16 g, UInt16 b) {
    RGBColor c = {r, g, b};
    RGBForeColor(&c);
}
void Fill(const Rect *r, UInt16 red, UInt16 g, UInt16 b) {
    Fore(red, g, b);
    PaintRect(r);
}
void Frame(const Rect *r, UInt16 red, UInt16 g, UInt16 b) {
    Fore(red, g, b);
    FrameRect(r);
}
}  // namespace

void LookDrawWindowBackground(CGrafPtr port, const Rect *r) {
    Saved s(port);
    Fill(r, 0xE800, 0xE800, 0xE800);
}

void LookDrawPushButton(CGrafPtr port, const Rect *r, const char *, bool isDefault, bool pressed, bool enabled) {
    Saved s(port);
    if (pressed) Fill(r, 0x8000, 0x8000, 0xC000);
    else Fill(r, 0xFFFF, 0xFFFF, 0xFFFF);
    // The outline is black when enabled and mid grey when disabled; the other controls here use
    // the same pair.
    UInt16 edge = enabled ? 0 : 0x9000;
    Frame(r, edge, edge, edge);
    if (isDefault) {
        // A second frame one pixel further in makes the default button's outline two pixels thick.
        // It works on a copy because the caller's rectangle is const.
        Rect in = *r;
        InsetRect(&in, 1, 1);
        Frame(&in, edge, edge, edge);
    }
}

void LookDrawCheckBox(CGrafPtr port, const Rect *r, const char *, bool checked, bool pressed, bool enabled) {
    Saved s(port);
    Rect box = *r;
    box.Right = box.Left + 12;
    // Centres the 12-pixel box on the row: for Top 10 and Bottom 30 the middle is 20, so the box
    // runs from 14 to 26.
    box.Top = (r->Top + r->Bottom) / 2 - 6;
    box.Bottom = box.Top + 12;
    // Only red and green drop while pressed, which tints the white box blue.
    Fill(&box, pressed ? 0xC000 : 0xFFFF, pressed ? 0xC000 : 0xFFFF, 0xFFFF);
    UInt16 edge = enabled ? 0 : 0x9000;
    Frame(&box, edge, edge, edge);
    if (checked) {
        // Three pixels off each side of the 12-pixel box leave a 6 by 6 mark.
        InsetRect(&box, 3, 3);
        Fill(&box, edge, edge, edge);
    }
}

Rect LookSliderThumbRect(const Rect *r, SInt32 minimum, SInt32 maximum, SInt32 value) {
    const int thumbW = 11;
    // The span is the distance the left edge may travel, not the full width. A rectangle 100 wide
    // leaves 89, so value 50 in 0 to 100 gives int(44.5 + 0.5) = 45, and the thumb covers 45 to 56
    // from the left end.
    int span = (r->Right - r->Left) - thumbW;
    if (span < 0) span = 0;
    // Stays 0 when minimum is not below maximum, which avoids a division by zero and puts the
    // thumb at the left end.
    double f = 0;
    if (maximum > minimum) {
        if (value < minimum) value = minimum;
        if (value > maximum) value = maximum;
        f = double(value - minimum) / double(maximum - minimum);
    }
    Rect t;
    t.Left = SInt16(r->Left + int(f * span + 0.5));
    t.Right = SInt16(t.Left + thumbW);
    t.Top = r->Top;
    t.Bottom = r->Bottom;
    return t;
}

void LookDrawSlider(CGrafPtr port, const Rect *r, SInt32 minimum, SInt32 maximum, SInt32 value, bool pressed,
                    bool enabled) {
    Saved s(port);
    Fill(r, 0xE800, 0xE800, 0xE800);
    Rect track = *r;
    int mid = (r->Top + r->Bottom) / 2;
    track.Top = SInt16(mid - 2);
    track.Bottom = SInt16(mid + 2);
    Fill(&track, 0xA000, 0xA000, 0xA000);
    // Drawing takes the thumb from the same function callers use for hit testing, so the picture
    // and the mouse mapping agree.
    Rect t = LookSliderThumbRect(r, minimum, maximum, value);
    Fill(&t, pressed ? 0x6000 : 0xFFFF, pressed ? 0x6000 : 0xFFFF, pressed ? 0xC000 : 0xFFFF);
    UInt16 edge = enabled ? 0 : 0x9000;
    Frame(&t, edge, edge, edge);
}

void LookDrawPopup(CGrafPtr port, const Rect *r, const char *, bool pressed, bool enabled) {
    Saved s(port);
    Fill(r, pressed ? 0xC000 : 0xFFFF, pressed ? 0xC000 : 0xFFFF, 0xFFFF);
    UInt16 edge = enabled ? 0 : 0x9000;
    Frame(r, edge, edge, edge);
    Rect arrow = *r;
    // A 14-pixel strip at the right end, inset by 3, leaves a mark 8 pixels wide.
    arrow.Left = SInt16(r->Right - 14);
    InsetRect(&arrow, 3, 3);
    Fill(&arrow, edge, edge, edge);
}

int LookMenuItemHeight(void) { return 18; }
int LookMenuInset(void) { return 4; }
int LookMenuWidth(const char *const *items, int count) {
    int w = 40;
    for (int i = 0; i < count; ++i) {
        // Estimates 7 pixels per byte plus 16 of margin, so "Open" needs 44. The 40 above is the
        // least width, also for an empty list. Bytes are counted, so a non-ASCII character in
        // UTF-8 counts more than once.
        int iw = 16 + 7 * int(std::strlen(items[i] ? items[i] : ""));
        if (iw > w) w = iw;
    }
    return w;
}

void LookDrawMenu(CGrafPtr port, const Rect *r, const char *const *, int count, int highlighted, int) {
    Saved s(port);
    Fill(r, 0xFFFF, 0xFFFF, 0xFFFF);
    Frame(r, 0, 0, 0);
    // Item numbers start at 1; 0 or a number past count highlights nothing. Item 2 starts 4 + 18 =
    // 22 pixels below the top and ends at 40.
    if (highlighted >= 1 && highlighted <= count) {
        Rect item = *r;
        item.Top = SInt16(r->Top + LookMenuInset() + (highlighted - 1) * LookMenuItemHeight());
        item.Bottom = SInt16(item.Top + LookMenuItemHeight());
        // Keeps the bar off the menu frame's left and right lines.
        InsetRect(&item, 1, 0);
        Fill(&item, 0x3000, 0x6000, 0xE000);
    }
}

void LookDrawStaticText(CGrafPtr, const Rect *, const char *, bool) {}
void LookDrawText(CGrafPtr, const Rect *, const char *, LookFontKind, LookAlign, const RGBColor *, bool) {}
int LookTextWidth(const char *text, LookFontKind) { return 7 * int(std::strlen(text ? text : "")); }
int LookLineHeight(LookFontKind) { return 16; }
int LookWrappedTextHeight(const char *text, LookFontKind font, int width) {
    int w = LookTextWidth(text, font);
    // Division rounded up: 20 bytes measure 140 pixels, and at width 100 that is (140 + 99) / 100
    // = 2 lines. A width of zero or less counts as one line, and so does an empty text.
    int lines = width > 0 ? (w + width - 1) / width : 1;
    if (lines < 1) lines = 1;
    return lines * LookLineHeight(font);
}

void LookDrawAlertIcon(CGrafPtr port, const Rect *r, SInt16 alertType) {
    Saved s(port);
    if (alertType == 0) Fill(r, 0xD000, 0x2000, 0x2000);
    else Fill(r, 0xF000, 0xC000, 0x2000);
}
