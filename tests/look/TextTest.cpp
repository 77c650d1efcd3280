// Text through QuickDraw's calls and the look's fonts: where glyphs land, their colour, clipping, pen
// movement, measuring, Mac OS Roman, and the built-in font when fontconfig finds nothing.
#include "TestPng.h"

#include <Platform/QuickDraw.h>
#include <Platform/QuickDrawText.h>

#include "toolbox/look/Fonts.h"
#include "toolbox/look/MacRoman.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Draws and measures text through QuickDraw's calls and checks the pixels and widths that come
// out, partly against the look's own font functions. Those calls work on the current port, so each
// drawing test makes a world and sets it current before it chooses a size, moves the pen or draws.
// The fixture gives each of its tests a new home folder and removes it afterwards; the UTF-8
// decoding test needs neither fonts nor a world and does without it.
class Text : public ::testing::Test {
protected:
    void SetUp() override { home_ = PrivateHome(); }
    void TearDown() override {
        std::error_code ec;
        // The error_code form does not throw on a file system error, so a failed clean-up does not
        // fail the test.
        std::filesystem::remove_all(home_, ec);
    }
    std::string home_;
};

// The box around every pixel that differs from the background.
struct Ink {
    // Starts inside out so that the first differing pixel sets all four edges. Right and bottom
    // are exclusive: a lone pixel at 5,7 gives left 5, right 6, top 7, bottom 8. Without ink,
    // count stays 0 and the edges mean nothing.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
};
Ink InkOf(GWorldPtr w, int width, int height, Px bg) {
    Ink k;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (PixelAt(w, x, y) != bg) {
                k.left = std::min(k.left, x), k.right = std::max(k.right, x + 1);
                k.top = std::min(k.top, y), k.bottom = std::max(k.bottom, y + 1);
                ++k.count;
            }
    return k;
}

// A Pascal string: the first byte is the length, 0x0B for the 11 characters that follow.
const unsigned char kHello[] = "\x0BHello World";

TEST_F(Text, DrawStringInksBetweenAscentAndDescentAndMovesThePen) {
    GWorldPtr w = MakeWorld(200, 60, 255, 255, 255);
    ASSERT_TRUE(w);
    SetGWorld(w, nullptr);
    TextSize(13);
    FontInfo fi{};
    GetFontInfo(&fi);
    // Ranges, not exact numbers, because the font that is found differs between machines.
    EXPECT_GE(fi.ascent, 9);
    EXPECT_LE(fi.ascent, 17);
    EXPECT_GE(fi.descent, 2);
    EXPECT_LE(fi.descent, 6);
    EXPECT_GT(fi.widMax, 5);
    const SInt16 width = StringWidth(kHello);
    EXPECT_GT(width, 50);
    EXPECT_LT(width, 120);
    MoveTo(10, 30);
    DrawString(kHello);
    GrafPtr port;
    GetPort(&port);
    Ink k = InkOf(w, 200, 60, Px{255, 255, 255, 255});
    ASSERT_GT(k.count, 50);
    EXPECT_GE(k.left, 10);
    EXPECT_LE(k.left, 12);
    EXPECT_LE(k.right, 10 + width + 1);
    // The baseline is at the pen's row, 30: ink may rise by the ascent and fall by the descent,
    // but no further.
    EXPECT_GE(k.top, 30 - fi.ascent);
    EXPECT_LE(k.bottom, 30 + fi.descent);
    // The pen now stands where the next text would go: drawing again continues to the right.
    DrawString(reinterpret_cast<const unsigned char *>("\x01|"));
    Ink k2 = InkOf(w, 200, 60, Px{255, 255, 255, 255});
    // No MoveTo came between the two strings, so ink this far right shows that the first one
    // advanced the pen by its width.
    EXPECT_GE(k2.right, 10 + width);
    // Dark text on white: anti-aliased, so both full ink and in-between greys occur.
    int solid = 0, grey = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x) {
            const int l = PixelAt(w, x, y).Luma();
            solid += l < 40;
            grey += l > 60 && l < 200;
        }
    EXPECT_GT(solid, 10);
    EXPECT_GT(grey, 10);
    DisposeGWorld(w);
}

