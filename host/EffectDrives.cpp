// One rendered frame: fetch, effect in a work buffer, copy into the host's frame, fade blend.
#include "HYPluginGlue.h"

#include <Platform/Memory.h>

#include "engineFX.h"
#include "iMovieGlue.h"
#include "pixelEffect.h"

#include <stdint.h>

Boolean FadeOpacity(SInt32 renderFrame, SInt32 frameCount, SInt32 fadeInFrames, SInt32 fadeOutFrames,
                    SInt16 *opacity)
{
    // Each fade counts only when its own count is positive: a frame past the clip's end with no fade-out
    // is no fade frame (it would divide by zero), and 64-bit sums cannot overflow.
    int64_t frame = renderFrame;
    double percent;
    if (fadeInFrames > 0 && frame < fadeInFrames)
        percent = (double)frame / (double)fadeInFrames;
    else if (fadeOutFrames > 0 && frame > (int64_t)frameCount - fadeOutFrames)
        percent = (double)((int64_t)frameCount - frame) / (double)fadeOutFrames;
    else
        return false;
    // Frames before the start or past the end of the clip show the untouched frame fully.
    if (percent < 0.0)
        percent = 0.0;
    if (percent > 1.0)
        percent = 1.0;
    double value = 255.0 * (1.0 - percent);  // in [0, 255]: the truncation below is defined
    *opacity = (SInt16)(int)value;
    return true;
}

// Keeps a pixel map (and its handle) in place for a callback, restoring both states afterwards.
typedef struct PixLock {
    PixMapHandle pm;
    GWorldFlags pixState;
    SInt8 handleState;
} PixLock;

static void LockPixMapFully(PixLock *lock, GWorldPtr world)
{
    lock->pm = GetGWorldPixMap(world);
    lock->pixState = GetPixelsState(lock->pm);
    LockPixels(lock->pm);
    lock->handleState = HGetState((Handle)lock->pm);
    MoveHHi((Handle)lock->pm);
    HLock((Handle)lock->pm);
}

static void UnlockPixMapFully(const PixLock *lock)
{
    HSetState((Handle)lock->pm, lock->handleState);
    SetPixelsState(lock->pm, lock->pixState);
}

HYPluginResult EffectDrives(SInt16 which, HYPluginParams *params)
{
    (void)which;
    EffectData *data = (EffectData *)params->clientData;
    if (data == nullptr)
        return kPluginBadParams;

    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(params->frame, nullptr);

    SInt16 width = (SInt16)(params->frameRect.Right - params->frameRect.Left);
    SInt16 height = (SInt16)(params->frameRect.Bottom - params->frameRect.Top);
    int64_t frameIndex = (int64_t)params->startFrame + params->renderFrame;
    gMostRecentStartFrame = params->startFrame;
    gMostRecentFrameCount = params->frameCount;

    HYPluginResult result = kPluginOK;
    GWorldPtr gWorldOriginal = nullptr;
    QDErr fadeStatus = noErr;
    Boolean fadeBufferMissing = false;

    if (frameIndex > INT32_MAX) {
        // No frame of the clip has that index; a wrapped index would fetch the wrong one.
        result = kPluginBadParams;
    } else if (frameIndex >= 0) {
        GWorldPtr gWorldBefore = nullptr;
        SInt16 volume = 0;
        HYFrameCookie cookie = nullptr;
        result = params->procs->GetFrame(params->instance, (SInt32)frameIndex, &gWorldBefore, width, height,
                                         FrameQualityFor(params->proxyOnly, height), &volume, &cookie);
        if (result == kPluginOK && gWorldBefore == nullptr)
            result = kPluginFailed;  // success without a frame: nothing to render from

        SInt16 opacity = 0;
        Boolean fadeFrame = false;
        if (result == kPluginOK) {
            Rect srcRect = params->frameRect;
            OffsetRect(&srcRect, (SInt16)-srcRect.Left, (SInt16)-srcRect.Top);
            fadeFrame = FadeOpacity(params->renderFrame, params->frameCount, data->fadeInFrames,
                                    data->fadeOutFrames, &opacity);
            if (fadeFrame) {
                fadeStatus = NewGWorld(&gWorldOriginal, 32, &srcRect, nullptr, nullptr, 0);
                if (fadeStatus != noErr || gWorldOriginal == nullptr) {
                    fadeBufferMissing = true;
                } else {
                    PixMapHandle pm = GetGWorldPixMap(gWorldOriginal);
                    GWorldFlags state = GetPixelsState(pm);
                    LockPixels(pm);
                    CopyBits(GetPortBitMapForCopyBits(gWorldBefore), GetPortBitMapForCopyBits(gWorldOriginal),
                             &srcRect, &srcRect, srcCopy, nullptr);
                    SetPixelsState(pm, state);
                }
            }
        }
        if (result == kPluginOK && !fadeBufferMissing) {
            result = ApplyEffect(gWorldBefore, params);
            if (result == kPluginOK && fadeFrame) {
                Rect srcRect;
                GetPortBounds(gWorldBefore, &srcRect);
                Rect dstRect = params->frameRect;
                PixLock original, frame;
                LockPixMapFully(&original, gWorldOriginal);
                LockPixMapFully(&frame, params->frame);
                result = params->procs->Blit(original.pm, frame.pm, &srcRect, &dstRect, opacity);
                UnlockPixMapFully(&frame);
                UnlockPixMapFully(&original);
            }
            if (result == kPluginOK && !params->proxyOnly)
                result = params->procs->MixAudio(params->instance, cookie, 256);
        }
        HYPluginResult released = params->procs->ReleaseFrame(params->instance, cookie);
        if (result == kPluginOK)
            result = released;
    }

    if (gWorldOriginal != nullptr)
        DisposeGWorld(gWorldOriginal);
    SetGWorld(savedPort, savedDevice);

    if (result == kPluginOK && fadeBufferMissing)
        result = kPluginFailed;
    return result;
}

