// The toolbox's records and services shared by its files (events, windows, controls, nib files, alerts,
// the colour picker). Not for the plug-in.
#ifndef PLATFORM_TOOLBOX_INTERNAL_H
#define PLATFORM_TOOLBOX_INTERNAL_H

#include <Platform/Toolbox.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace display {
struct InputEvent;
}

namespace tb {

// ----- events ---------------------------------------------------------------------------------------
struct Param {
    EventParamType type = 0;
    std::vector<uint8_t> bytes;
};

}  // namespace tb

struct OpaqueEventRef {
    long refCount = 1;
    UInt32 eventClass = 0;
    UInt32 eventKind = 0;
    EventTime when = 0;
    std::map<EventParamName, tb::Param> params;
};

struct OpaqueEventHandlerRef {
    EventHandlerUPP proc = nullptr;
    std::vector<EventTypeSpec> types;
    void *userData = nullptr;
    OpaqueEventTargetRef *target = nullptr;  // null once removed
    bool Takes(UInt32 cls, UInt32 kind) const;
};

namespace tb {
enum class TargetKind { Application, Window, Control };
struct ClassRec;
}  // namespace tb

struct OpaqueEventTargetRef {
    tb::TargetKind kind = tb::TargetKind::Application;
    WindowRef window = nullptr;
    ControlRef control = nullptr;
    // In installation order; dispatch runs them from the back (newest first).
    std::vector<std::shared_ptr<OpaqueEventHandlerRef>> handlers;
};

namespace tb {

// A custom control class.
struct ClassRec {
    std::string identifier;
    std::vector<EventTypeSpec> types;
    EventHandlerUPP handler = nullptr;
    void *userData = nullptr;
    bool registered = true;
};

// Sends the event to target's handlers, then (not handled) along control -> window -> application. A
// control's class handler runs after the control's own handlers. eventNotHandledErr when no handler
// took it: the caller then applies the standard handling.
OSStatus Dispatch(EventRef event, OpaqueEventTargetRef *target);
// What the toolbox does with an event sent to a target that no handler took: a window's close event
// presses its cancel button (else its default one); a key event Return or Escape presses the default or
// cancel button. eventNotHandledErr for anything else.
OSStatus StandardHandling(EventRef event, OpaqueEventTargetRef *target);
// Removes every handler of the target (its window or control is going away).
void ClearTarget(OpaqueEventTargetRef *target);
// True while any dispatch or control tracking runs (disposal of windows is then deferred).
bool Dispatching();
struct Busy {
    Busy();
    ~Busy();
    Busy(const Busy &) = delete;
    Busy &operator=(const Busy &) = delete;
};

// Small event helpers.
EventRef NewEvent(UInt32 cls, UInt32 kind);
void SetParam(EventRef e, EventParamName name, EventParamType type, const void *data, size_t size);
template <typename T>
void SetParamValue(EventRef e, EventParamName name, EventParamType type, const T &value) {
    SetParam(e, name, type, &value, sizeof value);
}
template <typename T>
bool GetParamValue(EventRef e, EventParamName name, EventParamType type, T *out) {
    return GetEventParameter(e, name, type, nullptr, sizeof *out, nullptr, out) == noErr;
}
// Owns one reference of an event.
struct EventHolder {
    EventRef e;
    explicit EventHolder(EventRef ev) : e(ev) {}
    ~EventHolder() { ReleaseEvent(e); }
    EventHolder(const EventHolder &) = delete;
    EventHolder &operator=(const EventHolder &) = delete;
};

// ----- controls ---------------------------------------------------------------------------------------
// Swatch (a colour in a frame) and Icon (an alert's icon, value the alert type) serve the platform's own
// windows; nib files have the others.
// EditText (a one-line text field) serves them too.
enum class ControlKind { PushButton, Slider, CheckBox, Popup, StaticText, Custom, Swatch, Icon, EditText };

// The description of a control, as a nib gives it or the platform's own windows build it.
struct ControlSpec {
    ControlKind kind = ControlKind::StaticText;
    Rect bounds = {0, 0, 0, 0};
    bool hasID = false;
    ControlID id = {0, 0};
    UInt32 command = 0;
    std::string title;  // UTF-8
    SInt32 minimum = 0, maximum = 0, value = 0;
    std::vector<std::string> items;  // pop-up menu, UTF-8
    bool liveTracking = true;
    bool isDefault = false, isCancel = false;
    bool hidden = false, disabled = false;
    std::string classID;  // Custom
    bool bold = false;    // StaticText: the message text of an alert
    bool small = false;   // StaticText: the small font of an alert's informative text
    int align = 0;        // StaticText: 0 left, 1 centre, 2 right
    std::string accept;   // EditText: the characters it takes
    size_t maxLength = 0; // EditText: the most characters it holds
};

struct WindowSpec {
    std::string name;
    std::string title;
    int width = 0, height = 0;
    std::vector<ControlSpec> controls;
};

}  // namespace tb

