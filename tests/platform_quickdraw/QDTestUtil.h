// Small helpers of the QuickDraw tests: worlds that clean up after themselves and pixel access.
#ifndef QD_TEST_UTIL_H
#define QD_TEST_UTIL_H

#include <Platform/QuickDraw.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

// The fields stand in the order of the bytes in memory, alpha first. Comparison includes alpha, so
// a right colour with wrong alpha still fails.
struct Px {
    uint8_t a, r, g, b;
    bool operator==(const Px &o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Px &o) const { return !(*this == o); }
};

// GoogleTest prints failing values through this; the casts are needed because a uint8_t would be
// written as a character.
inline std::ostream &operator<<(std::ostream &os, const Px &p) {
    return os << "(A" << int(p.a) << " R" << int(p.r) << " G" << int(p.g) << " B" << int(p.b) << ")";
}

// Owns one 32-bit world. A failure is kept in err and leaves base null, so a test must check err
// before using the pixels if creation may fail.
class World {
public:
    World(int w, int h) {
        // Rect fields run top, left, bottom, right, hence height before width.
        Rect r = {0, 0, static_cast<SInt16>(h), static_cast<SInt16>(w)};
        err = NewGWorld(&gw, 32, &r, nullptr, nullptr, 0);
        if (gw) {
            pm = GetGWorldPixMap(gw);
            base = reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm));
            rowBytes = GetPixRowBytes(pm);
        }
        width = w;
        height = h;
    }
    ~World() {
        if (gw) DisposeGWorld(gw);
    }
    // A copy would dispose the same world a second time.
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    Px get(int x, int y) const {
        // Rows are rowBytes apart, which can be more than 4 * width. Coordinates are not checked,
        // so callers stay inside the world.
        const uint8_t *p = base + long(y) * rowBytes + 4L * x;
        return Px{p[0], p[1], p[2], p[3]};
    }
    void set(int x, int y, Px v) {
        uint8_t *p = base + long(y) * rowBytes + 4L * x;
        p[0] = v.a, p[1] = v.r, p[2] = v.g, p[3] = v.b;
    }
    void fill(Px v) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) set(x, y, v);
    }
    const BitMap *bits() const { return GetPortBitMapForCopyBits(gw); }

    GWorldPtr gw = nullptr;
    QDErr err = noErr;
    PixMapHandle pm = nullptr;
    uint8_t *base = nullptr;
    long rowBytes = 0;
    int width = 0, height = 0;
};

inline Rect R(int top, int left, int bottom, int right) {
    return Rect{static_cast<SInt16>(top), static_cast<SInt16>(left), static_cast<SInt16>(bottom),
                static_cast<SInt16>(right)};
}

inline bool SameRect(const Rect &a, const Rect &b) { return EqualRect(&a, &b); }

// Makes a world current for the test's scope and restores the previous port.
class CurrentPort {
public:
    // The port has to outlive this object, so declare its world first.
    explicit CurrentPort(CGrafPtr port) {
        GetGWorld(&savedPort, &savedDevice);
        SetGWorld(port, nullptr);
    }
    ~CurrentPort() { SetGWorld(savedPort, savedDevice); }

private:
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
};

#endif
