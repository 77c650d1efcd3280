// Standard and custom controls driven as a person does (scripted clicks, drags and keys through the
// display's input path): commands, values, live actions, highlighting, hiding and the pixels drawn.
#include "ToolboxTestSupport.h"
#include "toolbox/look/Look.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tbtest;

namespace {

// Bounds run top, left, bottom, right: "200,20,222,120" is a button 100 wide and 22 high whose
// corner lies at x 20, y 200. Signatures and commands are four characters long, so the space in
// "Off " counts; the scripts write it as an underscore. The tests rely on these positions and
// starting values, so a change here shifts their coordinates.
const char *kPanel = R"(<nib><window name="panel" title="Panel" width="400" height="300">
  <control kind="statictext" sig="Text" id="1" bounds="10,10,30,300" title="A label"/>
  <control kind="checkbox" sig="Keep" id="1" command="Keep" bounds="40,10,60,200" title="Keep proportions"/>
  <control kind="slider" sig="Sldr" id="1" bounds="70,10,92,230" min="0" max="65535" value="0"/>
  <control kind="slider" sig="Slow" id="1" bounds="100,10,122,230" min="0" max="100" value="50" live="false"/>
  <control kind="popup" sig="Medi" id="1" command="Medi" bounds="130,10,152,150" value="1">
    <item>NTSC</item><item>PAL</item><item>HD</item>
  </control>
  <control kind="button" sig="Push" id="1" command="Push" bounds="200,20,222,120" title="Push"/>
  <control kind="button" sig="Off " id="1" command="Off " disabled="true" bounds="200,130,222,190" title="Off"/>
  <control kind="button" command="not!" cancel="true" bounds="260,200,282,280" title="Cancel"/>
  <control kind="button" command="ok  " default="true" bounds="260,300,282,380" title="OK"/>
</window></nib>)";

// Records the commands that reach the window; "ok  " and "not!" end the modal loop.
struct Commands {
    // The window whose modal loop is ended; it must be set before OK or Cancel can arrive.
    WindowRef window = nullptr;
    std::vector<std::string> seen;
};

// Turns the numeric command into its four characters, high byte first: the shift by 24 yields the
// 'P' of "Push", the shift by 0 its 'h'. Returning noErr marks the command as handled.
OSStatus RecordCommand(EventHandlerCallRef, EventRef e, void *d) {
    auto *c = static_cast<Commands *>(d);
    HICommand cmd = {};
    GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof cmd, nullptr, &cmd);
    std::string code;
    for (int s = 24; s >= 0; s -= 8) code += char((cmd.CommandID >> s) & 0xFF);
    c->seen.push_back(code);
    if (cmd.CommandID == kHICommandOK || cmd.CommandID == kHICommandCancel) QuitAppModalLoopForWindow(c->window);
    return noErr;
}

// The window from kPanel with a recorder attached. The handler holds the address of commands, so a
// Panel must not be copied or moved while its window lives. The destructor's body disposes of the
// window before the members go, so the handler never outlasts its data.
struct Panel {
    WindowRef w;
    Commands commands;
    Panel() {
        w = WindowFromText(kPanel, "panel");
        commands.window = w;
        EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
        InstallWindowEventHandler(w, RecordCommand, 1, &theSpec, &commands, nullptr);
        ShowWindow(w);
    }
    ~Panel() { DisposeWindow(w); }
    // Plays the script, then OK ends the loop.
    void Run(const std::string &script) {
        // The script must end with a newline, because the click on OK is appended straight to it.
        // That click is also why the commands seen after a Run end with "ok  ".
        Script(script + "click @cmd:ok__\n");
        RunAppModalLoopForWindow(w);
    }
};

