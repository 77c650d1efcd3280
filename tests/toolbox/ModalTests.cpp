// Modal loops: nesting to any depth with input only for the frontmost modal window; alerts and the colour
// picker as real modal windows; what happens when no input can come.
#include "ToolboxTestSupport.h"
#include "toolbox/look/Look.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace tbtest;

namespace {

// Drives modal windows, alerts and the colour picker with scripted input and checks what they
// answered. A test queues a script first and then makes a call that blocks; the script plays
// inside it, and handlers running meanwhile store what they see for the test to compare
// afterwards, when the window may be gone. Such observers return eventNotHandledErr, so the input
// still takes effect. Death tests cover input that is missing or can't be carried out, where the
// process ends with status 3.
const char *kNib = R"(<nib>
<window name="outer" width="300" height="200">
  <control kind="button" sig="Open" id="1" command="Open" bounds="20,20,42,120" title="Open"/>
  <control kind="button" command="not!" cancel="true" bounds="160,100,182,180" title="Cancel"/>
  <control kind="button" command="ok  " default="true" bounds="160,200,182,280" title="OK"/>
</window>
<window name="inner" width="240" height="120">
  <control kind="button" sig="Warn" id="1" command="Warn" bounds="60,200,82,230" title="!"/>
  <control kind="button" command="not!" cancel="true" bounds="90,60,112,140" title="Cancel"/>
  <control kind="button" command="ok  " default="true" bounds="90,150,112,230" title="OK"/>
</window>
</nib>)";

std::vector<std::string> gLog;
// Must be set before an Open command arrives, as Handler creates the inner window from it.
IBNibRef gNib;

std::string Text(UInt32 code) {
    std::string s;
    // Takes the bytes from the top down, with shifts 24, 16, 8 and 0, so the text reads in the
    // order the code is written: 0x4F70656E gives "Open".
    for (int i = 24; i >= 0; i -= 8) s += char((code >> i) & 0xFF);
    return s;
}

// Serves the outer and the inner window alike; userData is the window it was installed on, and it
// is that window's loop that OK and Cancel end. Open and Warn start further modal loops and return
// only when these have ended.
OSStatus Handler(EventHandlerCallRef, EventRef e, void *userData) {
    WindowRef w = static_cast<WindowRef>(userData);
    HICommand cmd = {};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    // A leading ? marks a command that came to a window not in front. The expected log has none,
    // which is how the test shows that windows beneath get no input.
    gLog.push_back(w == FrontWindow() ? Text(cmd.CommandID) : "?" + Text(cmd.CommandID));
    switch (cmd.CommandID) {
        case kHICommandOK:
        case kHICommandCancel: QuitAppModalLoopForWindow(w); return noErr;
        case FOUR_CHAR_CODE('O', 'p', 'e', 'n'): {
            WindowRef inner = nullptr;
            CreateWindowFromNib(gNib, CFSTR("inner"), &inner);
            EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
            InstallWindowEventHandler(inner, Handler, 1, &theSpec, inner, nullptr);
            ShowWindow(inner);
            // Runs the inner loop inside the outer window's command handler, so the outer loop is
            // held up until it ends. The window is disposed of only after that.
            RunAppModalLoopForWindow(inner);
            gLog.push_back("inner closed");
            DisposeWindow(inner);
            return noErr;
        }
        case FOUR_CHAR_CODE('W', 'a', 'r', 'n'): {
            AlertStdCFStringAlertParamRec p = {};
            p.version = kStdCFStringAlertVersionOne;
            p.defaultText = CFSTR("Yes");
            p.cancelText = CFSTR("No");
            p.defaultButton = kAlertStdAlertOKButton;
            p.cancelButton = kAlertStdAlertCancelButton;
            DialogRef a = nullptr;
            CreateStandardAlert(kAlertCautionAlert, CFSTR("Sure?"), CFSTR("Really."), &p, &a);
            DialogItemIndex item = 0;
            RunStandardAlert(a, nullptr, &item);
            gLog.push_back("alert " + std::to_string(item));
            return noErr;
        }
    }
    return eventNotHandledErr;
}

