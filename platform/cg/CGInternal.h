// Core Graphics internals shared by the image and context sources of the platform.
#ifndef PLATFORM_CG_INTERNAL_H
#define PLATFORM_CG_INTERNAL_H

#include <Platform/CoreGraphics.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Largest side of an image or bitmap context. Device coordinates then stay well inside the 16.16 fixed-point
// range that the rasteriser works in.
constexpr size_t kCGMaxSide = 16384;

// Pixels: bytes A, R, G, B in memory, premultiplied, rows of width * 4 bytes without padding. Shared between
// copies of an image, never written after the image is made.
struct CGPixels {
    size_t width = 0;
    size_t height = 0;
    std::vector<uint32_t> words;  // width * height pixels, uint32_t so that the data is 4-byte aligned
    const uint8_t *bytes() const { return reinterpret_cast<const uint8_t *>(words.data()); }
};

struct CGImage {
    std::atomic<long> refs{1};
    SInt32 id = 0;
    std::shared_ptr<const CGPixels> pixels;
};

// A new image (one reference, owned by the caller) copying height rows of width pixels from data; null when
// the size is empty or absurd or memory runs out.
CGImageRef PlatformCGImageFromRows(const uint8_t *data, size_t width, size_t height, size_t bytesPerRow);

#endif
