// Drawing in the current port: rectangles, ovals, round rectangles and lines, in the pen's mode and
// size, clipped to the port rectangle and the clip rectangle. Every shape is built as one run of pixels
// per row at most twice, each pixel touched once, so that inverting modes invert each pixel once.
//
// Pen modes: srcXor and patXor invert the colour bytes (alpha kept); srcBic and patBic paint the back
// colour; every other mode (srcCopy, srcOr, patCopy, patOr, ...) paints the fore colour, which is what
// the solid pen pattern gives for them. Drawn pixels get alpha 255.
#include "quickdraw/GrafPortImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

enum class Op { Paint, Invert };

struct Canvas {
    GrafPtr port;
    uint8_t *base;
    long rowBytes;
    long top, left, bottom, right;  // drawing area: portRect ∩ clipRect
    Op op;
    uint32_t value;
    // What was drawn, for the damage procedure.
    long dTop = 0, dLeft = 0, dBottom = 0, dRight = 0;
    bool any = false;

    void span(long y, long x0, long x1) {
        if (y < top || y >= bottom) return;
        x0 = std::max(x0, left);
        x1 = std::min(x1, right);
        if (x0 >= x1) return;
        uint32_t *p = reinterpret_cast<uint32_t *>(base + y * rowBytes) + x0;
        long n = x1 - x0;
        if (op == Op::Paint) {
            std::fill(p, p + n, value);
        } else {
            const uint32_t mask = PlatformPackPixel(0, 0xFF, 0xFF, 0xFF);
            for (long i = 0; i < n; ++i) p[i] ^= mask;
        }
        if (!any) {
            dTop = y, dBottom = y + 1, dLeft = x0, dRight = x1;
            any = true;
        } else {
            dTop = std::min(dTop, y), dBottom = std::max(dBottom, y + 1);
            dLeft = std::min(dLeft, x0), dRight = std::max(dRight, x1);
        }
    }

    void finish() {
        if (!any) return;
        Rect changed = {static_cast<SInt16>(dTop), static_cast<SInt16>(dLeft), static_cast<SInt16>(dBottom),
                        static_cast<SInt16>(dRight)};
        PlatformPortDamaged(port, &changed);
    }
};

uint32_t pixelOf(const RGBColor &c) {
    return PlatformPackPixel(0xFF, static_cast<uint8_t>(c.Red >> 8), static_cast<uint8_t>(c.Green >> 8),
                             static_cast<uint8_t>(c.Blue >> 8));
}

enum class Ink { Pen, Back, Invert };

// A canvas over the current port; false when nothing can be drawn (empty drawing area).
bool canvasFor(Ink ink, Canvas &c) {
    GrafPtr port = PlatformCurrentPort();
    Rect area;
    if (!PlatformPortDrawArea(port, &area)) return false;
    c.port = port;
    c.base = PlatformPortBase(port);
    c.rowBytes = PlatformPortRowBytes(port);
    // Pixel rows are counted from the port rectangle's corner, which is (0, 0).
    c.top = area.Top, c.left = area.Left, c.bottom = area.Bottom, c.right = area.Right;
    if (ink == Ink::Pen) {
        switch (port->penMode) {
            case srcXor:
            case patXor:
                ink = Ink::Invert;
                break;
            case srcBic:
            case patBic:
                ink = Ink::Back;
                break;
            default:
                break;
        }
    }
    c.op = ink == Ink::Invert ? Op::Invert : Op::Paint;
    c.value = pixelOf(ink == Ink::Back ? port->backColor : port->foreColor);
    return true;
}

// The run of a round rectangle of w x h pixels on row j (0 <= j < h), with corner ovals of ow x oh:
// [left, w - left). An oval is the round rectangle whose corners are the whole size. A pixel belongs to
// the shape when its centre lies inside the corner ellipse; every row has at least its middle pixel(s).
long roundLeft(long w, long h, long ow, long oh, long j) {
    ow = std::clamp(ow, 0L, w);
    oh = std::clamp(oh, 0L, h);
    if (ow < 2 || oh < 2) return 0;
    long je;
    if (2 * j < oh) je = j;
    else if (2 * (h - 1 - j) < oh) je = h - 1 - j;
    else return 0;
    double a = ow / 2.0, b = oh / 2.0;
    double dy = (je + 0.5) - b;
    double t = 1.0 - (dy / b) * (dy / b);
    double hw = a * std::sqrt(t > 0 ? t : 0);
    long l = static_cast<long>(std::ceil(a - hw - 0.5));
    l = std::max(l, 0L);
    if (2 * l >= w) l = (w - 1) / 2;
    return l;
}

struct Shape {
    long top, left, w, h, ow, oh;
    // Run [x0, x1) of row j in port coordinates.
    void run(long j, long &x0, long &x1) const {
        if (j < 0 || j >= h) {
            x0 = x1 = 0;
            return;
        }
        long l = roundLeft(w, h, ow, oh, j);
        x0 = left + l;
        x1 = left + w - l;
    }
};

bool shapeOf(const Rect *r, long ow, long oh, Shape &s) {
    if (!r || r->Bottom <= r->Top || r->Right <= r->Left) return false;
    s.top = r->Top, s.left = r->Left;
    s.w = long(r->Right) - r->Left, s.h = long(r->Bottom) - r->Top;
    s.ow = ow, s.oh = oh;
    return true;
}