TEST(Modal, LoopsNestAndInputGoesOnlyToTheFrontmostModalWindow) {
    gNib = NibFromText(kNib);
    WindowRef outer = nullptr;
    ASSERT_EQ(CreateWindowFromNib(gNib, CFSTR("outer"), &outer), noErr);
    EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
    InstallWindowEventHandler(outer, Handler, 1, &theSpec, outer, nullptr);
    // One script feeds all the loops in turn. The wait lines keep it from going on before the
    // expected window is in front. In ok__ the underscores stand for the two spaces of the command
    // "ok  ".
    Script("wait outer\n"
           "click @cmd:Open\n"
           "wait inner\n"
           "click 60,30\n"          // where the outer window's Open button is: nothing of inner's there
           "click @cmd:Warn\n"
           "wait alert\n"
           "key escape\n"           // the alert's cancel button, not the windows' below
           "wait outer|inner\n"     // any of the names will do
           "click @cmd:Warn\n"
           "wait alert\n"
           "click @cmd:ok__\n"
           "wait inner\n"
           "key escape\n"           // ends the inner loop only
           "wait outer\n"
           "click @cmd:Open\n"
           "key return\n"
           "key return\n");
    RunAppModalLoopForWindow(outer);
    // The first inner window closes by Escape after two alerts, answered 2 and then 1. The second
    // closes by Return, and the last Return, now on the outer window, ends the outer loop.
    EXPECT_EQ(gLog, (std::vector<std::string>{"Open", "Warn", "alert 2", "Warn", "alert 1", "not!", "inner closed",
                                              "Open", "ok  ", "inner closed", "ok  "}));
    DisposeWindow(outer);
    DisposeNibReference(gNib);
}

TEST(Modal, QuitOutsideAModalLoopIsAnErrorAndStaleWindowsAreRefused) {
    WindowRef w = WindowFromText(kNib, "outer");
    EXPECT_EQ(QuitAppModalLoopForWindow(w), errNotInModalLoop);
    DisposeWindow(w);
    EXPECT_EQ(QuitAppModalLoopForWindow(w), errInvalidWindowRef);
    EXPECT_EQ(RunAppModalLoopForWindow(w), errInvalidWindowRef);
}

// Made for a death test: the inner loop starts within Handler, finds no input and ends the
// process, so the outer loop never returns. gNib has to be set before that loop runs.
void OpenInnerThenRunOutOfInput() {
    WindowRef w = WindowFromText(kNib, "outer");
    Script("click @cmd:Open\n");  // opens "inner", then the script has ended
    EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
    gNib = NibFromText(kNib);
    InstallWindowEventHandler(w, Handler, 1, &theSpec, w, nullptr);
    RunAppModalLoopForWindow(w);
}

TEST(ModalDeathTest, AModalWindowWithoutInputEndsTheProcessWithStatus3) {
    // In this style the child process runs the test program anew to reach the statement rather
    // than going on from a fork, so it starts from a fresh state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            WindowRef w = WindowFromText(kNib, "outer");
            RunAppModalLoopForWindow(w);
        },
        ::testing::ExitedWithCode(3), "modal window \"outer\" waits for input");
    EXPECT_EXIT(OpenInnerThenRunOutOfInput(), ::testing::ExitedWithCode(3), "modal window \"inner\" waits for input");
}

TEST(ModalDeathTest, AFailingScriptLineEndsTheProcessWithStatus3) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            WindowRef w = WindowFromText(kNib, "outer");
            Script("click @Nope:3\n");
            RunAppModalLoopForWindow(w);
        },
        ::testing::ExitedWithCode(3), "has no control Nope 3");
    // A dot in the pattern matches any one character, so punctuation of the message that means
    // something in a pattern needs no escaping.
    EXPECT_EXIT(
        {
            WindowRef w = WindowFromText(kNib, "outer");
            Script("wait somewhere\n");
            RunAppModalLoopForWindow(w);
        },
        ::testing::ExitedWithCode(3), "\"somewhere\" did not come to the front within 5 s .the front window is \"outer\"");
    EXPECT_EXIT(
        {
            WindowRef w = WindowFromText(kNib, "outer");
            Script("wait here|there\n");
            RunAppModalLoopForWindow(w);
        },
        ::testing::ExitedWithCode(3), "none of the windows \"here.there\" came to the front within 5 s .the front window is \"outer\"");
}

