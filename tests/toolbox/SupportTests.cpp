// The plug-in's nib loader, command codes, control access and About window, over the headless toolbox.
#include "ToolboxTestSupport.h"

#include "CarbonMacros.h"
#include "PluginDefines.h"
#include "aboutWindow.h"
#include "commonprocs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tbtest;

namespace {

// Makes the bundle at path known to the process, so that it can then be found by its identifier.
// The bundle reference is not released here, while the temporary string and URL are. A failed
// ASSERT leaves only this helper; the calling test goes on.
void RegisterBundle(const char *path) {
    CFStringRef p = CFStringCreateWithCString(nullptr, path, kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, p, kCFURLPOSIXPathStyle, true);
    ASSERT_NE(CFBundleCreate(nullptr, url), nullptr) << path;
    CFRelease(url);
    CFRelease(p);
}

// Must equal the identifier of the bundle at QM_TEST_NIB_BUNDLE. The alert texts expected below
// spell it out again, with its dots escaped for the pattern.
const char *kTestID = "org.quillmarrow.test.nibs";

TEST(CommandID2Str, GivesTheFourCharactersMostSignificantFirst) {
    // In the first row the bytes 6F, 6B, 20, 20 are o, k and two blanks, in reading order. The
    // last two rows cover codes whose bytes are not printable.
    struct Case {
        UInt32 code;
        const char *text;
    } cases[] = {{0x6F6B2020, "ok  "}, {kHICommandCancel, "not!"}, {FOUR_CHAR_CODE('C', 'o', 'l', '1'), "Col1"},
                 {0, "\0\0\0\0"}, {0xFFFFFFFF, "\xFF\xFF\xFF\xFF"}};
    for (const Case &c : cases) {
        Str255 s;
        // The buffer is filled with a value that no row expects, so a byte left unwritten is
        // noticed, even for the code 0.
        std::memset(s, 0x55, sizeof s);
        CommandID2Str(c.code, s);
        // Byte 0 of a Pascal string is its length, so the characters start at s + 1. They are
        // compared with memcmp because the row for 0 contains zero bytes, where a C string
        // comparison would stop.
        ASSERT_EQ(s[0], 4);
        EXPECT_EQ(std::memcmp(s + 1, c.text, 4), 0) << c.code;
    }
    // The same on any byte order: the bytes come from the value, not from memory.
    Str255 s;
    CommandID2Str(UInt32(0x01020304), s);
    EXPECT_EQ(s[1], 1);
    EXPECT_EQ(s[4], 4);
}

TEST(OpenNibWindow, MakesTheNamedWindowOfTheBundlesNib) {
    RegisterBundle(QM_TEST_NIB_BUNDLE);
    WindowPtr w = OpenNibWindowFromCFBundle(kTestID, "test", "win");
    ASSERT_NE(w, nullptr);
    // The window comes back hidden, and showing it is left to the caller.
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_NE(SimpleGetControlByID(w, Code("Text"), 1), nullptr);
    DisposeWindow(w);
}

TEST(OpenNibWindowDeathTest, FailuresStopTheProcessAsDescribed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child of each death test runs this body again from the top, so the bundle gets
    // registered there as well.
    RegisterBundle(QM_TEST_NIB_BUNDLE);
    // An empty nib name means "quillmarrow", which this bundle lacks.
    EXPECT_EXIT(OpenNibWindowFromCFBundle(kTestID, "", "win"), ::testing::ExitedWithCode(1),
                "alert \\(stop\\): OpenNibWindow Failed\n  Unable to CreateNibReferenceWithCFBundle for "
                "\"org\\.quillmarrow\\.test\\.nibs/quillmarrow\" as it returned errcode #-10960\\.\n");
    // The pattern may match anywhere in the error output, so the tail of the alert is enough here.
    EXPECT_EXIT(OpenNibWindowFromCFBundle(kTestID, "broken", "win"), ::testing::ExitedWithCode(1),
                "test\\.nibs/broken\" as it returned errcode #-10964\\.");
    // A window the nib lacks: no alert, the low byte of -10962 (0x2E) as status.
    EXPECT_EXIT(OpenNibWindowFromCFBundle(kTestID, "test", "nowhere"), ::testing::ExitedWithCode(0x2E), "^$");
    // With an unknown identifier the process stops at the bundle, before the nib or window name
    // matters.
    EXPECT_EXIT(OpenNibWindowFromCFBundle("no.such.bundle", "test", "win"), ::testing::ExitedWithCode(1),
                "alert \\(stop\\): Assertion Failure\n  Assertion failed in: Cannot allocate bundle for ID = no\\.such\\.bundle\n");
}

TEST(CarbonMacros, ControlsAreFoundAndChangedByIDAndMissingOnesChangeNothing) {
    RegisterBundle(QM_TEST_NIB_BUNDLE);
    WindowPtr w = OpenNibWindowFromCFBundle(kTestID, "test", "win");
    ASSERT_NE(w, nullptr);
    ShowWindow(w);
    ControlRef text = SimpleGetControlByID(w, Code("Text"), 1);
    // The id is signed and the signature includes its trailing blank.
    ControlRef neg = SimpleGetControlByID(w, Code("Neg "), -1);
    ASSERT_NE(neg, nullptr);
    EXPECT_EQ(SimpleGetControlByID(w, Code("Text"), 2), nullptr);
    Rect b = GetControlBox(text);
    EXPECT_EQ(b.Top, 10);
    EXPECT_EQ(b.Left, 10);
    EXPECT_EQ(b.Bottom, 30);
    EXPECT_EQ(b.Right, 190);

    SimpleSetControlText(w, Code("Text"), 1, QM_PSTR("17%"));
    char buf[16];
    Size n = 0;
    GetControlData(text, 0, kControlStaticTextTextTag, sizeof buf, buf, &n);
    EXPECT_EQ(std::string(buf, size_t(n)), "17%");
    // A low threshold shows that something was drawn without tying the test to exact glyph shapes.
    // No event loop runs in between, so the setter itself must have caused the drawing.
    EXPECT_GT(DarkPixels(w, b, 100), 10);  // drawn at once
    SimpleSetControlText(w, Code("Text"), 1, QM_PSTR(""));
    GetControlData(text, 0, kControlStaticTextTextTag, sizeof buf, buf, &n);
    EXPECT_EQ(n, 0);
    // Setting an empty text must also erase the old one, hence exactly 0 dark pixels.
    EXPECT_EQ(DarkPixels(w, b, 100), 0);

    Rect all;
    GetWindowPortBounds(w, &all);
    // Taken after the text changes above, so that any difference found below can come only from
    // the calls on the missing control.
    std::vector<Px> before = Pixels(w, all);
    SimpleSetControlText(w, Code("None"), 1, QM_PSTR("text"));
    SimpleHideControl(w, Code("None"), 1);
    SimpleShowControl(w, Code("None"), 1);
    SimpleSetControlValueByID(w, Code("None"), 1, 5);
    // A missing control reads as 0, which a caller cannot tell from a control whose value is 0.
    EXPECT_EQ(SimpleGetControlValueByID(w, Code("None"), 1), 0);
    EXPECT_EQ(Differences(before, Pixels(w, all)), 0);

    SimpleSetControlValueByID(w, Code("Sldr"), 1, 42);
    EXPECT_EQ(SimpleGetControlValueByID(w, Code("Sldr"), 1), 42);
    SimpleHideControl(w, Code("Sldr"), 1);
    EXPECT_FALSE(IsControlVisible(SimpleGetControlByID(w, Code("Sldr"), 1)));
    SimpleShowControl(w, Code("Sldr"), 1);
    EXPECT_TRUE(IsControlVisible(SimpleGetControlByID(w, Code("Sldr"), 1)));
    DisposeWindow(w);
}

// ----- the About window

struct AboutSeen {
    // The two lists grow together, with one entry in each per activation that WatchAbout records.
    std::vector<std::string> names, versions;
};
// Filled by WatchAbout while ShowAbout runs and read after it returns, since the window's texts
// can no longer be asked for by then.
AboutSeen gSeen;

// Reads the text control with this signature and id 1. A missing control gives "?", which keeps it
// distinct from a control whose text is empty.
std::string TextOf(WindowRef w, const char *sig) {
    ControlRef c = Control(w, sig, 1);
    char buf[256];
    Size n = 0;
    if (!c || GetControlData(c, 0, kControlStaticTextTextTag, sizeof buf, buf, &n) != noErr) return "?";
    return std::string(buf, size_t(n));
}

// Watches window activations throughout the application and notes the texts of a front window that
// has a "Vers" control. It always answers that the event was not handled, so watching does not
// stop the normal handling.
OSStatus WatchAbout(EventHandlerCallRef, EventRef e, void *) {
    WindowRef w = nullptr;
    GetEventParameter(e, kEventParamDirectObject, typeWindowRef, nullptr, sizeof w, nullptr, &w);
    if (w == FrontWindow() && TextOf(w, "Vers") != "?") {
        gSeen.names.push_back(TextOf(w, "Plug"));
        gSeen.versions.push_back(TextOf(w, "Vers"));
    }
    return eventNotHandledErr;
}

TEST(About, OpensShowsItsTextsAndClosesWithOKOrCancel) {
    RegisterBundle(QM_BUNDLE_DIR);
    EventTypeSpec act = {kEventClassWindow, kEventWindowActivated};
    // Must be installed before the first ShowAbout, or that opening would go unrecorded and the
    // lists would hold fewer than three entries.
    InstallApplicationEventHandler(WatchAbout, 1, &act, nullptr, nullptr);
    setenv("HITOOLBOX_SNAPSHOTS", QM_TOOLBOX_OUT_DIR, 1);
    CGrafPtr before;
    GDHandle device;
    // The current drawing port is noted here and compared at the end: ShowAbout must put it back.
    GetGWorld(&before, &device);
    // The script has to be in place before ShowAbout, which returns only once the window is
    // closed. The three rounds close it by the OK command, the Cancel command and the Escape key.
    Script("wait about\nsnap about\nclick @cmd:ok__\n");
    ShowAbout();
    Script("wait about\nclick @cmd:not!\n");
    ShowAbout();
    Script("wait about\nkey escape\n");
    ShowAbout();
    std::string version = std::string("Version ") + cPlugVersionC;
    // Three equal entries mean that each opening activated the window once, with its texts already
    // set.
    EXPECT_EQ(gSeen.names, (std::vector<std::string>{"Quillmarrow", "Quillmarrow", "Quillmarrow"}));
    EXPECT_EQ(gSeen.versions, (std::vector<std::string>{version, version, version}));
    EXPECT_EQ(FrontWindow(), nullptr);
    CGrafPtr after;
    GetGWorld(&after, &device);
    EXPECT_EQ(after, before);
    int w = 0, h = 0;
    // Written by "snap about" in the first script, into the folder set through
    // HITOOLBOX_SNAPSHOTS.
    EXPECT_TRUE(PngSize(std::string(QM_TOOLBOX_OUT_DIR) + "/about.png", &w, &h));
}

// The dialog's command handler. Info runs the About window inside the dialog's own modal loop, OK
// ends that outer loop, and other commands are passed on.
OSStatus OpensAbout(EventHandlerCallRef, EventRef e, void *userData) {
    HICommand cmd = {};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    if (cmd.CommandID == FOUR_CHAR_CODE('I', 'n', 'f', 'o')) {
        ShowAbout();
        return noErr;
    }
    if (cmd.CommandID == kHICommandOK) {
        // The user data is the dialog itself, as given to InstallWindowEventHandler in the test
        // below.
        QuitAppModalLoopForWindow(static_cast<WindowRef>(userData));
        return noErr;
    }
    return eventNotHandledErr;
}

TEST(About, RunsOverADialogAndGivesItBackUnchanged) {
    RegisterBundle(QM_BUNDLE_DIR);
    RegisterBundle(QM_TEST_NIB_BUNDLE);
    WindowPtr dialog = OpenNibWindowFromCFBundle(kTestID, "test", "win");
    EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
    InstallWindowEventHandler(dialog, OpensAbout, 1, &theSpec, dialog, nullptr);
    ShowWindow(dialog);
    // The value is set before the pixels are saved, so the slider's new position is part of the
    // picture compared later.
    SimpleSetControlValueByID(dialog, Code("Sldr"), 1, 33);
    Rect all;
    GetWindowPortBounds(dialog, &all);
    std::vector<Px> before = Pixels(dialog, all);
    // Opens About twice, closing it once with OK and once with Escape. Each wait names the window
    // that must be in front before the next step, as otherwise a click could reach the wrong one.
    // The final Return ends the dialog's loop, without which the next call would not come back.
    Script("wait win\nclick @cmd:Info\nwait about\nclick @cmd:ok__\nwait win\nsnap dialog-after\n"
           "click @cmd:Info\nwait about\nkey escape\nwait win\nkey return\n");
    RunAppModalLoopForWindow(dialog);
    EXPECT_EQ(SimpleGetControlValueByID(dialog, Code("Sldr"), 1), 33);
    // The dialog's pixels are as before, but for its Info and OK buttons, pressed meanwhile and redrawn.
    EXPECT_EQ(Differences(before, Pixels(dialog, all)), 0);
    DisposeWindow(dialog);
}

// Calls the handler directly with a hand-made event, so neither a window nor a loop is involved.
TEST(About, OtherCommandsAreLeftToTheNextHandler) {
    EventRef e;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e);
    HICommand cmd = {};
    cmd.CommandID = FOUR_CHAR_CODE('I', 'n', 'f', 'o');
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
    EXPECT_EQ(AboutDialogHandler(nullptr, e, nullptr), eventNotHandledErr);
    cmd.CommandID = FOUR_CHAR_CODE('o', 'k', ' ', ' ');
    // The event keeps its own copy of the command, so changing cmd has no effect until it is set
    // again.
    SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd);
    EXPECT_EQ(AboutDialogHandler(nullptr, e, nullptr), noErr);  // no window to end: still handled
    ReleaseEvent(e);
}

}  // namespace
