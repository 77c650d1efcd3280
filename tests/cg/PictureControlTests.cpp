// The picture control in a headless window: its looks for no image, an image, pressed, inactive, disabled.
#include <gtest/gtest.h>

#include <Platform/CoreFoundation.h>
#include <Platform/Toolbox.h>

#include <cstdlib>
#include <string>

#include "CGTestSupport.h"
#include "commonprocs.h"
#include "pictCTRL.h"

namespace {

// Before the first window: no display, and no real home for anything the platform might look up.
struct HeadlessEnvironment {
    // Static initialisation of gHeadless runs this before main starts the tests, so the
    // environment is already set when a test first calls the platform.
    HeadlessEnvironment() {
        setenv("HITOOLBOX_DISPLAY", "headless", 1);
        unsetenv("HITOOLBOX_SCRIPT");
        // mkdtemp writes the name it made over the six X's, so dir must be a writable array.
        // setenv copies the text, which is why dir may go out of scope. If no directory can be
        // made, both variables stay as they were.
        char dir[] = "/tmp/qm-pict-XXXXXX";
        if (mkdtemp(dir)) {
            setenv("HOME", dir, 1);
            setenv("XDG_CONFIG_HOME", dir, 1);
        }
    }
} gHeadless;

// Alpha comes first, then red, green and blue, the same order in which At() takes the four bytes
// of a pixel.
const Argb kBlack = {255, 0, 0, 0};
const Argb kWhite = {255, 255, 255, 255};
const Argb kRed = {255, 255, 0, 0};

// Right and bottom are exclusive: the last column inside is 109 and the last row 59. The numbers
// repeat the control's bounds in kNib, so the two must change together.
const Rect kBox = {10, 10, 60, 110};  // top, left, bottom, right: 100 wide, 50 high

// The control's value carries an image ID, so its maximum is the largest 32-bit signed number and
// does not limit the ID. The window "other" has no controls; it only takes the front place in the
// inactive test.
const char kNib[] =
    "<nib>"
    "<window name=\"pict\" width=\"130\" height=\"80\">"
    "<control kind=\"custom\" class=\"com.norvix.hostplug.imageCTRL\" bounds=\"10,10,60,110\" sig=\"Pict\" id=\"1\""
    " max=\"2147483647\"/>"
    "</window>"
    "<window name=\"other\" width=\"20\" height=\"20\"/>"
    "</nib>";

class PictureControl : public ::testing::Test {
protected:
    IBNibRef nib = nullptr;
    WindowRef window = nullptr;
    ControlRef control = nullptr;

    // The class is registered before the window is made, because CreateWindowFromNib fails for an
    // unregistered class. The window is selected as well as shown, since the control draws nothing
    // while its window is inactive.
    void SetUp() override {
        RegisterPictureControl();
        ASSERT_EQ(PlatformCreateNibReferenceFromText(kNib, sizeof kNib - 1, &nib), noErr) << PlatformNibLastError();
        window = MakeWindow("pict");
        ASSERT_NE(window, nullptr);
        ControlID id = {FOUR_CHAR_CODE('P', 'i', 'c', 't'), 1};
        ASSERT_EQ(GetControlByID(window, &id, &control), noErr);
        ShowWindow(window);
        SelectWindow(window);
    }
    // GoogleTest runs this even when an ASSERT stopped SetUp halfway, hence the null checks. The
    // window goes before the class its control belongs to is unregistered.
    void TearDown() override {
        if (window) DisposeWindow(window);
        if (nib) DisposeNibReference(nib);
        UnregisterPictureControl();
    }

    // The caller disposes of the window. A failure is reported with EXPECT because ASSERT cannot
    // be used in a function that returns a value; the callers deal with a null result.
    WindowRef MakeWindow(const char *name) {
        CFStringRef n = CFStringCreateWithCString(nullptr, name, kCFStringEncodingMacRoman);
        WindowRef w = nullptr;
        OSStatus err = CreateWindowFromNib(nib, n, &w);
        CFRelease(n);
        EXPECT_EQ(err, noErr) << PlatformNibLastError();
        return w;
    }

