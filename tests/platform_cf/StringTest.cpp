// Core Foundation objects, strings in their encodings, constant strings, and URLs.
#include <Platform/CoreFoundation.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

// Puts the length in front as one byte: "abc" becomes 3, 'a', 'b', 'c'. The text may have 255
// bytes at most; at 256 the length byte would wrap to 0.
std::string Pascal(const std::string &s) { return std::string(1, (char)s.size()) + s; }
// Borrows the bytes of p, so the pointer is good only while p lives unchanged.
const unsigned char *P(const std::string &p) { return reinterpret_cast<const unsigned char *>(p.data()); }

// Gives null when the text is not valid UTF-8; otherwise the caller owns the string and releases
// it.
CFStringRef Make(const char *utf8) { return CFStringCreateWithCString(kCFAllocatorDefault, utf8, kCFStringEncodingUTF8); }

// Code point of the first character of a UTF-8 string.
char32_t FirstCodePoint(const std::string &s) {
    // The lead byte tells how many bytes follow. Nothing is validated, so the text must already be
    // sound UTF-8; an empty string gives 0, read from its terminator.
    const auto *b = reinterpret_cast<const unsigned char *>(s.data());
    if (b[0] < 0x80) return b[0];
    // Five bits from the lead byte and six from the next: C3 84 gives 3 << 6 | 4, which is U+00C4.
    if ((b[0] & 0xE0) == 0xC0) return (char32_t)((b[0] & 0x1F) << 6 | (b[1] & 0x3F));
    // Four, six and six bits: E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
    if ((b[0] & 0xF0) == 0xE0) return (char32_t)((b[0] & 0x0F) << 12 | (b[1] & 0x3F) << 6 | (b[2] & 0x3F));
    return (char32_t)((b[0] & 0x07) << 18 | (b[1] & 0x3F) << 12 | (b[2] & 0x3F) << 6 | (b[3] & 0x3F));
}

TEST(CFObjects, RetainAndReleaseCount) {
    CFStringRef s = Make("counted");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    EXPECT_EQ(CFRetain(s), s);
    EXPECT_EQ(CFGetRetainCount(s), 2);
    CFRelease(s);
    EXPECT_EQ(CFGetRetainCount(s), 1);
    CFRelease(s);  // freed; AddressSanitizer would see a leak or a double free otherwise
    // Null is accepted by all three calls: releasing it does nothing, retaining it gives null
    // back, and its count is 0.
    CFRelease(nullptr);
    EXPECT_EQ(CFRetain(nullptr), nullptr);
    EXPECT_EQ(CFGetRetainCount(nullptr), 0);
}

TEST(CFStrings, EveryMacRomanByteRoundTrips) {
    // Spot checks against the Mac OS Roman table, then the whole upper half both ways.
    const struct {
        unsigned char byte;
        char32_t unicode;
    } known[] = {{0x80, 0x00C4}, {0x8A, 0x00E4}, {0xA5, 0x2022}, {0xAA, 0x2122}, {0xBD, 0x03A9}, {0xCA, 0x00A0},
                 {0xD2, 0x201C}, {0xDB, 0x20AC}, {0xDE, 0xFB01}, {0xF0, 0xF8FF}, {0xF5, 0x0131}, {0xFF, 0x02C7}};
    for (const auto &k : known) {
        // A Pascal string of a single character: the bytes 1 and k.byte.
        std::string p = Pascal(std::string(1, (char)k.byte));
        CFStringRef s = CFStringCreateWithPascalString(kCFAllocatorDefault, P(p), kCFStringEncodingMacRoman);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(FirstCodePoint(PlatformCFStringUTF8(s)), k.unicode) << std::hex << (int)k.byte;
        EXPECT_EQ(CFStringGetLength(s), 1);
        CFRelease(s);
    }
    // Collects the characters of the upper half. An insert that fails means that two bytes share a
    // character, and then the way back could not restore both.
    std::set<char32_t> seen;
    // The counter is an int because an unsigned char could never pass 0xFF, and the loop would not
    // end.
    for (int b = 0x80; b <= 0xFF; ++b) {
        std::string p = Pascal(std::string(1, (char)b));
        CFStringRef s = CFStringCreateWithPascalString(kCFAllocatorDefault, P(p), kCFStringEncodingMacRoman);
        char32_t c = FirstCodePoint(PlatformCFStringUTF8(s));
        EXPECT_GE(c, 0x80u) << "high byte maps into ASCII: " << b;
        EXPECT_TRUE(seen.insert(c).second) << "two bytes map to one character: " << b;
        CFRelease(s);
    }
    std::string all;
    // Byte 0 is left out because it would end the C string made from the same text further down.
    // The remaining 255 are also the most that a Pascal string can hold.
    for (int b = 1; b <= 255; ++b) all.push_back((char)b);
    std::string p = Pascal(all);
    CFStringRef s = CFStringCreateWithPascalString(kCFAllocatorDefault, P(p), kCFStringEncodingMacRoman);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(CFStringGetLength(s), 255);
    Str255 back;
    // Str255 has 256 bytes, the length and 255 characters, so this text fills it exactly.
    ASSERT_TRUE(CFStringGetPascalString(s, back, sizeof back, kCFStringEncodingMacRoman));
    // Compares the length byte along with the text.
    EXPECT_EQ(std::string((const char *)back, 256), p);
    char cBack[300];
    ASSERT_TRUE(CFStringGetCString(s, cBack, sizeof cBack, kCFStringEncodingMacRoman));
    EXPECT_EQ(std::string(cBack), all);
    CFRelease(s);
}

