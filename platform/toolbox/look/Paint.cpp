// Each shape becomes triangles added into an a8 coverage mask the size of its bounding box, which is then
// composited over the canvas with a solid or gradient source.
#include "Paint.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>

namespace look {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Converts to pixman's 16.16 fixed point, so 1.5 becomes 98304. The integer part has only 16
// signed bits; the clamp keeps far-off coordinates from overflowing it.
pixman_fixed_t Fx(double v) {
    v = std::clamp(v, -30000.0, 30000.0);
    return pixman_fixed_t(std::lround(v * 65536.0));
}

struct Tri {
    PointF a, b, c;
};

// A solid fill takes premultiplied 16-bit channels, and multiplying by 257 maps 255 exactly to
// 65535. Red 200 at alpha 128 becomes 200 * 128 / 255 = 100, then 25700.
pixman_color_t Premultiplied(Color c) {
    return pixman_color_t{uint16_t(c.r * c.a / 255 * 257), uint16_t(c.g * c.a / 255 * 257),
                          uint16_t(c.b * c.a / 255 * 257), uint16_t(c.a * 257)};
}
// Gradient stops are not premultiplied, because pixman applies alpha itself after interpolating;
// using Premultiplied here would darken translucent colours twice.
pixman_color_t Straight(Color c) {
    return pixman_color_t{uint16_t(c.r * 257), uint16_t(c.g * 257), uint16_t(c.b * 257), uint16_t(c.a * 257)};
}

// Returns a new image the caller must unref, or null on failure. A gradient over less than half a
// pixel is replaced by its top colour, since its two end points would nearly coincide.
pixman_image_t *Source(const Canvas &canvas, const Fill &fill, double top, double bottom) {
    if (!fill.gradient || bottom - top < 0.5) {
        pixman_color_t c = Premultiplied(fill.top);
        return pixman_image_create_solid_fill(&c);
    }
    // Gradient in pixel coordinates, matching the mask's placement below.
    pixman_point_fixed_t p1{Fx(0), Fx(top - canvas.originV)};
    pixman_point_fixed_t p2{Fx(0), Fx(bottom - canvas.originV)};
    pixman_gradient_stop_t stops[2] = {{0, Straight(fill.top)}, {pixman_fixed_1, Straight(fill.bottom)}};
    pixman_image_t *g = pixman_image_create_linear_gradient(&p1, &p2, stops, 2);
    // Padding continues the end colours past the two points. Without it, pixels whose centres fall
    // outside the span would get a transparent source.
    if (g) pixman_image_set_repeat(g, PIXMAN_REPEAT_PAD);
    return g;
}

// The shared last step of the fill and stroke functions. Triangles arrive in local coordinates and
// one mask gathers them before any colour is applied, so overlapping triangles of a translucent
// shape don't darken each other.
void Composite(const Canvas &canvas, const std::vector<Tri> &tris, const Fill &fill) {
    if (tris.empty()) return;
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const Tri &t : tris)
        for (const PointF *p : {&t.a, &t.b, &t.c}) {
            minX = std::min(minX, p->x);
            minY = std::min(minY, p->y);
            maxX = std::max(maxX, p->x);
            maxY = std::max(maxY, p->y);
        }
    if (!(minX < maxX) || !(minY < maxY)) return;
    // The mask covers the shape's pixel box limited to the canvas's clip.
    const int x0 = std::max(int(std::floor(minX)), std::max(canvas.clipLeft, canvas.originH));
    // Floor here and ceil for the far edge keep partly covered pixels: a shape from 10.3 to 20.2
    // gets rows 10 to 20. Limiting to the canvas as well as the clip keeps the mask small and the
    // writes inside the pixels.
    const int y0 = std::max(int(std::floor(minY)), std::max(canvas.clipTop, canvas.originV));
    const int x1 = std::min(int(std::ceil(maxX)), std::min(canvas.clipRight, canvas.originH + canvas.width));
    const int y1 = std::min(int(std::ceil(maxY)), std::min(canvas.clipBottom, canvas.originV + canvas.height));
    if (x0 >= x1 || y0 >= y1) return;
    pixman_image_t *dst = CanvasImage(canvas);
    if (!dst) return;
    // With a null pixel pointer pixman allocates the bits itself, cleared to zero, and frees them
    // with the image. The coverage therefore starts empty.
    pixman_image_t *mask = pixman_image_create_bits(PIXMAN_a8, x1 - x0, y1 - y0, nullptr, 0);
    pixman_image_t *src = Source(canvas, fill, minY, maxY);
    if (mask && src) {
        std::vector<pixman_triangle_t> pt;
        pt.reserve(tris.size());
        for (const Tri &t : tris)
            pt.push_back(pixman_triangle_t{{Fx(t.a.x), Fx(t.a.y)}, {Fx(t.b.x), Fx(t.b.y)}, {Fx(t.c.x), Fx(t.c.y)}});
        // The negative offset moves local coordinates to the mask's own origin. Coverage adds up
        // and saturates, so two triangles sharing an edge leave no seam.
        pixman_add_triangles(mask, -x0, -y0, int(pt.size()), pt.data());
        // Three coordinate systems meet here: source and destination are read in canvas pixels,
        // which is how Source placed the gradient, while the mask starts at its own 0, 0.
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, x0 - canvas.originH, y0 - canvas.originV, 0, 0,
                                 x0 - canvas.originH, y0 - canvas.originV, x1 - x0, y1 - y0);
    }
    // Either image may be null if its creation failed, so each is checked. The destination is
    // known to exist by now.
    if (src) pixman_image_unref(src);
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(dst);
}

