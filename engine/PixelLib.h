// Unit PixelLib: direct access to a buffer's pixels.
#ifndef QUILLMARROW_PIXELLIB_H
#define QUILLMARROW_PIXELLIB_H

#include <Platform/QuickDraw.h>

// Locks TheGW's pixels and gives their address, row bytes, the port rectangle and the pixel state from
// before the lock (to be put back with SetPixelsState).
void GetPixInfoFromGWorld(GWorldPtr TheGW, Ptr *PixBaseAddress, SInt32 *PixRowBytes, Rect *TheFrame,
                          GWorldFlags *PixFlags);

#endif