TEST(CFStrings, ConversionsThatCannotBeMadeFail) {
    CFStringRef han = Make("\xE6\xBC\xA2");  // no Mac OS Roman form
    CFStringRef cafe = Make("caf\xC3\xA9");
    char buffer[64];
    Str255 pascal;
    EXPECT_FALSE(CFStringGetCString(han, buffer, sizeof buffer, kCFStringEncodingMacRoman));
    // A failed conversion leaves an empty string behind. The buffer was never set before the call,
    // so the 0 was written by it.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_FALSE(CFStringGetPascalString(han, pascal, sizeof pascal, kCFStringEncodingMacRoman));
    EXPECT_TRUE(CFStringGetCString(han, buffer, sizeof buffer, kCFStringEncodingUTF8));
    EXPECT_FALSE(CFStringGetCString(cafe, buffer, sizeof buffer, kCFStringEncodingASCII));
    ASSERT_TRUE(CFStringGetCString(cafe, buffer, sizeof buffer, kCFStringEncodingMacRoman));
    // In Mac OS Roman the accented letter is the single byte 8E, where UTF-8 needs two.
    EXPECT_EQ(std::string(buffer), "caf\x8E");
    // Buffers too small: the terminator must fit; a Pascal string holds 255 characters at most.
    EXPECT_FALSE(CFStringGetCString(cafe, buffer, 5, kCFStringEncodingUTF8));  // 5 bytes + NUL
    EXPECT_TRUE(CFStringGetCString(cafe, buffer, 6, kCFStringEncodingUTF8));
    // Four characters and the length byte need 5 bytes, so 4 is refused and 5 is just enough.
    EXPECT_FALSE(CFStringGetPascalString(cafe, pascal, 4, kCFStringEncodingMacRoman));
    EXPECT_TRUE(CFStringGetPascalString(cafe, pascal, 5, kCFStringEncodingMacRoman));
    CFStringRef longer = Make(std::string(256, 'x').c_str());
    // The buffer is as large as a Pascal string can be, yet 256 characters do not fit the length
    // byte; the string is refused, not cut short.
    EXPECT_FALSE(CFStringGetPascalString(longer, pascal, sizeof pascal, kCFStringEncodingMacRoman));
    EXPECT_FALSE(CFStringGetCString(nullptr, buffer, sizeof buffer, kCFStringEncodingUTF8));
    // An encoding that the conversion does not handle is reported as a failure too.
    EXPECT_FALSE(CFStringGetCString(cafe, buffer, sizeof buffer, 0x1234));
    CFRelease(han);
    CFRelease(cafe);
    CFRelease(longer);
}

TEST(CFStrings, InvalidInputMakesNoString) {
    // In order: an overlong form of NUL, a surrogate (U+D800), a value past U+10FFFF (it would be
    // 0x110000), a three-byte character without its last byte, a continuation byte with no lead,
    // and a byte that UTF-8 never uses, after good text. One bad byte is enough to refuse the
    // whole string.
    const char *badUTF8[] = {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82", "\x80", "ok\xFF"};
    for (const char *bad : badUTF8) EXPECT_EQ(Make(bad), nullptr) << bad;
    // ASCII ends at 7F, so E9 is refused and not taken for a character of some other encoding.
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, "caf\xE9", kCFStringEncodingASCII), nullptr);
    EXPECT_EQ(CFStringCreateWithCString(kCFAllocatorDefault, nullptr, kCFStringEncodingUTF8), nullptr);
    EXPECT_EQ(CFStringCreateWithPascalString(kCFAllocatorDefault, nullptr, kCFStringEncodingMacRoman), nullptr);
    EXPECT_EQ(PlatformCFSTR("\xC0\x80"), nullptr);
    EXPECT_EQ(PlatformCFSTR(nullptr), nullptr);
    EXPECT_EQ(PlatformCFStringUTF8(nullptr), nullptr);
}

