// CopyBits: srcRect of one bitmap into dstRect of another, scaled when the sizes differ.
//
// Every mode copies (srcCopy): the plug-in only ever asks for srcCopy, and colourising by the port's
// colours is not done. The destination is clipped to its bounds, to the mask region's rectangle when one
// is given and, when it is the current port's bitmap, to that port's clip rectangle; the source is
// clipped to its bounds, and only the part of dstRect whose pixels sample inside the clipped source is
// written. No rectangle, however negative, huge or inverted, reads or writes outside either buffer.
// Equal sizes copy rows exactly; other sizes go through pixman (bilinear, or a box convolution when
// shrinking by more than half), sampling only the source rectangle's own pixels.
#include "quickdraw/GrafPortImpl.h"

#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The true format of our pixels is PIXMAN_b8g8r8a8 on little-endian processors (the 32-bit value's low
// byte is A) and PIXMAN_a8r8g8b8 on big-endian ones. A copy with PIXMAN_OP_SRC and no mask filters
// each of the four bytes alike and stores them where they were read, so any 32-bit format with four
// 8-bit channels gives the same bytes; a8r8g8b8 is the one pixman has fast scaling paths for (ten to
// twenty times faster than the general path here).
constexpr pixman_format_code_t kFormat = PIXMAN_a8r8g8b8;

// Rectangles in int, so that widths and offsets of 16-bit rectangles never overflow.
struct IRect {
    long top, left, bottom, right;
    long width() const { return right - left; }
    long height() const { return bottom - top; }
    bool empty() const { return bottom <= top || right <= left; }
};

IRect toI(const Rect &r) { return IRect{r.Top, r.Left, r.Bottom, r.Right}; }

IRect sect(const IRect &a, const IRect &b) {
    return IRect{std::max(a.top, b.top), std::max(a.left, b.left), std::min(a.bottom, b.bottom),
                 std::min(a.right, b.right)};
}

struct Bits {
    uint8_t *base;
    long rowBytes;
    IRect bounds;
    uint8_t *at(long x, long y) const { return base + (y - bounds.top) * rowBytes + (x - bounds.left) * 4; }
};

// Reads a bitmap's fields: from the port record when it is a port's, else from the caller's BitMap.
bool resolve(const BitMap *bm, Bits &out, GrafPtr *port) {
    *port = PlatformPortOfBitMap(bm);
    const BitMap *fields = bm;
    if (*port) fields = reinterpret_cast<const BitMap *>(*(*port)->pixMap);
    out.base = reinterpret_cast<uint8_t *>(fields->baseAddr);
    out.rowBytes = fields->rowBytes;
    out.bounds = toI(fields->bounds);
    return out.base && !out.bounds.empty() && out.rowBytes >= 4 * out.bounds.width();
}

long floorDiv(long long a, long long b) {  // b > 0
    long long q = a / b;
    if ((a % b != 0) && (a < 0)) --q;
    return static_cast<long>(q);
}

long ceilDiv(long long a, long long b) { return -floorDiv(-a, b); }

// First destination pixel (along one axis) whose centre maps at or after source coordinate s: the
// destination pixel d samples source coordinate srcStart + (d - dstStart + 0.5) * srcLen / dstLen.
long firstDstAt(long s, long srcStart, long srcLen, long dstStart, long dstLen) {
    // (d - dstStart + 0.5) * srcLen >= (s - srcStart) * dstLen
    return dstStart + ceilDiv(2LL * (s - srcStart) * dstLen - srcLen, 2LL * srcLen);
}

// Source pixel sampled by destination pixel d (nearest), exact in integers.
long srcOf(long d, long srcStart, long srcLen, long dstStart, long dstLen) {
    return srcStart + floorDiv((2LL * (d - dstStart) + 1) * srcLen, 2LL * dstLen);
}