// ----- alerts

struct AlertSeen {
    std::string name, message, info;
    std::vector<std::string> buttons;
};
// Filled while the alert is in front and read after it has been answered, when its controls can no
// longer be asked.
AlertSeen gAlert;

std::string ControlText(ControlRef c) {
    char buf[256];
    Size n = 0;
    // The length comes from n, not from a terminating zero. A failed read gives "?", which none of
    // the expected texts equals.
    if (GetControlData(c, 0, kControlStaticTextTextTag, sizeof buf, buf, &n) != noErr) return "?";
    return std::string(buf, size_t(n));
}

// Looks at the alert when it comes to the front.
OSStatus WatchActivation(EventHandlerCallRef, EventRef e, void *) {
    WindowRef w = nullptr;
    GetEventParameter(e, kEventParamDirectObject, typeWindowRef, nullptr, sizeof w, nullptr, &w);
    // Installed on the application, it may hear of other windows too; one that isn't in front is
    // passed over. Control alrt 1 is the message and 2 the information text.
    if (w != FrontWindow()) return eventNotHandledErr;
    gAlert.message = ControlText(Control(w, "alrt", 1));
    gAlert.info = ControlText(Control(w, "alrt", 2));
    return eventNotHandledErr;
}

// Builds and runs one alert in a single blocking call, so the script has to be queued before. The
// two strings belong to this function and are released only after the alert has run. p may be
// null.
DialogItemIndex Alert(AlertType type, const char *message, const char *info, const AlertStdCFStringAlertParamRec *p) {
    CFStringRef m = CFStringCreateWithCString(nullptr, message, kCFStringEncodingUTF8);
    CFStringRef i = CFStringCreateWithCString(nullptr, info, kCFStringEncodingUTF8);
    DialogRef a = nullptr;
    EXPECT_EQ(CreateStandardAlert(type, m, i, p, &a), noErr);
    DialogItemIndex item = 0;
    EXPECT_EQ(RunStandardAlert(a, nullptr, &item), noErr);
    CFRelease(m);
    CFRelease(i);
    return item;
}

TEST(Alerts, AnAlertIsAModalWindowAnsweredByItsButtons) {
    EventTypeSpec act = {kEventClassWindow, kEventWindowActivated};
    InstallApplicationEventHandler(WatchActivation, 1, &act, nullptr, nullptr);
    AlertStdCFStringAlertParamRec p = {};
    p.version = kStdCFStringAlertVersionOne;
    p.movable = true;
    p.defaultText = CFSTR("ok");
    p.cancelText = CFSTR("Cancel");
    p.defaultButton = kAlertStdAlertOKButton;
    p.cancelButton = kAlertStdAlertCancelButton;
    setenv("HITOOLBOX_SNAPSHOTS", QM_TOOLBOX_OUT_DIR, 1);  // the picture stays for a person to look at
    Script("wait alert\nsnap alert\nclick @cmd:not!\n");
    EXPECT_EQ(Alert(kAlertCautionAlert, "Internal Notification:", "Cannot locate manual in bundle", &p), 2);
    EXPECT_EQ(gAlert.message, "Internal Notification:");
    EXPECT_EQ(gAlert.info, "Cannot locate manual in bundle");
    Script("wait alert\nkey return\n");
    EXPECT_EQ(Alert(kAlertCautionAlert, "a", "b", &p), 1);
    Script("wait alert\nkey escape\n");
    EXPECT_EQ(Alert(kAlertCautionAlert, "a", "b", &p), 2);
    Script("wait alert\nclick @cmd:ok__\n");
    EXPECT_EQ(Alert(kAlertStopAlert, "Assertion Failure", "Assertion failed in: here", nullptr), 1);
    // RunStandardAlert has to dispose of its alert: after four of them no window is left in front.
    EXPECT_EQ(FrontWindow(), nullptr);
}

