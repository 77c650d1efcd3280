// Unit pixelEffect: the threshold pass over a frame's buffers.
#include "pixelEffect.h"

#include "PixelLib.h"
#include "pixelEffectKernels.h"

static SInt32 Min32(SInt32 A, SInt32 B)
{
    return A < B ? A : B;
}

static void PixelEffect(GWorldPtr Source, GWorldPtr Dest, Rect ActiveRect, Boolean CopyRest, PluginDataPtr TheConfig)
{
    if (Dest == nullptr)
        Dest = Source;
    if (Source == nullptr || TheConfig == nullptr)
        return;

    Ptr srcPixelBase = nullptr, dstPixelBase = nullptr;
    SInt32 srcRowBytes = 0, dstRowBytes = 0;
    Rect theFrame, theTargetFrame;
    GWorldFlags srcPixFlags = 0, dstPixFlags = 0;
    GetPixInfoFromGWorld(Source, &srcPixelBase, &srcRowBytes, &theFrame, &srcPixFlags);
    GetPixInfoFromGWorld(Dest, &dstPixelBase, &dstRowBytes, &theTargetFrame, &dstPixFlags);

    // Only the right and bottom edges are compared: every buffer starts at (0, 0).
    if (theFrame.Right == theTargetFrame.Right && theFrame.Bottom == theTargetFrame.Bottom) {
        // Rows and columns count from each buffer's first pixel; a port rectangle that did not start at
        // (0, 0) would hold fewer pixels than its right and bottom edges say, so the pass stays within both.
        SInt32 width = Min32(theFrame.Right, Min32((SInt32)theFrame.Right - theFrame.Left,
                                                   (SInt32)theTargetFrame.Right - theTargetFrame.Left));
        SInt32 height = Min32(theFrame.Bottom, Min32((SInt32)theFrame.Bottom - theFrame.Top,
                                                     (SInt32)theTargetFrame.Bottom - theTargetFrame.Top));
        PixelTestRec theTest;
        PixelTestFromConfig(TheConfig, &theTest);
        PixelEffectRows((const UInt8 *)srcPixelBase, srcRowBytes, (UInt8 *)dstPixelBase, dstRowBytes, width, height,
                        ActiveRect, CopyRest, &theTest);
    }

    // Target first, then source: in place both are one buffer, and the state from before the first lock
    // is the one that must remain. A refused size puts the states back too.
    SetPixelsState(GetGWorldPixMap(Dest), dstPixFlags);
    SetPixelsState(GetGWorldPixMap(Source), srcPixFlags);
}

void ThePixelEffect(GWorldPtr Source, GWorldPtr Dest, Rect ActiveRect, Boolean CopyRest, PluginDataPtr TheConfig,
                    SInt32 CurrentFrame, SInt32 MaxFrame)
{
    (void)CopyRest;  // every path copies the rest of the frame
    (void)CurrentFrame;
    (void)MaxFrame;
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    PixelEffect(Source, Dest, ActiveRect, true, TheConfig);
    SetGWorld(savedPort, savedDevice);
}