// Segments for a quarter circle: radius 10 gives 12. The lower bound keeps tiny corners from
// turning into a single cut, and the upper one limits the work for huge shapes.
int ArcSteps(double radius) { return std::clamp(int(std::ceil(radius * 1.2)), 2, 48); }

// Points of a rounded rectangle clockwise, the same count for any radius with the same `steps`.
std::vector<PointF> RoundRectContour(const RectF &r, double radius, int steps) {
    // A radius above half the shorter side would make the corners cross. A 40 by 20 rectangle
    // asked for 15 gets 10, which rounds its short ends completely.
    radius = std::clamp(radius, 0.0, std::min(r.Width(), r.Height()) / 2);
    std::vector<PointF> pts;
    pts.reserve(size_t(steps + 1) * 4);
    const PointF centres[4] = {{r.right - radius, r.top + radius},
                               {r.right - radius, r.bottom - radius},
                               {r.left + radius, r.bottom - radius},
                               {r.left + radius, r.top + radius}};
    for (int corner = 0; corner < 4; ++corner) {
        // Corner 0 is the top right one. With v growing downwards, rising angles run clockwise, so
        // it sweeps from straight up to the right, and the centres must be listed in that same
        // order.
        const double start = -kPi / 2 + corner * kPi / 2;
        // Both ends of the arc are included, giving steps + 1 points; the straight sides come from
        // joining one corner's last point to the next corner's first.
        for (int i = 0; i <= steps; ++i) {
            const double a = start + (kPi / 2) * i / steps;
            pts.push_back(PointF{centres[corner].x + radius * std::cos(a), centres[corner].y + radius * std::sin(a)});
        }
    }
    return pts;
}

