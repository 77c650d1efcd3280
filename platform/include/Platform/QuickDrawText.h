// QuickDraw text in the current port: font, size and style of the port, drawing at the pen (the left end
// of the baseline, which then moves right by the text's width), measuring, and the font's metrics.
// Text is Mac OS Roman, anti-aliased in the port's fore colour and clipped to its clip rectangle.
#ifndef PLATFORM_QUICKDRAWTEXT_H
#define PLATFORM_QUICKDRAWTEXT_H

#include <Platform/MacTypes.h>

PLATFORM_EXTERN_C_BEGIN

// Font numbers. The system and application fonts are sans-serif; the others map to the desktop's
// serif or monospace family.
enum {
    systemFont = 0,
    applFont = 1,
    kFontIDNewYork = 2,
    kFontIDGeneva = 3,
    kFontIDMonaco = 4,
    kFontIDTimes = 20,
    kFontIDHelvetica = 21,
    kFontIDCourier = 22
};

// Style bits for TextFace. Bold, italic and underline are drawn; the others are accepted and ignored.
typedef unsigned char Style;
typedef SInt16 StyleParameter;
enum { normal = 0, bold = 1, italic = 2, underline = 4, outline = 8, shadow = 0x10, condense = 0x20, extend = 0x40 };

typedef struct FontInfo {
    SInt16 ascent;
    SInt16 descent;
    SInt16 widMax;
    SInt16 leading;
} FontInfo;

// Size in pixels; 0 means the default (12). Sizes are clamped to 1..512 when drawing.
PLATFORM_API void TextFont(SInt16 font);
PLATFORM_API void TextFace(StyleParameter face);
PLATFORM_API void TextSize(SInt16 size);

PLATFORM_API void DrawString(ConstStr255Param s);
PLATFORM_API void DrawText(const void *textBuf, SInt16 firstByte, SInt16 byteCount);
PLATFORM_API void DrawChar(SInt16 ch);
PLATFORM_API SInt16 StringWidth(ConstStr255Param s);
PLATFORM_API SInt16 TextWidth(const void *textBuf, SInt16 firstByte, SInt16 byteCount);
PLATFORM_API SInt16 CharWidth(SInt16 ch);
PLATFORM_API void GetFontInfo(FontInfo *info);

PLATFORM_EXTERN_C_END

#endif
