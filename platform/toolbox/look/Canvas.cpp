/*
 * Wraps a caller's pixel buffer as a pixman image and narrows its clip. CanvasImage turns the
 * local clip into pixel coordinates by subtracting the origin and cuts it to the buffer. ClippedTo
 * works on a copy of the Canvas in local coordinates, so nested calls can only shrink the drawable
 * area.
 */
#include "Canvas.h"

#include <pixman.h>

#include <algorithm>

namespace look {

pixman_image_t *CanvasImage(const Canvas &canvas) {
    // The stride must be a multiple of 4 because pixman addresses rows as 32-bit words.
    if (!canvas.Valid() || (canvas.rowBytes % 4) != 0) return nullptr;
    // Clip in pixel coordinates.
    const int left = std::max(0, canvas.clipLeft - canvas.originH);
    const int top = std::max(0, canvas.clipTop - canvas.originV);
    const int right = std::min(canvas.width, canvas.clipRight - canvas.originH);
    const int bottom = std::min(canvas.height, canvas.clipBottom - canvas.originV);
    if (left >= right || top >= bottom) return nullptr;
    // Bytes A, R, G, B in memory read as one little-endian word are B<<24 | G<<16 | R<<8 | A.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    const pixman_format_code_t format = PIXMAN_b8g8r8a8;
#else
    const pixman_format_code_t format = PIXMAN_a8r8g8b8;
#endif
    pixman_image_t *image = pixman_image_create_bits(format, canvas.width, canvas.height,
                                                     reinterpret_cast<uint32_t *>(canvas.base), canvas.rowBytes);
    if (!image) return nullptr;
    pixman_region32_t clip;
    pixman_region32_init_rect(&clip, left, top, unsigned(right - left), unsigned(bottom - top));
    pixman_image_set_clip_region32(image, &clip);
    // pixman keeps its own copy of the region, so the local one can be released here.
    pixman_region32_fini(&clip);
    return image;
}

Canvas ClippedTo(const Canvas &canvas, int left, int top, int right, int bottom) {
    Canvas c = canvas;
    c.clipLeft = std::max(c.clipLeft, left);
    c.clipTop = std::max(c.clipTop, top);
    c.clipRight = std::min(c.clipRight, right);
    c.clipBottom = std::min(c.clipBottom, bottom);
    return c;
}

}  // namespace look
