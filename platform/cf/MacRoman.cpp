/*
 * Converts between Mac OS Roman bytes and UTF-8, and checks and measures UTF-8 text. One table
 * gives the characters of the upper 128 bytes; going to UTF-8 indexes it directly, while going
 * back searches a map built from it on first use. Validation, measuring and the conversion to Mac
 * OS Roman all step through text with the same strict decoder, so they agree on what is well
 * formed.
 */
#include "cf/MacRoman.h"

#include <array>
#include <unordered_map>

namespace platform {
namespace {

// Unicode characters of the Mac OS Roman bytes 0x80 to 0xFF (0xDB is the euro sign, as since Mac OS 8.5;
// 0xF0 is the Apple logo, kept in the private use area).
const std::array<char32_t, 128> kHighCharacters = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,  // 80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,  // 88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,  // 90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,  // 98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,  // A0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,  // A8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,  // B0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,  // B8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,  // C0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,  // C8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,  // D0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,  // D8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,  // E0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,  // E8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,  // F0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,  // F8
};

// Maps each character back to its byte, which is 0x80 plus its table index: U+00E9 stands at index
// 14, so it gives 0x8E. Initialization of the local static is thread-safe, and the map is not
// changed afterwards.
const std::unordered_map<char32_t, unsigned char> &ReverseTable() {
    static const std::unordered_map<char32_t, unsigned char> table = [] {
        std::unordered_map<char32_t, unsigned char> t;
        for (size_t i = 0; i < kHighCharacters.size(); ++i) t.emplace(kHighCharacters[i], (unsigned char)(0x80 + i));
        return t;
    }();
    return table;
}

// Writes the shortest form and checks nothing, so c must be a valid character. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUTF8(std::string *out, char32_t c) {
    if (c < 0x80) {
        out->push_back((char)c);
    } else if (c < 0x800) {
        out->push_back((char)(0xC0 | (c >> 6)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back((char)(0xE0 | (c >> 12)));
        out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    } else {
        out->push_back((char)(0xF0 | (c >> 18)));
        out->push_back((char)(0x80 | ((c >> 12) & 0x3F)));
        out->push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        out->push_back((char)(0x80 | (c & 0x3F)));
    }
}

// Decodes one character at text[*pos]; false for anything that is not well-formed UTF-8.
bool DecodeOne(const unsigned char *text, size_t length, size_t *pos, char32_t *out) {
    size_t i = *pos;
    unsigned char b0 = text[i];
    char32_t c;
    size_t extra;
    char32_t minimum;
    if (b0 < 0x80) {
        *out = b0;
        *pos = i + 1;
        return true;
    } else if ((b0 & 0xE0) == 0xC0) {
        c = b0 & 0x1F, extra = 1, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        c = b0 & 0x0F, extra = 2, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        c = b0 & 0x07, extra = 3, minimum = 0x10000;
    } else {
        // A continuation byte without a lead (0x80 to 0xBF) and bytes from 0xF8 up end here.
        return false;
    }
    // Checked before the continuation bytes are read, to stay inside the text: E2 82 at the end
    // has 2 bytes left but needs 3.
    if (length - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
        unsigned char b = text[i + k];
        if ((b & 0xC0) != 0x80) return false;
        c = (c << 6) | (b & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    *out = c;
    *pos = i + 1 + extra;
    return true;
}

}  // namespace

std::string MacRomanToUTF8(const unsigned char *bytes, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = bytes[i];
        // A byte from 0x80 up grows to two or three bytes of UTF-8, so the reserved length is just
        // a starting size.
        AppendUTF8(&out, b < 0x80 ? char32_t(b) : kHighCharacters[b - 0x80]);
    }
    return out;
}

// The result is collected locally and moved out at the end, so *macRoman is unchanged on failure.
// Characters are matched one by one without composing them: "e" followed by the combining accent
// U+0301 fails, although U+00E9 would convert.
bool UTF8ToMacRoman(const std::string &utf8, std::string *macRoman) {
    std::string out;
    const auto *text = reinterpret_cast<const unsigned char *>(utf8.data());
    size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t c;
        if (!DecodeOne(text, utf8.size(), &pos, &c)) return false;
        if (c < 0x80) {
            out.push_back((char)c);
            continue;
        }
        auto found = ReverseTable().find(c);
        if (found == ReverseTable().end()) return false;
        out.push_back((char)found->second);
    }
    *macRoman = std::move(out);
    return true;
}

// Empty text is valid, and so are zero bytes within the given length.
bool IsValidUTF8(const char *text, size_t length) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t pos = 0;
    char32_t c;
    while (pos < length)
        if (!DecodeOne(bytes, length, &pos, &c)) return false;
    return true;
}

size_t UTF16Length(const std::string &utf8) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    size_t pos = 0, units = 0;
    char32_t c;
    while (pos < utf8.size()) {
        // Malformed text ends the count here, and the units found so far are returned.
        if (!DecodeOne(bytes, utf8.size(), &pos, &c)) break;
        // Characters from U+10000 up need a surrogate pair, so "a" followed by U+1F600 gives 1 + 2
        // = 3 units.
        units += c >= 0x10000 ? 2 : 1;
    }
    return units;
}

}  // namespace platform