TEST(Alerts, WithoutInputAnAlertWritesItsTextsAndAnswersItsDefaultButton) {
    AlertStdCFStringAlertParamRec p = {};
    p.version = kStdCFStringAlertVersionOne;
    p.defaultText = CFSTR("ok");
    p.cancelText = CFSTR("Cancel");
    ::testing::internal::CaptureStderr();
    // No script is queued. Other modal windows end the process in that case, but an alert writes
    // to stderr, the information text on a line of its own indented by two spaces, and answers 1.
    DialogItemIndex item = Alert(kAlertCautionAlert, "Internal Notification:", "LSOpen failed with -10814", &p);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(item, 1);
    EXPECT_NE(err.find("alert (caution): Internal Notification:\n  LSOpen failed with -10814\n"), std::string::npos) << err;
}

// What a key press on the front window finds there (the alert, drawn and active).
struct FrontCapture {
    Rect info = {0, 0, 0, 0};
    std::vector<Px> pixels;
    int height = 0;
};
FrontCapture gFront;

OSStatus CaptureFront(EventHandlerCallRef, EventRef, void *) {
    WindowRef w = FrontWindow();
    // Runs on the key press before the key has its effect, so the alert is still open. Return
    // closes it afterwards because the handler declines.
    GetControlBounds(Control(w, "alrt", 2), &gFront.info);
    gFront.pixels = Pixels(w, gFront.info);
    Rect all;
    GetWindowPortBounds(w, &all);
    gFront.height = all.Bottom - all.Top;
    return eventNotHandledErr;
}

TEST(Alerts, ALongTextIsWrappedInTheFontItIsDrawnInAndNothingIsCut) {
    std::string info = "Unable to CreateNibReferenceWithCFBundle for \"quillmarrow\" as the bundle "
                       "\"com.norvix.hostplug.quillmarrow\" has no nib file of that name; the error was -43.";
    // Each pass doubles the text and adds a space, so four passes give 16 copies.
    for (int i = 0; i < 4; ++i) info += " " + info;  // many lines
    EventTypeSpec key = {kEventClassKeyboard, kEventRawKeyDown};
    EventHandlerRef h = nullptr;
    InstallApplicationEventHandler(CaptureFront, 1, &key, nullptr, &h);
    Script("wait alert\nkey return\n");
    EXPECT_EQ(Alert(kAlertStopAlert, "OpenNibWindow Failed", info.c_str(), nullptr), 1);
    RemoveEventHandler(h);
    const Rect box = gFront.info;
    const int w = box.Right - box.Left, boxH = box.Bottom - box.Top;
    // Makes sure that the text really wrapped into more than ten lines; a short box would prove
    // little.
    ASSERT_GT(boxH, 10 * LookLineHeight(kLookSmallFont));

    // The same text drawn alone in the small font, with room to spare: it matches the alert's box
    // pixel for pixel and needs none of the spare room.
    const std::string nib = "<nib><window name=\"ref\" width=\"" + std::to_string(w) + "\" height=\"" +
                            std::to_string(boxH + 100) + "\"/></nib>";
    WindowRef ref = WindowFromText(nib, "ref");
    ASSERT_TRUE(ref);
    CGrafPtr port = GetWindowPort(ref);
    Rect all = {0, 0, SInt16(boxH + 100), SInt16(w)};
    LookDrawWindowBackground(port, &all);
    RGBColor ink = {0, 0, 0};
    LookDrawText(port, &all, info.c_str(), kLookSmallFont, kLookAlignLeft, &ink, true);
    // Equal pixels mean equal line breaks, font and position. Ink in the 100 spare rows below
    // would mean that the box was too short for its text.
    EXPECT_EQ(Differences(Pixels(ref, Rect{0, 0, SInt16(boxH), SInt16(w)}), gFront.pixels), 0);
    EXPECT_EQ(DarkPixels(ref, Rect{SInt16(boxH), 0, SInt16(boxH + 100), SInt16(w)}, 128), 0) << "text below the box";
    DisposeWindow(ref);
}

TEST(Alerts, AnAlertGrowsNoTallerThanTheScreen) {
    // Headless there is no screen: the largest window is the limit.
    std::string info;
    // Even at 2 pixels a line this needs 6000, well above the 4096 expected.
    for (int i = 0; i < 3000; ++i) info += "line\r";
    EventTypeSpec key = {kEventClassKeyboard, kEventRawKeyDown};
    EventHandlerRef h = nullptr;
    InstallApplicationEventHandler(CaptureFront, 1, &key, nullptr, &h);
    Script("wait alert\nkey return\n");
    EXPECT_EQ(Alert(kAlertNoteAlert, "Many lines", info.c_str(), nullptr), 1);
    RemoveEventHandler(h);
    EXPECT_EQ(gFront.height, 4096);
}

