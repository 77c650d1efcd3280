// A light, flat desktop look: soft gradients, rounded corners, one blue accent for what is chosen or
// default, grey for what cannot be used.
#include "Controls.h"

#include "Paint.h"

#include <algorithm>
#include <cmath>

namespace look {
namespace {

const Color kText = Rgb(28, 28, 30);
const Color kTextDisabled = Rgb(160, 160, 165);
const Color kWindowBg = Rgb(236, 236, 236);
const Color kAccentTop = Rgb(66, 150, 255);
const Color kAccentBottom = Rgb(14, 108, 232);
const Color kAccentEdge = Rgb(10, 88, 196);
const Color kAccentPressedTop = Rgb(36, 120, 226);
const Color kAccentPressedBottom = Rgb(8, 84, 190);
const Color kFaceTop = Rgb(255, 255, 255);
const Color kFaceBottom = Rgb(242, 242, 243);
const Color kFaceEdge = Rgb(176, 176, 181);
const Color kPressedTop = Rgb(220, 220, 223);
const Color kPressedBottom = Rgb(206, 206, 210);
const Color kPressedEdge = Rgb(148, 148, 154);
const Color kDisabledFace = Rgb(247, 247, 247);
const Color kDisabledEdge = Rgb(210, 210, 213);
const Color kShadow = Rgb(0, 0, 0, 30);

// Worked out as int because the sides are 16-bit: from -30000 to 30000 is 60000, which SInt16
// cannot hold.
int Height(const Rect &r) { return int(r.Bottom) - int(r.Top); }
int Width(const Rect &r) { return int(r.Right) - int(r.Left); }
// Inverted rectangles count as empty too, so the drawing functions that test this first can rely
// on a positive width and height.
bool Empty(const Rect &r) { return Width(r) <= 0 || Height(r) <= 0; }

Canvas Inside(const Canvas &c, const Rect &r) { return ClippedTo(c, r.Left, r.Top, r.Right, r.Bottom); }

// Baseline that centres a line's capitals on the vertical middle of [top, bottom).
int CentredBaseline(const Font &font, double top, double bottom) {
    // The baseline is the bottom edge of the capitals, hence half their height below the middle.
    // For 0 to 20 and capitals 9 high, 10 + 4.5 rounds to 15, and the capitals fill rows 6 to 15.
    return int(std::lround((top + bottom) / 2 + CapHeight(font) / 2.0));
}

bool IsBreak(char32_t ch) { return ch == U'\n' || ch == U'\r'; }

// The raised face shared by push buttons and pop-up buttons; returns the body (the shadow below it).
RectF Face(const Canvas &c, const Rect &r, bool accent, bool pressed, bool enabled) {
    RectF f = ToRectF(r);
    RectF body = f;
    // Giving up the last row leaves room inside r for the shadow, which is the same shape moved
    // down by one. Callers clip to r, so without this the shadow would be cut off.
    if (f.Height() > 4) body.bottom -= 1;
    const double radius = std::min(5.0, body.Height() / 2);
    // Drawn before the face, which then covers everything but the shadow's lowest edge.
    if (enabled && !pressed) FillRoundRect(c, body.Offset(0, 1), radius, Solid(kShadow));
    Fill fill;
    Color edge;
    if (!enabled) {
        // Being disabled outranks both accent and pressed, so those two are looked at only for an
        // enabled control.
        fill = Solid(kDisabledFace);
        edge = kDisabledEdge;
    } else if (accent) {
        fill = pressed ? Vertical(kAccentPressedTop, kAccentPressedBottom) : Vertical(kAccentTop, kAccentBottom);
        edge = kAccentEdge;
    } else {
        fill = pressed ? Vertical(kPressedTop, kPressedBottom) : Vertical(kFaceTop, kFaceBottom);
        edge = pressed ? kPressedEdge : kFaceEdge;
    }
    FillRoundRect(c, body, radius, fill);
    StrokeRoundRect(c, body, radius, 1, edge);
    return body;
}

// The three points are fractions of the box, so the mark scales with it. In a 14 pixel box they
// lie at about (3.4, 7.3), (6.0, 9.9) and (10.8, 4.2).
void CheckMark(const Canvas &c, const RectF &box, double width, Color colour) {
    const double w = box.Width(), h = box.Height();
    StrokePolyline(c,
                   {{box.left + w * 0.24, box.top + h * 0.52},
                    {box.left + w * 0.43, box.top + h * 0.71},
                    {box.left + w * 0.77, box.top + h * 0.30}},
                   width, colour);
}

}  // namespace

int LineHeight(const Font &font) {
    const FontMetrics m = GetFontMetrics(font);
    return m.ascent + m.descent + m.leading;
}

// Each turn takes one piece, the spaces at i up to j and the word from j to k, and either adds it
// to the line or ends the line first. With 6 pixel characters and width 20, "aa bb" first takes
// "aa" (12). Then " bb" would make 30, so "aa" is flushed and "bb" begins the next line. Each turn
// moves i forward, which is what ends the loop.
std::vector<std::u32string> WrapLines(const Font &font, const std::u32string &text, int width) {
    std::vector<std::u32string> lines;
    std::u32string line;
    int lineWidth = 0;
    bool continuation = false;  // the current line began where a longer one was wrapped
    // Ends the current line, without its trailing spaces, and records whether the next one
    // continues it. An empty line is stored as well, which keeps blank lines between two breaks.
    auto flush = [&](bool wrapped) {
        while (!line.empty() && line.back() == U' ') line.pop_back();
        lines.push_back(line);
        line.clear();
        lineWidth = 0;
        continuation = wrapped;
    };
    size_t i = 0;
    while (i < text.size()) {
        if (IsBreak(text[i])) {
            if (text[i] == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;  // CR LF is one break
            ++i;
            // Passing false marks a fresh paragraph, so spaces that indent its first line are
            // kept.
            flush(false);
            continue;
        }
        size_t j = i;
        while (j < text.size() && text[j] == U' ') ++j;
        size_t k = j;
        while (k < text.size() && text[k] != U' ' && !IsBreak(text[k])) ++k;
        // Spaces that would start a wrapped line are dropped.
        const size_t from = (line.empty() && continuation) ? j : i;
        const std::u32string piece = text.substr(from, k - from);
        // Widths can be added piece by piece because MeasureText is a plain sum of glyph advances,
        // without kerning.
        const int pieceWidth = MeasureText(font, piece);
        if (line.empty() && pieceWidth > width) {
            // Too wide even alone: as many characters as fit (at least one) and go on after them.
            int w = 0;
            size_t fit = 0;
            while (fit < piece.size()) {
                const int cw = MeasureText(font, piece.substr(fit, 1));
                // The test on fit lets the first character through even when it is wider than the
                // box; otherwise a very narrow width would make no progress. With 6 pixel
                // characters and width 20, three characters (18) go on the line and the fourth
                // would make 24.
                if (fit > 0 && w + cw > width) break;
                w += cw;
                ++fit;
            }
            line = piece.substr(0, fit);
            flush(true);
            i = from + fit;
            continue;
        }
        // An empty line takes the piece unchecked, since the branch above has already dealt with
        // pieces too wide to stand alone.
        if (line.empty() || lineWidth + pieceWidth <= width) {
            line += piece;
            lineWidth += pieceWidth;
            i = k;
            continue;
        }
        // The line holds text here but has no room for the piece. Going on from j rather than i
        // skips the spaces at the wrap point, and the word is measured again on its own.
        flush(true);
        i = j;
    }
    // Text ending in a line break gets no extra blank line, while empty text still yields one
    // empty line.
    if (!line.empty() || lines.empty()) flush(false);
    return lines;
}

// Wraps or truncates the text first, then draws line by line through a canvas clipped to r,
// measuring each line again for its alignment.
void DrawTextBox(const Canvas &canvas, const Rect &r, const std::u32string &text, const Font &font, Align align,
                 Color colour, bool wrap) {
    if (Empty(r) || text.empty()) return;
    const Canvas c = Inside(canvas, r);
    const int width = Width(r);
    std::vector<std::u32string> lines;
    if (wrap) {
        lines = WrapLines(font, text, width);
    } else {
        std::u32string one;
        // Each break character becomes a space, so a single-line box keeps the words of later
        // lines apart. CR LF gives two spaces.
        for (char32_t ch : text) one.push_back(IsBreak(ch) ? U' ' : ch);
        lines.push_back(TruncateToWidth(font, one, width));
    }
    const FontMetrics m = GetFontMetrics(font);
    const int step = m.ascent + m.descent + m.leading;
    // The first baseline lies one ascent below the top, which puts the tallest letters against the
    // top edge. With ascent 12, descent 3, leading 1 and a height of 30, the baselines are 12 and
    // 28; the second line would reach 31 and is left out.
    int baseline = r.Top + m.ascent;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::u32string &line = lines[i];
        // Past the first, only lines that fit whole: a half line reads worse than none.
        if (i > 0 && baseline + m.descent > r.Bottom) break;
        const int w = MeasureText(font, line);
        int x = r.Left;
        if (align == Align::Center) x = r.Left + (width - w) / 2;
        if (align == Align::Right) x = r.Right - w;
        // A single character wider than the box would give a negative offset; this keeps its left
        // edge visible.
        if (align != Align::Left) x = std::max(x, int(r.Left));
        DrawText(c, font, x, baseline, line, colour);
        baseline += step;
    }
}

void DrawWindowBackground(const Canvas &c, const Rect &r) {
    if (Empty(r)) return;
    FillRect(c, ToRectF(r), Solid(kWindowBg));
}

void DrawPushButton(const Canvas &canvas, const Rect &r, const std::u32string &title, bool isDefault, bool pressed,
                    bool enabled) {
    if (Empty(r)) return;
    const Canvas c = Inside(canvas, r);
    // A disabled default button loses its accent, so it looks like the other disabled buttons.
    const bool accent = isDefault && enabled;
    const RectF body = Face(c, r, accent, pressed, enabled);
    const Font font = SystemFont();
    // The 12 pixels leave at least 6 free on each side of the centred title.
    const std::u32string shown = TruncateToWidth(font, title, Width(r) - 12);
    const int w = MeasureText(font, shown);
    const int x = r.Left + (Width(r) - w) / 2;
    const Color colour = !enabled ? kTextDisabled : accent ? Rgb(255, 255, 255) : kText;
    // Centred on the body Face returns, not on r, so the row given to the shadow does not pull the
    // title down.
    DrawText(c, font, x, CentredBaseline(font, body.top, body.bottom), shown, colour);
}

void DrawCheckBox(const Canvas &canvas, const Rect &r, const std::u32string &title, bool checked, bool pressed,
                  bool enabled) {
    if (Empty(r)) return;
    const Canvas c = Inside(canvas, r);
    // The box is at most 14 pixels and shrinks with a smaller r. Rounding its top down keeps it on
    // whole pixels: in a height of 19, (19 - 14) / 2 = 2.5 becomes 2.
    const double size = std::min({14.0, double(Height(r)), double(Width(r))});
    const double top = r.Top + std::floor((Height(r) - size) / 2);
    const RectF box{double(r.Left), top, r.Left + size, top + size};
    const double radius = 3.5;
    if (checked) {
        Fill fill = !enabled ? Solid(Mix(kAccentBottom, Rgb(255, 255, 255), 0.6))
                    : pressed ? Vertical(kAccentPressedTop, kAccentPressedBottom)
                              : Vertical(kAccentTop, kAccentBottom);
        FillRoundRect(c, box, radius, fill);
        if (enabled) StrokeRoundRect(c, box, radius, 1, kAccentEdge);
        CheckMark(c, box, std::max(1.5, size / 7), Rgb(255, 255, 255));
    } else {
        Fill fill = !enabled ? Solid(kDisabledFace) : pressed ? Vertical(kPressedTop, kPressedBottom)
                                                              : Vertical(kFaceTop, kFaceBottom);
        FillRoundRect(c, box, radius, fill);
        StrokeRoundRect(c, box, radius, 1, !enabled ? kDisabledEdge : pressed ? kPressedEdge : Rgb(150, 150, 156));
    }
    const Font font = SystemFont();
    const int textLeft = int(box.right) + 6;
    // The left side is capped at r.Right, so a narrow control gives a text width of zero, not a
    // negative one, and the next line stops there. The initialiser order is top, left, bottom,
    // right.
    const Rect textRect{r.Top, SInt16(std::min<int>(textLeft, r.Right)), r.Bottom, r.Right};
    if (Width(textRect) <= 0 || title.empty()) return;
    const std::u32string shown = TruncateToWidth(font, title, Width(textRect));
    DrawText(Inside(c, textRect), font, textLeft, CentredBaseline(font, r.Top, r.Bottom), shown,
             enabled ? kText : kTextDisabled);
}

// Places the round thumb for a value; DrawSlider uses the same result, so the drawn thumb and this
// rectangle agree. For a 118 by 20 slider with left 10, d is 18 and span 100, so value 25 in 0 to
// 50 gives a thumb from 60 to 78.
Rect SliderThumbRect(const Rect &r, int32_t minimum, int32_t maximum, int32_t value) {
    const int width = std::max(0, Width(r)), height = std::max(0, Height(r));
    const int d = std::max(0, std::min({18, height, width}));
    const int span = width - d;
    double f = 0;
    // An empty or inverted range leaves f at 0, with the thumb at the left end. It also keeps
    // std::clamp from getting a lower bound above the upper one and the division from dividing by
    // zero.
    if (maximum > minimum) {
        const int64_t v = std::clamp<int64_t>(value, minimum, maximum);
        // The differences are taken in 64 bits because a range covering all of int32_t overflows
        // 32.
        f = double(v - int64_t(minimum)) / double(int64_t(maximum) - int64_t(minimum));
    }
    Rect t;
    t.Left = SInt16(r.Left + int(std::lround(f * span)));
    t.Right = SInt16(t.Left + d);
    t.Top = SInt16(r.Top + (height - d) / 2);
    t.Bottom = SInt16(t.Top + d);
    return t;
}

void DrawSlider(const Canvas &canvas, const Rect &r, int32_t minimum, int32_t maximum, int32_t value, bool pressed,
                bool enabled) {
    if (Empty(r)) return;
    const Canvas c = Inside(canvas, r);
    const Rect t = SliderThumbRect(r, minimum, maximum, value);
    const double d = Width(t);
    const double cy = (t.Top + t.Bottom) / 2.0;
    const double trackH = std::max(2.0, std::min(4.0, d / 4));
    // The track reaches half its thickness past the thumb's centre at both extremes, so its
    // rounded ends are centred on those positions. With d = 18 the thickness is 4 and the track
    // starts 7 pixels in from r.Left.
    const RectF track{r.Left + d / 2 - trackH / 2, cy - trackH / 2, r.Right - d / 2 + trackH / 2, cy + trackH / 2};
    FillRoundRect(c, track, trackH / 2, Solid(enabled ? Rgb(200, 200, 204) : Rgb(222, 222, 224)));
    const double thumbCentre = (t.Left + t.Right) / 2.0;
    RectF filled = track;
    // The accent part stops under the thumb's centre, and the thumb is painted afterwards over its
    // end.
    filled.right = thumbCentre;
    if (filled.right > filled.left)
        FillRoundRect(c, filled, trackH / 2, Solid(enabled ? kAccentBottom : Rgb(184, 184, 190)));
    if (d <= 0) return;
    RectF thumb = ToRectF(t);
    // Taking a pixel off the height leaves room below for the shadow. Taking one off the width and
    // moving by half a pixel keeps the thumb centred on the same point.
    if (d > 6) thumb.bottom -= 1, thumb.right -= 1, thumb = thumb.Offset(0.5, 0);
    if (enabled) FillEllipse(c, thumb.Offset(0, 1), Solid(Rgb(0, 0, 0, 40)));
    const Fill face = !enabled ? Solid(kDisabledFace) : pressed ? Vertical(kPressedTop, kPressedBottom)
                                                                : Vertical(kFaceTop, Rgb(240, 240, 241));
    FillEllipse(c, thumb, face);
    StrokeEllipse(c, thumb, 1, !enabled ? kDisabledEdge : pressed ? kPressedEdge : Rgb(166, 166, 172));
}

void DrawPopup(const Canvas &canvas, const Rect &r, const std::u32string &item, bool pressed, bool enabled) {
    if (Empty(r)) return;
    const Canvas c = Inside(canvas, r);
    const RectF body = Face(c, r, false, pressed, enabled);
    // The arrows sit on an accent tile at the right end.
    const double tileW = std::min(18.0, body.Width() / 2);
    const RectF tile{body.right - tileW - 2, body.top + 2, body.right - 2, body.bottom - 2};
    // Below this size the arrows would be unreadable, so neither they nor the tile are drawn. The
    // text room is still reckoned from the tile's left edge.
    if (tile.Width() > 4 && tile.Height() > 6) {
        const Fill tf = !enabled ? Solid(Rgb(200, 200, 204))
                        : pressed ? Vertical(kAccentPressedTop, kAccentPressedBottom)
                                  : Vertical(kAccentTop, kAccentBottom);
        FillRoundRect(c, tile, 3.5, tf);
        const double cx = (tile.left + tile.right) / 2, cy = (tile.top + tile.bottom) / 2;
        // The arrow size follows the tile down. A tile 18 wide and 15 high gives the full 3.5 and
        // 2.5, so the tips lie 4 pixels above and below the centre.
        const double aw = std::min(3.5, tile.Width() / 4), ah = std::min(2.5, tile.Height() / 6);
        const Color arrow = Rgb(255, 255, 255);
        StrokePolyline(c, {{cx - aw, cy - 1.5}, {cx, cy - 1.5 - ah}, {cx + aw, cy - 1.5}}, 1.5, arrow);
        StrokePolyline(c, {{cx - aw, cy + 1.5}, {cx, cy + 1.5 + ah}, {cx + aw, cy + 1.5}}, 1.5, arrow);
    }
    const Font font = SystemFont();
    const int textLeft = r.Left + 9;
    // With r.Left at 0 and the tile starting at 100, the text begins at 9 and has 87 pixels,
    // stopping 4 short of the tile.
    const int room = int(tile.left) - 4 - textLeft;
    if (room <= 0 || item.empty()) return;
    const std::u32string shown = TruncateToWidth(font, item, room);
    // The clip ends where the room does, so a glyph that overhangs its advance cannot paint onto
    // the tile.
    DrawText(ClippedTo(c, textLeft, r.Top, textLeft + room, r.Bottom), font, textLeft,
             CentredBaseline(font, body.top, body.bottom), shown, enabled ? kText : kTextDisabled);
}

// Row height with a floor of 20. DrawMenu steps by this value after MenuInset, so code that sizes
// a menu or finds the row under a point has to use the same two numbers.
int MenuItemHeight() { return std::max(20, LineHeight(SystemFont()) + 3); }
int MenuInset() { return 5; }

int MenuWidth(const std::vector<std::u32string> &items) {
    int w = 0;
    for (const std::u32string &s : items) w = std::max(w, MeasureText(SystemFont(), s));
    // 24 is the text indent in DrawMenu, which also keeps 8 pixels free on the right. The widest
    // item therefore has 10 pixels to spare and is not truncated; an empty list gives 42.
    return w + 24 + 18;
}

// Item numbers in highlighted and checked start at 1, so 0 matches no row. Each row paints its
// highlight first, then the mark and the text in a colour that suits it.
void DrawMenu(const Canvas &canvas, const Rect &r, const std::vector<std::u32string> &items, int highlighted,
              int checked) {
    if (Empty(r)) return;
    const Canvas c = Inside(canvas, r);
    const RectF f = ToRectF(r);
    FillRoundRect(c, f, 6, Solid(Rgb(252, 252, 252)));
    StrokeRoundRect(c, f, 6, 1, Rgb(186, 186, 192));
    const Font font = SystemFont();
    const int h = MenuItemHeight();
    for (size_t i = 0; i < items.size(); ++i) {
        const int top = r.Top + MenuInset() + int(i) * h;
        // Rows that would start below the menu are skipped; one that starts inside is cut by the
        // clip.
        if (top >= r.Bottom) break;
        const bool lit = int(i) + 1 == highlighted;
        if (lit) FillRoundRect(c, RectF{f.left + 5, double(top), f.right - 5, double(top + h)}, 4, Solid(kAccentBottom));
        const Color ink = lit ? Rgb(255, 255, 255) : kText;
        // The mark's 12 pixel box runs from 8 to 20, inside the 24 pixels left of the text.
        if (int(i) + 1 == checked)
            CheckMark(c, RectF{f.left + 8, top + h / 2.0 - 6, f.left + 20, top + h / 2.0 + 6}, 1.6, ink);
        const int textLeft = r.Left + 24;
        const Canvas item = ClippedTo(c, textLeft, top, r.Right - 8, top + h);
        DrawText(item, font, textLeft, CentredBaseline(font, top, top + h),
                 TruncateToWidth(font, items[i], r.Right - 8 - textLeft), ink);
    }
}

void DrawStaticText(const Canvas &c, const Rect &r, const std::u32string &text, bool enabled, Align align) {
    DrawTextBox(c, r, text, SystemFont(), align, enabled ? kText : kTextDisabled, true);
}

void DrawEditText(const Canvas &canvas, const Rect &r, const std::u32string &text, bool focused, bool selected,
                  bool enabled) {
    if (Empty(r)) return;
    const Canvas c = Inside(canvas, r);
    const RectF f = ToRectF(r);
    FillRect(c, f, Solid(enabled ? Rgb(255, 255, 255) : kWindowBg));
    if (focused) StrokeRoundRect(c, f.Inset(1), 2, 2, kAccentTop);
    else StrokeRoundRect(c, f.Inset(0.5), 1, 1, Rgb(0, 0, 0, 70));
    const Font font = SystemFont();
    const int left = r.Left + 5, right = r.Right - 5;
    const std::u32string shown = TruncateToWidth(font, text, right - left);
    const int baseline = CentredBaseline(font, r.Top, r.Bottom);
    // One pixel wider than the text room on both sides, so the edges of the selection are not cut
    // off, and two pixels in from the top and bottom to stay clear of the frame.
    const Canvas inner = ClippedTo(c, left - 1, r.Top + 2, right + 1, r.Bottom - 2);
    const FontMetrics fm = GetFontMetrics(font);
    // The selection covers the whole shown text and is painted before it, since afterwards it
    // would hide the letters.
    if (selected && !shown.empty())
        FillRect(inner, RectF{double(left - 1), double(baseline - fm.ascent), double(left + MeasureText(font, shown) + 1),
                              double(baseline + fm.descent)},
                 Solid(Rgb(179, 215, 255)));
    DrawText(inner, font, left, baseline, shown, enabled ? kText : kTextDisabled);
    if (focused && !selected) {
        // The caret after the last character.
        const FontMetrics m = GetFontMetrics(font);
        // Measured from the truncated text, so in an overlong entry the caret follows the
        // ellipsis. In an empty field the width is 0 and it stands at the left margin.
        const double x = left + MeasureText(font, shown) + 0.5;
        FillRect(inner, RectF{x, double(baseline - m.ascent), x + 1, double(baseline + m.descent)}, Solid(kText));
    }
}

void DrawGroupBox(const Canvas &canvas, const Rect &r, const std::u32string &title) {
    if (Empty(r)) return;
    const Canvas c = Inside(canvas, r);
    RectF box = ToRectF(r);
    if (!title.empty()) {
        const Font font = SmallFont();
        const int lh = LineHeight(font);
        // The title strip is cut at r.Bottom, so a box lower than one line cannot get a title area
        // reaching outside it.
        DrawTextBox(c, Rect{r.Top, SInt16(r.Left + 4), SInt16(std::min<int>(r.Top + lh, r.Bottom)), r.Right}, title,
                    font, Align::Left, kText, false);
        // The frame starts two pixels below the title line; without a title it takes all of r.
        box.top += lh + 2;
    }
    // The title may have used up the whole height, and then there is no frame left to draw.
    if (box.Height() <= 0) return;
    FillRoundRect(c, box, 5, Solid(Rgb(0, 0, 0, 12)));
    StrokeRoundRect(c, box, 5, 1, Rgb(0, 0, 0, 34));
}

void DrawColorSwatch(const Canvas &canvas, const Rect &r, const RGBColor &colour, bool enabled, bool pressed) {
    if (Empty(r)) return;
    const Canvas c = Inside(canvas, r);
    const RectF f = ToRectF(r);
    FillRoundRect(c, f, 4, Solid(Rgb(255, 255, 255)));
    StrokeRoundRect(c, f, 4, 1, pressed ? kAccentEdge : enabled ? Rgb(150, 150, 156) : kDisabledEdge);
    Color fill = FromRGBColor(colour);
    if (!enabled) fill = Mix(fill, kWindowBg, 0.55);
    // The larger inset while pressed shows more of the white border, so the colour seems to sink
    // in. Very small swatches can end up with no inner area, hence the next test.
    const RectF inner = f.Inset(pressed ? 3 : 2.5);
    if (inner.Width() > 0 && inner.Height() > 0) {
        FillRoundRect(c, inner, 2, Solid(fill));
        StrokeRoundRect(c, inner, 2, 1, Rgb(0, 0, 0, 40));
    }
}

void DrawAlertIcon(const Canvas &canvas, const Rect &r, int alertType) {
    if (Empty(r)) return;
    const Canvas c = Inside(canvas, r);
    const double s = std::min(Width(r), Height(r));
    // The largest square that fits, centred in r. For 40 by 32, s is 32 and the square runs from 4
    // to 36 across.
    const RectF f{r.Left + (Width(r) - s) / 2, r.Top + (Height(r) - s) / 2, r.Left + (Width(r) + s) / 2,
                  r.Top + (Height(r) + s) / 2};
    const double cx = (f.left + f.right) / 2, cy = (f.top + f.bottom) / 2;
    const Color white = Rgb(255, 255, 255);
    // Only 0 and 2 have shapes of their own; every other value, 1 among them, falls through to the
    // blue disc.
    if (alertType == 0) {
        // A red octagon with a white cross.
        std::vector<PointF> oct;
        for (int i = 0; i < 8; ++i) {
            // The half step puts the corners at 22.5, 67.5 degrees and so on, which makes the top,
            // bottom and sides flat. The corners lie on a circle of radius s / 2, so the shape
            // stays inside the square.
            const double a = (i + 0.5) * 3.14159265358979 / 4;
            oct.push_back(PointF{cx + s / 2 * std::cos(a), cy + s / 2 * std::sin(a)});
        }
        FillPolygon(c, oct, Vertical(Rgb(246, 92, 80), Rgb(204, 32, 28)));
        const double k = s * 0.2, w = std::max(2.0, s / 9);
        StrokePolyline(c, {{cx - k, cy - k}, {cx + k, cy + k}}, w, white);
        StrokePolyline(c, {{cx + k, cy - k}, {cx - k, cy + k}}, w, white);
    } else if (alertType == 2) {
        // A yellow triangle with a dark exclamation mark.
        const double top = f.top + s * 0.06, bottom = f.bottom - s * 0.06;
        FillPolygon(c, {{cx, top}, {f.right, bottom}, {f.left, bottom}}, Vertical(Rgb(255, 214, 50), Rgb(242, 168, 0)));
        const double w = std::max(2.0, s / 10);
        const Color ink = Rgb(60, 44, 0);
        StrokePolyline(c, {{cx, top + s * 0.32}, {cx, top + s * 0.60}}, w, ink);
        // For s = 32 the dot starts 22.4 below the tip and is about 4.2 high, so it ends at about
        // 26.6, above the base at 28.2.
        FillEllipse(c, RectF{cx - w * 0.65, top + s * 0.70, cx + w * 0.65, top + s * 0.70 + w * 1.3}, Solid(ink));
    } else {
        // A blue disc with a white "i".
        FillEllipse(c, f, Vertical(kAccentTop, kAccentBottom));
        const double w = std::max(2.0, s / 9);
        // For s = 32 the dot covers about 6.4 to 11.0 and the stem starts at 13.8, which leaves a
        // gap between them.
        FillEllipse(c, RectF{cx - w * 0.65, f.top + s * 0.2, cx + w * 0.65, f.top + s * 0.2 + w * 1.3}, Solid(white));
        StrokePolyline(c, {{cx, f.top + s * 0.43}, {cx, f.top + s * 0.76}}, w, white);
    }
}

}  // namespace look
