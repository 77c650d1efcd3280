// Unit commonprocs: the failure helpers, offscreen buffers, colour and text helpers, rectangle geometry.
#ifndef QUILLMARROW_COMMONPROCS_H
#define QUILLMARROW_COMMONPROCS_H

#include <Platform/CoreFoundation.h>
#include <Platform/MacTypes.h>
#include <Platform/QuickDraw.h>
#include <Platform/ToolboxTypes.h>

// One 32-bit pixel as it lies in a buffer's memory, on every processor.
typedef struct PixRec {
    UInt8 Alpha;
    UInt8 Red;
    UInt8 Green;
    UInt8 Blue;
} PixRec;

// Failures. Assert and Terminate show a stop alert and end the process; Notify shows a caution alert
// with one "ok" button and returns.
void Assert(const void *ThePtr, ConstStr255Param FailLocation);
void Terminate(ConstStr255Param Headline, ConstStr255Param Description) __attribute__((noreturn));
void Notify(ConstStr255Param TheMessage);
// A modal caution alert; the button pressed: 1 the default, 2 the cancel button (shown only when
// CancelText is not empty), 0 when no alert could be shown.
SInt16 StandardWarning(ConstStr255Param Headline, ConstStr255Param Description, ConstStr255Param OKText,
                       ConstStr255Param CancelText);
// A new platform string (Mac OS Roman) owned by the caller.
CFStringRef MakeCFString(ConstStr255Param TheString);

// A short-string constant from a string literal, the length byte computed: QM_PSTR("text").
template <size_t N>
struct QMPStringLiteral {
    unsigned char Bytes[N];
    constexpr QMPStringLiteral(const char (&TheText)[N]) : Bytes{}
    {
        static_assert(N <= 256, "a short string holds at most 255 characters");
        Bytes[0] = (unsigned char)(N - 1);
        for (size_t i = 0; i + 1 < N; i++)
            Bytes[i + 1] = (unsigned char)TheText[i];
    }
};
#define QM_PSTR(text)                                                          \
    ([]() -> ConstStr255Param {                                                \
        static constexpr QMPStringLiteral<sizeof(text)> qmLiteral(text);        \
        return qmLiteral.Bytes;                                                \
    }())

// Short strings: copies and concatenations are cut at 255 characters.
void CopyPString(StringPtr Dest, ConstStr255Param Source);
void ConcatPString(StringPtr Dest, ConstStr255Param Source);
void CString2PString(StringPtr Dest, const char *Source);

// Buffers and ports.
// A new 32-bit buffer, pixels locked, whose port rectangle is TheRect moved to (0, 0); nil on failure.
GWorldPtr AllocateRectGWorld(Rect TheRect);
void LockGWorld(GWorldPtr TheGW);
// The port rectangle; an empty rectangle for a nil port.
Rect GetPortRect(CGrafPtr ThePort);
// Copies the whole source, scaled, into the whole target; nothing when either is nil. Sets the current
// port's colours to black on white for the copy and leaves them so.
void Source2Target(CGrafPtr TheSource, CGrafPtr TheTarget);

// Colours. A packed colour holds red in bits 16..23, green in 8..15, blue in 0..7.
RGBColor SetRGBColor(SInt16 R, SInt16 G, SInt16 B);
PixRec LongInt2PixRec(SInt32 TheLong);
SInt32 PixRec2LongInt(PixRec ThePixRec);
SInt32 RGBColor2LongInt(RGBColor TheColor);
RGBColor LongInt2RGBColor(SInt32 TheLong);

// Decimal text of TheNum: digits, a leading minus for negative numbers.
void Num2Text(SInt32 TheNum, StringPtr TheText);

// Rectangle geometry (commonprocsGeometry.cpp). Results are stored keeping the low 16 bits.
void GetDims(Rect TheRect, SInt32 *Wid, SInt32 *Hig);
Rect KeepPropsWithFixedHorizontal(Rect InOriginal, Rect InNewSize);
Rect KeepPropsWithFixedVertical(Rect InOriginal, Rect InNewSize);
Rect CalcProportionalRectForFrame(Rect InRect, Rect InFrame);
void CenterRectInRect(Rect *TheRect, Rect TheBounds);

// Windows from nib files (commonprocsNib.cpp). The window TheWindow of the nib TheNib ("quillmarrow"
// when empty) in the bundle TheIdentifier, made hidden; stops the process on any failure: an assertion
// alert for a missing platform string or bundle, the alert "OpenNibWindow Failed" for a nib that cannot
// be opened, and for a window the nib lacks an exit with the result code's low byte as status (1 when
// that byte is 0).
WindowPtr OpenNibWindowFromCFBundle(const char *TheIdentifier, const char *TheNib, const char *TheWindow);
// The four characters of a command code, most significant byte first, as a short string of length 4.
void CommandID2Str(UInt32 CommandID, StringPtr TheStr);

#endif
