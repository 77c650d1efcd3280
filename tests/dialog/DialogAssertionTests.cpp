// The dialog's impossible states: a missing configuration, window or control stops the program with the
// stop alert naming what was missing.
#include "DialogHarness.h"

#include "commonprocs.h"
#include "clipCTRL.h"
#include "colorCTRL.h"
#include "configdlghandler.h"
#include "engineFX.h"
#include "pictCTRL.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace qmdialog {
namespace {

// Puts a backslash before each character with a meaning in regular expressions, so "a.b" becomes
// "a\.b" and matches only itself.
std::string Escaped(const std::string &text) { return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"); }

// The pattern for the alert's text. The star after the space is a regex operator, allowing any
// number of spaces before "Assertion failed in".
std::string Stop(const std::string &message) { return "Assertion Failure\n *Assertion failed in: " + Escaped(message) + "\n"; }

class DialogAssertDeathTest : public DialogTest {
protected:
    void SetUp() override
    {
        DialogTest::SetUp();
        // In this style each death statement starts the test program anew and runs the test again
        // up to that statement, so the code before it must give the same result on every run.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        RegisterColorBox();
        RegisterClipCtrl();
        RegisterPictureControl();
        gConfigWorkSpace.TheConfig = Config();
        gConfigWorkSpace.MaxFrameIndex = 0;
        gConfigWorkSpace.CurrFrameIndex = 0;
    }
    void TearDown() override
    {
        UnregisterClipCtrl();
        UnregisterColorBox();
        UnregisterPictureControl();
        DialogTest::TearDown();
    }

    // The bundle's NTSC window with the control of that signature and ID left out.
    WindowRef NTSCWindowWithout(const std::string &sig, int id)
    {
        std::ifstream in(std::string(QM_BUNDLE_DIR) + "/Contents/Resources/quillmarrow.nib");
        std::stringstream lines;
        std::string line;
        // Matches text such as sig="Clip" id="1", so the nib must keep both attributes side by
        // side, in this order, and each control on a line of its own. The closing quote keeps ID 1
        // from matching 10.
        const std::string dropped = "sig=\"" + sig + "\" id=\"" + std::to_string(id) + "\"";
        while (std::getline(in, line))
            if (line.find(dropped) == std::string::npos) lines << line << '\n';
        const std::string xml = lines.str();
        IBNibRef nib = nullptr;
        if (PlatformCreateNibReferenceFromText(xml.data(), xml.size(), &nib) != noErr) return nullptr;
        WindowRef w = nullptr;
        CFStringRef name = CFStringCreateWithCString(nullptr, "configNTSC", kCFStringEncodingUTF8);
        // The result is not looked at: w stays null on failure, and the callers assert on it.
        CreateWindowFromNib(nib, name, &w);
        CFRelease(name);
        DisposeNibReference(nib);
        return w;
    }
};

TEST_F(DialogAssertDeathTest, AMissingControlStopsTheSetUpNamingIt)
{
    struct {
        const char *sig;
        int id;
        const char *message;
    } const cases[] = {
        {"Clip", 1, "Cannot acces Clip 1 CTRL"},
        {"Colr", 1, "Cannot allocate color1 in SetupDialog"},
        {"Colr", 2, "Cannot allocate color2 in SetupDialog"},
        {"Colr", 6, "Cannot allocate color6 in SetupDialog"},
        {"Sldr", 1, "Cannot access slider 1"},
        // A slider the filter does not use is looked up all the same.
        {"Sldr", 5, "Cannot access slider 5"},
        {"ClpS", 1, "Cannot access clip slider"},
    };
    for (const auto &c : cases) {
        WindowRef w = NTSCWindowWithout(c.sig, c.id);
        ASSERT_TRUE(w) << c.sig << " " << c.id << ": " << PlatformNibLastError();
        // Proves that the control is really gone. Otherwise a changed nib layout would leave it in
        // place and the case would test nothing.
        ASSERT_FALSE(Control(w, c.sig, (SInt16)c.id));
        // SetupDialog runs and exits in a child process, so the window of this process is
        // untouched and still has to be disposed of.
        EXPECT_EXIT(SetupDialog(w, Config()), ::testing::ExitedWithCode(1), Stop(c.message)) << c.sig << " " << c.id;
        DisposeWindow(w);
    }
}

TEST_F(DialogAssertDeathTest, AMissingConfigurationOrWindowStops)
{
    // No control has this signature, so nothing is dropped and the window is complete.
    WindowRef w = NTSCWindowWithout("none", 0);
    ASSERT_TRUE(w);
    EXPECT_EXIT(DoConfig(nullptr), ::testing::ExitedWithCode(1), Stop("Nil theConfig on DoConfig"));
    EXPECT_EXIT(SetupDialog(nullptr, Config()), ::testing::ExitedWithCode(1), Stop("Nil Window in SetupDialog"));
    EXPECT_EXIT(SetupDialog(w, nullptr), ::testing::ExitedWithCode(1), Stop("Nil theConfig in SetupDialog"));
    DisposeWindow(w);

    // Frame and parameters are valid here, which leaves the null first argument as the only cause
    // of the stop.
    GWorldPtr frame = qmtest::NewWorld(720, 480, qmtest::Pixel{255, 0, 0, 0});
    HYPluginParams params = HookedParams(0, 0, 1);
    EXPECT_EXIT(ConfigurePlugIn(nullptr, frame, &params, 0, 1), ::testing::ExitedWithCode(1),
                Stop("uninited theData in Configure master proc. need to call init before calling me"));
    DisposeGWorld(frame);
}

}  // namespace
}  // namespace qmdialog
