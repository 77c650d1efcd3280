// Look.h's port-based drawing: each call finds the port's canvas and draws with the look's shapes and
// text directly into its pixels, so the port's pen, colours and the current port are never touched.
#include "Look.h"

#include "Controls.h"
#include "MacRoman.h"
#include "PortCanvas.h"

#include <vector>

namespace {

// A kind outside the enum also ends in the default branch, so a bad value still gives the system
// font.
look::Font FontOf(LookFontKind kind) {
    switch (kind) {
        case kLookSmallFont: return look::SmallFont();
        case kLookBoldSystemFont: return look::BoldSystemFont();
        default: return look::SystemFont();
    }
}

// Left alignment doubles as the fallback, so a value outside the enum still places the text.
look::Align AlignOf(LookAlign a) {
    switch (a) {
        case kLookAlignCenter: return look::Align::Center;
        case kLookAlignRight: return look::Align::Right;
        default: return look::Align::Left;
    }
}

// A null pointer becomes an empty text in FromUtf8, so titles and item texts may be null.
std::u32string Text(const char *utf8) { return look::FromUtf8(utf8); }

// A null list or a count of zero or less gives no items. A null entry inside the list becomes an
// empty text instead of being skipped, so the 1-based numbers used for the highlighted and checked
// items still match their rows.
std::vector<std::u32string> Items(const char *const *items, int count) {
    std::vector<std::u32string> out;
    if (!items || count <= 0) return out;
    out.reserve(size_t(count));
    for (int i = 0; i < count; ++i) out.push_back(Text(items[i]));
    return out;
}

// Reports r as changed when the drawing function ends.
struct Damage {
    CGrafPtr port;
    // This is a copy, so the destructor reports the rectangle as it was when drawing began.
    Rect r;
    // Runs on leaving the drawing function, after the pixels have been written, so the drawing
    // functions need no call of their own at the end.
    ~Damage() { look::PortChanged(port, r); }
};

}  // namespace

// This has to be a macro: its return leaves the calling function, and canvas and damage must live
// in that function's scope until it ends. The return carries no value, so it fits void functions
// only. Damage is built last, which means a null rectangle or a port without a canvas leaves early
// and reports no change. Both arguments are evaluated more than once, so pass plain variables.
#define LOOK_CANVAS(port, r)                                \
    look::Canvas canvas;                                    \
    if (!(r) || !look::CanvasForPort((port), &canvas)) return; \
    Damage damage{(port), *(r)}

void LookDrawWindowBackground(CGrafPtr port, const Rect *r) {
    LOOK_CANVAS(port, r);
    look::DrawWindowBackground(canvas, *r);
}

void LookDrawPushButton(CGrafPtr port, const Rect *r, const char *title, bool isDefault, bool pressed,
                        bool enabled) {
    LOOK_CANVAS(port, r);
    look::DrawPushButton(canvas, *r, Text(title), isDefault, pressed, enabled);
}

void LookDrawCheckBox(CGrafPtr port, const Rect *r, const char *title, bool checked, bool pressed, bool enabled) {
    LOOK_CANVAS(port, r);
    look::DrawCheckBox(canvas, *r, Text(title), checked, pressed, enabled);
}

void LookDrawSlider(CGrafPtr port, const Rect *r, SInt32 minimum, SInt32 maximum, SInt32 value, bool pressed,
                    bool enabled) {
    LOOK_CANVAS(port, r);
    look::DrawSlider(canvas, *r, minimum, maximum, value, pressed, enabled);
}

// Needs no port because nothing is drawn. A null rectangle gives an empty one at the origin, where
// the drawing calls simply return.
Rect LookSliderThumbRect(const Rect *r, SInt32 minimum, SInt32 maximum, SInt32 value) {
    if (!r) return Rect{0, 0, 0, 0};
    return look::SliderThumbRect(*r, minimum, maximum, value);
}

void LookDrawPopup(CGrafPtr port, const Rect *r, const char *itemText, bool pressed, bool enabled) {
    LOOK_CANVAS(port, r);
    look::DrawPopup(canvas, *r, Text(itemText), pressed, enabled);
}

void LookDrawMenu(CGrafPtr port, const Rect *r, const char *const *items, int count, int highlighted, int checked) {
    LOOK_CANVAS(port, r);
    look::DrawMenu(canvas, *r, Items(items, count), highlighted, checked);
}

int LookMenuItemHeight(void) { return look::MenuItemHeight(); }
int LookMenuInset(void) { return look::MenuInset(); }
// Measures the same converted list that LookDrawMenu draws, null entries included as empty texts.
int LookMenuWidth(const char *const *items, int count) { return look::MenuWidth(Items(items, count)); }

void LookDrawStaticText(CGrafPtr port, const Rect *r, const char *text, bool enabled) {
    LOOK_CANVAS(port, r);
    look::DrawStaticText(canvas, *r, Text(text), enabled, look::Align::Left);
}

void LookDrawText(CGrafPtr port, const Rect *r, const char *text, LookFontKind font, LookAlign align,
                  const RGBColor *colour, bool wrap) {
    LOOK_CANVAS(port, r);
    // Without a colour the text is drawn in a near-black ink.
    const look::Color ink = colour ? look::FromRGBColor(*colour) : look::Rgb(28, 28, 30);
    look::DrawTextBox(canvas, *r, Text(text), FontOf(font), AlignOf(align), ink, wrap);
}

int LookTextWidth(const char *text, LookFontKind font) { return look::MeasureText(FontOf(font), Text(text)); }

int LookLineHeight(LookFontKind font) { return look::LineHeight(FontOf(font)); }

// The height is the number of wrapped lines times the line height, so three lines of 16 pixels
// take 48. One Font value serves both calls, which keeps the wrapping and the line height in step.
int LookWrappedTextHeight(const char *text, LookFontKind font, int width) {
    const look::Font f = FontOf(font);
    return int(look::WrapLines(f, Text(text), width).size()) * look::LineHeight(f);
}

void LookDrawAlertIcon(CGrafPtr port, const Rect *r, SInt16 alertType) {
    LOOK_CANVAS(port, r);
    look::DrawAlertIcon(canvas, *r, alertType);
}

void LookDrawGroupBox(CGrafPtr port, const Rect *r, const char *title) {
    LOOK_CANVAS(port, r);
    look::DrawGroupBox(canvas, *r, Text(title));
}

void LookDrawEditText(CGrafPtr port, const Rect *r, const char *text, bool focused, bool selected, bool enabled) {
    LOOK_CANVAS(port, r);
    look::DrawEditText(canvas, *r, Text(text), focused, selected, enabled);
}

void LookDrawColorSwatch(CGrafPtr port, const Rect *r, const RGBColor *colour, bool enabled, bool pressed) {
    LOOK_CANVAS(port, r);
    // Stands in for a missing colour, so a null pointer shows a black well. The colour is passed
    // on as an RGBColor here, unlike the ink in LookDrawText, which is converted first.
    const RGBColor black{0, 0, 0};
    look::DrawColorSwatch(canvas, *r, colour ? *colour : black, enabled, pressed);
}
