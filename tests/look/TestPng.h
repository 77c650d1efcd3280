// Helpers shared by the look's tests: worlds as pixel arrays, PNG output, a private fontconfig home.
#ifndef TESTS_LOOK_TESTPNG_H
#define TESTS_LOOK_TESTPNG_H

#include <Platform/QuickDraw.h>

#include <cstdint>
#include <string>

struct Px {
    uint8_t a, r, g, b;
    bool operator==(const Px &o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Px &o) const { return !(*this == o); }
    int Luma() const { return (r * 3 + g * 6 + b) / 10; }
};

// A world of the given size, filled with one opaque colour; disposed by the caller.
GWorldPtr MakeWorld(int width, int height, uint8_t r, uint8_t g, uint8_t b);
Px PixelAt(GWorldPtr world, int x, int y);
void SetPixel(GWorldPtr world, int x, int y, Px p);
bool WriteWorldPng(GWorldPtr world, const std::string &path);
// Points HOME and the XDG folders at a fresh temporary folder so fontconfig reads and caches nothing of
// the user's; returns that folder.
std::string PrivateHome();

#endif