TEST(CFStrings, LengthCountsUTF16Units) {
    // Characters above U+FFFF take two UTF-16 units. The last row is one unit for the a, one for
    // the accented e and two for the emoji, 4 in all, although its UTF-8 form has 7 bytes.
    const struct {
        const char *utf8;
        CFIndex length;
    } cases[] = {{"", 0}, {"abc", 3}, {"\xE2\x82\xAC", 1}, {"\xF0\x9D\x84\x9E", 2}, {"a\xC3\xA9\xF0\x9F\x98\x80", 4}};
    for (const auto &c : cases) {
        CFStringRef s = Make(c.utf8);
        EXPECT_EQ(CFStringGetLength(s), c.length) << c.utf8;
        EXPECT_STREQ(PlatformCFStringUTF8(s), c.utf8);
        CFRelease(s);
    }
}

TEST(CFStrings, ConstantStringsAreInterned) {
    CFStringRef a = CFSTR("com.norvix.hostplug.quillmarrow");
    CFStringRef b = PlatformCFSTR("com.norvix.hostplug.quillmarrow");
    // Equal text gives the very same object, so the comparison is of pointers.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, CFSTR("other"));
    // Retain and release do not touch the count of a constant string. On an ordinary string, the
    // two releases and one retain that follow would leave it one lower.
    const CFIndex count = CFGetRetainCount(a);
    CFRelease(a);
    CFRelease(a);
    CFRetain(a);
    EXPECT_EQ(CFGetRetainCount(a), count);
    EXPECT_STREQ(PlatformCFStringUTF8(a), "com.norvix.hostplug.quillmarrow");
}

TEST(CFURLs, PathsRoundTrip) {
    char pattern[] = "/tmp/qm-cf-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    std::ofstream(root + "/file.txt") << "x";

    // Repeated slashes and a slash at the end are dropped, while the root keeps its only one. The
    // folders a and b are never made: a URL needs no file behind it.
    const struct {
        std::string in, out;
    } cases[] = {{root + "/file.txt", root + "/file.txt"}, {root + "//a///b/", root + "/a/b"}, {"/", "/"}};
    for (const auto &c : cases) {
        CFStringRef in = Make(c.in.c_str());
        CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, in, kCFURLPOSIXPathStyle, false);
        ASSERT_NE(url, nullptr);
        CFStringRef out = CFURLCopyFileSystemPath(url, kCFURLPOSIXPathStyle);
        EXPECT_STREQ(PlatformCFStringUTF8(out), c.out.c_str());
        UInt8 buffer[kPlatformMaxPath];
        ASSERT_TRUE(CFURLGetFileSystemRepresentation(url, true, buffer, sizeof buffer));
        EXPECT_STREQ((const char *)buffer, c.out.c_str());
        // A size equal to the path's length lacks the byte for the terminator. For "/" that is a
        // buffer of 1 where 2 are needed.
        EXPECT_FALSE(CFURLGetFileSystemRepresentation(url, true, buffer, (CFIndex)c.out.size()));  // no room for NUL
        CFRelease(out);
        CFRelease(url);
        CFRelease(in);
    }

    // Relative paths are taken from the working folder.
    ASSERT_EQ(chdir(root.c_str()), 0);
    CFURLRef relative = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, CFSTR("file.txt"), kCFURLPOSIXPathStyle, false);
    CFStringRef path = CFURLCopyFileSystemPath(relative, kCFURLPOSIXPathStyle);
    EXPECT_STREQ(PlatformCFStringUTF8(path), (root + "/file.txt").c_str());
    FSRef ref;
    EXPECT_TRUE(CFURLGetFSRef(relative, &ref));
    EXPECT_STREQ(ref.path, (root + "/file.txt").c_str());
    CFURLRef missing = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, CFSTR("nothing"), kCFURLPOSIXPathStyle, false);
    // A URL may name a file that does not exist, but an FSRef cannot be had for it.
    EXPECT_FALSE(CFURLGetFSRef(missing, &ref));
    // An empty path is refused outright; it does not stand for the working folder.
    EXPECT_EQ(CFURLCreateWithFileSystemPath(kCFAllocatorDefault, CFSTR(""), kCFURLPOSIXPathStyle, false), nullptr);
    EXPECT_EQ(CFURLCreateWithFileSystemPath(kCFAllocatorDefault, nullptr, kCFURLPOSIXPathStyle, false), nullptr);
    CFRelease(path);
    CFRelease(relative);
    CFRelease(missing);
    // The working folder belongs to the whole process, so it is moved out of root before root is
    // deleted.
    ASSERT_EQ(chdir("/"), 0);
    std::filesystem::remove_all(root);
}

}  // namespace
