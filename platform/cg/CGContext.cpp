// Drawing contexts over pixel memory: bitmap contexts over the caller's memory and contexts on QuickDraw
// ports. User space has its origin at the bottom-left, y upwards, one unit a pixel; pixman's device space is
// y-down from the top-left of the memory, so the base transformation flips y. Every operation works out the
// device polygon it covers (the rectangle under the CTM, cut by the clip and the context bounds), then
// either touches the pixels of an exact pixel-aligned rectangle directly or renders the polygon as an
// antialiased coverage mask.
#include "CGInternal.h"

#include "quickdraw/GrafPortImpl.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr pixman_format_code_t kPixelFormat = PIXMAN_a8r8g8b8;
#else
// Bytes A, R, G, B in memory read as a little-endian word put B in the top byte.
constexpr pixman_format_code_t kPixelFormat = PIXMAN_b8g8r8a8;
#endif

std::atomic<long> gLiveContexts{0};

struct Pt {
    double x, y;
};
using Polygon = std::vector<Pt>;

// dev = (a x + c y + tx, b x + d y + ty)
struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    Pt Apply(double x, double y) const { return {a * x + c * y + tx, b * x + d * y + ty}; }
};

Affine Mul(const Affine &m, const Affine &n) {
    Affine r;
    r.a = m.a * n.a + m.c * n.b;
    r.b = m.b * n.a + m.d * n.b;
    r.c = m.a * n.c + m.c * n.d;
    r.d = m.b * n.c + m.d * n.d;
    r.tx = m.a * n.tx + m.c * n.ty + m.tx;
    r.ty = m.b * n.tx + m.d * n.ty + m.ty;
    return r;
}

bool Invert(const Affine &m, Affine *out) {
    double det = m.a * m.d - m.b * m.c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    Affine r;
    r.a = m.d / det;
    r.b = -m.b / det;
    r.c = -m.c / det;
    r.d = m.a / det;
    r.tx = -(r.a * m.tx + r.c * m.ty);
    r.ty = -(r.b * m.tx + r.d * m.ty);
    *out = r;
    return true;
}

struct GState {
    Affine ctm;
    std::vector<Polygon> clips;  // device-space convex polygons; drawing is limited to their intersection
};

}  // namespace

struct CGContext {
    uint8_t *data = nullptr;
    size_t width = 0;
    size_t height = 0;
    size_t rowBytes = 0;
    CGrafPtr port = nullptr;  // set while the context draws into a QuickDraw port
    bool ended = false;       // a port context after QDEndCGContext draws nothing
    SInt16 originH = 0, originV = 0;  // port coordinates of the memory's first pixel
    bool damaged = false;             // device box changed since the port was last told
    int damageX0 = 0, damageY0 = 0, damageX1 = 0, damageY1 = 0;
    GState state;
    std::vector<GState> saved;
};

struct CGColorSpace {
    int unused = 0;
};

