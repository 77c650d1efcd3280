/*
 * Drives the plug-in's configuration dialog inside a test process and lets a test inspect the
 * outcome. SetUp builds the host and engine state, OpenDialog fills the global workspace and opens
 * the window, Run or Command feeds it input, and CloseDialog, which TearDown also calls, undoes
 * the opening. PressButton takes the other path and lets CustomButtons do the work. Both paths get
 * their parameter block from HookedParams, which routes frame requests through HookedGetFrame.
 * Workspace, engine data and hook pointers are globals, so one test and one dialog are live at a
 * time.
 */
#include "DialogHarness.h"

#include "HYPluginGlue.h"
#include "clipCTRL.h"
#include "colorCTRL.h"
#include "commonprocs.h"
#include "configdlghandler.h"
#include "engineFX.h"
#include "pictCTRL.h"
#include "callPixelFX.h"

#include <cstdlib>
#include <cstring>

namespace qmdialog {

OSType Code(const char *four)
{
    // The first character lands in the highest byte, so "Pref" gives 0x50726566. The uint8_t casts
    // stop a character above 127 from sign-extending over the other bytes.
    return (OSType)((uint8_t)four[0] << 24 | (uint8_t)four[1] << 16 | (uint8_t)four[2] << 8 | (uint8_t)four[3]);
}

ControlRef Control(WindowRef window, const char *sig, SInt16 id)
{
    ControlID cid = {Code(sig), id};
    ControlRef c = nullptr;
    GetControlByID(window, &cid, &c);
    return c;
}

// Failures come back as marker strings, so a failed comparison in a test shows which step went
// wrong.
std::string Text(WindowRef window, const char *sig, SInt16 id)
{
    ControlRef c = Control(window, sig, id);
    if (!c) return "<no control>";
    char buf[256];
    Size actual = 0;
    if (GetControlData(c, 0, kControlStaticTextTextTag, sizeof buf, buf, &actual) != noErr) return "<no text>";
    // The reported size can exceed what fitted in the buffer, so a 300-byte text is cut to 256
    // bytes.
    return std::string(buf, (size_t)(actual < (Size)sizeof buf ? actual : (Size)sizeof buf));
}

// Takes the first 'Pref' resource with id 1 that holds at least 396 bytes; a shorter one is passed
// over. On false, *out is left untouched.
bool StoredRecord(const std::string &prefsFile, resbytes::Record *out)
{
    std::vector<uint8_t> bytes;
    if (!qmtest::ReadFileBytes(prefsFile, &bytes)) return false;
    std::vector<resbytes::Resource> resources;
    std::string why;
    if (!resbytes::Parse(bytes, &resources, &why)) return false;
    for (const resbytes::Resource &r : resources)
        if (r.type == resbytes::Code("Pref") && r.id == 1 && r.data.size() >= 396) {
            *out = resbytes::Decode(r.data);
            return true;
        }
    return false;
}

// The :: is needed because the plain name would mean this member function, not the global pointer.
Ptr DialogTest::gEngineData() { return ::gEngineData; }

namespace {
// The host's callback is a plain function pointer with no test object, so the hook finds the
// running test here.
DialogTest *gCurrentTest = nullptr;
HYPluginResult (*gHostGetFrame)(void *, SInt32, GWorldPtr *, SInt16, SInt16, HYRefDVQuality, SInt16 *,
                                HYFrameCookie *) = nullptr;
}  // namespace

// The host's function runs first, so onGetFrame_ sees the fetch already done; it is called
// whatever the result, which is passed on unchanged.
HYPluginResult DialogTest::HookedGetFrame(void *instance, SInt32 index, GWorldPtr *out, SInt16 w, SInt16 h,
                                          HYRefDVQuality q, SInt16 *volume, HYFrameCookie *cookie)
{
    const HYPluginResult r = gHostGetFrame(instance, index, out, w, h, q, volume, cookie);
    if (gCurrentTest && gCurrentTest->onGetFrame_) gCurrentTest->onGetFrame_(index);
    return r;
}

// Patches a copy of the host's table. Since host_->procs keeps its own GetFrame, a second call
// saves that function again and not the hook, which would then call itself. The returned block
// points at procs_, so it must not outlive this test object.
HYPluginParams DialogTest::HookedParams(int32_t startFrame, int32_t renderFrame, int32_t frames)
{
    HYPluginParams p = host_->Params(kPlugCustomButtonClick, output_, qmtest::MakeRect(0, 0, 480, 720), startFrame,
                                     renderFrame, frames);
    procs_ = host_->procs;
    gHostGetFrame = host_->procs.GetFrame;
    procs_.GetFrame = HookedGetFrame;
    gCurrentTest = this;
    p.procs = &procs_;
    return p;
}

void DialogTest::SetUp()
{
    setenv("HITOOLBOX_DISPLAY", "headless", 1);
    unsetenv("HITOOLBOX_SCRIPT");
    prefs_ = std::make_unique<qmtest::TempPrefsFolder>();
    host_ = std::make_unique<qmtest::FakeHost>();

    CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, QM_BUNDLE_DIR, kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
    CFRelease(path);
    ASSERT_TRUE(url && CFBundleCreate(kCFAllocatorDefault, url)) << "the bundle " << QM_BUNDLE_DIR;
    CFRelease(url);

    // As the plug-in's entry sets itself up on the first call.
    InitEngine();
    gEngineInited = true;
    UInt32 size = 0;
    pGetConfigSize(&size);
    ::gEngineData = NewPtrClear((Size)size);
    InitMyPlugIn(::gEngineData);
    output_ = qmtest::NewWorld(720, 480, qmtest::Pixel{255, 0, 0, 0});
}

void DialogTest::TearDown()
{
    // Comes first because it still needs host_, which SetUp creates before its assertion can fail.
    CloseDialog();
    gCurrentTest = nullptr;
    if (output_) DisposeGWorld(output_);
}

void DialogTest::SetRegion(double left, double right, double top, double bottom)
{
    Config()->StartRel = RelRect{left, right, top, bottom};
}

void DialogTest::OpenDialog(int32_t minFrame, int32_t frames, int32_t startFrame)
{
    params_ = HookedParams(startFrame, 0, frames);
    static const SInt16 kWidths[] = {720, 720, 720, 960};
    static const SInt16 kHeights[] = {480, 480, 576, 540};
    // Indexes the size and nib name tables alike. A MediaType of 2 gives 720 x 576 and configPAL;
    // one outside 1 to 3 falls back to entry 0, the NTSC set.
    const int media = Config()->MediaType >= 1 && Config()->MediaType <= 3 ? Config()->MediaType : 0;
    source_ = qmtest::NewWorld(kWidths[media], kHeights[media], qmtest::Pixel{255, 0, 0, 0});
    qmtest::WriteWorld(source_, qmtest::SourceImage(minFrame, kWidths[media], kHeights[media]));

    gTheConfig = Config();
    gConfigWorkSpace.TheConfig = gTheConfig;
    gConfigWorkSpace.iMovieParams = &params_;
    gConfigWorkSpace.SourceClip = source_;
    gConfigWorkSpace.CurrFrameIndex = startPosition_;
    gConfigWorkSpace.MinFrameIndex = minFrame;
    // The last index, not the count: 150 frames give 149, and zero or fewer give 0.
    gConfigWorkSpace.MaxFrameIndex = (frames > 1 ? frames : 1) - 1;
    gConfigWorkSpace.ActiveRel = 1;
    gConfigWorkSpace.TheFXClip = AllocateRectGWorld(GetPortRect(source_));
    CallPixelEffect(source_, gConfigWorkSpace.TheFXClip);
    RegisterColorBox();
    RegisterClipCtrl();
    RegisterPictureControl();

    static const char *const kNames[] = {"configNTSC", "configNTSC", "configPAL", "configHD"};
    window_ = OpenNibWindowFromCFBundle(cMyBundleIDC, cMyPluginNameC, kNames[media]);
    ASSERT_TRUE(window_);
    static const EventTypeSpec kCommands[] = {{kEventClassCommand, kEventCommandProcess}};
    handler_ = NewEventHandlerUPP(TheDialogHandler);
    InstallWindowEventHandler(window_, handler_, 1, kCommands, window_, nullptr);
    SetupDialog(window_, Config());
    ShowWindow(window_);
    SetPort(GetWindowPort(window_));
    SelectWindow(window_);
}

void DialogTest::Run(const std::string &script)
{
    // The appended OK click ends the modal loop. If the script is rejected, the assertion returns
    // before entering a loop that nothing would end. The window stays open, so a test can call Run
    // again.
    ASSERT_TRUE(PlatformHeadlessScript((script + "\nclick @cmd:ok__\n").c_str())) << script;
    RunAppModalLoopForWindow(window_);
}

OSStatus DialogTest::Command(const char *four)
{
    EventRef event = nullptr;
    CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &event);
    HICommand command;
    std::memset(&command, 0, sizeof command);
    command.CommandID = Code(four);
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    // Delivered synchronously, without the modal loop, so the handler has finished when the status
    // returns.
    const OSStatus status = SendEventToEventTarget(event, GetWindowEventTarget(window_));
    ReleaseEvent(event);
    return status;
}

