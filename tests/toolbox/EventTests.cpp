// Carbon events: handler order, passing on, parameters, targets and their chain, removal.
#include "ToolboxTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tbtest;

namespace {

// Checks Carbon event dispatch by installing small handlers that log their calls, sending events
// and comparing the log with the expected order. Handlers reach a test's state through the user
// data pointer given at installation, so a test can change their answers between two sends. Most
// sends go straight to a target, but the click test plays a script inside a modal loop and needs a
// handler to end it. The rest covers parameter checks, stale references after disposal, and the
// button that a close event presses.
const UInt32 kTestClass = FOUR_CHAR_CODE('t', 'e', 's', 't');

// What one Logging handler says and does. The handler holds a pointer to it, so it must outlive
// the installation, and a change to result or callNext counts from the next event.
struct Step {
    std::vector<std::string> *log;
    std::string name;
    OSStatus result;
    bool callNext;
};

// The name is logged before the next handler is called, so the log shows nesting as well as order.
// The next handler's result goes only into the log; the caller gets s->result.
OSStatus Logging(EventHandlerCallRef call, EventRef event, void *data) {
    auto *s = static_cast<Step *>(data);
    s->log->push_back(s->name);
    if (s->callNext) {
        OSStatus r = CallNextEventHandler(call, event);
        s->log->push_back(s->name + " after next=" + std::to_string(r));
    }
    return s->result;
}

TEST(Events, HandlersRunNewestFirstAndUnhandledEventsPassOn) {
    std::vector<std::string> log;
    Step a{&log, "a", noErr, false}, b{&log, "b", eventNotHandledErr, false}, c{&log, "c", eventNotHandledErr, false};
    EventTypeSpec theSpec = {kTestClass, 1};
    EventHandlerRef ha, hb, hc;
    ASSERT_EQ(InstallApplicationEventHandler(NewEventHandlerUPP(Logging), 1, &theSpec, &a, &ha), noErr);
    ASSERT_EQ(InstallApplicationEventHandler(NewEventHandlerUPP(Logging), 1, &theSpec, &b, &hb), noErr);
    ASSERT_EQ(InstallApplicationEventHandler(NewEventHandlerUPP(Logging), 1, &theSpec, &c, &hc), noErr);
    EventRef e;
    ASSERT_EQ(CreateEvent(nullptr, kTestClass, 1, 0, 0, &e), noErr);
    EXPECT_EQ(SendEventToEventTarget(e, GetApplicationEventTarget()), noErr);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "a"}));

    // A handler taking the event ends its way; one calling the next handler gets its result and the
    // rest of the chain runs once only.
    log.clear();
    b.result = noErr;
    EXPECT_EQ(SendEventToEventTarget(e, GetApplicationEventTarget()), noErr);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b"}));
    log.clear();
    // c now runs b from inside itself: c is logged, b answers noErr, and c logs that 0. b must not
    // appear again once c has declined.
    c.callNext = true;
    // c's own answer (not handled) is the event's result, though b took it below c.
    EXPECT_EQ(SendEventToEventTarget(e, GetApplicationEventTarget()), eventNotHandledErr);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "c after next=0"}));

    // Other kinds reach none of them; a removed handler runs no more.
    EventRef other;
    CreateEvent(nullptr, kTestClass, 2, 0, 0, &other);
    log.clear();
    EXPECT_EQ(SendEventToEventTarget(other, GetApplicationEventTarget()), eventNotHandledErr);
    EXPECT_TRUE(log.empty());
    c.callNext = false;
    // The first removal makes hb stale, and a second one must be refused with paramErr. The next
    // send then goes from c straight to a.
    EXPECT_EQ(RemoveEventHandler(hb), noErr);
    EXPECT_EQ(RemoveEventHandler(hb), paramErr);
    EXPECT_EQ(SendEventToEventTarget(e, GetApplicationEventTarget()), noErr);
    EXPECT_EQ(log, (std::vector<std::string>{"c", "a"}));
    RemoveEventHandler(ha);
    RemoveEventHandler(hc);
    ReleaseEvent(e);
    ReleaseEvent(other);
}