namespace {

bool Finite(const Pt &p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double Cross(const Pt &o, const Pt &a, const Pt &b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

double SignedArea(const Polygon &p) {
    double s = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        const Pt &u = p[i], &v = p[(i + 1) % p.size()];
        s += u.x * v.y - v.x * u.y;
    }
    return s / 2;
}

// Sutherland-Hodgman against every edge of a convex clip polygon, of either orientation.
Polygon ClipConvex(const Polygon &subject, const Polygon &clip) {
    Polygon out = subject;
    double orient = SignedArea(clip) >= 0 ? 1.0 : -1.0;
    for (size_t i = 0; i < clip.size() && !out.empty(); ++i) {
        const Pt &e0 = clip[i], &e1 = clip[(i + 1) % clip.size()];
        Polygon in;
        in.swap(out);
        for (size_t j = 0; j < in.size(); ++j) {
            const Pt &p = in[j], &q = in[(j + 1) % in.size()];
            double sp = orient * Cross(e0, e1, p), sq = orient * Cross(e0, e1, q);
            if (sp >= 0) out.push_back(p);
            if ((sp >= 0) != (sq >= 0)) {
                double t = sp / (sp - sq);
                out.push_back({p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t});
            }
        }
    }
    if (out.size() < 3 || std::fabs(SignedArea(out)) < 1e-9) out.clear();
    return out;
}

// Coordinates within a hair of a whole pixel are taken as whole, so that quarter turns computed in floats
// stay pixel-exact.
double Snap(double v) {
    double r = std::nearbyint(v);
    return std::fabs(v - r) < 1e-4 ? r : v;
}

Polygon RectPolygon(const Affine &m, const CGRect &r) {
    double x0 = r.Origin.X, y0 = r.Origin.Y, x1 = x0 + (double)r.Size.Width, y1 = y0 + (double)r.Size.Height;
    Polygon p = {m.Apply(x0, y0), m.Apply(x1, y0), m.Apply(x1, y1), m.Apply(x0, y1)};
    for (Pt &v : p) {
        if (!Finite(v)) return {};
        v.x = Snap(v.x);
        v.y = Snap(v.y);
    }
    return p;
}

// The device polygon an operation on rect covers, cut by the clip and the context bounds; empty when
// nothing would be touched.
Polygon CoveredPolygon(const CGContext *c, const CGRect &rect) {
    Polygon p = RectPolygon(c->state.ctm, rect);
    if (p.empty()) return p;
    Polygon bounds = {{0, 0}, {(double)c->width, 0}, {(double)c->width, (double)c->height}, {0, (double)c->height}};
    p = ClipConvex(p, bounds);
    for (const Polygon &clip : c->state.clips) {
        if (p.empty()) break;
        // An empty clip (a rectangle without area) leaves nothing to draw into.
        if (clip.size() < 3 || std::fabs(SignedArea(clip)) < 1e-9) return {};
        p = ClipConvex(p, clip);
    }
    for (Pt &v : p) {
        v.x = Snap(v.x);
        v.y = Snap(v.y);
    }
    return p;
}

struct PixelBox {
    int x0, y0, x1, y1;
    int Width() const { return x1 - x0; }
    int Height() const { return y1 - y0; }
};

// True (with the box) when the polygon is exactly a rectangle of whole pixels.
bool PixelAligned(const Polygon &p, PixelBox *box) {
    if (p.size() != 4) return false;
    double minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
    for (const Pt &v : p) {
        if (v.x != std::floor(v.x) || v.y != std::floor(v.y)) return false;
        minx = std::min(minx, v.x);
        maxx = std::max(maxx, v.x);
        miny = std::min(miny, v.y);
        maxy = std::max(maxy, v.y);
    }
    for (const Pt &v : p)
        if ((v.x != minx && v.x != maxx) || (v.y != miny && v.y != maxy)) return false;
    *box = {(int)minx, (int)miny, (int)maxx, (int)maxy};
    return box->Width() > 0 && box->Height() > 0;
}

PixelBox BoundingBox(const CGContext *c, const Polygon &p) {
    double minx = p[0].x, maxx = p[0].x, miny = p[0].y, maxy = p[0].y;
    for (const Pt &v : p) {
        minx = std::min(minx, v.x);
        maxx = std::max(maxx, v.x);
        miny = std::min(miny, v.y);
        maxy = std::max(maxy, v.y);
    }
    PixelBox b;
    b.x0 = std::max(0, (int)std::floor(minx));
    b.y0 = std::max(0, (int)std::floor(miny));
    b.x1 = std::min((int)c->width, (int)std::ceil(maxx));
    b.y1 = std::min((int)c->height, (int)std::ceil(maxy));
    return b;
}

// An a8 coverage mask of the convex polygon over box. The polygon is cut into horizontal trapezoids at its
// vertices, so that no two pieces share a slanted edge and a fully covered pixel gets exactly 255.
pixman_image_t *CoverageMask(const Polygon &p, const PixelBox &box) {
    pixman_image_t *mask = pixman_image_create_bits(PIXMAN_a8, box.Width(), box.Height(), nullptr, 0);
    if (!mask) return nullptr;
    std::vector<double> ys;
    for (const Pt &v : p) ys.push_back(v.y);
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<pixman_trapezoid_t> traps;
    auto fixed = [](double v) { return pixman_double_to_fixed(v); };
    for (size_t k = 0; k + 1 < ys.size(); ++k) {
        double top = ys[k], bottom = ys[k + 1], mid = (top + bottom) / 2;
        const Pt *edges[2][2];
        double xs[2];
        int found = 0;
        for (size_t i = 0; i < p.size() && found < 2; ++i) {
            const Pt *u = &p[i], *v = &p[(i + 1) % p.size()];
            if (u->y == v->y) continue;
            if (u->y > v->y) std::swap(u, v);
            if (u->y <= top && v->y >= bottom) {
                edges[found][0] = u;
                edges[found][1] = v;
                xs[found] = u->x + (v->x - u->x) * (mid - u->y) / (v->y - u->y);
                ++found;
            }
        }
        if (found < 2) continue;
        int left = xs[0] <= xs[1] ? 0 : 1, right = 1 - left;
        pixman_trapezoid_t t;
        t.top = fixed(top - box.y0);
        t.bottom = fixed(bottom - box.y0);
        t.left.p1 = {fixed(edges[left][0]->x - box.x0), fixed(edges[left][0]->y - box.y0)};
        t.left.p2 = {fixed(edges[left][1]->x - box.x0), fixed(edges[left][1]->y - box.y0)};
        t.right.p1 = {fixed(edges[right][0]->x - box.x0), fixed(edges[right][0]->y - box.y0)};
        t.right.p2 = {fixed(edges[right][1]->x - box.x0), fixed(edges[right][1]->y - box.y0)};
        traps.push_back(t);
    }
    if (!traps.empty()) pixman_add_trapezoids(mask, 0, 0, (int)traps.size(), traps.data());
    return mask;
}

pixman_image_t *DeviceImage(CGContext *c) {
    return pixman_image_create_bits(kPixelFormat, (int)c->width, (int)c->height, reinterpret_cast<uint32_t *>(c->data),
                                    (int)c->rowBytes);
}

bool Drawable(const CGContext *c) { return c && c->data && !c->ended; }

void NotePortChanged(CGContext *c);

void AddDamage(CGContext *c, int x0, int y0, int x1, int y1) {
    if (!c->port || x1 <= x0 || y1 <= y0) return;
    if (!c->damaged) {
        c->damageX0 = x0, c->damageY0 = y0, c->damageX1 = x1, c->damageY1 = y1;
        c->damaged = true;
        return;
    }
    c->damageX0 = std::min(c->damageX0, x0);
    c->damageY0 = std::min(c->damageY0, y0);
    c->damageX1 = std::max(c->damageX1, x1);
    c->damageY1 = std::max(c->damageY1, y1);
}

void ResetState(CGContext *c, const Affine &base) {
    c->state = GState{};
    c->state.ctm = base;
    c->saved.clear();
}

CGContext *NewContext(uint8_t *data, size_t width, size_t height, size_t rowBytes) {
    CGContext *c = new (std::nothrow) CGContext;
    if (!c) return nullptr;
    c->data = data;
    c->width = width;
    c->height = height;
    c->rowBytes = rowBytes;
    Affine flip;
    flip.d = -1;
    flip.ty = (double)height;
    ResetState(c, flip);
    gLiveContexts.fetch_add(1, std::memory_order_relaxed);
    return c;
}

constexpr double kFixedLimit = 30000.0;

bool FitsFixed(const Affine &m) {
    for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty})
        if (!std::isfinite(v) || std::fabs(v) > kFixedLimit) return false;
    return true;
}

