// Image drawing glue: images drawn into rectangles of buffers and windows, buffers turned into images,
// images measured and fitted into frames.
#ifndef QUILLMARROW_CGGLUE_H
#define QUILLMARROW_CGGLUE_H

#include <Platform/CoreGraphics.h>
#include <Platform/MacTypes.h>
#include <Platform/QuickDraw.h>

// The image's width and height in pixels; 0 and 0 for a nil image.
void GetImageDims(CGImageRef TheImage, SInt32 *Wid, SInt32 *Hig);
// The image's size fitted to the frame, at (0, 0). A nil image gives the empty rectangle (0, 0, 0, 0);
// sides beyond 32767 pixels count as 32767.
Rect CalcProportionalImageForFrame(CGImageRef TheImage, Rect TheFrame);
// A pixel rectangle of a port in the drawing context's space (y upwards from the port's bottom edge);
// TheFrame is the port rectangle.
CGRect QDRectToGCRect(Rect TheRect, Rect TheFrame);
// Draws the image scaled to fill TargetRect, turned by TheRadiants about the rectangle's centre; with
// ClearFirst the turned rectangle is cleared to transparent first.
void DrawRotatedImageInCGRect(CGContextRef TheContext, CGImageRef TheImage, CGRect TargetRect, Float32 TheRadiants,
                              Boolean ClearFirst);
// The same in a rectangle of a buffer's or window's port; a nil image draws nothing.
void DrawCGImageInQDRect(CGrafPtr TheGW, CGImageRef TheImage, Rect QDTargetRect, Float32 TheRadiants,
                         Boolean ClearFirst);
// A new image (owned by the caller) holding a copy of the buffer's pixels, which must be locked.
CGImageRef GWorld2CGImage(GWorldPtr TheGW);

#endif
