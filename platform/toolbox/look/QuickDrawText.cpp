// QuickDraw's text calls on the look's fonts. The port record has no text fields, so each port's font,
// size and style live in a table here, keyed by the port and its pixel map so that a port made later at
// the same address starts afresh.
#include <Platform/QuickDrawText.h>

#include "Fonts.h"
#include "MacRoman.h"
#include "PortCanvas.h"
#include "quickdraw/GrafPortImpl.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>

namespace {

// What a port has until a call changes it. Size 0 is stored as it is and becomes 12 pixels only in
// FontOf.
struct TextState {
    SInt16 font = systemFont;
    SInt16 size = 0;
    Style face = normal;
};

std::mutex gMutex;
std::map<std::pair<GrafPtr, PixMapHandle>, TextState> gStates;

GrafPtr Current() { return PlatformCurrentPort(); }

// Returns a copy, so callers measure and draw without holding the lock. A null port finds no
// entry, since Change never stores one, and gets the defaults.
TextState StateOf(GrafPtr port) {
    std::lock_guard<std::mutex> lock(gMutex);
    auto it = gStates.find({port, port ? port->pixMap : nullptr});
    return it == gStates.end() ? TextState{} : it->second;
}

// Runs f on the current port's entry, made with defaults on first use. f runs under gMutex, which
// is not recursive, so it must not call StateOf or Change. The count of 64 only triggers the sweep
// and is no limit: live ports stay. IsValidPort comes before the pixMap read because a stored port
// may be gone.
template <typename F>
void Change(F f) {
    GrafPtr port = Current();
    if (!port) return;
    std::lock_guard<std::mutex> lock(gMutex);
    // Forget ports that are gone, so the table does not grow with every world ever made.
    if (gStates.size() > 64)
        for (auto it = gStates.begin(); it != gStates.end();)
            it = IsValidPort(it->first.first) && it->first.first->pixMap == it->first.second ? std::next(it)
                                                                                              : gStates.erase(it);
    f(gStates[{port, port->pixMap}]);
}

look::Font FontOf(const TextState &s) {
    look::Font f;
    switch (s.font) {
        case kFontIDNewYork:
        case kFontIDTimes: f.family = look::Family::Serif; break;
        case kFontIDMonaco:
        case kFontIDCourier: f.family = look::Family::Mono; break;
        default: f.family = look::Family::Sans; break;
    }
    // Sizes 0 and -3 both give 12, and 600 gives 512.
    f.pixelSize = s.size <= 0 ? 12 : std::min<int>(s.size, 512);
    f.style = ((s.face & bold) ? look::kStyleBold : 0u) | ((s.face & italic) ? look::kStyleItalic : 0u) |
              ((s.face & underline) ? look::kStyleUnderline : 0u);
    return f;
}

// Takes a long so that sums are made wide and then pinned: 32760 + 100 gives 32767 instead of
// wrapping negative.
SInt16 Clamp16(long v) { return SInt16(std::clamp<long>(v, SHRT_MIN, SHRT_MAX)); }

// Bad arguments give empty text, which Draw ignores. The buffer's length is unknown here, so the
// caller must own firstByte + byteCount bytes.
std::u32string Slice(const void *textBuf, SInt16 firstByte, SInt16 byteCount) {
    if (!textBuf || firstByte < 0 || byteCount <= 0) return U"";
    return look::FromMacRoman(static_cast<const unsigned char *>(textBuf) + firstByte, size_t(byteCount));
}

void Draw(const std::u32string &text) {
    GrafPtr port = Current();
    if (!port || text.empty()) return;
    const look::Font font = FontOf(StateOf(port));
    const int h = port->penLoc.H, v = port->penLoc.V;
    look::Canvas canvas;
    int width;
    if (look::CanvasForPort(port, &canvas)) {
        width = look::DrawText(canvas, font, h, v, text, look::FromRGBColor(port->foreColor));
        const look::FontMetrics m = look::GetFontMetrics(font);
        // Generous on the sides: italics and some glyphs reach past their advance.
        const int slack = m.maxAdvance / 2 + 2;
        // In the order top, left, bottom, right. With the pen at h 100, v 50, ascent 12, descent
        // 3, maxAdvance 14 and width 40, slack is 9 and this is {37, 91, 55, 149}.
        Rect changed{Clamp16(v - m.ascent - 1), Clamp16(h - slack), Clamp16(v + m.descent + 2),
                     Clamp16(long(h) + width + slack)};
        look::PortChanged(port, changed);
    } else {
        // A port without a usable canvas still needs the width, so that the pen advances.
        width = look::MeasureText(font, text);
    }
    port->penLoc.H = Clamp16(long(h) + width);
}

SInt16 Width(const std::u32string &text) {
    GrafPtr port = Current();
    return Clamp16(look::MeasureText(FontOf(StateOf(port)), text));
}

}  // namespace

void TextFont(SInt16 font) {
    Change([font](TextState &s) { s.font = font; });
}
void TextFace(StyleParameter face) {
    Change([face](TextState &s) { s.face = Style(face & 0x7F); });
}
void TextSize(SInt16 size) {
    Change([size](TextState &s) { s.size = size; });
}

void DrawString(ConstStr255Param s) { Draw(look::FromPascal(s)); }
void DrawText(const void *textBuf, SInt16 firstByte, SInt16 byteCount) { Draw(Slice(textBuf, firstByte, byteCount)); }
void DrawChar(SInt16 ch) {
    // Only the low byte counts: 0x0141 draws 0x41.
    const unsigned char c = static_cast<unsigned char>(ch & 0xFF);
    Draw(look::FromMacRoman(&c, 1));
}

SInt16 StringWidth(ConstStr255Param s) { return Width(look::FromPascal(s)); }
SInt16 TextWidth(const void *textBuf, SInt16 firstByte, SInt16 byteCount) {
    return Width(Slice(textBuf, firstByte, byteCount));
}
SInt16 CharWidth(SInt16 ch) {
    const unsigned char c = static_cast<unsigned char>(ch & 0xFF);
    return Width(look::FromMacRoman(&c, 1));
}

void GetFontInfo(FontInfo *info) {
    if (!info) return;
    const look::FontMetrics m = look::GetFontMetrics(FontOf(StateOf(Current())));
    info->ascent = Clamp16(m.ascent);
    info->descent = Clamp16(m.descent);
    info->widMax = Clamp16(m.maxAdvance);
    info->leading = Clamp16(m.leading);
}
