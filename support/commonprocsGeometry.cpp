// Unit commonprocs, rectangle geometry: sizes, proportional resizing and centring.
#include "commonprocs.h"

#include "SafeConvert.h"

// Measures, resizes and centres rectangles. GetDims widens the edges to 32 bits before
// subtracting, so a span from -32768 to 32767 gives 65535 instead of wrapping.
// CalcProportionalRectForFrame picks which side of the frame to keep and leaves the other to one
// of the two KeepProps functions, and CenterRectInRect moves a finished rectangle without resizing
// it.
void GetDims(Rect TheRect, SInt32 *Wid, SInt32 *Hig)
{
    if (Wid != nullptr)
        *Wid = (SInt32)TheRect.Right - (SInt32)TheRect.Left;
    if (Hig != nullptr)
        *Hig = (SInt32)TheRect.Bottom - (SInt32)TheRect.Top;
}

// Keeps the left, top and right edges of InNewSize and derives the bottom from the original's
// proportion. An original of 300 by 200 and a new width of 100 give prop 1.5 and newY 66.67, so
// the height is 67.
Rect KeepPropsWithFixedHorizontal(Rect InOriginal, Rect InNewSize)
{
    SInt32 wid, hig, newWid;
    GetDims(InOriginal, &wid, &hig);
    GetDims(InNewSize, &newWid, nullptr);
    double deltaX = wid, deltaY = hig, newX = newWid;
    Rect result = InNewSize;
    // A width of 0 would make the proportion 0 and the division by it meaningless, so the new size
    // is returned as it came.
    if (deltaX == 0.0)
        return result;
    // A reference of height 0 gives an infinite proportion and so a height of 0. An edge past the 16-bit
    // range saturates, as the region's edges do.
    double prop = deltaX / deltaY;
    double newY = newX / prop;
    // Adding 0.5 before the truncation rounds a positive height to the nearest pixel.
    result.Bottom = Saturate16((SInt64)result.Top + SafeDouble2Long(newY + 0.5));
    return result;
}

// The counterpart for a fixed height: 300 by 200 with a new height of 100 gives a width of 150.
Rect KeepPropsWithFixedVertical(Rect InOriginal, Rect InNewSize)
{
    SInt32 wid, hig, newHig;
    GetDims(InOriginal, &wid, &hig);
    GetDims(InNewSize, nullptr, &newHig);
    double deltaX = wid, deltaY = hig, newY = newHig;
    Rect result = InNewSize;
    if (deltaY == 0.0)
        return result;
    double prop = deltaX / deltaY;
    double newX = newY * prop;
    result.Right = Saturate16((SInt64)result.Left + SafeDouble2Long(newX + 0.5));
    return result;
}

Rect CalcProportionalRectForFrame(Rect InRect, Rect InFrame)
{
    SInt32 iWid, iHig, wid, hig;
    GetDims(InRect, &iWid, &iHig);
    // Both rectangles start at (0, 0), so the result carries a size but not the frame's position.
    Rect imageBounds = {0, 0, Low16(iHig), Low16(iWid)};
    GetDims(InFrame, &wid, &hig);
    Rect newBounds = {0, 0, Low16(hig), Low16(wid)};
    // In a wide frame only a wide image keeps the frame's width; a square or tall one keeps its
    // height. An image of 100 by 200 in a frame of 400 by 300 becomes 150 by 300. In a square or
    // tall frame only a tall image keeps the height.
    if (wid > hig) {
        if (iWid > iHig)
            return KeepPropsWithFixedHorizontal(imageBounds, newBounds);
        return KeepPropsWithFixedVertical(imageBounds, newBounds);
    }
    if (iHig > iWid)
        return KeepPropsWithFixedVertical(imageBounds, newBounds);
    return KeepPropsWithFixedHorizontal(imageBounds, newBounds);
}

void CenterRectInRect(Rect *TheRect, Rect TheBounds)
{
    if (TheRect == nullptr)
        return;
    SInt32 wid, hig;
    GetDims(TheBounds, &wid, &hig);
    SInt32 cx = TheBounds.Left + wid / 2;
    SInt32 cy = TheBounds.Top + hig / 2;
    GetDims(*TheRect, &wid, &hig);
    SInt32 rx = TheRect->Left + wid / 2;
    SInt32 ry = TheRect->Top + hig / 2;
    // The offset runs from the centre of the bounds to the rectangle's centre and is subtracted
    // from opposite edges alike, which preserves the size. With bounds 0 to 100 and a rectangle 0
    // to 40, the centres are 50 and 20, dx is -30 and the edges become 30 and 70.
    SInt16 dx = Low16(rx - cx);
    SInt16 dy = Low16(ry - cy);
    TheRect->Left = Low16((SInt32)TheRect->Left - dx);
    TheRect->Right = Low16((SInt32)TheRect->Right - dx);
    TheRect->Top = Low16((SInt32)TheRect->Top - dy);
    TheRect->Bottom = Low16((SInt32)TheRect->Bottom - dy);
}
