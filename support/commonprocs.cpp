// Unit commonprocs: failure helpers, buffers and ports, colour and text helpers.
#include "commonprocs.h"

#include <Platform/Alerts.h>
#include <Platform/QuickDraw.h>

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

CFStringRef MakeCFString(ConstStr255Param TheString)
{
    Str255 copy;
    CopyPString(copy, TheString);
    return CFStringCreateWithPascalString(kCFAllocatorDefault, copy, kCFStringEncodingMacRoman);
}

static void ReleaseIfAny(CFStringRef TheString)
{
    if (TheString != nullptr)
        CFRelease(TheString);
}

SInt16 StandardWarning(ConstStr255Param Headline, ConstStr255Param Description, ConstStr255Param OKText,
                       ConstStr255Param CancelText)
{
    Str255 headline, description, okText, cancelText;
    CopyPString(headline, Headline);
    CopyPString(description, Description);
    CopyPString(okText, OKText);
    CopyPString(cancelText, CancelText);

    AlertStdCFStringAlertParamRec param;
    memset(&param, 0, sizeof param);
    param.version = kStdCFStringAlertVersionOne;
    param.movable = true;
    param.helpButton = false;
    param.defaultText = MakeCFString(okText);
    param.cancelText = cancelText[0] != 0 ? MakeCFString(cancelText) : nullptr;
    param.otherText = nullptr;
    param.defaultButton = kAlertStdAlertOKButton;
    param.cancelButton = kAlertStdAlertCancelButton;
    param.position = 0;
    param.flags = 0;

    CFStringRef headlineCF = MakeCFString(headline);
    CFStringRef descriptionCF = MakeCFString(description);
    DialogRef alert = nullptr;
    DialogItemIndex itemHit = 0;
    if (CreateStandardAlert(kAlertCautionAlert, headlineCF, descriptionCF, &param, &alert) == noErr &&
        alert != nullptr) {
        if (RunStandardAlert(alert, nullptr, &itemHit) != noErr)
            itemHit = 0;
    }
    ReleaseIfAny(headlineCF);
    ReleaseIfAny(descriptionCF);
    ReleaseIfAny(param.defaultText);
    ReleaseIfAny(param.cancelText);
    return itemHit;
}

void Terminate(ConstStr255Param Headline, ConstStr255Param Description)
{
    CFStringRef descriptionCF = MakeCFString(Description);
    CFStringRef headlineCF = MakeCFString(Headline);
    DialogRef alert = nullptr;
    DialogItemIndex itemHit = 0;
    if (CreateStandardAlert(kAlertStopAlert, headlineCF, descriptionCF, nullptr, &alert) == noErr &&
        alert != nullptr)
        RunStandardAlert(alert, nullptr, &itemHit);
    // The process ends here whether or not the alert could be shown.
    ExitToShell();
}

void Assert(const void *ThePtr, ConstStr255Param FailLocation)
{
    if (ThePtr != nullptr)
        return;
    Str255 description;
    CopyPString(description, QM_PSTR("Assertion failed in: "));
    ConcatPString(description, FailLocation);
    Terminate(QM_PSTR("Assertion Failure"), description);
}

void Notify(ConstStr255Param TheMessage)
{
    (void)StandardWarning(QM_PSTR("Internal Notification:"), TheMessage, QM_PSTR("ok"), QM_PSTR(""));
}

// ---- Buffers and ports ----

void LockGWorld(GWorldPtr TheGW)
{
    if (TheGW == nullptr)
        return;
    PixMapHandle pm = GetGWorldPixMap(TheGW);
    (void)GetPixelsState(pm);
    LockPixels(pm);
}

GWorldPtr AllocateRectGWorld(Rect TheRect)
{
    Rect bounds = TheRect;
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
    RGBColor white = SetRGBColor(-1, -1, -1);
    RGBColor black = SetRGBColor(0, 0, 0);
    RGBBackColor(&white);
    RGBForeColor(&black);
    Rect sourceRect = GetPortRect(TheSource);
    Rect targetRect = GetPortRect(TheTarget);
    CopyBits(GetPortBitMapForCopyBits(TheSource), GetPortBitMapForCopyBits(TheTarget), &sourceRect, &targetRect,
             srcCopy, nullptr);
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
