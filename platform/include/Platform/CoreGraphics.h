// Core Graphics: immutable reference-counted images, bitmap contexts over caller memory, affine drawing.
// Coordinates: origin bottom-left of the context, y upwards, one unit a pixel.
#ifndef PLATFORM_COREGRAPHICS_H
#define PLATFORM_COREGRAPHICS_H

#include <Platform/MacTypes.h>
#include <Platform/QuickDraw.h>

PLATFORM_EXTERN_C_BEGIN

typedef float CGFloat;
typedef struct CGPoint {
    CGFloat X;
    CGFloat Y;
} CGPoint;
typedef struct CGSize {
    CGFloat Width;
    CGFloat Height;
} CGSize;
typedef struct CGRect {
    CGPoint Origin;
    CGSize Size;
} CGRect;

typedef struct CGImage *CGImageRef;
typedef struct CGContext *CGContextRef;
typedef struct CGColorSpace *CGColorSpaceRef;
typedef UInt32 CGBitmapInfo;

// Bitmap information: alpha first, premultiplied, bytes A, R, G, B as they lie in memory.
enum { kCGImageAlphaPremultipliedFirst = 2 };

PLATFORM_API CGImageRef CGImageRetain(CGImageRef image);
PLATFORM_API void CGImageRelease(CGImageRef image);
// A new image with the same pixels, owned by the caller; null for null.
PLATFORM_API CGImageRef CGImageCreateCopy(CGImageRef image);
PLATFORM_API size_t CGImageGetWidth(CGImageRef image);
PLATFORM_API size_t CGImageGetHeight(CGImageRef image);

PLATFORM_API CGColorSpaceRef CGColorSpaceCreateDeviceRGB(void);
PLATFORM_API void CGColorSpaceRelease(CGColorSpaceRef space);

PLATFORM_API CGContextRef CGBitmapContextCreate(void *data, size_t width, size_t height, size_t bitsPerComponent,
                                                size_t bytesPerRow, CGColorSpaceRef space, CGBitmapInfo bitmapInfo);
// A copy of the context's pixels, independent of its memory afterwards.
PLATFORM_API CGImageRef CGBitmapContextCreateImage(CGContextRef context);
PLATFORM_API void CGContextRelease(CGContextRef context);

// A context drawing into a port's pixels (world or window).
PLATFORM_API OSStatus QDBeginCGContext(CGrafPtr inPort, CGContextRef *outContext);
PLATFORM_API OSStatus QDEndCGContext(CGrafPtr inPort, CGContextRef *inoutContext);

PLATFORM_API void CGContextSaveGState(CGContextRef c);
PLATFORM_API void CGContextRestoreGState(CGContextRef c);
PLATFORM_API void CGContextTranslateCTM(CGContextRef c, CGFloat tx, CGFloat ty);
PLATFORM_API void CGContextRotateCTM(CGContextRef c, CGFloat angle);
PLATFORM_API void CGContextScaleCTM(CGContextRef c, CGFloat sx, CGFloat sy);
// Limits later drawing to rect under the current transformation, until the state is restored.
PLATFORM_API void CGContextClipToRect(CGContextRef c, CGRect rect);
PLATFORM_API void CGContextClearRect(CGContextRef c, CGRect rect);
PLATFORM_API void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image);
PLATFORM_API void CGContextFlush(CGContextRef c);

PLATFORM_API CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height);

// Diagnostics for tests: images alive in the process.
PLATFORM_API long PlatformCGImageLiveCount(void);
// Diagnostics for tests: contexts not yet released.
PLATFORM_API long PlatformCGContextLiveCount(void);

// A 32-bit value standing for a live image, for places that hold only 32 bits (a control's value): never 0,
// distinct for every image made in the process. Looking up a value that stands for no live image (0, a
// made-up number, an image since released) gives null. The lookup does not retain.
PLATFORM_API SInt32 PlatformCGImageGetID(CGImageRef image);
PLATFORM_API CGImageRef PlatformCGImageForID(SInt32 value);

PLATFORM_EXTERN_C_END

#endif