void copyRows(const Bits &src, const Bits &dst, const IRect &d, long dx2sx, long dy2sy) {
    size_t n = static_cast<size_t>(d.width()) * 4;
    const uint8_t *s0 = src.at(d.left + dx2sx, d.top + dy2sy);
    uint8_t *d0 = dst.at(d.left, d.top);
    // Within one buffer, a later row may be the source of an earlier one: walk away from the overlap.
    bool backwards = d0 > s0;
    for (long i = 0; i < d.height(); ++i) {
        long row = backwards ? d.height() - 1 - i : i;
        std::memmove(dst.at(d.left, d.top + row), src.at(d.left + dx2sx, d.top + row + dy2sy), n);
    }
}

// Nearest sampling in exact integers, for scale factors pixman's 16.16 fixed point cannot carry.
void nearestCopy(const Bits &src, const Bits &dst, const IRect &d, const IRect &sr, const IRect &dr) {
    for (long y = d.top; y < d.bottom; ++y) {
        long sy = srcOf(y, sr.top, sr.height(), dr.top, dr.height());
        for (long x = d.left; x < d.right; ++x) {
            long sx = srcOf(x, sr.left, sr.width(), dr.left, dr.width());
            std::memcpy(dst.at(x, y), src.at(sx, sy), 4);
        }
    }
}