TEST_F(Text, UsesTheForeColourAndStaysInsideTheClip) {
    GWorldPtr w = MakeWorld(160, 50, 255, 255, 255);
    ASSERT_TRUE(w);
    SetGWorld(w, nullptr);
    const RGBColor red{0xFFFF, 0, 0};
    RGBForeColor(&red);
    Rect clip;
    SetRect(&clip, 0, 0, 40, 50);
    ClipRect(&clip);
    MoveTo(5, 30);
    // Large enough for the text to run well past the clip's edge at column 40; otherwise the empty
    // columns would prove nothing.
    TextSize(20);
    DrawString(kHello);
    for (int y = 0; y < 50; ++y)
        for (int x = 40; x < 160; ++x) ASSERT_EQ(PixelAt(w, x, y), (Px{255, 255, 255, 255})) << x << "," << y;
    bool sawRed = false;
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 40; ++x) {
            const Px p = PixelAt(w, x, y);
            if (p != Px{255, 255, 255, 255}) {
                EXPECT_EQ(p.r, 255);  // red over white keeps red full and lowers the others together
                EXPECT_EQ(p.g, p.b);
                // Green this low means a pixel almost fully covered, so the text is drawn in the
                // full colour and not just as a faint tint.
                sawRed |= p.g < 40;
            }
        }
    EXPECT_TRUE(sawRed);
    DisposeGWorld(w);
}

TEST_F(Text, MeasuresFollowSizeFaceAndContent) {
    GWorldPtr w = MakeWorld(8, 8, 255, 255, 255);
    ASSERT_TRUE(w);
    SetGWorld(w, nullptr);
    const unsigned char narrow[] = "\x04iiii", wide[] = "\x04WWWW", empty[] = "\x00";
    TextSize(12);
    EXPECT_EQ(StringWidth(empty), 0);
    EXPECT_LT(StringWidth(narrow), StringWidth(wide));
    // The reference for the rest of the test: the default size, the slices and the switch between
    // ports are all compared with it.
    const SInt16 at12 = StringWidth(wide);
    TextSize(24);
    // Doubling the size need not double the width exactly, as glyph widths may be rounded, so one
    // and a half times is enough.
    EXPECT_GT(StringWidth(wide), at12 * 3 / 2);
    TextSize(0);  // the default size
    EXPECT_EQ(StringWidth(wide), at12);
    TextFace(bold);
    EXPECT_GE(StringWidth(wide), at12);
    // Bold may be wider, so the face goes back to normal before widths are compared with at12
    // again.
    TextFace(normal);
    // DrawText and TextWidth take a slice of a buffer; a bad slice measures and draws nothing.
    const char buffer[] = "xxWWWWxx";
    // Offset 2 and count 4 pick WWWW out of the buffer.
    EXPECT_EQ(TextWidth(buffer, 2, 4), at12);
    EXPECT_EQ(TextWidth(buffer, 2, 0), 0);
    EXPECT_EQ(TextWidth(buffer, -1, 4), 0);
    EXPECT_EQ(TextWidth(nullptr, 0, 4), 0);
    EXPECT_EQ(CharWidth('W') * 4, at12);
    // Each port keeps its own text settings.
    GWorldPtr other = MakeWorld(8, 8, 255, 255, 255);
    SetGWorld(other, nullptr);
    TextSize(30);
    SetGWorld(w, nullptr);
    EXPECT_EQ(StringWidth(wide), at12);
    DisposeGWorld(other);
    DisposeGWorld(w);
}

