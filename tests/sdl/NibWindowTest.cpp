// A whole toolbox window on the SDL display: a nib window with a push button, shown under a private Xvfb,
// clicked by xdotool; the click must reach the button's command handler and end the modal loop.
#include "XServer.h"

#include <Platform/Carbon.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

struct Hits {
    WindowRef window = nullptr;
    int ok = 0;
    int other = 0;
};

OSStatus OnCommand(EventHandlerCallRef, EventRef event, void *data) {
    auto *hits = static_cast<Hits *>(data);
    HICommand command{};
    if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                          &command) != noErr)
        return eventNotHandledErr;
    if (command.CommandID != kHICommandOK) {
        ++hits->other;
        return eventNotHandledErr;
    }
    ++hits->ok;
    QuitAppModalLoopForWindow(hits->window);
    return noErr;
}

const char kNib[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<nib>
  <window name="sdltest" title="qm-sdl-nib" width="260" height="120">
    <control kind="statictext" sig="Text" id="1" bounds="16,20,36,240" title="Click OK to finish."/>
    <control kind="button" command="not!" cancel="true" bounds="80,60,100,140" title="Cancel"/>
    <control kind="button" command="ok  " default="true" bounds="80,150,100,240" title="OK"/>
  </window>
</nib>
)";

TEST(SdlNibWindow, AClickOnAPushButtonReachesItsHandler) {
    if (FindProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_FALSE(FindProgram("xdotool").empty()) << "xdotool is needed beside Xvfb";
    // The toolbox keeps its display until the process ends, so the server must outlive it: it is never
    // stopped here and dies with this process (see Spawn).
    static XServer *server = new XServer;
    std::string why;
    ASSERT_TRUE(server->Start(&why)) << why;
    setenv("HITOOLBOX_DISPLAY", "sdl", 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    // If the click never arrives the modal loop would wait for ever; end the process instead.
    alarm(40);

    IBNibRef nib = nullptr;
    ASSERT_EQ(PlatformCreateNibReferenceFromText(kNib, std::strlen(kNib), &nib), noErr) << PlatformNibLastError();
    CFStringRef name = CFStringCreateWithCString(nullptr, "sdltest", kCFStringEncodingUTF8);
    WindowRef window = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, name, &window), noErr);
    CFRelease(name);
    Hits hits;
    hits.window = window;
    const EventTypeSpec theSpec{kEventClassCommand, kEventCommandProcess};
    EventHandlerUPP upp = NewEventHandlerUPP(OnCommand);
    ASSERT_EQ(InstallEventHandler(GetWindowEventTarget(window), upp, 1, &theSpec, &hits, nullptr), noErr);
    ShowWindow(window);

    // The OK button's centre, in window coordinates.
    Child tool;
    ASSERT_TRUE(tool.Start({"timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "qm-sdl-nib",
                            "mousemove", "--window", "%1", "195", "90", "sleep", "0.2", "click", "1"}));
    EXPECT_EQ(RunAppModalLoopForWindow(window), noErr);
    alarm(0);
    int status = -1;
    EXPECT_TRUE(tool.Finish(20000, &status, nullptr));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(hits.ok, 1);
    EXPECT_EQ(hits.other, 0);
    DisposeWindow(window);
    DisposeEventHandlerUPP(upp);
    DisposeNibReference(nib);
}

}  // namespace