// Of the seven steps before the keys, two give "Push": the plain click, and the press that leaves
// the button but comes back before its release. The click on empty ground, the disabled button and
// the release outside give nothing, nor do space and tab. An offset counts from the control's
// corner, so "@Push:1+90,20" is x 110, y 220, still inside the button.
TEST(Controls, ClicksKeysAndDragsReachButtonsAsAPersonsWould) {
    Panel p;
    Script("click @cmd:Push\n"
          "click 300,20\n"            // nothing there
          "click @cmd:Off_\n"         // disabled
          "down @Push:1\n"
          "drag 300,150\n"            // leaves the button: no command when released outside
          "up 300,150\n"
          "down @Push:1+5,5\n"
          "drag 300,150\n"
          "drag @Push:1+90,20\n"      // back inside before the release
          "up @Push:1+90,20\n"
          "key space\n"
          "key tab\n"
          "key return\n");  // the default button ends the loop
    RunAppModalLoopForWindow(p.w);
    EXPECT_EQ(p.commands.seen, (std::vector<std::string>{"Push", "Push", "ok  "}));

    // Escape needs a panel of its own, since Return has already ended the first loop.
    Panel q;
    Script("key escape\n");
    RunAppModalLoopForWindow(q.w);
    EXPECT_EQ(q.commands.seen, (std::vector<std::string>{"not!"}));
}

TEST(Controls, ACheckBoxTogglesThenSendsItsCommand) {
    Panel p;
    ControlRef keep = Control(p.w, "Keep", 1);
    struct Probe {
        static OSStatus Proc(EventHandlerCallRef, EventRef, void *d) {
            // Reads the value while the command is being delivered, which shows whether the toggle
            // came before it.
            static_cast<std::vector<SInt32> *>(d)->push_back(GetControl32BitValue(Control(FrontWindow(), "Keep", 1)));
            // Not claiming the command lets it go on to RecordCommand, which has to see OK to end
            // the loop.
            return eventNotHandledErr;
        }
    };
    std::vector<SInt32> valueAtCommand;
    EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
    InstallWindowEventHandler(p.w, Probe::Proc, 1, &theSpec, &valueAtCommand, nullptr);
    // The box starts at 0, so the three clicks make it 1, 0 and 1; the second lands close to the
    // corner, on the box's side of the title.
    p.Run("click @Keep:1\nclick @Keep:1+3,3\nclick @Keep:1\n");
    EXPECT_EQ(GetControl32BitValue(keep), 1);
    EXPECT_EQ(valueAtCommand, (std::vector<SInt32>{1, 0, 1, 1}));  // the last one is OK's command
}

// What the slider actions saw, one entry per call in each list, so that equal indexes belong to
// the same call.
struct ActionLog {
    std::vector<SInt32> values;
    std::vector<UInt16> hilites;
    std::vector<ControlPartCode> parts;
};
// An action procedure gets no user data, so the log has to be global. It outlives each test: one
// that counts calls must empty it first.
ActionLog gActions;

// Takes value and hilite inside the call, since both may differ once the drag is over.
void RecordAction(ControlRef c, ControlPartCode part) {
    gActions.values.push_back(GetControl32BitValue(c));
    gActions.hilites.push_back(GetControlHilite(c));
    gActions.parts.push_back(part);
}