// A custom control that, like the dialog's picture and colour box, paints itself only while active.
OSStatus InkWhileActive(EventHandlerCallRef, EventRef e, void *) {
    ControlRef c = nullptr;
    GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof c, nullptr, &c);
    if (GetEventKind(e) != kEventControlDraw) return eventNotHandledErr;
    Rect r;
    GetControlBounds(c, &r);
    SetPort(GetWindowPort(GetControlOwner(c)));
    const UInt16 hilite = GetControlHilite(c);
    // An inactive control is erased, so a redraw of the window beneath as inactive would take away
    // the red and show up in the pixel comparison.
    if (hilite == kControlInactivePart || hilite == kControlDisabledPart) {
        EraseRect(&r);
    } else {
        RGBColor red = {0xFFFF, 0, 0};
        RGBForeColor(&red);
        PaintRect(&r);
    }
    return noErr;
}

struct Beneath {
    WindowRef window = nullptr;
    std::vector<Px> pixels;
};
Beneath gBeneath;

OSStatus CaptureBeneath(EventHandlerCallRef, EventRef, void *) {
    Rect all;
    GetWindowPortBounds(gBeneath.window, &all);
    gBeneath.pixels = Pixels(gBeneath.window, all);
    return eventNotHandledErr;
}

TEST(Modal, AWindowBeneathAnAlertOrThePickerKeepsWhatItShowed) {
    EventTypeSpec draw = {kEventClassControl, kEventControlDraw};
    ToolboxObjectClassRef cls = nullptr;
    // Registered before the window is built, since the nib names this class, and unregistered only
    // after the window is disposed of.
    ASSERT_EQ(RegisterToolboxObjectClass(CFSTR("org.example.ink"), nullptr, 1, &draw, NewEventHandlerUPP(InkWhileActive),
                                         nullptr, &cls),
              noErr);
    WindowRef w = WindowFromText(R"(<nib><window name="under" width="300" height="200">
  <control kind="custom" class="org.example.ink" sig="Ink " id="1" bounds="20,20,120,180"/>
  <control kind="statictext" bounds="140,20,160,280" title="Some text"/></window></nib>)", "under");
    ASSERT_TRUE(w);
    ShowWindow(w);
    Rect all;
    GetWindowPortBounds(w, &all);
    const std::vector<Px> before = Pixels(w, all);
    // The point lies inside the control's bounds, 20 to 120 down and 20 to 180 across. Red there
    // proves that the control was drawn active; otherwise two blank pictures would compare equal.
    ASSERT_EQ(PixelAt(w, 50, 50).r, 255);
    gBeneath.window = w;
    EventTypeSpec key = {kEventClassKeyboard, kEventRawKeyDown};
    EventHandlerRef h = nullptr;
    InstallApplicationEventHandler(CaptureBeneath, 1, &key, nullptr, &h);

    Script("wait alert\nkey return\n");
    EXPECT_EQ(Alert(kAlertNoteAlert, "Over it", "The window beneath stays as it was.", nullptr), 1);
    EXPECT_EQ(Differences(gBeneath.pixels, before), 0) << "beneath an alert";

    // Without this a key press that never reached the handler would leave the alert's pixels, and
    // the check would pass.
    gBeneath.pixels.clear();
    NColorPickerInfo info = {};
    info.theColor.color.rgb = RGBColor{0x1200, 0x3400, 0x5600};
    Script("wait colorpicker\nkey escape\n");
    EXPECT_EQ(NPickColor(&info), noErr);
    EXPECT_EQ(Differences(gBeneath.pixels, before), 0) << "beneath the colour picker";

    // Frontmost again, it is drawn active as before.
    EXPECT_EQ(Differences(Pixels(w, all), before), 0);
    RemoveEventHandler(h);
    DisposeWindow(w);
    UnregisterToolboxObjectClass(cls);
}

