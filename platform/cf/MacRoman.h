// Text conversions shared by the platform's managers: Mac OS Roman short strings and file names
// to and from the UTF-8 kept in strings and used on disk.
#ifndef PLATFORM_CF_MACROMAN_H
#define PLATFORM_CF_MACROMAN_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Every Mac OS Roman byte has a Unicode character, so this cannot fail.
std::string MacRomanToUTF8(const unsigned char *bytes, size_t length);
// False when the text is not valid UTF-8 or holds a character Mac OS Roman lacks.
bool UTF8ToMacRoman(const std::string &utf8, std::string *macRoman);
// False for invalid UTF-8 (overlong forms, surrogates, values past U+10FFFF, cut sequences).
bool IsValidUTF8(const char *text, size_t length);
// Number of UTF-16 code units the text needs (valid UTF-8 only).
size_t UTF16Length(const std::string &utf8);

}  // namespace platform

#endif
