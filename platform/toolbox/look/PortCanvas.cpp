/*
 * Bridges a port record and the look's drawing code: one function copies the port's pixels, origin
 * and clip into a canvas before drawing, the other reports the touched area afterwards, cut to the
 * port's draw area.
 */
#include "PortCanvas.h"

#include "quickdraw/GrafPortImpl.h"

namespace look {

bool CanvasForPort(CGrafPtr port, Canvas *out) {
    if (!port || !out || !IsValidPort(port) || !port->pixMap || !*port->pixMap) return false;
    Canvas c;
    c.base = PlatformPortBase(port);
    c.rowBytes = int32_t(PlatformPortRowBytes(port));
    c.width = int(port->portRect.Right) - int(port->portRect.Left);
    c.height = int(port->portRect.Bottom) - int(port->portRect.Top);
    c.originH = port->portRect.Left;
    c.originV = port->portRect.Top;
    Rect area;
    if (!PlatformPortDrawArea(port, &area)) area = Rect{0, 0, 0, 0};
    c.clipLeft = area.Left;
    c.clipTop = area.Top;
    c.clipRight = area.Right;
    c.clipBottom = area.Bottom;
    // *out is written only past this check, so a false return leaves the caller's canvas as it
    // was.
    if (!c.Valid()) return false;
    *out = c;
    return true;
}

void PortChanged(CGrafPtr port, const Rect &r) {
    Rect area;
    if (!port || !PlatformPortDrawArea(port, &area)) return;
    Rect changed;
    if (SectRect(&area, &r, &changed)) PlatformPortDamaged(port, &changed);
}

}  // namespace look