TEST_F(Text, MacRomanBytesAreTheirUnicodeCharacters) {
    GWorldPtr w = MakeWorld(8, 8, 255, 255, 255);
    ASSERT_TRUE(w);
    SetGWorld(w, nullptr);
    TextSize(12);
    // Has to match the port's font and size, because the widths from both sides are compared for
    // equality below.
    const look::Font f{look::Family::Sans, 12, 0};
    struct Case {
        unsigned char mac;
        char32_t unicode;
    } cases[] = {{'A', U'A'}, {0x80, U'\u00C4'}, {0x8A, U'\u00E4'}, {0xA5, U'\u2022'}, {0xC9, U'\u2026'},
                 {0xD0, U'\u2013'}, {0xDB, U'\u20AC'}, {0xFF, U'\u02C7'}};
    for (const Case &c : cases) {
        EXPECT_EQ(look::MacRomanToUnicode(c.mac), c.unicode) << int(c.mac);
        EXPECT_EQ(CharWidth(c.mac), look::MeasureText(f, std::u32string(1, c.unicode))) << int(c.mac);
    }
    DisposeGWorld(w);
}

// In these cases each byte of a rejected sequence becomes its own U+FFFD: two for the overlong
// pair, three for the surrogate. Decoding then goes on with the next byte, so the hyphen after
// 0xFF survives.
TEST(TextDecoding, Utf8MalformedBytesBecomeReplacementCharacters) {
    struct Case {
        const char *in;
        std::u32string out;
    } cases[] = {
        {"abc", U"abc"},
        {"caf\xC3\xA9", U"caf\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"a\xC3", U"a\uFFFD"},                 // cut sequence
        {"\xC0\xAF", U"\uFFFD\uFFFD"},         // overlong
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
        {"\xFF-", U"\uFFFD-"},
    };
    for (const Case &c : cases) EXPECT_EQ(look::FromUtf8(c.in), c.out) << c.in;
    EXPECT_EQ(look::FromUtf8(nullptr), U"");
    EXPECT_EQ(look::FromPascal(nullptr), U"");
}

TEST_F(Text, WithoutFontsTheBuiltInFontStillDraws) {
    // A fontconfig setup that knows no font folders at all.
    const std::string conf = home_ + "/empty-fonts.conf";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // fontconfig is pointed at it.
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    GWorldPtr w = MakeWorld(120, 40, 255, 255, 255);
    ASSERT_TRUE(w);
    SetGWorld(w, nullptr);
    TextSize(12);
    MoveTo(4, 25);
    DrawString(kHello);
    EXPECT_TRUE(look::UsingBuiltinFont());
    // Each of the 11 characters advances 6 pixels at this size, 66 in all.
    EXPECT_EQ(StringWidth(kHello), 11 * 6);
    FontInfo fi{};
    GetFontInfo(&fi);
    EXPECT_GT(fi.ascent, 0);
    Ink k = InkOf(w, 120, 40, Px{255, 255, 255, 255});
    EXPECT_GT(k.count, 40);
    EXPECT_GE(k.top, 25 - fi.ascent);
    EXPECT_LE(k.bottom, 25 + fi.descent);
    DisposeGWorld(w);
}

TEST_F(Text, ManyGlyphsAndSizesKeepTheCacheBounded) {
    const look::Font base{look::Family::Sans, 12, 0};
    std::u32string all;
    // 0x20 to 0x1FFF is 8160 characters; at the six sizes 8 to 13 that makes 48960 pairs, almost
    // three times the 16384 glyphs allowed below, so a cache that only grew could pass the limit.
    for (char32_t c = 0x20; c < 0x2000; ++c) all.push_back(c);
    for (int size = 8; size < 14; ++size) {
        look::Font f = base;
        f.pixelSize = size;
        EXPECT_GT(look::MeasureText(f, all), 0);
    }
    EXPECT_LE(look::CachedGlyphCount(), 16384u);
    // Absurd sizes are clamped rather than refused or crashing.
    look::Font huge = base, tiny = base;
    huge.pixelSize = 100000;
    tiny.pixelSize = -5;
    EXPECT_GT(look::MeasureText(huge, U"W"), look::MeasureText(base, U"W"));
    // Only a negative width is ruled out here; the size that -5 is clamped to is left open.
    EXPECT_GE(look::MeasureText(tiny, U"W"), 0);
}

}  // namespace