std::vector<PointF> EllipseContour(const RectF &r, int steps) {
    std::vector<PointF> pts;
    const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    const double rx = r.Width() / 2, ry = r.Height() / 2;
    // Stops before a full turn because Fan and Ring join the last point back to the first.
    for (int i = 0; i < steps; ++i) {
        const double a = 2 * kPi * i / steps;
        pts.push_back(PointF{cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return pts;
}

// Splits the outline into triangles around the mean of its points. This suits convex outlines; a
// concave one is filled correctly only if each edge can be seen directly from that mean. Fewer
// than three points add nothing.
void Fan(const std::vector<PointF> &pts, std::vector<Tri> &out) {
    if (pts.size() < 3) return;
    PointF c{0, 0};
    for (const PointF &p : pts) {
        c.x += p.x;
        c.y += p.y;
    }
    c.x /= double(pts.size());
    c.y /= double(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) out.push_back(Tri{c, pts[i], pts[(i + 1) % pts.size()]});
}

// Quads between two contours of equal length (outer and inner of a ring).
void Ring(const std::vector<PointF> &outer, const std::vector<PointF> &inner, std::vector<Tri> &out) {
    // Points are paired by index, so both contours must begin at the same angle and use the same
    // number of steps. The modulo below closes the ring.
    const size_t n = std::min(outer.size(), inner.size());
    for (size_t i = 0; i < n; ++i) {
        const size_t j = (i + 1) % n;
        out.push_back(Tri{outer[i], outer[j], inner[j]});
        out.push_back(Tri{outer[i], inner[j], inner[i]});
    }
}

// Turns away NaN, infinite, empty and inverted rectangles before any of them reaches the clamps
// and integer conversions.
bool Usable(const RectF &r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) && std::isfinite(r.bottom) &&
           r.right > r.left && r.bottom > r.top;
}

}  // namespace

void FillRect(const Canvas &canvas, const RectF &r, const Fill &fill) {
    if (!Usable(r)) return;
    std::vector<Tri> t{{{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}},
                       {{r.left, r.top}, {r.right, r.bottom}, {r.left, r.bottom}}};
    Composite(canvas, t, fill);
}

void FillRoundRect(const Canvas &canvas, const RectF &r, double radius, const Fill &fill) {
    if (!Usable(r)) return;
    std::vector<Tri> t;
    Fan(RoundRectContour(r, radius, ArcSteps(radius)), t);
    Composite(canvas, t, fill);
}

void StrokeRoundRect(const Canvas &canvas, const RectF &r, double radius, double width, Color colour) {
    if (!Usable(r) || !(width > 0)) return;
    // When the two sides of the stroke meet there is no hole left, and the inset rectangle would
    // be empty or inverted. A 10 by 10 box with width 5 is therefore simply filled.
    if (width * 2 >= std::min(r.Width(), r.Height())) return FillRoundRect(canvas, r, radius, Solid(colour));
    const int steps = ArcSteps(radius);
    std::vector<Tri> t;
    // The inner radius shrinks by the stroke width so the corners stay evenly thick. Both contours
    // take the outer steps; computing them separately could give different point counts and break
    // Ring's pairing.
    Ring(RoundRectContour(r, radius, steps), RoundRectContour(r.Inset(width), std::max(0.0, radius - width), steps), t);
    Composite(canvas, t, Solid(colour));
}

void FillEllipse(const Canvas &canvas, const RectF &r, const Fill &fill) {
    if (!Usable(r)) return;
    std::vector<Tri> t;
    // ArcSteps counts a quarter turn, hence the factor 4. The longer half-axis decides, so the
    // flatter direction gets enough points too.
    Fan(EllipseContour(r, 4 * ArcSteps(std::max(r.Width(), r.Height()) / 2)), t);
    Composite(canvas, t, fill);
}

void StrokeEllipse(const Canvas &canvas, const RectF &r, double width, Color colour) {
    if (!Usable(r) || !(width > 0)) return;
    if (width * 2 >= std::min(r.Width(), r.Height())) return FillEllipse(canvas, r, Solid(colour));
    const int steps = 4 * ArcSteps(std::max(r.Width(), r.Height()) / 2);
    std::vector<Tri> t;
    Ring(EllipseContour(r, steps), EllipseContour(r.Inset(width), steps), t);
    Composite(canvas, t, Solid(colour));
}

void FillPolygon(const Canvas &canvas, const std::vector<PointF> &points, const Fill &fill) {
    // One bad coordinate drops the whole polygon, because it would spoil the mean that Fan builds
    // each triangle from.
    for (const PointF &p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    std::vector<Tri> t;
    Fan(points, t);
    Composite(canvas, t, fill);
}

void StrokePolyline(const Canvas &canvas, const std::vector<PointF> &points, double width, Color colour) {
    if (points.empty() || !(width > 0)) return;
    for (const PointF &p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    const double h = width / 2;
    std::vector<Tri> t;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const PointF a = points[i], b = points[i + 1];
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double len = std::hypot(dx, dy);
        // Repeated points have no direction and would divide by zero. The round dot below still
        // marks them, so a single point also draws as a disc.
        if (len <= 0) continue;
        // The segment's normal, scaled to half the width. From (0, 0) to (10, 0) at width 2 it is
        // (0, 1), so the quad spans v from -1 to 1.
        const double nx = -dy / len * h, ny = dx / len * h;
        const PointF p1{a.x + nx, a.y + ny}, p2{b.x + nx, b.y + ny}, p3{b.x - nx, b.y - ny}, p4{a.x - nx, a.y - ny};
        t.push_back(Tri{p1, p2, p3});
        t.push_back(Tri{p1, p3, p4});
    }
    // Round joins and ends; their overlap with the segments only saturates the mask.
    for (const PointF &p : points) Fan(EllipseContour(RectF{p.x - h, p.y - h, p.x + h, p.y + h}, 16), t);
    Composite(canvas, t, Solid(colour));
}

Color Mix(Color a, Color b, double t) {
    // A t that isn't finite counts as 0 and gives a unchanged; other values are held to 0 to 1, so
    // the results fit in a byte.
    t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
    auto m = [t](uint8_t x, uint8_t y) { return uint8_t(std::lround(x + (double(y) - x) * t)); };
    return Color{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Color WithAlpha(Color c, uint8_t alpha) {
    c.a = alpha;
    return c;
}

}  // namespace look
