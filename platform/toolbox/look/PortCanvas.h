// The canvas of a QuickDraw port: its pixels, local coordinates and clip.
#ifndef PLATFORM_TOOLBOX_LOOK_PORTCANVAS_H
#define PLATFORM_TOOLBOX_LOOK_PORTCANVAS_H

#include "Canvas.h"

#include <Platform/QuickDraw.h>

namespace __attribute__((visibility("default"))) look {

// False when the port is not a live port with pixels.
bool CanvasForPort(CGrafPtr port, Canvas *out);

}  // namespace look

#endif