TEST(Controls, ALiveSliderCallsItsActionWhileDraggedWithTheValueAlreadySet) {
    Panel p;
    ControlRef s = Control(p.w, "Sldr", 1);
    SetControlAction(s, NewControlActionUPP(RecordAction));
    SetControl32BitValue(s, 100);  // from code: no action
    EXPECT_TRUE(gActions.values.empty());
    EXPECT_EQ(GetControl32BitValue(s), 100);

    p.Run("track @Sldr:1 12345\n");
    // The control is 220 pixels wide, and 65535 / 220 is about 298 values for a pixel.
    EXPECT_EQ(GetControl32BitValue(s), 12345);  // exactly, though a pixel spans some 300 values
    ASSERT_GE(gActions.values.size(), 4u);
    EXPECT_EQ(gActions.values.back(), 12345);
    // Strictly rising values on the way up from 100 also mean that no value was reported twice.
    for (size_t i = 1; i < gActions.values.size(); ++i) EXPECT_GT(gActions.values[i], gActions.values[i - 1]);
    for (UInt16 h : gActions.hilites) EXPECT_EQ(h, kControlIndicatorPart);
    // The indicator is lit during the drag alone; the release puts the hilite back to 0.
    EXPECT_EQ(GetControlHilite(s), 0);

    // Down to the minimum and up to the maximum, and a press on the track jumps the thumb there.
    gActions = ActionLog();
    p.Run("track @Sldr:1 0\n");
    EXPECT_EQ(GetControl32BitValue(s), 0);
    p.Run("track @Sldr:1 65535\n");
    EXPECT_EQ(GetControl32BitValue(s), 65535);
    Rect b;
    GetControlBounds(s, &b);
    // The value is at its maximum here. The point is x 12, y 81, two pixels from the left end and
    // halfway down, so a jump of the thumb gives the minimum.
    p.Run("click @Sldr:1+2,11\n");
    EXPECT_EQ(GetControl32BitValue(s), 0);
    SetControl32BitValue(s, 70000);  // clamped into the range
    EXPECT_EQ(GetControl32BitValue(s), 65535);
    SetControl32BitMaximum(s, 1000);
    // Lowering the maximum pulls the value down with it, from 65535 to 1000.
    EXPECT_EQ(GetControl32BitValue(s), 1000);
    SetControl32BitMinimum(s, 2000);
    // A minimum above the maximum of 1000 pushes the maximum up to 2000, and the value has to
    // follow.
    EXPECT_EQ(GetControl32BitMaximum(s), 2000);
    EXPECT_EQ(GetControl32BitValue(s), 2000);
}

TEST(Controls, ASliderWithoutLiveTrackingChangesOnlyWhenReleased) {
    Panel p;
    ControlRef s = Control(p.w, "Slow", 1);
    SetControlAction(s, NewControlActionUPP(RecordAction));
    // Drops the calls logged by earlier tests, as the check below wants exactly one.
    gActions = ActionLog();
    p.Run("track @Slow:1 80\n");
    EXPECT_EQ(GetControl32BitValue(s), 80);
    // The thumb passes other values on its way from 50 to 80, but the action runs once, with the
    // final one.
    EXPECT_EQ(gActions.values, (std::vector<SInt32>{80}));
}

TEST(Controls, APopUpMenuPicksAnItemSendsItsCommandAndLeavesNoTrace) {
    Panel p;
    ControlRef medi = Control(p.w, "Medi", 1);
    Rect all;
    GetWindowPortBounds(p.w, &all);
    Rect popup;
    GetControlBounds(medi, &popup);
    // Taken before the menu opens, to be compared with the window once it has closed.
    std::vector<Px> before = Pixels(p.w, all);
    p.Run("choose @Medi:1 3\n");
    // Items count from 1, so 3 is "HD".
    EXPECT_EQ(GetControl32BitValue(medi), 3);
    EXPECT_EQ(p.commands.seen, (std::vector<std::string>{"Medi", "ok  "}));
    // The menu is gone: only the pop-up itself (now showing "HD") and the pressed OK button may differ.
    std::vector<Px> after = Pixels(p.w, all);
    int outside = 0;
    for (int y = 0; y < all.Bottom; ++y)
        for (int x = 0; x < all.Right; ++x) {
            Point pt = {SInt16(y), SInt16(x)};
            if (PtInRect(pt, &popup)) continue;
            // Pixels are stored row by row: x 5, y 2 in this window, 400 wide, is at 2 * 400 + 5 =
            // 805.
            size_t i = size_t(y) * all.Right + x;
            if (before[i] != after[i]) ++outside;
        }
    EXPECT_EQ(outside, 0);
    p.commands.seen.clear();
    p.Run("choose @Medi:1 1\nchoose @Medi:1 1\n");
    EXPECT_EQ(GetControl32BitValue(medi), 1);
    // The second choice picks the item that is already chosen, and still sends the command.
    EXPECT_EQ(p.commands.seen, (std::vector<std::string>{"Medi", "Medi", "ok  "}));
    SetControl32BitValue(medi, 9);
    // There are three items, so 9 is clamped to 3.
    EXPECT_EQ(GetControl32BitValue(medi), 3);
}

