// Anti-aliased shapes for the look, rasterised by pixman. Coordinates are local and continuous: the pixel
// at (h, v) is the unit square from (h, v) to (h + 1, v + 1), so shapes on whole numbers have crisp edges.
#ifndef PLATFORM_TOOLBOX_LOOK_PAINT_H
#define PLATFORM_TOOLBOX_LOOK_PAINT_H

#include "Canvas.h"

#include <vector>

namespace [[gnu::visibility("default")]] look {

struct PointF {
    double x = 0, y = 0;
};

struct RectF {
    double left = 0, top = 0, right = 0, bottom = 0;
    double Width() const { return right - left; }
    double Height() const { return bottom - top; }
    RectF Inset(double d) const { return RectF{left + d, top + d, right - d, bottom - d}; }
    RectF Offset(double dx, double dy) const { return RectF{left + dx, top + dy, right + dx, bottom + dy}; }
};

inline RectF ToRectF(const Rect &r) { return RectF{double(r.Left), double(r.Top), double(r.Right), double(r.Bottom)}; }

// A fill: one colour, or a vertical gradient from `top` at the shape's top edge to `bottom` at its bottom.
struct Fill {
    Color top;
    Color bottom;
    bool gradient = false;
};
inline Fill Solid(Color c) { return Fill{c, c, false}; }
inline Fill Vertical(Color top, Color bottom) { return Fill{top, bottom, true}; }

void FillRect(const Canvas &canvas, const RectF &r, const Fill &fill);
void FillRoundRect(const Canvas &canvas, const RectF &r, double radius, const Fill &fill);
// An outline of the given width lying inside r.
void StrokeRoundRect(const Canvas &canvas, const RectF &r, double radius, double width, Color colour);
void FillEllipse(const Canvas &canvas, const RectF &r, const Fill &fill);
void StrokeEllipse(const Canvas &canvas, const RectF &r, double width, Color colour);
// A convex polygon (either winding).
void FillPolygon(const Canvas &canvas, const std::vector<PointF> &points, const Fill &fill);
// Connected segments of the given width with round joins and ends.
void StrokePolyline(const Canvas &canvas, const std::vector<PointF> &points, double width, Color colour);

// Colour helpers.
Color Mix(Color a, Color b, double t);  // t = 0 gives a, 1 gives b
Color WithAlpha(Color c, uint8_t alpha);

}  // namespace look

#endif
