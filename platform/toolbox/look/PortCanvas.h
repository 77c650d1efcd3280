// The canvas of a QuickDraw port: its pixels, local coordinates and clip.
#ifndef PLATFORM_TOOLBOX_LOOK_PORTCANVAS_H
#define PLATFORM_TOOLBOX_LOOK_PORTCANVAS_H

#include "Canvas.h"

#include <Platform/QuickDraw.h>

namespace [[gnu::visibility("default")]] look {

// False when the port is not a live port with pixels.
bool CanvasForPort(CGrafPtr port, Canvas *out);
// Tells the port (and so the display showing it) that r changed, clipped to where drawing may go.
void PortChanged(CGrafPtr port, const Rect &r);

}  // namespace look

#endif