bool NearlyWhole(double v) { return std::fabs(v - std::nearbyint(v)) < 1e-6; }

// Sets the sampling filter for a source drawn through the device-to-image transformation inv: nearest for
// an exact whole-pixel copy, bilinear when enlarging, an area-averaging convolution along an axis that
// shrinks.
void ChooseFilter(pixman_image_t *src, const Affine &inv) {
    bool axisUnit = (std::fabs(inv.a) == 1 && inv.b == 0 && inv.c == 0 && std::fabs(inv.d) == 1) ||
                    (inv.a == 0 && std::fabs(inv.b) == 1 && std::fabs(inv.c) == 1 && inv.d == 0);
    if (axisUnit && NearlyWhole(inv.tx) && NearlyWhole(inv.ty)) {
        pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
        return;
    }
    double sx = std::hypot(inv.a, inv.c), sy = std::hypot(inv.b, inv.d);
    bool shrinkX = sx > 1.0001, shrinkY = sy > 1.0001;
    if (!shrinkX && !shrinkY) {
        pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        return;
    }
    int n = 0;
    pixman_fixed_t *params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(shrinkX ? sx : 1.0), pixman_double_to_fixed(shrinkY ? sy : 1.0),
        shrinkX ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_LINEAR, shrinkY ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_LINEAR,
        shrinkX ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE, shrinkY ? PIXMAN_KERNEL_BOX : PIXMAN_KERNEL_IMPULSE, 2, 2);
    if (params && pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n)) {
        free(params);
        return;
    }
    free(params);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
}

}  // namespace

