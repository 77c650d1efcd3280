// In-process harness for the configuration dialog: the plug-in's units linked into the test, the bundle
// registered for its nib files, a recording host for frames, a temporary Preferences folder and the
// headless display driven by scripts.
#ifndef QM_TESTS_DIALOGHARNESS_H
#define QM_TESTS_DIALOGHARNESS_H

#include <gtest/gtest.h>

#include <Platform/Carbon.h>

#include "PluginDefines.h"
#include "PluginFixture.h"

#include <functional>
#include <memory>
#include <string>

namespace qmdialog {

// Bounds of the frame control in the NTSC window: exactly the format's 720 x 480 pixels.
constexpr int kFrameLeft = 20, kFrameTop = 20, kFrameWidth = 720, kFrameHeight = 480;

std::string Text(WindowRef window, const char *sig, SInt16 id);
ControlRef Control(WindowRef window, const char *sig, SInt16 id);
OSType Code(const char *four);

// The record stored in the preferences file of the folder, decoded; false when there is none.
bool StoredRecord(const std::string &prefsFile, resbytes::Record *out);

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    PluginDataPtr Config() const { return (PluginDataPtr)gEngineData(); }
    static Ptr gEngineData();
    void SetRegion(double left, double right, double top, double bottom);

    // The workspace as ConfigurePlugIn fills it, then the window of the record's media type opened and set
    // up as DoConfig does, with the dialog's command handler installed. startFrame is the host's block's.
    void OpenDialog(int32_t minFrame = 0, int32_t frames = 150, int32_t startFrame = 0);
    // Runs the window's modal loop on these script lines, then ends it with OK.
    void Run(const std::string &script);
    // Sends a command to the window as a button would; the handler's status.
    OSStatus Command(const char *four);
    void CloseDialog();

    // The whole custom button, through the plug-in's CustomButtons, with script lines queued first.
    void PressButton(const std::string &script, int32_t renderFrame = 0);

    // Runs inside the host's GetFrame callback, while the dialog is open.
    std::function<void(int32_t index)> onGetFrame_;
    int32_t startPosition_ = 0;  // the frame slider's position when OpenDialog opens the window

    HYPluginParams HookedParams(int32_t startFrame, int32_t renderFrame, int32_t frames);
    static HYPluginResult HookedGetFrame(void *instance, SInt32 index, GWorldPtr *out, SInt16 w, SInt16 h,
                                         HYRefDVQuality q, SInt16 *volume, HYFrameCookie *cookie);

    std::unique_ptr<qmtest::TempPrefsFolder> prefs_;
    std::unique_ptr<qmtest::FakeHost> host_;
    HYPluginParams params_{};
    HYProcs procs_{};
    GWorldPtr source_ = nullptr;
    GWorldPtr output_ = nullptr;
    WindowRef window_ = nullptr;
    EventHandlerUPP handler_ = nullptr;
    size_t hostOwnedFrames_ = 0;  // frames at the start of getFrames that the host still owns
};

}  // namespace qmdialog

#endif
