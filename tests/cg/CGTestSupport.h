// Pixel memory for Core Graphics tests: bytes A, R, G, B, rows padded so that row bytes differ from width * 4.
#ifndef TESTS_CG_SUPPORT_H
#define TESTS_CG_SUPPORT_H

#include <Platform/CoreGraphics.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

struct Argb {
    uint8_t a, r, g, b;
    bool operator==(const Argb &o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Argb &o) const { return !(*this == o); }
};

inline std::ostream &operator<<(std::ostream &os, const Argb &p) {
    return os << "(" << int(p.a) << "," << int(p.r) << "," << int(p.g) << "," << int(p.b) << ")";
}

struct Canvas {
    int width, height;
    size_t rowBytes;
    std::vector<uint32_t> words;
    CGContextRef ctx = nullptr;

    Canvas(int w, int h, Argb fill = {0, 0, 0, 0}) : width(w), height(h), rowBytes(size_t(w) * 4 + 16) {
        words.resize(rowBytes / 4 * h);
        Fill(fill);
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        ctx = CGBitmapContextCreate(words.data(), w, h, 8, rowBytes, space, kCGImageAlphaPremultipliedFirst);
        CGColorSpaceRelease(space);
    }
    ~Canvas() { CGContextRelease(ctx); }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;

    uint8_t *Row(int y) { return reinterpret_cast<uint8_t *>(words.data()) + y * rowBytes; }
    Argb At(int x, int y) {
        uint8_t *p = Row(y) + 4 * x;
        return {p[0], p[1], p[2], p[3]};
    }
    void Set(int x, int y, Argb c) {
        uint8_t *p = Row(y) + 4 * x;
        p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
    }
    void Fill(Argb c) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Set(x, y, c);
    }
    void Paint(const std::function<Argb(int, int)> &f) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) Set(x, y, f(x, y));
    }
    // An image of the current pixels, owned by the caller.
    CGImageRef Image() { return CGBitmapContextCreateImage(ctx); }
};

// An image whose pixel (x, y), counted from the top-left, is f(x, y).
inline CGImageRef MakeImage(int w, int h, const std::function<Argb(int, int)> &f) {
    Canvas c(w, h);
    c.Paint(f);
    return c.Image();
}

// Distinct opaque colours for every pixel of an image up to 256 x 256.
inline Argb Unique(int x, int y) { return {255, uint8_t(x), uint8_t(y), uint8_t((x * 7 + y * 13) & 0xff)}; }

#endif