extern "C" {

CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void) { return new (std::nothrow) CGColorSpace; }

void CGColorSpaceRelease(CGColorSpaceRef space) { delete space; }

CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height, size_t bitsPerComponent,
                                   size_t bytesPerRow, CGColorSpaceRef, CGBitmapInfo bitmapInfo) {
    // Only the one layout the system uses: 8-bit components, alpha first, premultiplied, bytes A, R, G, B.
    if (!data || bitsPerComponent != 8 || bitmapInfo != kCGImageAlphaPremultipliedFirst) return nullptr;
    if (width == 0 || height == 0 || width > kCGMaxSide || height > kCGMaxSide) return nullptr;
    if (bytesPerRow == 0) bytesPerRow = width * 4;
    if (bytesPerRow < width * 4 || bytesPerRow % 4 != 0 || bytesPerRow > (size_t)INT32_MAX) return nullptr;
    if (reinterpret_cast<uintptr_t>(data) % 4 != 0) return nullptr;
    return NewContext(static_cast<uint8_t *>(data), width, height, bytesPerRow);
}

CGImageRef CGBitmapContextCreateImage(CGContextRef c) {
    if (!Drawable(c)) return nullptr;
    return PlatformCGImageFromRows(c->data, c->width, c->height, c->rowBytes);
}

void CGContextRelease(CGContextRef c) {
    if (!c) return;
    delete c;
    gLiveContexts.fetch_sub(1, std::memory_order_relaxed);
}

OSStatus QDBeginCGContext(CGrafPtr inPort, CGContextRef *outContext) {
    if (!outContext) return paramErr;
    *outContext = nullptr;
    if (!inPort) return paramErr;
    PixMapHandle pm = GetPortPixMap(inPort);
    if (!pm || !*pm) return paramErr;
    Ptr base = GetPixBaseAddr(pm);
    long rowBytes = GetPixRowBytes(pm);
    Rect bounds = (*pm)->bounds;
    Rect portRect;
    GetPortBounds(inPort, &portRect);
    long w = (long)bounds.Right - bounds.Left, h = (long)bounds.Bottom - bounds.Top;
    if (!base || w <= 0 || h <= 0 || (size_t)w > kCGMaxSide || (size_t)h > kCGMaxSide || rowBytes < w * 4 ||
        rowBytes % 4 != 0 || reinterpret_cast<uintptr_t>(base) % 4 != 0)
        return paramErr;
    CGContext *c = NewContext(reinterpret_cast<uint8_t *>(base), (size_t)w, (size_t)h, (size_t)rowBytes);
    if (!c) return memFullErr;
    // The memory covers the pixel map's bounds; user space starts at the port rectangle's bottom-left.
    Affine base2;
    base2.d = -1;
    base2.tx = (double)portRect.Left - bounds.Left;
    base2.ty = (double)portRect.Bottom - bounds.Top;
    ResetState(c, base2);
    c->port = inPort;
    c->originH = bounds.Left;
    c->originV = bounds.Top;
    // Drawing keeps to where QuickDraw would draw in the port: its rectangle cut by its clip.
    Rect area;
    if (!PlatformPortDrawArea(inPort, &area)) area = Rect{0, 0, 0, 0};
    double ax0 = (double)area.Left - bounds.Left, ay0 = (double)area.Top - bounds.Top;
    double ax1 = (double)area.Right - bounds.Left, ay1 = (double)area.Bottom - bounds.Top;
    try {
        c->state.clips.push_back(Polygon{{ax0, ay0}, {ax1, ay0}, {ax1, ay1}, {ax0, ay1}});
    } catch (const std::bad_alloc &) {
        CGContextRelease(c);
        return memFullErr;
    }
    *outContext = c;
    return noErr;
}

