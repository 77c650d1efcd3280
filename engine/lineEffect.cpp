// Rendered image refresh: TheRendered made afresh from TheOriginalImage, drawn at its own pixel size into
// a fresh buffer and taken back as an image.
#include "lineEffect.h"

#include "CGglue.h"
#include "commonprocs.h"

void RenderLineArt(PluginDataPtr TheConfig)
{
    if (!TheConfig) {
        Str255 location;
        CString2PString(location, "nil config on RenderLineArt");
        Assert(TheConfig, location);
        return;
    }
    if (TheConfig->TheRendered) {
        CGImageRelease(TheConfig->TheRendered);
        TheConfig->TheRendered = NULL;
    }
    if (!TheConfig->TheOriginalImage)
        return;
    SInt32 Wid, Hig;
    GetImageDims(TheConfig->TheOriginalImage, &Wid, &Hig);
    // A picture larger than any buffer (so also than a 16-bit rectangle), or an empty one, has no rendered
    // form: the field stays null rather than a wrapped or empty size reaching the buffer.
    if (!PlatformFrameSizeFits(Wid, Hig))
        return;
    Rect TheRect = {0, 0, (SInt16)Hig, (SInt16)Wid};
    GWorldPtr TheGW = AllocateRectGWorld(TheRect);
    // The rendered image is a by-product of the picture: without memory for its buffer it is simply not
    // made this time, and the dialog goes on.
    if (!TheGW)
        return;
    DrawCGImageInQDRect(TheGW, TheConfig->TheOriginalImage, TheRect, 0.0f, true);
    TheConfig->TheRendered = GWorld2CGImage(TheGW);
    DisposeGWorld(TheGW);
}
