// The port record and QuickDraw's services for the other managers of the platform (toolbox windows,
// Core Graphics contexts, the displays). Not for the plug-in.
//
// Every port, world or window, owns one PixMap (a Memory Manager handle) whose bounds equal the port
// rectangle, which always starts at (0, 0). Pixel (x, y) is at baseAddr + y * rowBytes + 4 * x, bytes
// A, R, G, B. After every drawing into a port its damage procedure, when set, is called with the
// changed rectangle (port coordinates, inside the port rectangle, never empty), so that a display can
// redraw the window showing it.
// The services are exported (C++ names) so that the platform's own tests can reach them too.
#ifndef PLATFORM_GRAFPORT_IMPL_H
#define PLATFORM_GRAFPORT_IMPL_H

#include <Platform/QuickDraw.h>

#include <cstddef>
#include <cstdint>

typedef void (*PlatformPortDamageProc)(void *context, GrafPtr port, const Rect *changed);

struct GrafPortRec {
    Rect portRect;             // (0, 0, height, width)
    PixMapHandle pixMap;       // bounds == portRect
    GWorldFlags pixelsState;   // pixelsLocked when locked
    RGBColor foreColor;        // black at creation
    RGBColor backColor;        // white at creation
    SInt16 penMode;            // patCopy at creation
    Point penSize;             // H = width, V = height; (1, 1) at creation
    Point penLoc;              // where LineTo starts
    Rect clipRect;             // wide open at creation; drawing goes to portRect ∩ clipRect
    void *owner;               // the toolbox's window showing this port, null for worlds
    PlatformPortDamageProc damageProc;
    void *damageContext;
    bool isWorld;              // made by NewGWorld
    void *ownedPixels;         // pixel memory owned by the port; null when it draws into caller memory
    size_t ownedBytes;
};

// The region record: regions are only rectangles here.
struct RegionRec {
    SInt16 rgnSize;
    Rect rgnBBox;
};

// A port of width x height pixels with its own zeroed memory (rows a multiple of 16 bytes, base aligned to
// 64). Null on failure, with *outErr (when given) paramErr for an empty or too large size, memFullErr
// when the memory cannot be had.
PLATFORM_API GrafPtr PlatformNewPort(SInt16 width, SInt16 height, OSErr *outErr);
// A port drawing into caller memory (rowBytes a multiple of 4, at least 4 * width); the memory must
// outlive the port. Null for a bad size, null base or too small rowBytes.
PLATFORM_API GrafPtr PlatformNewPortOverPixels(void *base, long rowBytes, SInt16 width, SInt16 height);
// Disposes of any live port (world or window port); unknown ports are ignored. When it was the current
// port, the default port becomes current. The default port itself is never disposed.
PLATFORM_API void PlatformDisposePort(GrafPtr port);

// The live port owning this pixel map or bitmap (as GetPortPixMap/GetPortBitMapForCopyBits give them),
// or null.
PLATFORM_API GrafPtr PlatformPortOfPixMap(PixMapHandle pm);
PLATFORM_API GrafPtr PlatformPortOfBitMap(const BitMap *bits);
// The current port: always a live port (a 1 x 1 default port until another is set).
PLATFORM_API GrafPtr PlatformCurrentPort(void);
PLATFORM_API GrafPtr PlatformDefaultPort(void);

PLATFORM_API void PlatformSetPortDamageProc(GrafPtr port, PlatformPortDamageProc proc, void *context);
// Reports a change of the port's pixels made outside QuickDraw (Core Graphics drawing into a port):
// clipped to the port rectangle and passed to the damage procedure when not empty.
PLATFORM_API void PlatformPortDamaged(GrafPtr port, const Rect *changed);

// The pixels of a live port.
inline uint8_t *PlatformPortBase(GrafPtr port) { return reinterpret_cast<uint8_t *>((*port->pixMap)->baseAddr); }
inline long PlatformPortRowBytes(GrafPtr port) { return (*port->pixMap)->rowBytes; }

// Where drawing in the port may go: portRect ∩ clipRect. False when that is empty.
PLATFORM_API bool PlatformPortDrawArea(GrafPtr port, Rect *area);

// The rectangle of a live region handle; false (and an empty rectangle) for anything else.
PLATFORM_API bool PlatformRegionBounds(RgnHandle rgn, Rect *bounds);

// The 32-bit value whose memory bytes are A, R, G, B on this processor.
inline uint32_t PlatformPackPixel(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return uint32_t(a) | (uint32_t(r) << 8) | (uint32_t(g) << 16) | (uint32_t(b) << 24);
#else
    return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
#endif
}

#endif
