// A drawing target for the look: 32-bit pixels (bytes A, R, G, B in memory) and a clip rectangle, both in
// the coordinates the caller draws in (a port's local coordinates).
#ifndef PLATFORM_TOOLBOX_LOOK_CANVAS_H
#define PLATFORM_TOOLBOX_LOOK_CANVAS_H

#include <Platform/MacTypes.h>

#include <cstdint>

typedef union pixman_image pixman_image_t;

namespace [[gnu::visibility("default")]] look {

struct Canvas {
    uint8_t *base = nullptr;  // pixel at local (originH, originV)
    int32_t rowBytes = 0;
    int width = 0;
    int height = 0;
    int originH = 0;  // local coordinate of the first pixel column
    int originV = 0;  // local coordinate of the first pixel row
    // Clip in local coordinates, half-open; it is intersected with the pixels' extent when drawing.
    int clipLeft = -32768, clipTop = -32768, clipRight = 32767, clipBottom = 32767;

    bool Valid() const { return base && width > 0 && height > 0 && rowBytes >= width * 4; }
};

struct Color {
    uint8_t r = 0, g = 0, b = 0, a = 255;
};

inline Color Rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) { return Color{r, g, b, a}; }
inline Color FromRGBColor(const RGBColor &c) {
    return Color{uint8_t(c.Red >> 8), uint8_t(c.Green >> 8), uint8_t(c.Blue >> 8), 255};
}

// A pixman image over the canvas's pixels (no copy), clipped to the canvas's clip; in pixel coordinates, so
// a local point (h, v) is pixel (h - originH, v - originV). Returns null when the canvas is unusable or the
// clip is empty. Release with pixman_image_unref.
pixman_image_t *CanvasImage(const Canvas &canvas);

// The canvas clip intersected with another rectangle (local coordinates).
Canvas ClippedTo(const Canvas &canvas, int left, int top, int right, int bottom);

}  // namespace look

#endif
