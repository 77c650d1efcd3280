// Unit commonprocs: offscreen buffers and ports.
#include "commonprocs.h"

#include <Platform/QuickDraw.h>

// ---- Buffers and ports ----

void LockGWorld(GWorldPtr TheGW)
{
    // AllocateRectGWorld hands over its buffer untested, so a failed allocation arrives here as
    // nil.
    if (TheGW == nullptr)
        return;
    PixMapHandle pm = GetGWorldPixMap(TheGW);
    (void)GetPixelsState(pm);
    // Locked pixels stay where they are in memory, so their base address can be used for direct
    // access.
    LockPixels(pm);
}

GWorldPtr AllocateRectGWorld(Rect TheRect)
{
    Rect bounds = TheRect;
    // Shifts the rectangle to the origin with its size unchanged: Left 10 and Right 110 become 0
    // and 100.
    OffsetRect(&bounds, (SInt16)-bounds.Left, (SInt16)-bounds.Top);
    GWorldPtr world = nullptr;
    (void)NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0);
    LockGWorld(world);
    return world;
}

Rect GetPortRect(CGrafPtr ThePort)
{
    Rect r = {0, 0, 0, 0};
    if (ThePort != nullptr)
        GetPortBounds(ThePort, &r);
    return r;
}

void Source2Target(CGrafPtr TheSource, CGrafPtr TheTarget)
{
    if (TheSource == nullptr || TheTarget == nullptr)
        return;
    // SetRGBColor casts -1 to 65535, the full intensity of each component.
    RGBColor white = SetRGBColor(-1, -1, -1);
    RGBColor black = SetRGBColor(0, 0, 0);
    // CopyBits tints the copy with the current port's colours; black on white keeps the source's
    // own.
    RGBBackColor(&white);
    RGBForeColor(&black);
    Rect sourceRect = GetPortRect(TheSource);
    Rect targetRect = GetPortRect(TheTarget);
    CopyBits(GetPortBitMapForCopyBits(TheSource), GetPortBitMapForCopyBits(TheTarget), &sourceRect, &targetRect,
             srcCopy, nullptr);
}
