// The plug-in's button in the host's filter pane: opens the configuration dialog on a frame of the clip.
#include "HYPluginGlue.h"

#include <Platform/Memory.h>

#include "commonprocs.h"
#include "engineFX.h"

namespace {

// Frame size of the dialog by media format.
void DialogFrameSize(SInt16 mediaFormat, SInt16 *width, SInt16 *height)
{
    switch (mediaFormat) {
        case 2: *width = 720; *height = 576; break;
        case 3: *width = 960; *height = 540; break;
        default: *width = 720; *height = 480; break;
    }
}

// A host that delivers no frame still gets a working dialog, on an opaque black frame of the format's size.
GWorldPtr NewBlackFrame(SInt16 width, SInt16 height)
{
    Rect bounds;
    SetRect(&bounds, 0, 0, width, height);
    GWorldPtr frame = AllocateRectGWorld(bounds);
    if (!frame) return nullptr;
    CGrafPtr savedPort;
    GDHandle savedDevice;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(frame, nullptr);
    const RGBColor black = {0, 0, 0};
    RGBForeColor(&black);
    PaintRect(&bounds);
    SetGWorld(savedPort, savedDevice);
    return frame;
}

}  // namespace

HYPluginResult CustomButtons(SInt16 which, HYPluginParams *params)
{
    (void)which;
    if (!params || !params->procs || !gEngineData) return kPluginOK;
    const SInt64 wanted = (SInt64)params->renderFrame + gMostRecentStartFrame;
    const SInt32 frameIndex = wanted > INT32_MAX ? INT32_MAX : wanted < INT32_MIN ? INT32_MIN : (SInt32)wanted;

    SInt16 width, height;
    DialogFrameSize(GetMediaFormat(gEngineData), &width, &height);

    GWorldPtr theGW = nullptr;
    SInt16 volume = 0;
    HYFrameCookie cookie = nullptr;
    Boolean fetched = false;
    if (params->procs->GetFrame && frameIndex >= 0) {
        params->procs->GetFrame(params->instance, frameIndex, &theGW, width, height, kDVHighQuality, &volume, &cookie);
        fetched = true;
    }

    GWorldPtr blackFrame = nullptr;
    if (!theGW) theGW = blackFrame = NewBlackFrame(width, height);
    // The dialog's frames run from the one it opens on to the last of the block the host renders: the
    // host delivers no frame beyond it.
    const SInt64 toEnd = (SInt64)gMostRecentStartFrame + gMostRecentFrameCount - frameIndex;
    const SInt32 frames = toEnd < 1 ? 1 : toEnd > INT32_MAX ? INT32_MAX : (SInt32)toEnd;
    // An OK that could not be saved fails the click, so that the host knows the settings were not kept.
    HYPluginResult result = kPluginOK;
    if (theGW && !ConfigurePlugIn(gEngineData, theGW, params, frameIndex, frames)) result = kPluginFailed;

    if (fetched && params->procs->ReleaseFrame) params->procs->ReleaseFrame(params->instance, cookie);
    if (blackFrame) DisposeGWorld(blackFrame);
    return result;
}
