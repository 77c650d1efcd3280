// Helpers of the toolbox tests: headless windows from nib text, scripted input, pixels of a window.
#ifndef TESTS_TOOLBOX_SUPPORT_H
#define TESTS_TOOLBOX_SUPPORT_H

#include <Platform/Carbon.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tbtest {

// Every test runs headless, without a script from the environment and with a private home.
void UseHeadless();

// A nib reference from XML text; the test fails when it cannot be made.
IBNibRef NibFromText(const std::string &xml);
// The named window of the nib text (hidden); null, with a test failure, when it cannot be made.
WindowRef WindowFromText(const std::string &xml, const char *name);
// Appends script lines to the headless input.
void Script(const std::string &lines);

ControlRef Control(WindowRef w, const char *sig, SInt32 id);
OSType Code(const char *four);

struct Px {
    uint8_t a, r, g, b;
    int Luma() const { return (r * 3 + g * 6 + b) / 10; }
    bool operator==(const Px &o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Px &o) const { return !(*this == o); }
};
Px PixelAt(WindowRef w, int x, int y);
// The pixels of a rectangle of the window, row by row.
std::vector<Px> Pixels(WindowRef w, const Rect &r);
// Number of pixels of r darker than the given luma.
int DarkPixels(WindowRef w, const Rect &r, int below);
// Number of pixels that differ between two captures of the same rectangle.
int Differences(const std::vector<Px> &a, const std::vector<Px> &b);
// Writes the window as a PNG (for a person to look at); returns the path.
std::string SavePng(WindowRef w, const std::string &name);
// Reads width and height of a PNG file; false when it is no PNG.
bool PngSize(const std::string &path, int *width, int *height);

// A fresh temporary folder.
std::string TempDir();

}  // namespace tbtest

#endif
