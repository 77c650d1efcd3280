/*
 * Copies one pixel rectangle onto another with blending, in two stages. Each axis is first turned
 * into a table of source coordinates, one entry per destination pixel left after clipping; the
 * rows are then walked through those tables. All clipping is thus settled before a pixel is
 * touched, and the loops only test for -1.
 */
#include "Blit.h"

#include <algorithm>
#include <vector>

namespace hyhost {

namespace {

// Source coordinate for each destination coordinate of [dLo, dHi), by nearest pixel centre; -1 when it
// falls outside [bLo, bHi) of the source plane.
std::vector<int> MapAxis(int dLo, int dHi, int sLo, int sHi, int clipLo, int clipHi, int bLo, int bHi) {
    std::vector<int> map;
    const long dN = dHi - dLo, sN = sHi - sLo;
    for (int d = std::max(dLo, clipLo); d < std::min(dHi, clipHi); ++d) {
        // The half-pixel centre in whole numbers: 2 source pixels over 4 give 0, 0, 1, 1; 4 over 2
        // give 1, 3.
        long s = sLo + ((2L * (d - dLo) + 1) * sN) / (2 * dN);
        // An outside pixel still takes an entry, since an entry's index is its distance from the
        // first clipped coordinate.
        map.push_back(s >= bLo && s < bHi ? static_cast<int>(s) : -1);
    }
    return map;
}

}  // namespace

void BlitPlanes(const PixelPlane &src, const PixelPlane &dst, const Rect &srcRect, const Rect &dstRect, int opacity) {
    if (!src.base || !dst.base) return;
    if (srcRect.Right <= srcRect.Left || srcRect.Bottom <= srcRect.Top) return;
    // Also keeps MapAxis from dividing by a zero length.
    if (dstRect.Right <= dstRect.Left || dstRect.Bottom <= dstRect.Top) return;
    const unsigned o = static_cast<unsigned>(std::clamp(opacity, 0, 255));

    // Must equal the coordinate at which MapAxis starts, or the tables would be applied shifted.
    const int x0 = std::max<int>(dstRect.Left, dst.bounds.Left);
    const int y0 = std::max<int>(dstRect.Top, dst.bounds.Top);
    std::vector<int> xs = MapAxis(dstRect.Left, dstRect.Right, srcRect.Left, srcRect.Right, dst.bounds.Left,
                                  dst.bounds.Right, src.bounds.Left, src.bounds.Right);
    std::vector<int> ys = MapAxis(dstRect.Top, dstRect.Bottom, srcRect.Top, srcRect.Bottom, dst.bounds.Top,
                                  dst.bounds.Bottom, src.bounds.Top, src.bounds.Bottom);
    const bool sameWidth = (srcRect.Right - srcRect.Left) == (dstRect.Right - dstRect.Left);

    for (size_t j = 0; j < ys.size(); ++j) {
        if (ys[j] < 0) continue;
        const uint8_t *srow = src.base + static_cast<long>(ys[j] - src.bounds.Top) * src.rowBytes;
        uint8_t *drow = dst.base + static_cast<long>(y0 + static_cast<int>(j) - dst.bounds.Top) * dst.rowBytes;
        uint8_t *d = drow + 4L * (x0 - dst.bounds.Left);
        // At equal widths the entries rise by exactly one, so if the first and last lie inside the
        // source, all between do.
        if (sameWidth && !xs.empty() && xs.front() >= 0 && xs.back() >= 0) {
            // Unscaled rows: one straight run.
            const uint8_t *s = srow + 4L * (xs.front() - src.bounds.Left);
            const size_t n = 4 * xs.size();
            for (size_t k = 0; k < n; ++k) d[k] = BlendByte(s[k], d[k], o);
            continue;
        }
        // d advances in the loop header so that a skipped pixel still moves the destination on.
        for (size_t i = 0; i < xs.size(); ++i, d += 4) {
            if (xs[i] < 0) continue;
            const uint8_t *s = srow + 4L * (xs[i] - src.bounds.Left);
            for (int k = 0; k < 4; ++k) d[k] = BlendByte(s[k], d[k], o);
        }
    }
}

}  // namespace hyhost
