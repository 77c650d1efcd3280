/*
 * Converts Mac OS Roman bytes, length-prefixed strings and UTF-8 into code points. The Roman
 * conversions go through UTF-8 and end in the same decoding loop as direct UTF-8 input.
 */
#include "MacRoman.h"

#include "cf/MacRoman.h"

#include <cstring>

namespace look {
char32_t MacRomanToUnicode(unsigned char c) {
    const std::u32string one = FromMacRoman(&c, 1);
    return one.empty() ? char32_t(0xFFFD) : one[0];
}

// The Core Foundation manager keeps the one Mac OS Roman table of the platform.
std::u32string FromMacRoman(const unsigned char *bytes, size_t count) {
    if (!bytes || count == 0) return U"";
    const std::string utf8 = platform::MacRomanToUTF8(bytes, count);
    return FromUtf8(utf8.data(), utf8.size());
}

std::u32string FromPascal(const unsigned char *pstr) { return pstr ? FromMacRoman(pstr + 1, pstr[0]) : U""; }

std::u32string FromUtf8(const char *text, size_t count) {
    std::u32string out;
    if (!text) return out;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    size_t i = 0;
    while (i < count) {
        unsigned char c = s[i];
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that can't start
        // a sequence.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        if (extra < 0) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask strips the length bits. E2 82 AC starts as 2, grows to 0x82 and ends as 0x20AC.
        char32_t cp = extra == 0 ? c : char32_t(c & (0x3F >> extra));
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            if (i + size_t(k) >= count || (s[i + k] & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        // Overlong forms, surrogates and values past the Unicode range are refused too. Only one
        // byte is skipped, so a valid character right after a broken lead byte survives.
        if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

std::u32string FromUtf8(const char *text) { return text ? FromUtf8(text, std::strlen(text)) : U""; }

}  // namespace look
