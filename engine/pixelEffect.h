// Unit pixelEffect: the threshold pass over one frame.
#ifndef QUILLMARROW_PIXELEFFECT_H
#define QUILLMARROW_PIXELEFFECT_H

#include "PluginDefines.h"

// Renders Source into Dest (in place when Dest is nil or Source): pixels of ActiveRect whose red, green
// and blue pass the configuration's threshold test become the replacement colour, all others are copied.
// Saves and restores the current port and device. CurrentFrame and MaxFrame do not enter the result.
void ThePixelEffect(GWorldPtr Source, GWorldPtr Dest, Rect ActiveRect, Boolean CopyRest, PluginDataPtr TheConfig,
                    SInt32 CurrentFrame, SInt32 MaxFrame);

// What the calling thread knows of the frames its next passes work on. Fresh: each source comes straight
// from the host (decoded, not touched since, so not in the cache) and the result goes back to the host,
// which reads it later: the pass then writes with streaming stores whatever the frame's size, skipping
// the read of every target line before its write, which is a third of a cached pass's memory traffic.
// Not fresh (the default, e.g. a preview that renders the same buffers again): the frame's size decides.
// Returns the setting it replaces, for the caller to put back.
Boolean PixelEffectSetFreshFrames(Boolean Fresh);

#endif