OSStatus QDEndCGContext(CGrafPtr inPort, CGContextRef *inoutContext) {
    if (!inoutContext || !*inoutContext) return paramErr;
    CGContext *c = *inoutContext;
    if (c->port != inPort || c->ended) return paramErr;
    NotePortChanged(c);
    // The caller still holds its reference and gives it up with CGContextRelease.
    c->ended = true;
    c->data = nullptr;
    return noErr;
}

void CGContextSaveGState(CGContextRef c) {
    if (!c) return;
    try {
        c->saved.push_back(c->state);
    } catch (const std::bad_alloc &) {
    }
}

void CGContextRestoreGState(CGContextRef c) {
    if (!c || c->saved.empty()) return;
    c->state = std::move(c->saved.back());
    c->saved.pop_back();
}

void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty) {
    if (!c) return;
    Affine t;
    t.tx = tx;
    t.ty = ty;
    c->state.ctm = Mul(c->state.ctm, t);
}

void CGContextRotateCTM(CGContextRef c, CGFloat angle) {
    if (!c) return;
    // Counter-clockwise in the y-up user space for positive angles.
    double s = std::sin((double)angle), co = std::cos((double)angle);
    Affine r;
    r.a = co;
    r.b = s;
    r.c = -s;
    r.d = co;
    c->state.ctm = Mul(c->state.ctm, r);
}

void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy) {
    if (!c) return;
    Affine s;
    s.a = sx;
    s.d = sy;
    c->state.ctm = Mul(c->state.ctm, s);
}

void CGContextClipToRect(CGContextRef c, CGRect rect) {
    if (!c) return;
    Polygon p = RectPolygon(c->state.ctm, rect);
    if (p.empty()) p = {{0, 0}, {0, 0}, {0, 0}};  // an unusable rectangle leaves nothing to draw into
    try {
        c->state.clips.push_back(std::move(p));
    } catch (const std::bad_alloc &) {
    }
}

