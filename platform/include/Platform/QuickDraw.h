// QuickDraw: ports, 32-bit offscreen graphics worlds, pixel maps, CopyBits and drawing in ports.
// Pixels are 32 bits, bytes A, R, G, B in memory on every processor. A world's port rectangle starts at
// (0, 0); row bytes are a multiple of 16 and the pixel base is aligned to 64 bytes.
#ifndef PLATFORM_QUICKDRAW_H
#define PLATFORM_QUICKDRAW_H

#include <Platform/MacTypes.h>

PLATFORM_EXTERN_C_BEGIN

typedef struct BitMap {
    Ptr baseAddr;
    SInt32 rowBytes;
    Rect bounds;
} BitMap;

// A PixMap begins with the fields of a BitMap, so a PixMap* may be passed where a BitMap* is asked.
typedef struct PixMap {
    Ptr baseAddr;
    SInt32 rowBytes;
    Rect bounds;
    SInt16 pixelType;
    SInt16 pixelSize;
    SInt16 cmpCount;
    SInt16 cmpSize;
    UInt32 pixelFormat;
    UInt32 pmReserved;  // the platform's own bookkeeping
} PixMap;
typedef PixMap *PixMapPtr;
typedef PixMapPtr *PixMapHandle;

typedef struct GrafPortRec *GrafPtr;  // layout private to the platform
typedef GrafPtr CGrafPtr;
typedef CGrafPtr GWorldPtr;
typedef struct GDeviceRec **GDHandle;
typedef struct RegionRec **RgnHandle;
typedef struct ColorTableRec **CTabHandle;
typedef UInt32 GWorldFlags;
typedef SInt16 QDErr;

enum {
    pixPurgeBit = 0,
    noNewDeviceBit = 1,
    useTempMemBit = 2,
    keepLocalBit = 3,
    pixelsPurgeableBit = 6,
    pixelsLockedBit = 7,
    pixPurge = 1L << pixPurgeBit,
    noNewDevice = 1L << noNewDeviceBit,
    useTempMem = 1L << useTempMemBit,
    keepLocal = 1L << keepLocalBit,
    pixelsPurgeable = 1L << pixelsPurgeableBit,
    pixelsLocked = 1L << pixelsLockedBit
};

// Transfer modes.
enum { srcCopy = 0, srcOr = 1, srcXor = 2, srcBic = 3, patCopy = 8, patOr = 9, patXor = 10, patBic = 11 };

// Largest side a world may have; larger or empty rectangles give paramErr.
enum { kPlatformMaxWorldSide = 16384 };

// Whether a frame of width x height pixels can be a world: each side from 1 to kPlatformMaxWorldSide.
// A side that passes fits a Rect's 16-bit coordinates, and the world's row bytes and pixel count fit
// 32 bits. Every size that comes from outside (a clip, an option,
// a host) goes through this one check before it becomes a Rect or anything is allocated for it.
static inline Boolean PlatformFrameSizeFits(long width, long height) {
    return width >= 1 && height >= 1 && width <= kPlatformMaxWorldSide && height <= kPlatformMaxWorldSide;
}

// Offscreen worlds.
PLATFORM_API QDErr NewGWorld(GWorldPtr *offscreenGWorld, SInt16 pixelDepth, const Rect *boundsRect, CTabHandle cTable,
                             GDHandle aGDevice, GWorldFlags flags);
PLATFORM_API void DisposeGWorld(GWorldPtr offscreenGWorld);
PLATFORM_API void GetGWorld(CGrafPtr *port, GDHandle *gdh);
PLATFORM_API void SetGWorld(CGrafPtr port, GDHandle gdh);
PLATFORM_API PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld);
PLATFORM_API GWorldFlags GetPixelsState(PixMapHandle pm);
PLATFORM_API void SetPixelsState(PixMapHandle pm, GWorldFlags state);
PLATFORM_API Boolean LockPixels(PixMapHandle pm);
PLATFORM_API void UnlockPixels(PixMapHandle pm);
PLATFORM_API Ptr GetPixBaseAddr(PixMapHandle pm);
PLATFORM_API long GetPixRowBytes(PixMapHandle pm);
PLATFORM_API QDErr QDError(void);

