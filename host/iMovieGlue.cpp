// Frame fetches from the host into the caller's buffer (the dialog's frame slider).
#include "iMovieGlue.h"

#include <Platform/Memory.h>

#include <stdint.h>

// Fetches a frame of the clip through the host's callbacks and scales it into a world the caller
// owns. The size asked for is that of the destination, and the quality rule is the one the
// renderer uses too: a proxy of 259 lines gets low quality, one of 260 high. A delivered frame is
// copied first and then handed back with its cookie.
HYRefDVQuality FrameQualityFor(Boolean proxyOnly, SInt16 height)
{
    return (proxyOnly && height <= 259) ? kDVLowQuality : kDVHighQuality;
}

SInt16 GetFrameIntoGW(GWorldPtr theGW, HYPluginParams *params, SInt32 frameIndex, SInt32 disposeAfterUse)
{
    if (theGW == nullptr || params == nullptr || params->procs == nullptr)
        return kPluginBadParams;

    Rect bounds;
    GetPortBounds(theGW, &bounds);
    SInt16 width = (SInt16)(bounds.Right - bounds.Left);
    SInt16 height = (SInt16)(bounds.Bottom - bounds.Top);

    // In 64 bits: the sum of two host counts must not wrap into a valid-looking index.
    int64_t index = (int64_t)frameIndex + params->startFrame;
    // With startFrame 100, frameIndex 5 asks for frame 105, while -101 gives -1 and is refused
    // before the host is called.
    if (index < 0 || index > INT32_MAX)
        return -1;

    GWorldPtr clip = nullptr;
    SInt16 volume = 0;
    HYFrameCookie cookie = nullptr;
    HYPluginResult result = params->procs->GetFrame(params->instance, (SInt32)index, &clip, width, height,
                                                    FrameQualityFor(params->proxyOnly, height), &volume, &cookie);
    if (clip != nullptr) {
        PixMapHandle clipPM = GetGWorldPixMap(clip);
        PixMapHandle destPM = GetGWorldPixMap(theGW);
        GWorldFlags clipState = GetPixelsState(clipPM);
        GWorldFlags destState = GetPixelsState(destPM);
        LockPixels(clipPM);
        LockPixels(destPM);
        Rect clipBounds;
        GetPortBounds(clip, &clipBounds);
        CopyBits(GetPortBitMapForCopyBits(clip), GetPortBitMapForCopyBits(theGW), &clipBounds, &bounds, srcCopy,
                 nullptr);
        // Putting back the saved state, rather than just unlocking, keeps a lock the caller
        // already held on theGW.
        SetPixelsState(destPM, destState);
        SetPixelsState(clipPM, clipState);
        result = params->procs->ReleaseFrame(params->instance, cookie);
        if (disposeAfterUse > 0)
            DisposeGWorld(clip);
    }
    return result;
}
