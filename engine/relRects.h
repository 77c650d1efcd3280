// Unit relRects: regions relative to a frame, and their pixel rectangles in a given frame.
#ifndef QUILLMARROW_RELRECTS_H
#define QUILLMARROW_RELRECTS_H

#include "PluginDefines.h"

// The whole frame: Left 0, Right 1, Top 0, Bottom 1.
void InitRelRect(RelRect *TheRel);
// The pixel rectangle of TheRel in TheFrame: products truncated toward zero; nothing is clipped or
// reordered. NaN edges count as 0; an edge beyond the 16-bit range (infinite, huge, or just far past a
// large frame) saturates at -32768 or 32767, so it never wraps into the frame.
Rect Rel2Rect(RelRect TheRel, Rect TheFrame);
// The relative form of TheRect in TheFrame. A frame of zero width or height gives 0 for the edges
// along that side.
RelRect Rect2Rel(Rect TheRect, Rect TheFrame);

#endif