void fillShape(const Shape &s, Canvas &c) {
    long j0 = std::max(0L, c.top - s.top), j1 = std::min(s.h, c.bottom - s.top);
    for (long j = j0; j < j1; ++j) {
        long x0, x1;
        s.run(j, x0, x1);
        c.span(s.top + j, x0, x1);
    }
    c.finish();
}

// The outline: pixels of the shape less those whose pen-wide neighbourhood, pw to each side along the row
// and ph up and down the column, lies inside the shape. A 1 x 1 pen gives a one-pixel outline.
void frameShape(const Shape &s, long pw, long ph, Canvas &c) {
    if (pw <= 0 || ph <= 0) return;
    long j0 = std::max(0L, c.top - s.top), j1 = std::min(s.h, c.bottom - s.top);
    for (long j = j0; j < j1; ++j) {
        long x0, x1;
        s.run(j, x0, x1);
        long in0 = x0 + pw, in1 = x1 - pw;
        if (j - ph < 0 || j + ph >= s.h) {
            in0 = in1;  // no interior within ph of the top or bottom
        } else {
            // Runs are centred and widen towards the middle row, so the narrowest runs within ph rows
            // are the two farthest ones: the interior is their intersection.
            long a, b;
            s.run(j - ph, a, b);
            in0 = std::max(in0, a), in1 = std::min(in1, b);
            s.run(j + ph, a, b);
            in0 = std::max(in0, a), in1 = std::min(in1, b);
        }
        if (in0 >= in1) {
            c.span(s.top + j, x0, x1);
        } else {
            c.span(s.top + j, x0, in0);
            c.span(s.top + j, in1, x1);
        }
    }
    c.finish();
}

void drawShape(const Rect *r, long ow, long oh, Ink ink, bool frame) {
    Shape s;
    Canvas c;
    if (!shapeOf(r, ow, oh, s) || !canvasFor(ink, c)) return;
    if (frame) frameShape(s, c.port->penSize.H, c.port->penSize.V, c);
    else fillShape(s, c);
}

}  // namespace

extern "C" {

void FrameRect(const Rect *r) { drawShape(r, 0, 0, Ink::Pen, true); }
void PaintRect(const Rect *r) { drawShape(r, 0, 0, Ink::Pen, false); }
void EraseRect(const Rect *r) { drawShape(r, 0, 0, Ink::Back, false); }
void InvertRect(const Rect *r) { drawShape(r, 0, 0, Ink::Invert, false); }

void FrameOval(const Rect *r) {
    if (r) drawShape(r, long(r->Right) - r->Left, long(r->Bottom) - r->Top, Ink::Pen, true);
}
void PaintOval(const Rect *r) {
    if (r) drawShape(r, long(r->Right) - r->Left, long(r->Bottom) - r->Top, Ink::Pen, false);
}
void EraseOval(const Rect *r) {
    if (r) drawShape(r, long(r->Right) - r->Left, long(r->Bottom) - r->Top, Ink::Back, false);
}

void FrameRoundRect(const Rect *r, SInt16 ovalWidth, SInt16 ovalHeight) {
    drawShape(r, ovalWidth, ovalHeight, Ink::Pen, true);
}
void PaintRoundRect(const Rect *r, SInt16 ovalWidth, SInt16 ovalHeight) {
    drawShape(r, ovalWidth, ovalHeight, Ink::Pen, false);
}

// A line from the pen location to (h, v): the pen rectangle (its top-left on each point of the line)
// swept along it; each row of the sweep is one run, so every pixel is drawn once. The pen moves to (h, v).
void LineTo(SInt16 h, SInt16 v) {
    GrafPtr port = PlatformCurrentPort();
    long x0 = port->penLoc.H, y0 = port->penLoc.V, x1 = h, y1 = v;
    port->penLoc = Point{v, h};
    long pw = port->penSize.H, ph = port->penSize.V;
    Canvas c;
    // (The pen rectangle hangs right of and below each point.)
    if (pw <= 0 || ph <= 0 || !canvasFor(Ink::Pen, c)) return;

    // The columns the line's points take on each of its rows (Bresenham, both ends included).
    long top = std::min(y0, y1), pointRows = std::abs(y1 - y0) + 1;
    std::vector<long> pmin(static_cast<size_t>(pointRows), 0), pmax(static_cast<size_t>(pointRows), -1);
    long dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    long stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
    long err = dx + dy, x = x0, y = y0;
    for (;;) {
        size_t i = static_cast<size_t>(y - top);
        if (pmax[i] < pmin[i]) pmin[i] = pmax[i] = x;
        else pmin[i] = std::min(pmin[i], x), pmax[i] = std::max(pmax[i], x);
        if (x == x1 && y == y1) break;
        long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += stepX;
        }
        if (e2 <= dx) {
            err += dx;
            y += stepY;
        }
    }
    // Row r of the sweep holds the pens of the points on rows r - ph + 1 .. r. Along a line the columns
    // move one way only, so the window's extremes are at its two end rows.
    bool rightDown = (x1 >= x0) == (y1 >= y0);
    for (long r = std::max(top, c.top); r < std::min(top + pointRows - 1 + ph, c.bottom); ++r) {
        long first = std::max(r - ph + 1, top) - top, last = std::min(r, top + pointRows - 1) - top;
        long lo = rightDown ? pmin[size_t(first)] : pmin[size_t(last)];
        long hi = rightDown ? pmax[size_t(last)] : pmax[size_t(first)];
        c.span(r, lo, hi + pw);
    }
    c.finish();
}

}  // extern "C"