void DialogTest::CloseDialog()
{
    // Clearing window_ makes a second call, such as TearDown's after a test closed the dialog
    // itself, skip this block. The control classes are unregistered only once the window using
    // them is gone.
    if (window_) {
        DisposeWindow(window_);
        window_ = nullptr;
        UnregisterClipCtrl();
        UnregisterColorBox();
        UnregisterPictureControl();
        DisposeEventHandlerUPP(handler_);
        DisposeGWorld(gConfigWorkSpace.TheFXClip);
        gConfigWorkSpace.TheFXClip = nullptr;
    }
    // Frames fetched by the frame slider were disposed of by the plug-in after use.
    for (size_t i = hostOwnedFrames_; i < host_->getFrames.size(); i++)
        if (host_->getFrames[i].world) host_->Disown(host_->getFrames[i].world);
    host_->getFrames.clear();
    if (source_) DisposeGWorld(source_);
    source_ = nullptr;
}

// Unlike Run, adds no OK click, so the script itself must close any dialog the button opens.
void DialogTest::PressButton(const std::string &script, int32_t renderFrame)
{
    if (!script.empty()) {
        ASSERT_TRUE(PlatformHeadlessScript(script.c_str())) << script;
    }
    params_ = HookedParams(gMostRecentStartFrame, renderFrame, gMostRecentFrameCount);
    // Index of the button's first fetch. Starting from an empty list with three fetches,
    // hostOwnedFrames_ becomes 1, and CloseDialog disowns entries 1 and 2 but leaves entry 0 to
    // the host.
    const size_t before = host_->getFrames.size();
    EXPECT_EQ(CustomButtons(0, &params_), kPluginOK);
    // The button's own frame is released, not disposed of, by the plug-in.
    hostOwnedFrames_ = before + 1;
}

}  // namespace qmdialog
