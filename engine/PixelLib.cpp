// Unit PixelLib.
#include "PixelLib.h"

// Saves the pixel state before locking, since the lock changes it, and takes the address only once
// the pixels are locked.
void GetPixInfoFromGWorld(GWorldPtr TheGW, Ptr *PixBaseAddress, SInt32 *PixRowBytes, Rect *TheFrame,
                          GWorldFlags *PixFlags)
{
    PixMapHandle pm = GetGWorldPixMap(TheGW);
    *PixFlags = GetPixelsState(pm);
    (void)LockPixels(pm);
    *PixBaseAddress = GetPixBaseAddr(pm);
    *PixRowBytes = (SInt32)GetPixRowBytes(pm);
    GetPortBounds(TheGW, TheFrame);
}