// Whether the effect may render straight into the host's frame: frameRect is the frame's whole port
// and the source has its size. The pass writes every pixel of a target the size of its source, so the
// result is the same as through the work buffer, without three of its full-frame passes (clearing the
// new buffer, copying the source in, copying the result out).
static Boolean RendersIntoHostFrame(GWorldPtr sourceFrame, const Rect &srcRect, HYPluginParams *params)
{
    if (params->frame == nullptr)
        return false;
    Rect frameBounds;
    GetPortBounds(params->frame, &frameBounds);
    Rect sourceBounds;
    GetPortBounds(sourceFrame, &sourceBounds);
    return EqualRect(&frameBounds, &params->frameRect) && frameBounds.Top == 0 && frameBounds.Left == 0 &&
           EqualRect(&sourceBounds, &srcRect) && EqualRect(&srcRect, &frameBounds);
}

HYPluginResult ApplyEffect(GWorldPtr sourceFrame, HYPluginParams *params)
{
    EffectData *data = (EffectData *)params->clientData;
    if (data == nullptr || sourceFrame == nullptr)
        return kPluginBadParams;

    Rect srcRect;
    GetPortBounds(sourceFrame, &srcRect);
    OffsetRect(&srcRect, (SInt16)-srcRect.Left, (SInt16)-srcRect.Top);

    PixMapHandle sourcePM = GetGWorldPixMap(sourceFrame);
    GWorldFlags sourceState = GetPixelsState(sourcePM);
    LockPixels(sourcePM);

    if (RendersIntoHostFrame(sourceFrame, srcRect, params)) {
        PixMapHandle framePM = GetGWorldPixMap(params->frame);
        GWorldFlags frameState = GetPixelsState(framePM);
        LockPixels(framePM);
        // The source is a frame fresh from the host and the result goes back to it: the pass streams its
        // stores rather than reading every line of the host's frame before writing it.
        Boolean wasFresh = PixelEffectSetFreshFrames(true);
        ApplyLineArtEffect(sourceFrame, params->frame, params);
        PixelEffectSetFreshFrames(wasFresh);
        SetPixelsState(framePM, frameState);
        SetPixelsState(sourcePM, sourceState);
        return kPluginOK;
    }

    QDErr status = NewGWorld(&data->effectGWorld, 32, &srcRect, nullptr, nullptr, 0);
    if (status == noErr && data->effectGWorld != nullptr) {
        PixMapHandle effectPM = GetGWorldPixMap(data->effectGWorld);
        GWorldFlags effectState = GetPixelsState(effectPM);
        LockPixels(effectPM);
        // Every pixel the engine leaves alone shows the source.
        CopyBits(GetPortBitMapForCopyBits(sourceFrame), GetPortBitMapForCopyBits(data->effectGWorld), &srcRect,
                 &srcRect, srcCopy, nullptr);
        ApplyLineArtEffect(sourceFrame, data->effectGWorld, params);

        PixMapHandle framePM = GetGWorldPixMap(params->frame);
        GWorldFlags frameState = GetPixelsState(framePM);
        LockPixels(framePM);
        CopyBits(GetPortBitMapForCopyBits(data->effectGWorld), GetPortBitMapForCopyBits(params->frame), &srcRect,
                 &params->frameRect, srcCopy, nullptr);
        SetPixelsState(framePM, frameState);
        SetPixelsState(effectPM, effectState);
    }
    SetPixelsState(sourcePM, sourceState);

    Boolean madeBuffer = data->effectGWorld != nullptr;
    if (madeBuffer) {
        DisposeGWorld(data->effectGWorld);
        data->effectGWorld = nullptr;
    }
    if (status == memFullErr)
        return kPluginOutOfMemory;
    if (status != noErr || !madeBuffer)
        return kPluginFailed;
    return kPluginOK;
}

void ApplyLineArtEffect(GWorldPtr sourceFrame, GWorldPtr targetFrame, HYPluginParams *params)
{
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(targetFrame, nullptr);

    EffectData *data = (EffectData *)params->clientData;
    SInt16 opacity = 0;
    DoEffect(data->engineData, params, sourceFrame, targetFrame, params->renderFrame, data->fadeInFrames,
             data->fadeOutFrames, params->frameCount, data->sliderValues[0], data->sliderValues[1],
             data->sliderValues[2], &opacity);

    SetGWorld(savedPort, savedDevice);
}