// Gets the address of the reference, not the reference, and so reads it when the event arrives. It
// declines so that the send would go on to the other handler if that were still in the chain.
OSStatus RemovesOther(EventHandlerCallRef, EventRef, void *data) {
    RemoveEventHandler(*static_cast<EventHandlerRef *>(data));
    return eventNotHandledErr;
}

// Fails the test if it is called at all. Its noErr would also show up as a handled event in the
// sender's result.
OSStatus MustNotRun(EventHandlerCallRef, EventRef, void *) {
    ADD_FAILURE() << "a removed handler ran";
    return noErr;
}

TEST(Events, AHandlerRemovedWhileTheEventTravelsIsSkipped) {
    EventTypeSpec theSpec = {kTestClass, 7};
    EventHandlerRef older = nullptr;
    // Installed first, so it would run second: by then the newer handler has removed it in the
    // middle of the same send.
    InstallApplicationEventHandler(MustNotRun, 1, &theSpec, nullptr, &older);
    InstallApplicationEventHandler(RemovesOther, 1, &theSpec, &older, nullptr);
    EventRef e;
    CreateEvent(nullptr, kTestClass, 7, 0, 0, &e);
    EXPECT_EQ(SendEventToEventTarget(e, GetApplicationEventTarget()), eventNotHandledErr);
    ReleaseEvent(e);
}

TEST(Events, ParametersKeepTheirTypeAndSize) {
    EventRef e;
    ASSERT_EQ(CreateEvent(nullptr, kEventClassCommand, kEventCommandProcess, 0, 0, &e), noErr);
    EXPECT_EQ(GetEventClass(e), UInt32(kEventClassCommand));
    EXPECT_EQ(GetEventKind(e), UInt32(kEventCommandProcess));
    HICommand cmd = {};
    cmd.CommandID = kHICommandOK;
    ASSERT_EQ(SetEventParameter(e, kEventParamDirectObject, typeHICommand, sizeof cmd, &cmd), noErr);
    // Point starts with the vertical part, so V is 12 and H is 34 below.
    Point p = {12, 34};
    SetEventParameter(e, kEventParamMouseLocation, typeQDPoint, sizeof p, &p);
    // shiftKey is 0x0200 and optionKey 0x0800, which gives the 0x0A00 expected below.
    UInt32 mods = shiftKey | optionKey;
    SetEventParameter(e, kEventParamKeyModifiers, typeUInt32, sizeof mods, &mods);

    HICommand out = {};
    EventParamType type = 0;
    UInt32 size = 0;
    EXPECT_EQ(GetEventParameter(e, kEventParamDirectObject, typeHICommand, &type, sizeof out, &size, &out), noErr);
    EXPECT_EQ(out.CommandID, UInt32(kHICommandOK));
    EXPECT_EQ(type, UInt32(typeHICommand));
    EXPECT_EQ(size, sizeof(HICommand));
    Point q = {};
    // typeWildCard takes the value in whatever type it was stored. The type and size results may
    // be null when the caller doesn't want them.
    EXPECT_EQ(GetEventParameter(e, kEventParamMouseLocation, typeWildCard, nullptr, sizeof q, nullptr, &q), noErr);
    EXPECT_EQ(q.V, 12);
    EXPECT_EQ(q.H, 34);
    UInt32 m = 0;
    EXPECT_EQ(GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof m, nullptr, &m), noErr);
    EXPECT_EQ(m, 0x0A00u);

    // Three ways to fail: a name that was never set, a type other than the stored one, and a
    // buffer too small at 4 bytes. The last still reports the full size, which lets a caller retry
    // with enough room.
    EXPECT_EQ(GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, 2, nullptr, &q),
              eventParameterNotFoundErr);
    EXPECT_EQ(GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof out, nullptr, &out), paramErr);
    EXPECT_EQ(GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, 4, &size, &out), paramErr);
    EXPECT_EQ(size, sizeof(HICommand));  // the size needed
    ReleaseEvent(e);
}

