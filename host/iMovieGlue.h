// Frame fetches from the host.
#ifndef QUILLMARROW_IMOVIEGLUE_H
#define QUILLMARROW_IMOVIEGLUE_H

#include <Platform/MacTypes.h>
#include <Platform/QuickDraw.h>

#include "HYPlugin.h"

// Small proxy renders (proxy, 259 lines or fewer) take the host's low-quality frame.
HYRefDVQuality FrameQualityFor(Boolean proxyOnly, SInt16 height);

// Fetches frame frameIndex (counted from the block's startFrame) into theGW, scaled to its bounds.
// Returns -1 for a negative absolute index, else the host's code; theGW keeps its contents when no frame
// comes back. With disposeAfterUse > 0 the host's buffer is disposed of after it is released.
SInt16 GetFrameIntoGW(GWorldPtr theGW, HYPluginParams *params, SInt32 frameIndex, SInt32 disposeAfterUse);

#endif