struct OpaqueControlRef {
    WindowRef owner = nullptr;
    tb::ControlSpec theSpec;  // kind, bounds, ID, command, title, items, flags as made
    SInt32 value = 0, minimum = 0, maximum = 0;
    bool visible = true;
    bool enabled = true;
    ControlPartCode pressedPart = 0;
    ControlActionUPP action = nullptr;
    SInt32 refCon = 0;
    std::shared_ptr<tb::ClassRec> cls;  // Custom
    RGBColor swatch = {0, 0, 0};        // Swatch
    bool fresh = false;                 // EditText: focused anew, its whole text selected
    OpaqueEventTargetRef target;
};

struct OpaqueWindowPtr {
    std::string name;   // nib name
    std::string title;  // UTF-8
    int width = 0, height = 0;
    GrafPtr port = nullptr;
    OpaqueEventTargetRef target;
    std::vector<std::unique_ptr<OpaqueControlRef>> controls;  // drawing and hit order (later on top)
    bool visible = false;
    bool active = false;
    bool disposed = false;
    bool hasSurface = false;
    bool platformAlert = false;  // an alert window: answers its default button when input has ended
    bool damaged = true;
    ControlRef focus = nullptr;  // the text field that takes the keys
};

namespace tb {

// ----- windows (Windows.cpp) -------------------------------------------------------------------------
bool IsLiveWindow(WindowRef w);
bool IsLiveControl(ControlRef c);
// Makes a hidden window (front of the others) from a description. kPlatformNibClassNotRegisteredErr
// when a custom class is not registered, memFullErr when no port can be had.
OSStatus MakeWindow(const WindowSpec &theSpec, WindowRef *out);
// Draws the whole window (background, then each visible control).
void DrawWindow(WindowRef w);
// Redraws the part of the window under r: background, then the visible controls touching r.
void RedrawArea(WindowRef w, const Rect &r);
// The height of the screen windows appear on (without a screen, the largest window's).
int ScreenHeight();
// Presents the damaged part of every visible window on the display.
void PresentAll();
// The input source: next event for the innermost modal window (events for others are dropped).
enum class Input { Event, Timeout, Ended };
Input NextInput(display::InputEvent *out, int timeoutMs);
// The innermost window in a modal loop, or null.
WindowRef ModalWindow();
// Mouse location of the latest mouse event, window-local, with fractions.
void LastMouse(double *x, double *y);
// Converts a window-local position to a Point (floor, saturated).
Point ToPoint(double x, double y);

// ----- controls (Controls.cpp) ------------------------------------------------------------------------
std::unique_ptr<OpaqueControlRef> MakeControl(WindowRef owner, const ControlSpec &theSpec, OSStatus *err);
void DrawControl(ControlRef c);
// Handles a press at (x, y): hit test, tracking, hit and command. True when a control was hit.
bool HandleMouseDown(WindowRef w, double x, double y, uint32_t modifiers);
// A key for the window's text fields: characters and Backspace edit the focused field (its action then
// runs with kControlEditTextPart), Tab moves the focus on. True when the key was taken.
bool HandleFieldKey(WindowRef w, const display::InputEvent &in);
// Gives a text field the keys, its whole text selected; the field that had them has its action run
// with kControlNoPart (its editing ended).
void FocusField(WindowRef w, ControlRef c);
// Presses a push button as the keyboard does (Return, Escape).
void PressButton(ControlRef c);
ControlRef DefaultButton(WindowRef w);
ControlRef CancelButton(WindowRef w);
// The custom class registered under id, or null.
std::shared_ptr<ClassRec> FindClass(const std::string &id);
// For scripts: the point that sets a slider to a value when its thumb, grabbed at SliderGrabPoint, is
// dragged there; the place of a pop-up item once the menu is open.
bool SliderGrabPoint(ControlRef c, double *x, double *y);
bool SliderValuePoint(ControlRef c, SInt32 value, double *x, double *y);
bool PopupItemPoint(ControlRef c, int item, double *x, double *y);
// The font (a LookFontKind) a static text is drawn in; whoever sizes a text box measures with it.
int StaticTextFont(const ControlSpec &theSpec);
// Sends a control event with the control as direct object; returns the dispatch result.
OSStatus SendControlEvent(ControlRef c, UInt32 kind, EventRef *keep = nullptr);

// ----- text -------------------------------------------------------------------------------------------
std::string MacRomanToUtf8(const unsigned char *bytes, size_t n);
std::string Utf8ToMacRoman(const std::string &utf8);  // unmappable characters become '?'
std::string CFStringUtf8(CFStringRef s);

// ----- alerts (Alerts.cpp) ------------------------------------------------------------------------------
// An alert is about to answer its default button by itself (no input can come): tell the user.
void AlertAnsweredAutomatically(WindowRef w);

// ----- nib files (Nib.cpp) -----------------------------------------------------------------------------
void SetNibError(const std::string &text);

}  // namespace tb

struct OpaqueIBNibRef {
    std::string path;
    std::vector<tb::WindowSpec> windows;
};

#endif
