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

// Origin + trunc(Size * Fraction), as a 16-bit field keeps it. The product is formed in double precision;
// the helper makes NaN and out-of-range products defined.
static SInt16 RelEdge(SInt16 Origin, SInt16 Size, double Fraction)
{
    double product = (double)Size * Fraction;
    return Low16((SInt64)Origin + (SInt64)SafeDouble2Long(product));
}

Rect Rel2Rect(RelRect TheRel, Rect TheFrame)
{
    SInt16 wid = Low16((SInt32)TheFrame.Right - (SInt32)TheFrame.Left);
    SInt16 hig = Low16((SInt32)TheFrame.Bottom - (SInt32)TheFrame.Top);
    Rect result;
    result.Left = RelEdge(TheFrame.Left, wid, TheRel.Left);
    result.Right = RelEdge(TheFrame.Left, wid, TheRel.Right);
    result.Top = RelEdge(TheFrame.Top, hig, TheRel.Top);
    result.Bottom = RelEdge(TheFrame.Top, hig, TheRel.Bottom);
    return result;
}

RelRect Rect2Rel(Rect TheRect, Rect TheFrame)
{
    // Moving both so that the frame starts at (0, 0), in 16-bit fields as the rectangles hold them.
    SInt16 left = Low16((SInt32)TheRect.Left - TheFrame.Left);
    SInt16 right = Low16((SInt32)TheRect.Right - TheFrame.Left);
    SInt16 top = Low16((SInt32)TheRect.Top - TheFrame.Top);
    SInt16 bottom = Low16((SInt32)TheRect.Bottom - TheFrame.Top);
    SInt16 wid = Low16((SInt32)TheFrame.Right - (SInt32)TheFrame.Left);
    SInt16 hig = Low16((SInt32)TheFrame.Bottom - (SInt32)TheFrame.Top);
    RelRect result;
    // No caller passes an empty frame; 0 keeps the result finite instead of an infinity or NaN that
    // would be stored.
    result.Left = wid != 0 ? (double)left / wid : 0.0;
    result.Right = wid != 0 ? (double)right / wid : 0.0;
    result.Top = hig != 0 ? (double)top / hig : 0.0;
    result.Bottom = hig != 0 ? (double)bottom / hig : 0.0;
    return result;
}