// Ports (offscreen worlds and window ports alike).
PLATFORM_API void SetPort(GrafPtr port);
PLATFORM_API void GetPort(GrafPtr *port);
PLATFORM_API Rect *GetPortBounds(CGrafPtr port, Rect *rect);
PLATFORM_API PixMapHandle GetPortPixMap(CGrafPtr port);
PLATFORM_API const BitMap *GetPortBitMapForCopyBits(CGrafPtr port);
PLATFORM_API Boolean IsValidPort(CGrafPtr port);

// Copies srcRect of srcBits into dstRect of dstBits, scaling when the sizes differ (srcCopy), clipped to
// both bitmaps' bounds and, when dstBits is the current port's, to its clip rectangle.
PLATFORM_API void CopyBits(const BitMap *srcBits, const BitMap *dstBits, const Rect *srcRect, const Rect *dstRect,
                           SInt16 mode, RgnHandle maskRgn);

// Colours and pen of the current port.
PLATFORM_API void RGBForeColor(const RGBColor *color);
PLATFORM_API void RGBBackColor(const RGBColor *color);
PLATFORM_API void GetForeColor(RGBColor *color);
PLATFORM_API void GetBackColor(RGBColor *color);
PLATFORM_API void PenMode(SInt16 mode);
PLATFORM_API void PenSize(SInt16 width, SInt16 height);
PLATFORM_API void PenNormal(void);
PLATFORM_API void MoveTo(SInt16 h, SInt16 v);
PLATFORM_API void LineTo(SInt16 h, SInt16 v);
PLATFORM_API void ClipRect(const Rect *r);
PLATFORM_API void GetClip(RgnHandle rgn);

// Drawing in the current port: outlines are one pen wide, inside the shape.
PLATFORM_API void FrameRect(const Rect *r);
PLATFORM_API void PaintRect(const Rect *r);
PLATFORM_API void EraseRect(const Rect *r);
PLATFORM_API void InvertRect(const Rect *r);
PLATFORM_API void FrameOval(const Rect *r);
PLATFORM_API void PaintOval(const Rect *r);
PLATFORM_API void EraseOval(const Rect *r);
PLATFORM_API void FrameRoundRect(const Rect *r, SInt16 ovalWidth, SInt16 ovalHeight);
PLATFORM_API void PaintRoundRect(const Rect *r, SInt16 ovalWidth, SInt16 ovalHeight);

// Rectangle and point basics.
PLATFORM_API void SetRect(Rect *r, SInt16 left, SInt16 top, SInt16 right, SInt16 bottom);
PLATFORM_API void OffsetRect(Rect *r, SInt16 dh, SInt16 dv);
PLATFORM_API void InsetRect(Rect *r, SInt16 dh, SInt16 dv);
PLATFORM_API Boolean SectRect(const Rect *src1, const Rect *src2, Rect *dstRect);
PLATFORM_API void UnionRect(const Rect *src1, const Rect *src2, Rect *dstRect);
PLATFORM_API Boolean EqualRect(const Rect *rect1, const Rect *rect2);
PLATFORM_API Boolean EmptyRect(const Rect *r);
PLATFORM_API Boolean PtInRect(Point pt, const Rect *r);
PLATFORM_API void Pt2Rect(Point pt1, Point pt2, Rect *dstRect);
PLATFORM_API void SetPt(Point *pt, SInt16 h, SInt16 v);

// Regions are used only as clip holders.
PLATFORM_API RgnHandle NewRgn(void);
PLATFORM_API void DisposeRgn(RgnHandle rgn);
PLATFORM_API void RectRgn(RgnHandle rgn, const Rect *r);
PLATFORM_API void SetClip(RgnHandle rgn);

// Diagnostics for tests: live offscreen worlds.
PLATFORM_API long PlatformLiveGWorldCount(void);

PLATFORM_EXTERN_C_END

#endif