bool scaledCopy(const Bits &src, const Bits &dst, const IRect &d, const IRect &s, const IRect &sr, const IRect &dr) {
    if (reinterpret_cast<uintptr_t>(src.base) % 4 || reinterpret_cast<uintptr_t>(dst.base) % 4 || src.rowBytes % 4 ||
        dst.rowBytes % 4)
        return false;
    double sx = double(sr.width()) / double(dr.width());  // source pixels per destination pixel
    double sy = double(sr.height()) / double(dr.height());
    // Beyond these the fixed-point transform loses the pixel.
    if (sx > 4096 || sy > 4096 || sx < 1.0 / 4096 || sy < 1.0 / 4096) return false;

    // Images over just the clipped source rectangle and the clipped destination: pixman can neither read
    // nor write anything else, and with padding at the edges no pixel outside srcRect bleeds in.
    pixman_image_t *si = pixman_image_create_bits(kFormat, int(s.width()), int(s.height()),
                                                  reinterpret_cast<uint32_t *>(src.at(s.left, s.top)),
                                                  int(src.rowBytes));
    pixman_image_t *di = pixman_image_create_bits(kFormat, int(d.width()), int(d.height()),
                                                  reinterpret_cast<uint32_t *>(dst.at(d.left, d.top)),
                                                  int(dst.rowBytes));
    if (!si || !di) {
        if (si) pixman_image_unref(si);
        if (di) pixman_image_unref(di);
        return false;
    }
    pixman_image_set_repeat(si, PIXMAN_REPEAT_PAD);
    if (sx > 2.0 || sy > 2.0) {
        int n = 0;
        pixman_fixed_t *params = pixman_filter_create_separable_convolution(
            &n, pixman_double_to_fixed(std::min(std::max(sx, 1.0), 16.0)),
            pixman_double_to_fixed(std::min(std::max(sy, 1.0), 16.0)), PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE,
            PIXMAN_KERNEL_BOX, PIXMAN_KERNEL_BOX, 2, 2);
        if (params) {
            pixman_image_set_filter(si, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
            free(params);
        } else {
            pixman_image_set_filter(si, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        }
    } else {
        pixman_image_set_filter(si, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    // Destination pixel centre (i + 0.5, j + 0.5) -> source image coordinates. In 16.16 fixed point the
    // step drifts along a row; rounding the step and the start up keeps every sample at or just past its
    // exact place, and tiles of kTile pixels, each with its own exact start, keep the drift under a
    // filter weight step (1/128 pixel), so samples that fall on a pixel centre read that pixel alone.
    constexpr long kTile = 256;
    auto up = [](double v) { return static_cast<pixman_fixed_t>(std::ceil(v * 65536.0)); };
    bool ok = true;
    for (long ty = 0; ty < d.height() && ok; ty += kTile) {
        for (long tx = 0; tx < d.width() && ok; tx += kTile) {
            double ox = double(d.left + tx - dr.left) * sx + double(sr.left - s.left);
            double oy = double(d.top + ty - dr.top) * sy + double(sr.top - s.top);
            if (std::fabs(ox) > 32000 || std::fabs(oy) > 32000) {
                ok = false;
                break;
            }
            pixman_transform t;
            pixman_transform_init_identity(&t);
            t.matrix[0][0] = up(sx);
            t.matrix[0][2] = up(ox);
            t.matrix[1][1] = up(sy);
            t.matrix[1][2] = up(oy);
            pixman_image_set_transform(si, &t);
            pixman_image_composite32(PIXMAN_OP_SRC, si, nullptr, di, 0, 0, 0, 0, int(tx), int(ty),
                                     int(std::min(kTile, d.width() - tx)), int(std::min(kTile, d.height() - ty)));
        }
    }
    pixman_image_unref(si);
    pixman_image_unref(di);
    return ok;
}

}  // namespace

extern "C" void CopyBits(const BitMap *srcBits, const BitMap *dstBits, const Rect *srcRect, const Rect *dstRect,
                         SInt16 /*mode*/, RgnHandle maskRgn) {
    if (!srcBits || !dstBits || !srcRect || !dstRect) return;
    Bits src, dst;
    GrafPtr srcPort, dstPort;
    if (!resolve(srcBits, src, &srcPort) || !resolve(dstBits, dst, &dstPort)) return;
    IRect sr = toI(*srcRect), dr = toI(*dstRect);
    if (sr.empty() || dr.empty()) return;

    IRect d = sect(dr, dst.bounds);
    GrafPtr current = PlatformCurrentPort();
    if (dstPort && dstPort == current) d = sect(d, toI(current->clipRect));
    if (maskRgn) {
        Rect mask;
        if (PlatformRegionBounds(maskRgn, &mask)) d = sect(d, toI(mask));
    }
    IRect s = sect(sr, src.bounds);
    if (d.empty() || s.empty()) return;
    // Only destination pixels that sample inside the clipped source.
    IRect mapped{firstDstAt(s.top, sr.top, sr.height(), dr.top, dr.height()),
                 firstDstAt(s.left, sr.left, sr.width(), dr.left, dr.width()),
                 firstDstAt(s.bottom, sr.top, sr.height(), dr.top, dr.height()),
                 firstDstAt(s.right, sr.left, sr.width(), dr.left, dr.width())};
    d = sect(d, mapped);
    if (d.empty()) return;

    if (sr.width() == dr.width() && sr.height() == dr.height()) {
        copyRows(src, dst, d, sr.left - dr.left, sr.top - dr.top);
    } else {
        // Scaling within one buffer: work from a copy of the source part, or pixman would read pixels it
        // has already written.
        const uint8_t *sFirst = src.at(s.left, s.top), *sEnd = src.at(s.right, s.bottom - 1);
        const uint8_t *dFirst = dst.at(d.left, d.top), *dEnd = dst.at(d.right, d.bottom - 1);
        std::vector<uint8_t> copy;
        Bits from = src;
        if (sFirst < dEnd && dFirst < sEnd) {
            long rb = s.width() * 4;
            copy.resize(static_cast<size_t>(rb * s.height()));
            for (long y = s.top; y < s.bottom; ++y)
                std::memcpy(copy.data() + (y - s.top) * rb, src.at(s.left, y), static_cast<size_t>(rb));
            from = Bits{copy.data(), rb, s};
        }
        if (!scaledCopy(from, dst, d, s, sr, dr)) nearestCopy(from, dst, d, sr, dr);
    }
    if (dstPort) {
        Rect changed = {static_cast<SInt16>(d.top), static_cast<SInt16>(d.left), static_cast<SInt16>(d.bottom),
                        static_cast<SInt16>(d.right)};
        PlatformPortDamaged(dstPort, &changed);
    }
}