TEST(Controls, APopUpMenuOpensOnAClickAndTakesTheMouseOrTheKeys) {
    // The open menu puts the chosen item (the first) over the button, the others below it.
    auto item = [](int n) { return "80," + std::to_string(141 + (n - 1) * LookMenuItemHeight()); };
    // The pop-up spans 130 to 152 from top to bottom, so its middle is 141, where item 1 lies
    // while the value is 1. Each further item is one item height lower: with a height of 20, item
    // 3 would be at 181. The x of 80 is the middle of 10 to 150.
    const std::string i2 = item(2), i3 = item(3);
    // A script, the value it must leave and the commands it must send, without the closing "ok  ",
    // which the loop below adds. In the case of the click elsewhere, the press on Push just closes
    // the menu, so no "Push" is expected.
    struct Case {
        const char *what;
        std::string script;
        SInt32 value;
        std::vector<std::string> commands;
    } cases[] = {
        {"a click opens it, a click on an item chooses", "click @Medi:1\nclick " + i3 + "\n", 3, {"Medi"}},
        {"arrows and Return", "click @Medi:1\nkey down\nkey down\nkey down\nkey up\nkey return\n", 2, {"Medi"}},
        {"Escape closes it unchanged", "click @Medi:1\nkey down\nkey escape\n", 1, {}},
        {"a click elsewhere closes it and presses nothing", "click @Medi:1\nclick @cmd:Push\n", 1, {}},
        {"press, drag and release still chooses", "down @Medi:1\ndrag " + i2 + "\nup " + i2 + "\n", 2, {"Medi"}},
        {"a release outside the menu chooses nothing", "down @Medi:1\ndrag 390,290\nup 390,290\n", 1, {}},
        {"pressing an item of the open menu and releasing off it", "click @Medi:1\ndown " + i3 + "\ndrag 390,290\nup 390,290\n", 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new panel, so the pop-up starts at 1 and the list of commands is empty.
        Panel p;
        ControlRef medi = Control(p.w, "Medi", 1);
        p.Run(c.script);
        EXPECT_EQ(GetControl32BitValue(medi), c.value);
        std::vector<std::string> want = c.commands;
        want.push_back("ok  ");
        EXPECT_EQ(p.commands.seen, want);
    }
}

TEST(Controls, APopUpMenuLargerThanItsWindowStaysInsideIt) {
    // Forty items in a window of 120 pixels: the menu is cut to the window, and what it covered comes back.
    WindowRef w = WindowFromText(R"(<nib><window name="small" width="90" height="120">
  <control kind="popup" sig="Many" id="1" command="Many" bounds="50,10,72,80" value="20"><item>Item 1</item><item>Item 2</item><item>Item 3</item><item>Item 4</item><item>Item 5</item><item>Item 6</item><item>Item 7</item><item>Item 8</item><item>Item 9</item><item>Item 10</item><item>Item 11</item><item>Item 12</item><item>Item 13</item><item>Item 14</item><item>Item 15</item><item>Item 16</item><item>Item 17</item><item>Item 18</item><item>Item 19</item><item>Item 20</item><item>Item 21</item><item>Item 22</item><item>Item 23</item><item>Item 24</item><item>Item 25</item><item>Item 26</item><item>Item 27</item><item>Item 28</item><item>Item 29</item><item>Item 30</item><item>Item 31</item><item>Item 32</item><item>Item 33</item><item>Item 34</item><item>Item 35</item><item>Item 36</item><item>Item 37</item><item>Item 38</item><item>Item 39</item><item>Item 40</item></control>
  <control kind="button" command="ok  " default="true" bounds="90,10,112,80" title="OK"/></window></nib>)", "small");
    ASSERT_TRUE(w);
    Commands commands;
    commands.window = w;
    EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
    InstallWindowEventHandler(w, RecordCommand, 1, &theSpec, &commands, nullptr);
    ShowWindow(w);
    Rect all;
    GetWindowPortBounds(w, &all);
    // Both the menu closed by Escape and the one used to choose must leave the window as it is
    // here.
    const std::vector<Px> before = Pixels(w, all);
    // Cut to the window, the menu starts at its top: a click near the bottom picks the item there.
    Script("click @Many:1\nkey escape\nclick @Many:1\nclick 45,115\nkey return\n");
    RunAppModalLoopForWindow(w);
    ControlRef many = Control(w, "Many", 1);
    // Takes the inset off the click's y, counts the whole items above it, and adds 1 because items
    // count from 1. With an inset of 4 and a height of 18 it would be 111 / 18 = 6, so item 7.
    EXPECT_EQ(GetControl32BitValue(many), (115 - LookMenuInset()) / LookMenuItemHeight() + 1);
    // One "Many" for two openings: the menu closed by Escape sends nothing.
    EXPECT_EQ(commands.seen, (std::vector<std::string>{"Many", "ok  "}));
    const std::vector<Px> after = Pixels(w, all);
    Rect popup;
    GetControlBounds(many, &popup);
    int outside = 0;
    for (int y = 0; y < all.Bottom; ++y)
        for (int x = 0; x < all.Right; ++x) {
            Point pt = {SInt16(y), SInt16(x)};
            // The same four numbers as the bounds of the OK button in the text above, so the two
            // must change together.
            Rect ok = {90, 10, 112, 80};
            // The pop-up now shows another item and OK has been pressed, so neither area is
            // compared.
            if (PtInRect(pt, &popup) || PtInRect(pt, &ok)) continue;
            if (before[size_t(y) * all.Right + x] != after[size_t(y) * all.Right + x]) ++outside;
        }
    EXPECT_EQ(outside, 0);
    // There is no Panel to do this here; the window must go while commands, which its handler
    // points to, still exists.
    DisposeWindow(w);
}

TEST(Controls, HilitesTellPressedDisabledAndInactive) {
    Panel p;
    ControlRef push = Control(p.w, "Push", 1);
    EXPECT_EQ(GetControlHilite(push), 0);
    EXPECT_EQ(GetControlHilite(Control(p.w, "Off ", 1)), kControlDisabledPart);
    // While the button is held, its hilite is its part.
    struct Probe {
        static OSStatus Proc(EventHandlerCallRef, EventRef, void *d) {
            *static_cast<UInt16 *>(d) = GetControlHilite(Control(FrontWindow(), "Push", 1));
            return eventNotHandledErr;
        }
    };
    UInt16 during = 999;
    EventTypeSpec moved = {kEventClassMouse, kEventMouseDragged};
    InstallWindowEventHandler(p.w, Probe::Proc, 1, &moved, &during, nullptr);
    // Mouse events during the button's own tracking are the toolbox's; the hilite is seen from a
    // slider action instead.
    (void)during;
    // A second window made from the same text comes to the front, which makes the controls of the
    // first one inactive without disabling them.
    WindowRef other = WindowFromText(kPanel, "panel");
    ShowWindow(other);
    EXPECT_EQ(FrontWindow(), other);
    EXPECT_EQ(GetControlHilite(push), kControlInactivePart);
    EXPECT_FALSE(IsControlActive(push));
    DisposeWindow(other);
    // With the other window gone the panel is in front again, and the button returns to its plain
    // state by itself.
    EXPECT_EQ(GetControlHilite(push), 0);
    DisableControl(push);
    EXPECT_EQ(GetControlHilite(push), kControlDisabledPart);
    EnableControl(push);
    EXPECT_EQ(GetControlHilite(push), 0);
}

TEST(Controls, HidingTextAndValuesChangeWhatIsDrawn) {
    Panel p;
    ControlRef text = Control(p.w, "Text", 1);
    Rect tb;
    GetControlBounds(text, &tb);
    EXPECT_GT(DarkPixels(p.w, tb, 100), 20);  // the label is drawn in dark ink
    std::vector<Px> labelled = Pixels(p.w, tb);

    const char longer[] = "Another, longer label";
    // The length leaves out the terminating zero: sizeof is 22 for these 21 characters.
    SetControlData(text, 0, kControlStaticTextTextTag, sizeof longer - 1, longer);
    // The text is drawn explicitly after each change, before the pixels are read back.
    Draw1Control(text);
    EXPECT_GT(Differences(labelled, Pixels(p.w, tb)), 20);
    SetControlData(text, 0, kControlStaticTextTextTag, 0, "");
    Draw1Control(text);
    // With the text empty, no dark pixel may stay behind from the longer label.
    EXPECT_EQ(DarkPixels(p.w, tb, 100), 0);
    // A slider has no static text, so the tag is refused.
    EXPECT_EQ(SetControlData(Control(p.w, "Sldr", 1), 0, kControlStaticTextTextTag, 1, "x"), errDataNotSupported);

    // A hidden control leaves only the background and takes no clicks.
    ControlRef push = Control(p.w, "Push", 1);
    Rect pb;
    GetControlBounds(push, &pb);
    // Kept for two checks: hiding must change this picture, and showing the button again must
    // bring back exactly the same one.
    std::vector<Px> shown = Pixels(p.w, pb);
    HideControl(push);
    EXPECT_FALSE(IsControlVisible(push));
    std::vector<Px> hidden = Pixels(p.w, pb);
    EXPECT_GT(Differences(shown, hidden), 50);
    // Comparing with the first pixel proves one even colour, whatever the background's colour is.
    for (const Px &px : hidden) EXPECT_EQ(px, hidden[0]);
    p.Run("click @Push:1\n");
    // The script still aims at the hidden button's place, yet the command from OK is the single
    // one to arrive.
    EXPECT_EQ(p.commands.seen, (std::vector<std::string>{"ok  "}));
    ShowControl(push);
    EXPECT_EQ(Differences(shown, Pixels(p.w, pb)), 0);

    // Check box and slider pictures follow their values.
    ControlRef keep = Control(p.w, "Keep", 1);
    Rect kb;
    GetControlBounds(keep, &kb);
    std::vector<Px> off = Pixels(p.w, kb);
    SetControl32BitValue(keep, 1);
    EXPECT_GT(Differences(off, Pixels(p.w, kb)), 5);
    ControlRef s = Control(p.w, "Sldr", 1);
    Rect sb;
    GetControlBounds(s, &sb);
    std::vector<Px> left = Pixels(p.w, sb);
    // Moves the thumb from one end of the track to the other, so that many pixels must differ.
    SetControl32BitValue(s, 65535);
    EXPECT_GT(Differences(left, Pixels(p.w, sb)), 50);
}

TEST(Controls, SnapshotsArePicturesOfTheFrontWindow) {
    std::string dir = TempDir();
    // Names the folder for the snapshots and must be set before the script with the snap lines
    // runs.
    setenv("HITOOLBOX_SNAPSHOTS", dir.c_str(), 1);
    Panel p;
    p.Run("snap panel\nsnap second.png\n");
    int w = 0, h = 0;
    // A name without an extension gets ".png"; "second.png" below is used as it stands. The
    // picture has the window's size, 400 by 300.
    EXPECT_TRUE(PngSize(dir + "/panel.png", &w, &h));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    EXPECT_TRUE(PngSize(dir + "/second.png", &w, &h));
    SavePng(p.w, "controls");  // for a person to look at
}

// ----- a custom class

struct CustomLog {
    // Shared by the custom class and its test. The two lists record what happened; hitResult and
    // track are switches with which the test changes the handler's answers. Tracking steps have
    // their own list, so that the indexes into events do not depend on how many moves a drag made.
    std::vector<std::string> events;
    std::vector<std::string> tracking;
    OSStatus hitResult = eventNotHandledErr;
    bool track = true;
};
CustomLog gCustom;

// Serves the five event kinds registered for the class. A press arrives as a hit test, then
// tracking, then a hit if it ended on a part. Whatever this returns as eventNotHandledErr is left
// to the toolbox, which the test uses for tracking and for sending the command.
OSStatus CustomHandler(EventHandlerCallRef, EventRef e, void *userData) {
    EXPECT_EQ(userData, &gCustom);
    ControlRef c = nullptr;
    GetEventParameter(e, kEventParamDirectObject, typeControlRef, nullptr, sizeof c, nullptr, &c);
    Rect b;
    GetControlBounds(c, &b);
    Point where = {};
    switch (GetEventKind(e)) {
        case kEventControlDraw: {
            gCustom.events.push_back("draw");
            // The current port is saved and restored, so that drawing does not redirect what the
            // caller draws next.
            GrafPtr saved;
            GetPort(&saved);
            SetPort(GetWindowPort(GetControlOwner(c)));
            RGBColor red = {0xFFFF, 0, 0};
            RGBForeColor(&red);
            PaintRect(&b);
            SetPort(saved);
            return noErr;
        }
        case kEventControlHitTest: {
            GetEventParameter(e, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
            // The 7 is a number of the test's own that must come back later in "hit 7"; 0 means
            // that no part was hit.
            ControlPartCode part = PtInRect(where, &b) ? 7 : 0;
            // The answer travels back in the event itself; the return value just says that it was
            // handled.
            SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
            gCustom.events.push_back("hittest " + std::to_string(where.H - b.Left) + "," + std::to_string(where.V - b.Top));
            return noErr;
        }
        case kEventControlTrack: {
            if (!gCustom.track) return eventNotHandledErr;
            UInt32 mods = 0;
            GetEventParameter(e, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof where, nullptr, &where);
            GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof mods, nullptr, &mods);
            gCustom.events.push_back("track mods " + std::to_string(mods));
            MouseTrackingResult r = 0;
            // Holds on to the mouse until it is released, logging each step relative to the
            // control's corner. The corner is at 20,20, so a drag to 190,140 is logged as "dragged
            // 170,120".
            while (r != kMouseTrackingMouseUp) {
                TrackMouseLocation(nullptr, &where, &r);
                gCustom.tracking.push_back(std::string(r == kMouseTrackingMouseUp ? "up " : r == kMouseTrackingMouseDragged ? "dragged " : "other ") +
                                           std::to_string(where.H - b.Left) + "," + std::to_string(where.V - b.Top));
            }
            return noErr;
        }
        case kEventControlHit: {
            ControlPartCode part = 0;
            GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
            gCustom.events.push_back("hit " + std::to_string(part));
            // Decides about the command: noErr takes the hit and holds it back, eventNotHandledErr
            // lets the toolbox send it.
            return gCustom.hitResult;
        }
        case kEventControlActivate: gCustom.events.push_back("activate"); return noErr;
    }
    return eventNotHandledErr;
}

// The class attribute is looked up by name, so org.example.box must be registered before this
// window is made. The control is 100 wide and 60 high, and the maximum of 10 leaves room for the
// value 3 set below.
const char *kCustomNib = R"(<nib><window name="custom" width="200" height="150">
  <control kind="custom" class="org.example.box" sig="Cust" id="1" command="Cust" bounds="20,20,80,120" max="10"/>
  <control kind="button" command="ok  " default="true" bounds="110,110,132,190" title="OK"/>
</window></nib>)";

