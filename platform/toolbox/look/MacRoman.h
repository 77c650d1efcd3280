// Text conversions for the look: Mac OS Roman short strings and UTF-8 into code points.
#ifndef PLATFORM_TOOLBOX_LOOK_MACROMAN_H
#define PLATFORM_TOOLBOX_LOOK_MACROMAN_H

#include <cstddef>
#include <string>

namespace [[gnu::visibility("default")]] look {

char32_t MacRomanToUnicode(unsigned char c);
std::u32string FromMacRoman(const unsigned char *bytes, size_t count);
// A length-prefixed short string; null gives an empty text.
std::u32string FromPascal(const unsigned char *pstr);
// Malformed sequences become U+FFFD, one per bad byte, so nothing is dropped silently.
std::u32string FromUtf8(const char *text, size_t count);
std::u32string FromUtf8(const char *text);

}  // namespace look

#endif
