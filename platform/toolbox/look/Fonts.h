// Text for the look and for QuickDraw's text calls: FreeType glyphs from the fonts fontconfig finds,
// anti-aliased and cached; a built-in bitmap font when no outline font can be had.
#ifndef PLATFORM_TOOLBOX_LOOK_FONTS_H
#define PLATFORM_TOOLBOX_LOOK_FONTS_H

#include "Canvas.h"

#include <cstddef>
#include <string>

namespace [[gnu::visibility("default")]] look {

enum class Family { Sans, Serif, Mono };

enum : unsigned { kStyleBold = 1, kStyleItalic = 2, kStyleUnderline = 4 };

// Sizes the standard controls use.
enum { kSystemFontSize = 13, kSmallFontSize = 11 };

struct Font {
    Family family = Family::Sans;
    int pixelSize = kSystemFontSize;  // clamped to 1..512 when used
    unsigned style = 0;
};

inline Font SystemFont() { return Font{Family::Sans, kSystemFontSize, 0}; }
inline Font SmallFont() { return Font{Family::Sans, kSmallFontSize, 0}; }
inline Font BoldSystemFont() { return Font{Family::Sans, kSystemFontSize, kStyleBold}; }

struct FontMetrics {
    int ascent = 0;   // pixels above the baseline
    int descent = 0;  // pixels below the baseline
    int leading = 0;  // extra space between lines
    int maxAdvance = 0;
};

FontMetrics GetFontMetrics(const Font &font);
// Height of a capital letter above the baseline, for centring a line of text by eye.
int CapHeight(const Font &font);
// Advance width of a run in whole pixels.
int MeasureText(const Font &font, const std::u32string &text);
// Draws a run with its baseline's left end at local (h, v), blended in colour over the canvas and clipped
// to its clip. Returns the advance width in pixels (the same MeasureText gives).
int DrawText(const Canvas &canvas, const Font &font, int h, int v, const std::u32string &text, Color colour);

// The longest prefix of text that, followed by an ellipsis, fits in width; the whole text when it fits.
std::u32string TruncateToWidth(const Font &font, const std::u32string &text, int width);

// True when no outline font could be loaded and the built-in bitmap font is in use.
bool UsingBuiltinFont();
// Number of glyph images held by the cache (for tests and benchmarks).
size_t CachedGlyphCount();

}  // namespace look

#endif
