// The support unit commonprocs: failures, short strings, colours, text, buffers and geometry; and the
// double-to-integer helper.
#include "EngineTestSupport.h"

#include <Platform/CoreFoundation.h>

#include <cmath>
#include <limits>

#include "SafeConvert.h"

namespace {

// The first byte of a short string is its length and the characters follow it. The length is
// passed on explicitly, so no terminating zero is needed and a wrong length byte shows up in the
// comparison.
std::string Text(ConstStr255Param s) { return std::string((const char *)s + 1, s[0]); }

TEST(SafeConvert, DefinedForEveryDouble)
{
    // The long form cuts toward zero, turns NaN into 0 and saturates at the ends of the 32-bit
    // range.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double in;
        SInt32 asLong;
        // The short form keeps the low 16 bits of the long result and does not saturate: 32768
        // becomes -32768, 65536.5 becomes 0, and 1e300, first limited to 2147483647, becomes -1.
        // Code that needs an edge to stop at 32767 must limit it before this step.
        SInt16 asShort;
    } cases[] = {
        {0.0, 0, 0},           {-0.0, 0, 0},         {14.999999999999998, 14, 14}, {-2.5, -2, -2},
        {-0.75, 0, 0},         {32767.9, 32767, 32767}, {32768.0, 32768, -32768},   {65535.0, 65535, -1},
        {65536.5, 65536, 0},   {-32769.0, -32769, 32767},
        {2147483647.0, 2147483647, -1}, {2147483647.9, 2147483647, -1}, {1e300, 2147483647, -1},
        {inf, 2147483647, -1}, {-2147483648.0, -2147483647 - 1, 0}, {-2147483649.0, -2147483647 - 1, 0},
        {-inf, -2147483647 - 1, 0}, {std::nan(""), 0, 0}, {-std::nan(""), 0, 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(SafeDouble2Long(c.in), c.asLong) << c.in;
        EXPECT_EQ(SafeDouble2Short(c.in), c.asShort) << c.in;
    }
    EXPECT_EQ(Low16(0x12345678), 0x5678);
    EXPECT_EQ(Low16(-1), -1);
    // Bit 16 is dropped and the remaining 0x8000 is read as a signed value.
    EXPECT_EQ(Low16(0x18000), -32768);
}

TEST(ShortStrings, CopyConcatAndCutAt255)
{
    Str255 s;
    CString2PString(s, "Assertion failed in: ");
    EXPECT_EQ(Text(s), "Assertion failed in: ");
    // The prefix has 21 characters, so only 234 of these 240 fit before the length byte reaches
    // its maximum of 255.
    std::string location(240, 'x');
    Str255 loc;
    CString2PString(loc, location.c_str());
    ConcatPString(s, loc);
    EXPECT_EQ(s[0], 255);
    EXPECT_EQ(Text(s), "Assertion failed in: " + std::string(234, 'x'));
    ConcatPString(s, QM_PSTR("more"));  // already full
    EXPECT_EQ(s[0], 255);

    // Copying from a C string has the same limit: 300 characters are cut to 255 and the length
    // does not wrap to 44.
    CString2PString(s, std::string(300, 'y').c_str());
    EXPECT_EQ(s[0], 255);
    Str255 copy;
    CopyPString(copy, s);
    EXPECT_EQ(Text(copy), std::string(255, 'y'));
    // The destination still holds 255 characters here. Copying an empty string has to reset its
    // length byte, or the old text would remain visible.
    CopyPString(copy, QM_PSTR(""));
    EXPECT_EQ(copy[0], 0);
    EXPECT_EQ(QM_PSTR("Quillmarrow")[0], 11);
}

TEST(Alerts, AssertWithAPointerShowsNothing)
{
    int x = 0;
    testing::internal::CaptureStderr();
    // A non-null pointer means the assertion holds. The call must return and write nothing, since
    // the failing path ends the process.
    Assert(&x, QM_PSTR("never shown"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(AlertsDeath, AssertAndTerminateShowAStopAlertAndEnd)
{
    // EXPECT_EXIT runs the statement in a child process, so the exit does not end the test run. It
    // checks both the exit code and the text on stderr, where " *" accepts any indentation of the
    // description.
    EXPECT_EXIT(Assert(nullptr, QM_PSTR("")), ::testing::ExitedWithCode(1),
                "alert \\(stop\\): Assertion Failure\n *Assertion failed in: \n");
    EXPECT_EXIT(Assert(nullptr, QM_PSTR("Unable to allocate theProcessed in ConffigurePlug Init run")),
                ::testing::ExitedWithCode(1),
                "Assertion failed in: Unable to allocate theProcessed in ConffigurePlug Init run\n");
    // A 240-character location: the description is cut at 255 characters.
    std::string location(240, 'q');
    Str255 loc;
    CString2PString(loc, location.c_str());
    // The prefix takes 21 of the 255 characters, leaving 234. The newline right after the counted
    // q's makes the match fail if more of them were printed.
    EXPECT_EXIT(Assert(nullptr, loc), ::testing::ExitedWithCode(1), "Assertion failed in: q{234}\n");
    EXPECT_EXIT(Terminate(QM_PSTR("Headline here"), QM_PSTR("and its description")), ::testing::ExitedWithCode(1),
                "alert \\(stop\\): Headline here\n *and its description\n");
}

TEST(Alerts, NotifyAndStandardWarningReturn)
{
    // Both kinds of caution alert write to stderr and return to the caller, unlike the stop
    // alerts. The capture spans all three calls and is read once, because reading it also ends it.
    testing::internal::CaptureStderr();
    Notify(QM_PSTR("Something to know"));
    SInt16 hit = StandardWarning(QM_PSTR("Head"), QM_PSTR("Body"), QM_PSTR("Go"), QM_PSTR(""));
    SInt16 hit2 = StandardWarning(QM_PSTR("Head2"), QM_PSTR("Body2"), QM_PSTR("Go"), QM_PSTR("Stop"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("alert (caution): Internal Notification:\n  Something to know\n"), std::string::npos) << err;
    EXPECT_NE(err.find("alert (caution): Head\n  Body\n"), std::string::npos) << err;
    EXPECT_EQ(hit, 1);  // the stand-in answers with the default button
    EXPECT_EQ(hit2, 1);
}

TEST(MakeCFString, MacRomanShortString)
{
    // Built byte by byte with its length of 5 in front, because the accented letter is a single
    // Mac OS Roman byte. In UTF-8 the same letter takes two bytes, C3 A9.
    const unsigned char roman[] = {5, 'C', 'a', 'f', 0x8E, '!'};  // 0x8E is e acute in Mac OS Roman
    CFStringRef s = MakeCFString(roman);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(PlatformCFStringUTF8(s), "Caf\xC3\xA9!");
    // The caller owns the returned string and must release it, the empty one included.
    CFRelease(s);
    // An empty short string still gives a real string object of length 0, not null.
    CFStringRef empty = MakeCFString(QM_PSTR(""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(CFStringGetLength(empty), 0);
    CFRelease(empty);
}

TEST(Colours, ConversionsBetweenTheThreeForms)
{
    // Components are reduced to 16 unsigned bits, so -1 becomes 65535.
    RGBColor c = SetRGBColor(-1, 0, 300);
    EXPECT_EQ(c.Red, 65535);
    EXPECT_EQ(c.Green, 0);
    EXPECT_EQ(c.Blue, 300);

    // A packed colour holds red, green and blue in its lower three bytes. The top byte, 0x7F here,
    // is not carried into Alpha.
    PixRec p = LongInt2PixRec(0x7F102030);
    EXPECT_EQ(p.Alpha, 0);
    EXPECT_EQ(p.Red, 0x10);
    EXPECT_EQ(p.Green, 0x20);
    EXPECT_EQ(p.Blue, 0x30);
    EXPECT_EQ(LongInt2PixRec(-1).Red, 0xFF);  // the top byte is ignored, even a sign
    // Alpha is left out in this direction too: 1 x 65536 + 2 x 256 + 3 = 66051.
    EXPECT_EQ(PixRec2LongInt(PixRec{255, 1, 2, 3}), 66051);
    // Packing takes the high byte of each 16-bit component: 65535 gives FF, 32768 gives 80, and
    // 255 gives 00.
    EXPECT_EQ(RGBColor2LongInt(RGBColor{65535, 32768, 255}), 0xFF8000);

    struct Case {
        SInt32 packed;
        RGBColor rgb;
    } cases[] = {
        {0xFFFFFF, {65280, 65280, 65280}},  // byte x 256, not white
        {0x808080, {32768, 32768, 32768}},
        {0x000000, {0, 0, 0}},
        {0x01FE7F, {256, 65024, 32512}},
    };
    for (const Case &k : cases) {
        RGBColor got = LongInt2RGBColor(k.packed);
        EXPECT_TRUE(got.Red == k.rgb.Red && got.Green == k.rgb.Green && got.Blue == k.rgb.Blue) << k.packed;
        // Unpacking puts each byte in the high half of its component and packing reads that half,
        // so nothing is lost on this path. The opposite path, tested below, clears the low bytes.
        EXPECT_EQ(RGBColor2LongInt(got), k.packed);  // a packed colour comes back unchanged
    }
    RGBColor low = {0x12FF, 0x34FF, 0x56FF};
    RGBColor back = LongInt2RGBColor(RGBColor2LongInt(low));
    EXPECT_TRUE(back.Red == 0x1200 && back.Green == 0x3400 && back.Blue == 0x5600);  // only high bytes survive
}

TEST(Num2Text, DecimalText)
{
    struct Case {
        SInt32 n;
        const char *text;
    } cases[] = {{0, "0"}, {7, "7"}, {-7, "-7"}, {1000000, "1000000"}, {2147483647, "2147483647"},
                 {-2147483647 - 1, "-2147483648"}};
    for (const Case &c : cases) {
        Str255 s;
        Num2Text(c.n, s);
        EXPECT_EQ(Text(s), c.text);
    }
}

TEST(Buffers, AllocateLockAndPortRect)
{
    // The count is taken first and compared later, so the test finds leaked buffers without
    // depending on what was alive before it.
    long worlds = PlatformLiveGWorldCount();
    // Only the size of the rectangle matters: 110 - 10 rows and 220 - 20 columns, with the port's
    // own rectangle starting at 0, 0. The pixels come back already locked.
    GWorldPtr gw = AllocateRectGWorld(MakeRect(10, 20, 110, 220));
    ASSERT_NE(gw, nullptr);
    Rect r = GetPortRect(gw);
    EXPECT_TRUE(r.Top == 0 && r.Left == 0 && r.Bottom == 100 && r.Right == 200);
    EXPECT_TRUE(GetPixelsState(GetGWorldPixMap(gw)) & pixelsLocked);
    // Unlocked first, so that the next check can only pass if LockGWorld itself locks the pixels.
    UnlockPixels(GetGWorldPixMap(gw));
    LockGWorld(gw);
    EXPECT_TRUE(GetPixelsState(GetGWorldPixMap(gw)) & pixelsLocked);
    LockGWorld(nullptr);
    DisposeGWorld(gw);
    EXPECT_EQ(PlatformLiveGWorldCount(), worlds);

    Rect none = GetPortRect(nullptr);
    EXPECT_TRUE(none.Top == 0 && none.Left == 0 && none.Bottom == 0 && none.Right == 0);
    EXPECT_EQ(AllocateRectGWorld(MakeRect(0, 0, 0, 0)), nullptr);  // empty: no buffer
    EXPECT_EQ(PlatformLiveGWorldCount(), worlds);
}

TEST(Buffers, Source2TargetScalesAndSetsColours)
{
    World src(100, 100), wide(300, 100), port(4, 4);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            src.Set(x, y, Argb{255, uint8_t(x), uint8_t(y), 9});
    SetGWorld(port.gw, nullptr);
    // Both colours start as red, which differs from the black and white set by a real copy. This
    // shows whether a call touched them.
    RGBColor red = {65535, 0, 0};
    RGBForeColor(&red);
    RGBBackColor(&red);

    Source2Target(nullptr, wide.gw);  // nothing, not even the colours
    Source2Target(src.gw, nullptr);
    RGBColor fore, back;
    GetForeColor(&fore);
    GetBackColor(&back);
    EXPECT_TRUE(fore.Red == 65535 && fore.Green == 0 && back.Red == 65535 && back.Blue == 0);

    // Black foreground and white background matter because CopyBits tints the image with any other
    // pair.
    Source2Target(src.gw, wide.gw);
    GetForeColor(&fore);
    GetBackColor(&back);
    EXPECT_TRUE(fore.Red == 0 && fore.Green == 0 && fore.Blue == 0);
    EXPECT_TRUE(back.Red == 65535 && back.Green == 65535 && back.Blue == 65535);
    // Stretched three times horizontally only: rows are the source's rows.
    for (int y = 0; y < 100; y += 9)
        for (int x = 1; x < 300; x += 3)
            ASSERT_EQ(wide.At(x, y), src.At(x / 3, y)) << x << "," << y;
}

TEST(Geometry, DimsAndProportions)
{
    SInt32 w = 0, h = 0;
    GetDims(MakeRect(10, 20, 110, 220), &w, &h);
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 100);
    // The sizes are signed: an inverted rectangle gives negative values and is not put in order.
    GetDims(MakeRect(110, 220, 10, 20), &w, &h);
    EXPECT_EQ(w, -200);
    EXPECT_EQ(h, -100);
    GetDims(MakeRect(-32768, -32768, 32767, 32767), &w, &h);
    EXPECT_EQ(w, 65535);  // 32-bit: no wrap

    struct Case {
        const char *what;
        Rect ref, size;
        // True keeps left, right and top and computes the bottom; false keeps top, bottom and left
        // and computes the right. In the first case the width of 300 gives 300 x 100 / 200 = 150,
        // so the bottom is 5 + 150 = 155.
        bool horizontal;
        Rect want;
    } cases[] = {
        {"200x100 fixes width 300", MakeRect(0, 0, 100, 200), MakeRect(5, 0, 7, 300), true, MakeRect(5, 0, 155, 300)},
        {"4x3 fixes height 100", MakeRect(0, 0, 3, 4), MakeRect(0, 10, 100, 20), false, MakeRect(0, 10, 100, 143)},
        {"width 0 reference", MakeRect(0, 5, 50, 5), MakeRect(1, 2, 3, 4), true, MakeRect(1, 2, 3, 4)},
        {"height 0 reference", MakeRect(7, 0, 7, 50), MakeRect(1, 2, 3, 4), false, MakeRect(1, 2, 3, 4)},
        {"height 0 gives height 0", MakeRect(7, 0, 7, 50), MakeRect(9, 2, 30, 40), true, MakeRect(9, 2, 9, 40)},
        {"width 0 gives width 0", MakeRect(0, 5, 50, 5), MakeRect(9, 2, 30, 40), false, MakeRect(9, 2, 30, 2)},
        {"half rounds up", MakeRect(0, 0, 1, 2), MakeRect(0, 0, 0, 25), true, MakeRect(0, 0, 13, 25)},
        {"below half rounds down", MakeRect(0, 0, 1, 3), MakeRect(0, 0, 0, 37), true, MakeRect(0, 0, 12, 37)},
        {"negative size toward zero", MakeRect(0, 0, 10, 10), MakeRect(0, 0, 0, -4), true, MakeRect(0, 0, -3, -4)},
        // A sliver reference makes a size far beyond 16 bits: the edge saturates at the range's end (wrapped,
        // a region kept in proportion came out upside down).
        {"huge result", MakeRect(-32768, 0, 32767, 1), MakeRect(0, -32768, 0, 32767), true,
         MakeRect(0, -32768, 32767, 32767)},
        {"huge result upwards", MakeRect(-32768, 0, 32767, 1), MakeRect(0, 32767, 0, -32768), true,
         MakeRect(0, 32767, -32768, -32768)},
    };
    for (const Case &c : cases) {
        Rect got = c.horizontal ? KeepPropsWithFixedHorizontal(c.ref, c.size) : KeepPropsWithFixedVertical(c.ref, c.size);
        // The bytes can be compared directly because a Rect is four 16-bit values without padding.
        EXPECT_TRUE(memcmp(&got, &c.want, sizeof got) == 0)
            << c.what << ": got " << got.Top << "," << got.Left << "," << got.Bottom << "," << got.Right;
    }
}

// The image's own shape picks the side to fit: a wide or square image takes the frame's width, a
// tall one its height. So 640 x 480 in a frame 720 wide gets height 540 and overflows the 480
// available. The result starts at 0, 0 wherever the frame lies.
TEST(Geometry, ProportionalFitAndCentring)
{
    struct Case {
        Rect image, frame, want;
    } cases[] = {
        {MakeRect(0, 0, 480, 640), MakeRect(0, 0, 480, 720), MakeRect(0, 0, 540, 720)},  // taller than the frame
        {MakeRect(0, 0, 600, 300), MakeRect(0, 0, 480, 720), MakeRect(0, 0, 480, 240)},
        {MakeRect(0, 0, 50, 50), MakeRect(10, 10, 110, 110), MakeRect(0, 0, 100, 100)},  // squares: the width
        {MakeRect(0, 0, 100, 50), MakeRect(0, 0, 300, 200), MakeRect(0, 0, 300, 150)},   // both portrait
        {MakeRect(0, 0, 50, 100), MakeRect(0, 0, 300, 200), MakeRect(0, 0, 100, 200)},   // landscape in portrait
        {MakeRect(0, 0, 0, 0), MakeRect(0, 0, 300, 200), MakeRect(0, 0, 300, 200)},      // empty image
    };
    for (const Case &c : cases) {
        Rect got = CalcProportionalRectForFrame(c.image, c.frame);
        EXPECT_TRUE(memcmp(&got, &c.want, sizeof got) == 0)
            << "got " << got.Top << "," << got.Left << "," << got.Bottom << "," << got.Right;
    }

    // The spare 3 pixels cannot be split evenly: half of them is 1.5, which is cut to an offset of
    // 1.
    Rect r = MakeRect(0, 0, 2, 2);
    CenterRectInRect(&r, MakeRect(0, 0, 5, 5));
    EXPECT_TRUE(r.Top == 1 && r.Left == 1 && r.Bottom == 3 && r.Right == 3);
    // The rectangle is moved and keeps its size of 60 x 40, also when the target has negative
    // coordinates.
    Rect s = MakeRect(100, 100, 140, 160);
    CenterRectInRect(&s, MakeRect(-20, -30, 20, 30));
    EXPECT_TRUE(s.Top == -20 && s.Left == -30 && s.Bottom == 20 && s.Right == 30);
    // A null rectangle is accepted; this call passes simply by returning.
    CenterRectInRect(nullptr, s);
}

}  // namespace
