// Unit callPixelFX: from a configuration's region to the pixel pass.
#include "callPixelFX.h"

#include "commonprocs.h"
#include "pixelEffect.h"
#include "relRects.h"

void PixelDrive(GWorldPtr Source, GWorldPtr Dest, Rect TheRect, PluginDataPtr TheConfig, SInt32 CurrentFrame,
                SInt32 NumFrames)
{
    ThePixelEffect(Source, Dest, TheRect, true, TheConfig, CurrentFrame, NumFrames);
}

void DoPixelEffect(GWorldPtr Source, GWorldPtr Dest, PluginDataPtr TheConfig, SInt32 CurrentFrameIndex,
                   SInt32 MaxFrames)
{
    if (TheConfig == nullptr)
        return;
    // A nil target means in place: the region is placed in the source's frame then.
    Rect theFrame = GetPortRect(Dest != nullptr ? Dest : Source);
    Rect theRect = Rel2Rect(TheConfig->StartRel, theFrame);
    PixelDrive(Source, Dest, theRect, TheConfig, CurrentFrameIndex, MaxFrames);
}

void CallPixelEffect(GWorldPtr Source, GWorldPtr Dest)
{
    Assert(gConfigWorkSpace.TheConfig, QM_PSTR("Nil TheConfig in CallPixelEffect"));
    Rect theFrame = GetPortRect(Dest != nullptr ? Dest : Source);
    Source2Target(Source, Dest);
    Rect theRect = Rel2Rect(gConfigWorkSpace.TheConfig->StartRel, theFrame);
    PixelDrive(Source, Dest, theRect, gConfigWorkSpace.TheConfig, gConfigWorkSpace.CurrFrameIndex,
               gConfigWorkSpace.MaxFrameIndex);
}
