/*
 * Copies the root window of an X display into memory and encodes it as a PNG. SaveScreenPng
 * fetches the image and repacks its pixels as three bytes each, top row first; WriteRgb then
 * passes libpng a pointer to every row. The X image is freed before encoding, as the packed copy
 * is enough.
 */
#include "Screenshot.h"

#include <png.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <vector>

namespace {
bool WriteRgb(const std::string &path, int width, int height, std::vector<png_byte> &rgb) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) rows[size_t(y)] = &rgb[size_t(y) * size_t(width) * 3];
    bool ok = png && info;
    // libpng reports an error by jumping back here with a nonzero value; ok turns false and the
    // cleanup below still runs.
    if (ok && setjmp(png_jmpbuf(png))) ok = false;
    else if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    // fclose comes first so that the file is closed even after a failure, and a failed final flush
    // counts as one.
    return std::fclose(f) == 0 && ok;
}
}  // namespace

bool SaveScreenPng(const std::string &display, const std::string &path) {
    ::Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    XSync(dpy, False);
    const Window root = DefaultRootWindow(dpy);
    XWindowAttributes a;
    XGetWindowAttributes(dpy, root, &a);
    XImage *img = XGetImage(dpy, root, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
    bool ok = false;
    if (img) {
        std::vector<png_byte> rgb(size_t(a.width) * size_t(a.height) * 3);
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                const unsigned long p = XGetPixel(img, x, y);
                png_byte *o = &rgb[(size_t(y) * size_t(a.width) + size_t(x)) * 3];
                // The cast keeps the low 8 bits: 0x336699 gives 0x33, 0x66 and 0x99.
                o[0] = png_byte(p >> 16);
                o[1] = png_byte(p >> 8);
                o[2] = png_byte(p);
            }
        XDestroyImage(img);
        ok = WriteRgb(path, a.width, a.height, rgb);
    }
    XCloseDisplay(dpy);
    return ok;
}