TEST(AlertsDeathTest, AStopAlertWithoutARecordHasOnlyAnOKButton) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The click on the cancel command finds no button, and a script line that can't be carried out
    // ends the process.
    EXPECT_EXIT(
        {
            Script("wait alert\nclick @cmd:not!\n");
            Alert(kAlertStopAlert, "x", "y", nullptr);
        },
        ::testing::ExitedWithCode(3), "no visible push button sending \"not!\"");
}

// ----- the colour picker

TEST(ColorPicker, OKGivesTheColourTheSlidersWereDraggedTo) {
    NColorPickerInfo info = {};
    info.theColor.color.rgb = RGBColor{0x8000, 0x4000, 0x2000};
    info.flags = 147;
    info.placeWhere = kAtSpecifiedOrigin;
    // A Pascal string: the first byte, 0x14, is the length, 20 characters. The escape ends there
    // because P is no hex digit. sizeof also copies the closing zero, which is not counted.
    const char prompt[] = "\x14Please choose color:";
    std::memcpy(info.prompt, prompt, sizeof prompt);
    std::string dir = QM_TOOLBOX_OUT_DIR;  // the picture stays for a person to look at
    setenv("HITOOLBOX_SNAPSHOTS", dir.c_str(), 1);
    // Drags set the full 16-bit value of a channel, so 4779 comes back as exactly 0x12AB and not
    // rounded to a byte.
    Script("wait colorpicker\n"
           "track @pRed:1 4779\n"  // 0x12AB
           "track @pGrn:1 65535\n"
           "track @pBlu:1 1\n"
           "snap picker\n"
           "click @cmd:ok__\n");
    EXPECT_EQ(NPickColor(&info), noErr);
    EXPECT_TRUE(info.newColorChosen);
    EXPECT_EQ(info.theColor.color.rgb.Red, 0x12AB);
    EXPECT_EQ(info.theColor.color.rgb.Green, 0xFFFF);
    EXPECT_EQ(info.theColor.color.rgb.Blue, 0x0001);
    int w = 0, h = 0;
    EXPECT_TRUE(PngSize(dir + "/picker.png", &w, &h));
}

// The picker's fields and sliders as the last key (Return) finds them.
struct PickerState {
    std::string red, green, blue, hex;
    SInt32 sliders[3] = {0, 0, 0};
};
PickerState gPicker;

OSStatus CapturePicker(EventHandlerCallRef, EventRef, void *) {
    // Each key overwrites gPicker with the state before that key takes effect, so earlier keys
    // leave nothing of their own once Return has come. Within a channel, control 1 is the slider
    // and 2 the text field.
    WindowRef w = FrontWindow();
    gPicker.red = ControlText(Control(w, "pRed", 2));
    gPicker.green = ControlText(Control(w, "pGrn", 2));
    gPicker.blue = ControlText(Control(w, "pBlu", 2));
    gPicker.hex = ControlText(Control(w, "pHex", 1));
    const char *sliders[3] = {"pRed", "pGrn", "pBlu"};
    for (int i = 0; i < 3; ++i) gPicker.sliders[i] = GetControl32BitValue(Control(w, sliders[i], 1));
    return eventNotHandledErr;
}

