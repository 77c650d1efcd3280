// Unit commonprocs: windows from the nib files of a bundle, and command codes as text.
#include "commonprocs.h"

#include <Platform/Carbon.h>

#include <stdlib.h>
#include <string.h>

// A short string from a C string; nil gives an empty one.
static void CText(StringPtr Dest, const char *Source)
{
    CString2PString(Dest, Source ? Source : "");
}

// Converts the piece to a short string first; an overlong result is cut at 255 characters, not
// written past the end of Dest.
static void ConcatC(StringPtr Dest, const char *Source)
{
    Str255 Piece;
    CText(Piece, Source);
    ConcatPString(Dest, Piece);
}

// Each step is checked before the next uses its result, and every failure ends the process, so a
// return means that the window was made. Location is filled in before each Assert because Assert
// takes the finished text.
WindowPtr OpenNibWindowFromCFBundle(const char *TheIdentifier, const char *TheNib, const char *TheWindow)
{
    const char *Identifier = TheIdentifier ? TheIdentifier : "";
    Str255 Location;

    CFStringRef IdentifierString = CFStringCreateWithCString(kCFAllocatorDefault, Identifier, kCFStringEncodingMacRoman);
    CText(Location, "Cannot allocate CFSTR for ");
    ConcatC(Location, Identifier);
    Assert(IdentifierString, Location);

    CFBundleRef TheBundle = CFBundleGetBundleWithIdentifier(IdentifierString);
    CText(Location, "Cannot allocate bundle for ID = ");
    ConcatC(Location, Identifier);
    Assert(TheBundle, Location);
    // The lookup returns a reference the caller does not own; this retain balances the CFRelease
    // at the end.
    CFRetain(TheBundle);

    const char *NibName = (TheNib && TheNib[0]) ? TheNib : "quillmarrow";
    CFStringRef NibString = CFStringCreateWithCString(kCFAllocatorDefault, NibName, kCFStringEncodingMacRoman);
    IBNibRef TheNibRef = NULL;
    // A nib name that could not be converted becomes paramErr and takes the same failure path as a
    // nib that cannot be opened.
    OSStatus Err = NibString ? CreateNibReferenceWithCFBundle(TheBundle, NibString, &TheNibRef) : paramErr;
    if (Err != noErr) {
        Str255 Description, Number;
        CText(Description, "Unable to CreateNibReferenceWithCFBundle for \"");
        ConcatC(Description, Identifier);
        ConcatC(Description, "/");
        ConcatC(Description, NibName);
        ConcatC(Description, "\" as it returned errcode #");
        Num2Text(Err, Number);
        ConcatPString(Description, Number);
        ConcatC(Description, ".");
        // Does not return, so TheNibRef is valid from here on.
        Terminate(QM_PSTR("OpenNibWindow Failed"), Description);
    }

    CFStringRef WindowString =
        CFStringCreateWithCString(kCFAllocatorDefault, TheWindow ? TheWindow : "", kCFStringEncodingMacRoman);
    WindowRef TheWindowRef = NULL;
    // As with the nib, a name that could not be converted counts as paramErr.
    Err = WindowString ? CreateWindowFromNib(TheNibRef, WindowString, &TheWindowRef) : paramErr;
    if (Err != noErr) {
        // No alert: the status is the low byte of the code, but never 0, which would read as success.
        int Status = (int)((UInt32)Err & 0xFF);
        // For example, paramErr is -50, whose low byte is 0xCE, so the exit status is 206.
        exit(Status != 0 ? Status : 1);
    }

    // The nib reference is needed only to create the window, which lives on without it.
    DisposeNibReference(TheNibRef);
    CFRelease(TheBundle);
    CFRelease(WindowString);
    CFRelease(NibString);
    CFRelease(IdentifierString);
    return TheWindowRef;
}

// TheStr must have room for five bytes. Shifting, rather than copying memory, gives the same order
// on every processor: 0x6F6B2020 becomes "ok" and two spaces, the form that SameCode in the About
// window compares.
void CommandID2Str(UInt32 CommandID, StringPtr TheStr)
{
    TheStr[0] = 4;
    TheStr[1] = (unsigned char)((CommandID >> 24) & 0xFF);
    TheStr[2] = (unsigned char)((CommandID >> 16) & 0xFF);
    TheStr[3] = (unsigned char)((CommandID >> 8) & 0xFF);
    TheStr[4] = (unsigned char)(CommandID & 0xFF);
}
