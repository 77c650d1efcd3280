// Unit relRects: conversions between relative and pixel rectangles.
#include "relRects.h"

#include "SafeConvert.h"

void InitRelRect(RelRect *TheRel)
{
    if (TheRel == nullptr)
        return;
    TheRel->Left = 0.0;
    TheRel->Right = 1.0;
    TheRel->Top = 0.0;
    TheRel->Bottom = 1.0;
}

// Origin + trunc(Size * Fraction), the product formed in double precision. An edge beyond the 16-bit range
// saturates at its end, so that a region reaching far past the frame is still bounded by it (wrapping would
// put the edge somewhere inside, or on the other side of, the frame). NaN counts as 0.
static SInt16 RelEdge(SInt16 Origin, SInt32 Size, double Fraction)
{
    double product = (double)Size * Fraction;
    return Saturate16((SInt64)Origin + (SInt64)SafeDouble2Long(product));
}

Rect Rel2Rect(RelRect TheRel, Rect TheFrame)
{
    SInt32 wid = (SInt32)TheFrame.Right - (SInt32)TheFrame.Left;
    SInt32 hig = (SInt32)TheFrame.Bottom - (SInt32)TheFrame.Top;
    Rect result;
    result.Left = RelEdge(TheFrame.Left, wid, TheRel.Left);
    result.Right = RelEdge(TheFrame.Left, wid, TheRel.Right);
    result.Top = RelEdge(TheFrame.Top, hig, TheRel.Top);
    result.Bottom = RelEdge(TheFrame.Top, hig, TheRel.Bottom);
    return result;
}

RelRect Rect2Rel(Rect TheRect, Rect TheFrame)
{
    // Moving both so that the frame starts at (0, 0); the differences of 16-bit fields fit 32 bits exactly.
    SInt32 left = (SInt32)TheRect.Left - TheFrame.Left;
    SInt32 right = (SInt32)TheRect.Right - TheFrame.Left;
    SInt32 top = (SInt32)TheRect.Top - TheFrame.Top;
    SInt32 bottom = (SInt32)TheRect.Bottom - TheFrame.Top;
    SInt32 wid = (SInt32)TheFrame.Right - (SInt32)TheFrame.Left;
    SInt32 hig = (SInt32)TheFrame.Bottom - (SInt32)TheFrame.Top;
    RelRect result;
    // No caller passes an empty frame; 0 keeps the result finite instead of an infinity or NaN that
    // would be stored.
    result.Left = wid != 0 ? (double)left / wid : 0.0;
    result.Right = wid != 0 ? (double)right / wid : 0.0;
    result.Top = hig != 0 ? (double)top / hig : 0.0;
    result.Bottom = hig != 0 ? (double)bottom / hig : 0.0;
    return result;
}