TEST(ColorPicker, TypedValuesAndHexSetTheColourAndEveryPartFollows) {
    const struct Case {
        const char *what, *script;
        // A typed byte fills both halves of the channel, byte times 257: 18 is 0x12 and becomes
        // 0x1212, 42 becomes 0x2A2A. Channels that were not edited keep their 16 bits, so green
        // stays 0x4000 and not 0x4040.
        RGBColor chosen;
        // Texts just before Return. A channel field shows the high byte: 0x8000 is 128 and 0x12AB
        // is 18. hex is rewritten as # and capitals when another part changes, but keeps what was
        // typed while it is being edited, as in 12ab00.
        const char *red, *green, *blue, *hex;
    } cases[] = {
        {"typed 0..255, Tab to the next field", "click @pRed:2\ntype 18\nkey tab\ntype 255\nkey tab\ntype 0\n",
         {0x1212, 0xFFFF, 0x0000}, "18", "255", "0", "#12FF00"},
        {"hex digits", "click @pHex:1\ntype 12ab00\n", {0x1212, 0xABAB, 0x0000}, "18", "171", "0", "12ab00"},
        {"a slider drag shows its high byte", "track @pRed:1 4779\n", {0x12AB, 0x4000, 0x2000}, "18", "64", "32",
         "#124020"},
        {"more than 255 is 255", "click @pGrn:2\ntype 999\n", {0x8000, 0xFFFF, 0x2000}, "128", "255", "32", "#80FF20"},
        {"an unfinished hex value changes nothing and goes back", "click @pHex:1\ntype 12\nkey tab\n",
         {0x8000, 0x4000, 0x2000}, "128", "64", "32", "#804020"},
        {"letters do not go into a channel", "click @pBlu:2\ntype 4x2\n", {0x8000, 0x4000, 0x2A2A}, "128", "64", "42",
         "#80402A"},
        {"Backspace", "click @pRed:2\ntype 12\nkey backspace\n", {0x0101, 0x4000, 0x2000}, "1", "64", "32", "#014020"},
    };
    EventTypeSpec key = {kEventClassKeyboard, kEventRawKeyDown};
    EventHandlerRef h = nullptr;
    InstallApplicationEventHandler(CapturePicker, 1, &key, nullptr, &h);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        NColorPickerInfo info = {};
        info.theColor.color.rgb = RGBColor{0x8000, 0x4000, 0x2000};
        Script(std::string("wait colorpicker\n") + c.script + "key return\n");  // Return chooses
        EXPECT_EQ(NPickColor(&info), noErr);
        EXPECT_TRUE(info.newColorChosen);
        EXPECT_EQ(info.theColor.color.rgb.Red, c.chosen.Red);
        EXPECT_EQ(info.theColor.color.rgb.Green, c.chosen.Green);
        EXPECT_EQ(info.theColor.color.rgb.Blue, c.chosen.Blue);
        EXPECT_EQ(gPicker.red, c.red);
        EXPECT_EQ(gPicker.green, c.green);
        EXPECT_EQ(gPicker.blue, c.blue);
        EXPECT_EQ(gPicker.hex, c.hex);
        EXPECT_EQ(gPicker.sliders[0], c.chosen.Red);
    }
    RemoveEventHandler(h);
}

TEST(ColorPicker, CancelLeavesTheColourAlone) {
    NColorPickerInfo info = {};
    // Three different small values, so a changed or exchanged channel is noticed. The slider is
    // dragged before Escape, which gives the picker something to discard.
    info.theColor.color.rgb = RGBColor{1, 2, 3};
    Script("wait colorpicker\ntrack @pRed:1 60000\nkey escape\n");
    // Cancelling is not an error: the result is noErr and newColorChosen tells the two endings
    // apart.
    EXPECT_EQ(NPickColor(&info), noErr);
    EXPECT_FALSE(info.newColorChosen);
    EXPECT_EQ(info.theColor.color.rgb.Red, 1);
    EXPECT_EQ(info.theColor.color.rgb.Green, 2);
    EXPECT_EQ(info.theColor.color.rgb.Blue, 3);
    EXPECT_EQ(NPickColor(nullptr), paramErr);
}

TEST(ColorPicker, TheSwatchFollowsTheSlidersLive) {
    // A zeroed record starts from black, so dragging red alone to the top gives pure red.
    NColorPickerInfo info = {};
    // Pure red after the drag: the swatch's centre is red before OK is pressed.
    struct Watch {
        // Every press stores the centre pixel again; the press on OK is the last, and by then the
        // drag has been shown.
        static OSStatus Proc(EventHandlerCallRef, EventRef, void *d) {
            WindowRef w = FrontWindow();
            Rect b;
            GetControlBounds(Control(w, "swch", 1), &b);
            *static_cast<Px *>(d) = PixelAt(w, (b.Left + b.Right) / 2, (b.Top + b.Bottom) / 2);
            return eventNotHandledErr;
        }
    };
    Px centre = {};
    EventTypeSpec down = {kEventClassMouse, kEventMouseDown};
    EventHandlerRef h;
    InstallApplicationEventHandler(Watch::Proc, 1, &down, &centre, &h);
    Script("wait colorpicker\ntrack @pRed:1 65535\nclick @cmd:ok__\n");
    NPickColor(&info);
    RemoveEventHandler(h);
    EXPECT_EQ(centre.r, 255);
    EXPECT_EQ(centre.g, 0);
    EXPECT_EQ(centre.b, 0);
}

}  // namespace
