// Unit pixelEffect: the threshold pass over one frame.
#ifndef QUILLMARROW_PIXELEFFECT_H
#define QUILLMARROW_PIXELEFFECT_H

#include "PluginDefines.h"

// Renders Source into Dest (in place when Dest is nil or Source): pixels of ActiveRect whose red, green
// and blue pass the configuration's threshold test become the replacement colour, all others are copied.
// Saves and restores the current port and device. CurrentFrame and MaxFrame do not enter the result.
void ThePixelEffect(GWorldPtr Source, GWorldPtr Dest, Rect ActiveRect, Boolean CopyRest, PluginDataPtr TheConfig,
                    SInt32 CurrentFrame, SInt32 MaxFrame);

#endif