// Bounds are top, left, bottom, right: the button is 80 wide and 22 high. Its signature and id
// name the control, its command is what a hit sends.
const char *kPanel = R"(<nib><window name="panel" width="200" height="100">
  <control kind="button" sig="Push" id="1" command="Push" bounds="10,10,32,90" title="Push"/>
</window></nib>)";

struct Seen {
    std::vector<std::string> log;
    OSStatus windowResult = eventNotHandledErr;
};

OSStatus ControlLevel(EventHandlerCallRef, EventRef e, void *d) {
    static_cast<Seen *>(d)->log.push_back("control kind " + std::to_string(GetEventKind(e)));
    return eventNotHandledErr;
}
OSStatus WindowLevel(EventHandlerCallRef, EventRef e, void *d) {
    auto *s = static_cast<Seen *>(d);
    HICommand cmd = {};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    // The top byte of the four-character command is its first letter, so 'Push' is logged as P.
    // The attribute bit marks a command that was sent by a control.
    s->log.push_back("window " + std::string(1, char(cmd.CommandID >> 24)) + " from control " +
                     std::to_string(cmd.Attributes & kHICommandFromControl ? 1 : 0));
    return s->windowResult;
}
OSStatus AppLevel(EventHandlerCallRef, EventRef, void *d) {
    static_cast<Seen *>(d)->log.push_back("app");
    return noErr;
}

TEST(Events, AHitNobodyTakesSendsTheCommandToTheWindowThenTheApplication) {
    WindowRef w = WindowFromText(kPanel, "panel");
    ControlRef push = Control(w, "Push", 1);
    Seen seen;
    EventTypeSpec hit = {kEventClassControl, kEventControlHit};
    EventTypeSpec cmd = {kEventClassCommand, kEventCommandProcess};
    InstallControlEventHandler(push, ControlLevel, 1, &hit, &seen, nullptr);
    InstallWindowEventHandler(w, WindowLevel, 1, &cmd, &seen, nullptr);
    EventHandlerRef app;
    InstallApplicationEventHandler(AppLevel, 1, &cmd, &seen, &app);
    ShowWindow(w);
    Script("click @Push:1\nclick @cmd:Push\n");
    // The loop ends when the script has been played: the app handler quits it on the second command.
    struct Quit {
        static OSStatus Proc(EventHandlerCallRef, EventRef, void *d) {
            auto *s = static_cast<Seen *>(d);
            // This handler is newer than AppLevel and runs before it. At the first command the log
            // holds 2 entries, at the second 3 + 2 = 5, and then it quits. It declines, so
            // AppLevel still adds the sixth.
            if (s->log.size() >= 5) QuitAppModalLoopForWindow(FrontWindow());
            return eventNotHandledErr;
        }
    };
    InstallApplicationEventHandler(Quit::Proc, 1, &cmd, &seen, nullptr);
    RunAppModalLoopForWindow(w);
    EXPECT_EQ(seen.log, (std::vector<std::string>{"control kind 1", "window P from control 1", "app",
                                                  "control kind 1", "window P from control 1", "app"}));

    // Taken by the window, the command goes no further.
    seen.log.clear();
    // With noErr from the window the command never reaches the application, so Quit::Proc can't
    // end the loop any more. A handler on the control hit does that instead.
    seen.windowResult = noErr;
    RemoveEventHandler(app);
    Script("click @cmd:Push\n");
    struct QuitOnWindow {
        static OSStatus Proc(EventHandlerCallRef, EventRef, void *) {
            QuitAppModalLoopForWindow(FrontWindow());
            return eventNotHandledErr;
        }
    };
    // Being newer, it runs before ControlLevel. Quitting doesn't cut the click short: the handler
    // declines, and the hit and its command are still delivered and logged.
    InstallControlEventHandler(push, QuitOnWindow::Proc, 1, &hit, nullptr, nullptr);
    RunAppModalLoopForWindow(w);
    EXPECT_EQ(seen.log, (std::vector<std::string>{"control kind 1", "window P from control 1"}));
    DisposeWindow(w);
}

