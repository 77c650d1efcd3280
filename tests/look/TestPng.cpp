/*
 * Treats a 32-bit offscreen world as an array of four-byte pixels for the tests. One address
 * calculation serves both reading and writing; filling a new world and saving one as PNG go
 * through those two pixel calls. Separately, it redirects the environment's home folders to a
 * temporary one.
 */
#include "TestPng.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

GWorldPtr MakeWorld(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    Rect bounds;
    SetRect(&bounds, 0, 0, SInt16(width), SInt16(height));
    GWorldPtr world = nullptr;
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != 0 || !world) return nullptr;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) SetPixel(world, x, y, Px{255, r, g, b});
    return world;
}

// Rows are stepped by the pixmap's own row bytes, which need not equal four times the width. The
// caller must keep x and y inside the world. The four bytes are alpha, red, green, blue.
static uint8_t *At(GWorldPtr world, int x, int y) {
    PixMapHandle pm = GetGWorldPixMap(world);
    return reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm)) + long(y) * GetPixRowBytes(pm) + 4L * x;
}

Px PixelAt(GWorldPtr world, int x, int y) {
    const uint8_t *p = At(world, x, y);
    return Px{p[0], p[1], p[2], p[3]};
}

void SetPixel(GWorldPtr world, int x, int y, Px v) {
    uint8_t *p = At(world, x, y);
    p[0] = v.a, p[1] = v.r, p[2] = v.g, p[3] = v.b;
}

bool WriteWorldPng(GWorldPtr world, const std::string &path) {
    Rect r;
    GetPortBounds(world, &r);
    const int w = r.Right - r.Left, h = r.Bottom - r.Top;
    // Written under a temporary name and renamed at the end, so a failed write does not leave half
    // an image at path.
    const std::string tmp = path + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, where the setjmp result is then non-zero.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Px p = PixelAt(world, x, y);
            row[size_t(x) * 3] = p.r, row[size_t(x) * 3 + 1] = p.g, row[size_t(x) * 3 + 2] = p.b;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    const bool ok = std::fflush(f) == 0;
    std::fclose(f);
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

std::string PrivateHome() {
    // A writable array, because mkdtemp replaces the X's in place.
    char tmpl[] = "/tmp/qm-look-XXXXXX";
    const char *dir = mkdtemp(tmpl);
    std::string home = dir ? dir : "/tmp";
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    return home;
}