    // Rows are GetPixRowBytes apart, which may be more than 4 * width, so (2, 2) is at 2 *
    // rowBytes + 8. Nothing checks the range: x must stay within 0..129 and y within 0..79.
    Argb At(int x, int y) {
        PixMapHandle pm = GetPortPixMap(GetWindowPort(window));
        const uint8_t *p = reinterpret_cast<const uint8_t *>(GetPixBaseAddr(pm)) + y * GetPixRowBytes(pm) + 4 * x;
        return {p[0], p[1], p[2], p[3]};
    }
    // Only meaningful for points inside the box: (10, 70) lies below it and still gives true.
    // Callers test InBox first or loop over the box alone.
    static bool OnBorder(int x, int y) {
        return x == kBox.Left || x == kBox.Right - 1 || y == kBox.Top || y == kBox.Bottom - 1;
    }
    static bool InBox(int x, int y) { return x >= kBox.Left && x < kBox.Right && y >= kBox.Top && y < kBox.Bottom; }
    void Redraw() { DrawControls(window); }
    // The control is given the image's ID, not a reference, so the caller keeps the image alive
    // while it is shown. Reading the value back proves that the control's range did not cut the
    // ID.
    void ShowImage(CGImageRef image) {
        SetControl32BitValue(control, PlatformCGImageGetID(image));
        ASSERT_EQ(GetControl32BitValue(control), PlatformCGImageGetID(image));
        Redraw();
    }
};

TEST_F(PictureControl, NoImageIsAWhiteBoxWithABlackBorderAndPressedItIsInverted) {
    Redraw();
    Argb background = At(2, 2);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 130; ++x) {
            Argb want = !InBox(x, y) ? background : OnBorder(x, y) ? kBlack : kWhite;
            ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    // Held down inside: the whole box, border too, is inverted.
    HiliteControl(control, 1);
    for (int y = kBox.Top; y < kBox.Bottom; ++y)
        for (int x = kBox.Left; x < kBox.Right; ++x) ASSERT_EQ(At(x, y), OnBorder(x, y) ? kWhite : kBlack) << x << "," << y;
    // Column 9 touches the box from outside, so an inversion one pixel too wide would show here.
    EXPECT_EQ(At(kBox.Left - 1, kBox.Top), background);
    HiliteControl(control, 0);
    EXPECT_EQ(At(50, 30), kWhite);
}

TEST_F(PictureControl, ImageIsFittedAndCentredInsideTheBorder) {
    // A square image in a 100 x 50 box: 50 x 50, centred, columns 35..84.
    CGImageRef image = MakeImage(20, 20, [](int, int) { return kRed; });
    ShowImage(image);
    for (int y = kBox.Top; y < kBox.Bottom; ++y)
        for (int x = kBox.Left; x < kBox.Right; ++x) {
            // The fitted image covers rows 10..59, the border's top and bottom rows among them, so
            // black at (50, 10) means that the border wins over the image.
            Argb want = OnBorder(x, y) ? kBlack : (x >= 35 && x < 85) ? kRed : kWhite;
            ASSERT_EQ(At(x, y), want) << x << "," << y;
        }
    // Pressed, the image is inverted with the rest.
    HiliteControl(control, 1);
    // Each colour channel becomes 255 minus itself and alpha stays: red 255,0,0 turns into
    // 0,255,255.
    EXPECT_EQ(At(50, 30), (Argb{255, 0, 255, 255}));
    EXPECT_EQ(At(20, 30), kBlack);
    HiliteControl(control, 0);
    // The control lets go of the ID before the image behind it is released.
    SetControl32BitValue(control, 0);
    CGImageRelease(image);
}

TEST_F(PictureControl, ImageTallerThanTheBoxStaysInsideIt) {
    // A landscape image in a landscape box takes the box's width: 100 x 75, overhanging 12 rows above and
    // below. The overhang must not paint over the window around the control.
    Redraw();
    Argb background = At(2, 2);
    CGImageRef image = MakeImage(40, 30, [](int, int) { return kRed; });
    ShowImage(image);
    for (int x = 0; x < 130; ++x) {
        ASSERT_EQ(At(x, kBox.Top - 1), background) << x;
        ASSERT_EQ(At(x, kBox.Bottom), background) << x;
    }
    EXPECT_EQ(At(60, 30), kRed);
    EXPECT_EQ(At(60, kBox.Top), kBlack);
    SetControl32BitValue(control, 0);
    CGImageRelease(image);
}

TEST_F(PictureControl, InactiveOrDisabledDrawsNothingNotEvenTheBorder) {
    Redraw();
    Argb background = At(2, 2);
    // On a black or white window a border or an empty box could be drawn and still pass for
    // background.
    ASSERT_NE(background, kBlack);
    ASSERT_NE(background, kWhite);
    auto expectNothing = [&](const char *why) {
        for (int y = kBox.Top; y < kBox.Bottom; ++y)
            for (int x = kBox.Left; x < kBox.Right; ++x) ASSERT_EQ(At(x, y), background) << why << " " << x << "," << y;
    };
    // Another window in front: this one is inactive.
    WindowRef other = MakeWindow("other");
    ShowWindow(other);
    SelectWindow(other);
    ASSERT_EQ(GetControlHilite(control), kControlInactivePart);
    Redraw();
    expectNothing("inactive");
    DisposeWindow(other);
    // The first window is brought to the front again, so that what follows tests a disabled
    // control in an active window.
    SelectWindow(window);
    DisableControl(control);
    ASSERT_EQ(GetControlHilite(control), kControlDisabledPart);
    Redraw();
    expectNothing("disabled");
}

TEST_F(PictureControl, ValuesThatStandForNoImageShowTheEmptyBox) {
    CGImageRef image = MakeImage(4, 4, [](int, int) { return kRed; });
    SInt32 stale = PlatformCGImageGetID(image);
    CGImageRelease(image);
    for (SInt32 value : {stale, SInt32(1)}) {
        SetControl32BitValue(control, value);
        if (PlatformCGImageForID(value)) continue;  // 1 may stand for an image another test made
        Redraw();
        EXPECT_EQ(At(50, 30), kWhite) << value;
        EXPECT_EQ(At(kBox.Left, 30), kBlack) << value;
    }
}

TEST_F(PictureControl, HitTestFindsPartOneInsideAndHitIsLeftToTheToolbox) {
    struct Case {
        SInt16 v, h;
        ControlPartCode part;
    } cases[] = {{30, 50, 1}, {10, 10, 1}, {59, 109, 1}, {60, 50, 0}, {30, 110, 0}, {5, 5, 0}};
    // Cases give v before h, as Point does. Row 59 and column 109 are the last inside; row 60 and
    // column 110 are the first outside.
    for (const Case &c : cases) {
        EventRef e = nullptr;
        ASSERT_EQ(CreateEvent(nullptr, kEventClassControl, kEventControlHitTest, 0, 0, &e), noErr);
        SetEventParameter(e, kEventParamDirectObject, typeControlRef, sizeof control, &control);
        Point p = {c.v, c.h};
        SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof p, &p);
        EXPECT_EQ(PictureControlHandler(nullptr, e, nullptr), noErr);
        // Starts at a value no case expects, so a handler that sets no part cannot pass for one
        // that answers 0.
        ControlPartCode part = -1;
        EXPECT_EQ(GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part),
                  noErr);
        EXPECT_EQ(part, c.part) << c.v << "," << c.h;
        ReleaseEvent(e);
    }
    EventRef hit = nullptr;
    ASSERT_EQ(CreateEvent(nullptr, kEventClassControl, kEventControlHit, 0, 0, &hit), noErr);
    SetEventParameter(hit, kEventParamDirectObject, typeControlRef, sizeof control, &control);
    EXPECT_EQ(PictureControlHandler(nullptr, hit, nullptr), eventNotHandledErr);
    ReleaseEvent(hit);
}

// A plain TEST, because the fixture would register the class itself and blur the counts of this
// sequence.
TEST(PictureControlClass, RegisteringTwiceAndUnregisteringTwiceAreHarmless) {
    RegisterPictureControl();
    RegisterPictureControl();
    UnregisterPictureControl();
    UnregisterPictureControl();
    // Registered again, windows with the control can be made again.
    RegisterPictureControl();
    IBNibRef nib = nullptr;
    ASSERT_EQ(PlatformCreateNibReferenceFromText(kNib, sizeof kNib - 1, &nib), noErr);
    CFStringRef name = CFStringCreateWithCString(nullptr, "pict", kCFStringEncodingMacRoman);
    WindowRef w = nullptr;
    EXPECT_EQ(CreateWindowFromNib(nib, name, &w), noErr);
    DisposeWindow(w);
    UnregisterPictureControl();
    EXPECT_EQ(CreateWindowFromNib(nib, name, &w), kPlatformNibClassNotRegisteredErr);
    CFRelease(name);
    DisposeNibReference(nib);
}

}  // namespace