TEST(Events, DisposingAWindowRemovesItsHandlersAndStaleReferencesAreHarmless) {
    WindowRef w = WindowFromText(kPanel, "panel");
    ControlRef push = Control(w, "Push", 1);
    EventTypeSpec cmd = {kEventClassCommand, kEventCommandProcess};
    EventHandlerRef onWindow = nullptr, onControl = nullptr;
    ASSERT_EQ(InstallWindowEventHandler(w, MustNotRun, 1, &cmd, nullptr, &onWindow), noErr);
    ASSERT_EQ(InstallControlEventHandler(push, MustNotRun, 1, &cmd, nullptr, &onControl), noErr);
    // Disposing of the window takes the control with it, and the handlers of both. From here on w
    // and push are stale references.
    DisposeWindow(w);
    EXPECT_EQ(RemoveEventHandler(onWindow), paramErr);
    EXPECT_EQ(RemoveEventHandler(onControl), paramErr);
    EXPECT_EQ(GetWindowEventTarget(w), nullptr);
    EXPECT_EQ(GetControlEventTarget(push), nullptr);
    EXPECT_EQ(GetWindowPort(w), nullptr);
    EXPECT_EQ(GetControlOwner(push), nullptr);
    EXPECT_EQ(InstallWindowEventHandler(w, MustNotRun, 1, &cmd, nullptr, nullptr), paramErr);
    SetControl32BitValue(push, 1);
    ShowWindow(w);
    DisposeWindow(w);
    HICommand c = {};
    c.CommandID = FOUR_CHAR_CODE('P', 'u', 's', 'h');
    EXPECT_EQ(ProcessHICommand(&c), eventNotHandledErr);
}

}  // namespace

namespace {

// Cancel adds 1 and OK adds 100, so the sum tells which button was pressed and also shows a second
// press.
OSStatus CountCancel(EventHandlerCallRef, EventRef e, void *d) {
    HICommand cmd = {};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    if (cmd.CommandID == kHICommandCancel) ++*static_cast<int *>(d);
    if (cmd.CommandID == kHICommandOK) *static_cast<int *>(d) += 100;
    return noErr;
}

TEST(Events, ACloseEventNobodyTakesPressesTheCancelButtonElseTheDefaultOne) {
    const char *nib = R"(<nib><window name="w" width="200" height="100">
      <control kind="button" command="ok  " default="true" bounds="60,110,82,190" title="OK"/>
      <control kind="button" command="not!" cancel="true" bounds="60,10,82,90" title="Cancel"/>
    </window><window name="v" width="200" height="100">
      <control kind="button" command="ok  " default="true" bounds="60,110,82,190" title="OK"/>
    </window></nib>)";
    for (const char *name : {"w", "v"}) {
        WindowRef w = WindowFromText(nib, name);
        int count = 0;
        EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
        InstallWindowEventHandler(w, CountCancel, 1, &theSpec, &count, nullptr);
        EventRef e;
        CreateEvent(nullptr, kEventClassWindow, kEventWindowClose, 0, 0, &e);
        SetEventParameter(e, kEventParamDirectObject, typeWindowRef, sizeof w, &w);
        EXPECT_EQ(SendEventToEventTarget(e, GetWindowEventTarget(w)), noErr);
        EXPECT_EQ(count, std::string(name) == "w" ? 1 : 100) << name;
        ReleaseEvent(e);
        DisposeWindow(w);
    }
}

}  // namespace
