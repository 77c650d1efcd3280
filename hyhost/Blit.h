// The host's Blit: draws a source rectangle over a destination rectangle at an opacity of 0 to 255.
#ifndef HYHOST_BLIT_H
#define HYHOST_BLIT_H

#include <cstdint>

#include <Platform/MacTypes.h>

namespace hyhost {

// One byte of the blend: src x o/255 + dst x (255 - o)/255, rounded to nearest, in exact integer arithmetic.
inline uint8_t BlendByte(unsigned src, unsigned dst, unsigned opacity) {
    unsigned t = src * opacity + dst * (255u - opacity) + 128u;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

struct PixelPlane {
    uint8_t *base;    // pixel (0, 0) of the bounds
    long rowBytes;
    Rect bounds;      // the plane's rectangle; pixel (x, y) lies at base + (y - Top) * rowBytes + 4 * (x - Left)
};

// Draws srcRect of src over dstRect of dst; scales by nearest pixel when the sizes differ. Pixels outside
// either plane are neither read nor written. Opacity is clamped to 0..255; every byte (alpha too) is blended.
void BlitPlanes(const PixelPlane &src, const PixelPlane &dst, const Rect &srcRect, const Rect &dstRect, int opacity);

}  // namespace hyhost

#endif
