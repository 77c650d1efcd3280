#include "PortCanvas.h"

namespace look {

bool CanvasForPort(CGrafPtr port, Canvas *out) {
    if (!port || !out || !IsValidPort(port)) return false;
    PixMapHandle pm = GetPortPixMap(port);
    if (!pm || !*pm || !(*pm)->baseAddr) return false;
    const PixMap &p = **pm;
    Rect bounds;
    GetPortBounds(port, &bounds);
    Canvas c;
    c.base = reinterpret_cast<uint8_t *>(p.baseAddr);
    c.rowBytes = p.rowBytes;
    c.width = int(p.bounds.Right) - int(p.bounds.Left);
    c.height = int(p.bounds.Bottom) - int(p.bounds.Top);
    c.originH = p.bounds.Left;
    c.originV = p.bounds.Top;
    c.clipLeft = bounds.Left;
    c.clipTop = bounds.Top;
    c.clipRight = bounds.Right;
    c.clipBottom = bounds.Bottom;
    if (!c.Valid()) return false;
    *out = c;
    return true;
}

}  // namespace look
