// Shared helpers of the engine tests: buffers with pixel access, configurations, temp preferences folder.
#ifndef QUILLMARROW_ENGINE_TEST_SUPPORT_H
#define QUILLMARROW_ENGINE_TEST_SUPPORT_H

#include <Platform/QuickDraw.h>

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "DataHandling.h"
#include "PluginDefines.h"
#include "commonprocs.h"

struct Argb {
    uint8_t a, r, g, b;
    bool operator==(const Argb &o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
};
inline std::ostream &operator<<(std::ostream &os, const Argb &c)
{
    return os << "(" << int(c.a) << "," << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

inline Rect MakeRect(int top, int left, int bottom, int right)
{
    return Rect{SInt16(top), SInt16(left), SInt16(bottom), SInt16(right)};
}

// An offscreen buffer as the plug-in makes them (AllocateRectGWorld), with pixel access.
struct World {
    GWorldPtr gw = nullptr;
    int width = 0, height = 0;
    World(int w, int h) : width(w), height(h) { gw = AllocateRectGWorld(MakeRect(0, 0, h, w)); }
    ~World()
    {
        if (gw)
            DisposeGWorld(gw);
    }
    World(const World &) = delete;
    World &operator=(const World &) = delete;
    uint8_t *Row(int y)
    {
        PixMapHandle pm = GetGWorldPixMap(gw);
        return reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm)) + (long)y * GetPixRowBytes(pm);
    }
    uint8_t *Pixel(int x, int y) { return Row(y) + 4 * x; }
    Argb At(int x, int y)
    {
        uint8_t *p = Pixel(x, y);
        return {p[0], p[1], p[2], p[3]};
    }
    void Set(int x, int y, Argb c)
    {
        uint8_t *p = Pixel(x, y);
        p[0] = c.a, p[1] = c.r, p[2] = c.g, p[3] = c.b;
    }
    void Fill(Argb c)
    {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                Set(x, y, c);
    }
    // Deterministic noise, every byte of every pixel.
    void Noise(uint32_t seed)
    {
        uint32_t s = seed * 2654435761u + 1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                s = s * 1664525u + 1013904223u;
                uint32_t v = s;
                memcpy(Pixel(x, y), &v, 4);
            }
    }
    std::vector<uint8_t> Bytes()
    {
        std::vector<uint8_t> out;
        for (int y = 0; y < height; ++y)
            out.insert(out.end(), Row(y), Row(y) + 4 * width);
        return out;
    }
};

// A configuration with the defaults, sliders and method as given, replacement colour Colors[0].
inline PluginDataRec MakeConfig(int s1, int s2, int s3, int method, RGBColor colour = RGBColor{0, 0, 0})
{
    PluginDataRec c;
    memset(&c, 0, sizeof c);
    ResetConfig(&c, true);
    c.Sliders[0] = SInt16(s1);
    c.Sliders[1] = SInt16(s2);
    c.Sliders[2] = SInt16(s3);
    c.Method = SInt16(method);
    c.Colors[0] = colour;
    return c;
}

// Points the Preferences folder at a fresh temporary folder for this process.
inline std::string UseTempPrefsFolder()
{
    char pattern[] = "/tmp/qm-engine-XXXXXX";
    char *dir = mkdtemp(pattern);
    if (dir == nullptr)
        return std::string();
    setenv("XDG_CONFIG_HOME", dir, 1);
    setenv("HOME", dir, 1);
    return dir;
}

#endif