void CGContextClearRect(CGContextRef c, CGRect rect) {
    if (!Drawable(c)) return;
    Polygon p = CoveredPolygon(c, rect);
    if (p.empty()) return;
    PixelBox box;
    if (PixelAligned(p, &box)) {
        for (int y = box.y0; y < box.y1; ++y) std::memset(c->data + y * c->rowBytes + box.x0 * 4, 0, box.Width() * 4);
        AddDamage(c, box.x0, box.y0, box.x1, box.y1);
        return;
    }
    box = BoundingBox(c, p);
    if (box.Width() <= 0 || box.Height() <= 0) return;
    pixman_image_t *dst = DeviceImage(c);
    pixman_image_t *mask = CoverageMask(p, box);
    pixman_color_t opaque = {0xffff, 0xffff, 0xffff, 0xffff};
    pixman_image_t *solid = pixman_image_create_solid_fill(&opaque);
    if (dst && mask && solid) {
        pixman_image_composite32(PIXMAN_OP_OUT_REVERSE, solid, mask, dst, 0, 0, 0, 0, box.x0, box.y0, box.Width(),
                                 box.Height());
        AddDamage(c, box.x0, box.y0, box.x1, box.y1);
    }
    if (solid) pixman_image_unref(solid);
    if (mask) pixman_image_unref(mask);
    if (dst) pixman_image_unref(dst);
}

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
    if (!Drawable(c) || !image) return;
    const CGPixels &px = *image->pixels;
    if (px.width == 0 || px.height == 0) return;
    Polygon p = CoveredPolygon(c, rect);
    if (p.empty()) return;
    // Image pixels to user space: the image fills rect, its top row at the top (largest y) of rect.
    Affine toUser;
    toUser.a = (double)rect.Size.Width / (double)px.width;
    toUser.d = -(double)rect.Size.Height / (double)px.height;
    toUser.tx = rect.Origin.X;
    toUser.ty = (double)rect.Origin.Y + (double)rect.Size.Height;
    Affine toDevice = Mul(c->state.ctm, toUser), inv;
    if (!Invert(toDevice, &inv)) return;

    PixelBox box;
    bool aligned = PixelAligned(p, &box);
    if (!aligned) box = BoundingBox(c, p);
    if (box.Width() <= 0 || box.Height() <= 0) return;
    // The source is addressed relative to the box's corner, which keeps the translation small.
    Affine shift;
    shift.tx = box.x0;
    shift.ty = box.y0;
    Affine sample = Mul(inv, shift);
    for (double *v : {&sample.a, &sample.b, &sample.c, &sample.d, &sample.tx, &sample.ty})
        if (std::fabs(*v) < 1e-9) *v = 0;
    if (!FitsFixed(sample)) return;

    pixman_image_t *src = pixman_image_create_bits(kPixelFormat, (int)px.width, (int)px.height,
                                                   const_cast<uint32_t *>(px.words.data()), (int)px.width * 4);
    pixman_image_t *dst = DeviceImage(c);
    pixman_image_t *mask = aligned ? nullptr : CoverageMask(p, box);
    if (src && dst && (aligned || mask)) {
        pixman_transform_t t;
        pixman_f_transform_t ft;
        pixman_f_transform_init_identity(&ft);
        ft.m[0][0] = sample.a;
        ft.m[0][1] = sample.c;
        ft.m[0][2] = sample.tx;
        ft.m[1][0] = sample.b;
        ft.m[1][1] = sample.d;
        ft.m[1][2] = sample.ty;
        pixman_transform_from_pixman_f_transform(&t, &ft);
        pixman_image_set_transform(src, &t);
        // Edge pixels repeat outwards, so the image's own border is not blended with transparency when
        // scaled; the covered polygon limits what is drawn.
        pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
        ChooseFilter(src, sample);
        pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, box.x0, box.y0, box.Width(),
                                 box.Height());
        AddDamage(c, box.x0, box.y0, box.x1, box.y1);
    }
    if (mask) pixman_image_unref(mask);
    if (dst) pixman_image_unref(dst);
    if (src) pixman_image_unref(src);
}

void CGContextFlush(CGContextRef c) {
    // Drawing reaches the pixels at once; a port is told so that a window on screen shows it.
    if (Drawable(c)) NotePortChanged(c);
}

long PlatformCGContextLiveCount(void) { return gLiveContexts.load(std::memory_order_relaxed); }

}  // extern "C"

namespace {
void NotePortChanged(CGContext *c) {
    if (!c->port || !c->damaged) return;
    c->damaged = false;
    auto clamp16 = [](long v) { return (SInt16)std::max(-32768L, std::min(32767L, v)); };
    Rect changed;
    changed.Left = clamp16((long)c->originH + c->damageX0);
    changed.Top = clamp16((long)c->originV + c->damageY0);
    changed.Right = clamp16((long)c->originH + c->damageX1);
    changed.Bottom = clamp16((long)c->originV + c->damageY1);
    PlatformPortDamaged(c->port, &changed);
}
}  // namespace
