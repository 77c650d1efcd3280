// Unit callPixelFX: the ways into the pixel effect, for the host's frames and for the dialog's preview.
#ifndef QUILLMARROW_CALLPIXELFX_H
#define QUILLMARROW_CALLPIXELFX_H

#include "PluginDefines.h"

// The dialog's preview: Source scaled into Dest, then the effect of gConfigWorkSpace.TheConfig.
void CallPixelEffect(GWorldPtr Source, GWorldPtr Dest);
// One host frame: the region StartRel of TheConfig in Dest's frame.
void DoPixelEffect(GWorldPtr Source, GWorldPtr Dest, PluginDataPtr TheConfig, SInt32 CurrentFrameIndex,
                   SInt32 MaxFrames);
void PixelDrive(GWorldPtr Source, GWorldPtr Dest, Rect TheRect, PluginDataPtr TheConfig, SInt32 CurrentFrame,
                SInt32 NumFrames);

#endif
