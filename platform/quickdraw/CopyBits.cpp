// CopyBits: srcRect of one bitmap into dstRect of another, scaled when the sizes differ.
//
// Every mode copies (srcCopy): the plug-in only ever asks for srcCopy, and colourising by the port's
// colours is not done. The destination is clipped to its bounds, to the mask region's rectangle when one
// is given and, when it is the current port's bitmap, to that port's clip rectangle; the source is
// clipped to its bounds, and only the part of dstRect whose pixels sample inside the clipped source is
// written. No rectangle, however negative, huge or inverted, reads or writes outside either buffer.
// Equal sizes copy rows exactly; other sizes take the nearest source pixel (see nearestCopy), sampling
// only the source rectangle's own pixels. Smooth scaling belongs to the Core Graphics layer.
#include "quickdraw/GrafPortImpl.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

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

// Scaling repeats and drops whole pixels, as the copy mode of the platform we stand in for does: each
// destination pixel takes the one source pixel under its centre, computed exactly in integers, so the
// same destination pixel always gets the same source pixel and no colour appears that is not in the
// source. Columns are mapped once; a destination row that samples the same source row as the one above
// it is a copy of that row.
void nearestCopy(const Bits &src, const Bits &dst, const IRect &d, const IRect &sr, const IRect &dr) {
    std::vector<long> column(static_cast<size_t>(d.width()));
    for (long x = d.left; x < d.right; ++x)
        column[static_cast<size_t>(x - d.left)] = (srcOf(x, sr.left, sr.width(), dr.left, dr.width()) - src.bounds.left) * 4;
    const size_t n = static_cast<size_t>(d.width()) * 4;
    long previous = 0;
    for (long y = d.top; y < d.bottom; ++y) {
        long sy = srcOf(y, sr.top, sr.height(), dr.top, dr.height());
        uint8_t *out = dst.at(d.left, y);
        if (y > d.top && sy == previous) {
            std::memcpy(out, dst.at(d.left, y - 1), n);
            continue;
        }
        previous = sy;
        const uint8_t *row = src.base + (sy - src.bounds.top) * src.rowBytes;
        for (size_t i = 0; i < column.size(); ++i) std::memcpy(out + 4 * i, row + column[i], 4);
    }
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
        // Scaling within one buffer: work from a copy of the source part, or the copy would read pixels it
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
        nearestCopy(from, dst, d, sr, dr);
    }
    if (dstPort) {
        Rect changed = {static_cast<SInt16>(d.top), static_cast<SInt16>(d.left), static_cast<SInt16>(d.bottom),
                        static_cast<SInt16>(d.right)};
        PlatformPortDamaged(dstPort, &changed);
    }
}
