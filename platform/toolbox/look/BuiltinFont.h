// A 5x7 bitmap font for printable ASCII, used when no outline font can be loaded, so that text still reads.
#ifndef PLATFORM_TOOLBOX_LOOK_BUILTINFONT_H
#define PLATFORM_TOOLBOX_LOOK_BUILTINFONT_H

#include <cstdint>

namespace [[gnu::visibility("default")]] look {

// Five columns, bit 0 the top row. Code points outside 0x20..0x7E map to '?'.
const uint8_t *BuiltinGlyphColumns(char32_t c);

}  // namespace look

#endif
