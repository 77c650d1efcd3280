// Unit commonprocs: short strings, colour and text helpers. They need no display, toolbox or drawing, so
// that every face of the engine links them; the failure helpers (commonprocsAlerts.cpp) and the buffers
// (commonprocsBuffers.cpp) are the desktop's.
#include "commonprocs.h"

#include <string.h>

#include "SafeConvert.h"

// ---- Short strings ----

void CopyPString(StringPtr Dest, ConstStr255Param Source)
{
    if (Dest == nullptr)
        return;
    if (Source == nullptr) {
        Dest[0] = 0;
        return;
    }
    UInt8 len = Source[0];
    memmove(Dest + 1, Source + 1, len);
    Dest[0] = len;
}

void ConcatPString(StringPtr Dest, ConstStr255Param Source)
{
    if (Dest == nullptr || Source == nullptr)
        return;
    unsigned have = Dest[0];
    unsigned add = Source[0];
    if (have + add > 255)
        add = 255 - have;
    memmove(Dest + 1 + have, Source + 1, add);
    Dest[0] = (UInt8)(have + add);
}

void CString2PString(StringPtr Dest, const char *Source)
{
    if (Dest == nullptr)
        return;
    size_t len = Source ? strlen(Source) : 0;
    if (len > 255)
        len = 255;
    if (len > 0)
        memcpy(Dest + 1, Source, len);
    Dest[0] = (UInt8)len;
}

// ---- Failures ----

// The stop itself, Terminate, is each face's: the desktop's alert (commonprocsAlerts.cpp), or a line where
// there is no display.
void Assert(const void *ThePtr, ConstStr255Param FailLocation)
{
    if (ThePtr != nullptr)
        return;
    Str255 description;
    CopyPString(description, QM_PSTR("Assertion failed in: "));
    ConcatPString(description, FailLocation);
    Terminate(QM_PSTR("Assertion Failure"), description);
}

// ---- Colours ----

RGBColor SetRGBColor(SInt16 R, SInt16 G, SInt16 B)
{
    RGBColor c;
    c.Red = (UInt16)R;
    c.Green = (UInt16)G;
    c.Blue = (UInt16)B;
    return c;
}

PixRec LongInt2PixRec(SInt32 TheLong)
{
    UInt32 bits = (UInt32)TheLong;
    PixRec p;
    p.Alpha = 0;
    p.Red = (UInt8)((bits >> 16) & 0xFF);
    p.Green = (UInt8)((bits >> 8) & 0xFF);
    p.Blue = (UInt8)(bits & 0xFF);
    return p;
}

SInt32 PixRec2LongInt(PixRec ThePixRec)
{
    return (SInt32)ThePixRec.Red * 65536 + (SInt32)ThePixRec.Green * 256 + (SInt32)ThePixRec.Blue;
}

SInt32 RGBColor2LongInt(RGBColor TheColor)
{
    PixRec p;
    p.Alpha = 0;
    p.Red = (UInt8)(TheColor.Red >> 8);
    p.Green = (UInt8)(TheColor.Green >> 8);
    p.Blue = (UInt8)(TheColor.Blue >> 8);
    return PixRec2LongInt(p);
}

RGBColor LongInt2RGBColor(SInt32 TheLong)
{
    PixRec p = LongInt2PixRec(TheLong);
    return SetRGBColor(Low16(p.Red * 256), Low16(p.Green * 256), Low16(p.Blue * 256));
}

// ---- Text ----

void Num2Text(SInt32 TheNum, StringPtr TheText)
{
    if (TheText == nullptr)
        return;
    // Work on the magnitude as unsigned so that the most negative number has a magnitude too.
    UInt32 magnitude = TheNum < 0 ? 0u - (UInt32)TheNum : (UInt32)TheNum;
    char digits[12];
    int n = 0;
    do {
        digits[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    int len = 0;
    if (TheNum < 0)
        TheText[++len] = '-';
    while (n > 0)
        TheText[++len] = (unsigned char)digits[--n];
    TheText[0] = (UInt8)len;
}