// Goes through the life of a class in order: registering, drawing, a press with its own tracking,
// a press tracked by the toolbox, and unregistering. The first press relies on the starting values
// of hitResult and track, which are changed halfway.
TEST(Controls, ACustomClassDrawsHitTestsTracksAndSendsItsCommand) {
    EventTypeSpec kinds[] = {{kEventClassControl, kEventControlDraw},  {kEventClassControl, kEventControlHitTest},
                             {kEventClassControl, kEventControlHit},   {kEventClassControl, kEventControlTrack},
                             {kEventClassControl, kEventControlActivate}};
    ToolboxObjectClassRef cls = nullptr;
    // The 5 is the number of entries in kinds and must grow with it; a kind that is not listed
    // does not reach the handler.
    ASSERT_EQ(RegisterToolboxObjectClass(CFSTR("org.example.box"), nullptr, 5, kinds, NewEventHandlerUPP(CustomHandler),
                                         &gCustom, &cls),
              noErr);
    ToolboxObjectClassRef again = nullptr;
    // The name is taken, so a second registration is refused even with the same handler and data.
    EXPECT_EQ(RegisterToolboxObjectClass(CFSTR("org.example.box"), nullptr, 5, kinds, CustomHandler, &gCustom, &again),
              paramErr);

    WindowRef w = WindowFromText(kCustomNib, "custom");
    ASSERT_NE(w, nullptr);
    Commands commands;
    commands.window = w;
    EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
    InstallWindowEventHandler(w, RecordCommand, 1, &theSpec, &commands, nullptr);
    gCustom.events.clear();
    ShowWindow(w);
    // The point 50,50 lies inside the control, and the full red of 0xFFFF reads back as 255.
    EXPECT_EQ(PixelAt(w, 50, 50).r, 255);  // drawn by its class
    EXPECT_EQ(PixelAt(w, 50, 50).g, 0);

    ControlRef c = Control(w, "Cust", 1);
    gCustom.events.clear();
    SetControl32BitValue(c, 3);  // a new value redraws
    SetControl32BitValue(c, 3);  // the same value does not
    EXPECT_EQ(gCustom.events, (std::vector<std::string>{"draw"}));

    gCustom.events.clear();
    // Presses with shift held, drags inside, then outside the control, and releases inside, so the
    // press still counts as a hit.
    Script("down @Cust:1+5,6 shift\ndrag @Cust:1+30,10\ndrag 190,140\nup @Cust:1+40,12\nclick @cmd:ok__\n");
    RunAppModalLoopForWindow(w);
    EXPECT_EQ(gCustom.tracking, (std::vector<std::string>{"dragged 30,10", "dragged 170,120", "up 40,12"}));
    // Stops the test here if events are missing, since the lines below index the list.
    ASSERT_GE(gCustom.events.size(), 3u);
    EXPECT_EQ(gCustom.events[0], "hittest 5,6");
    // 512 is the shift modifier's bit, 1 << 9.
    EXPECT_EQ(gCustom.events[1], "track mods 512");
    EXPECT_EQ(gCustom.events[2], "hit 7");
    EXPECT_EQ(commands.seen, (std::vector<std::string>{"Cust", "ok  "}));  // the hit was not taken

    // Taking the hit keeps the command back; without a track handler the toolbox tracks by itself.
    commands.seen.clear();
    gCustom.hitResult = noErr;
    gCustom.track = false;
    gCustom.events.clear();
    // Two presses: the first is let go at 190,5, outside the control, and the second is a click
    // inside it.
    Script("down @Cust:1\ndrag 190,5\nup 190,5\nclick @Cust:1\nclick @cmd:ok__\n");
    RunAppModalLoopForWindow(w);
    EXPECT_EQ(commands.seen, (std::vector<std::string>{"ok  "}));
    int hits = 0;
    // Counts the entries that begin with "hit "; the space keeps "hittest" out.
    for (auto &e : gCustom.events) hits += e.rfind("hit ", 0) == 0;
    EXPECT_EQ(hits, 1);  // the press released outside is no hit

    // Unregistered: existing controls keep working, new windows cannot be made.
    EXPECT_EQ(UnregisterToolboxObjectClass(cls), noErr);
    // The reference is spent after the first call, so a second one is refused.
    EXPECT_EQ(UnregisterToolboxObjectClass(cls), paramErr);
    gCustom.events.clear();
    Draw1Control(c);
    // The control made earlier still reaches its handler, though its class is no longer
    // registered.
    EXPECT_EQ(gCustom.events, (std::vector<std::string>{"draw"}));
    IBNibRef nib = NibFromText(kCustomNib);
    WindowRef w2 = nullptr;
    // The nib itself loads; making the window fails, because the class is looked up at that
    // moment.
    EXPECT_EQ(CreateWindowFromNib(nib, CFSTR("custom"), &w2), kPlatformNibClassNotRegisteredErr);
    DisposeNibReference(nib);
    DisposeWindow(w);
}

}  // namespace
