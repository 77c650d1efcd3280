// Windows: their ports, the front-to-back order and activation, the display, modal loops and the
// delivery of input (a person's or a script's, by the same path) to the frontmost modal window.
#include "ToolboxInternal.h"

#include "display/Display.h"
#include "look/Look.h"
#include "quickdraw/GrafPortImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>
#include <unistd.h>

namespace {

// Largest width or height MakeWindow accepts. Sizes up to it fit the SInt16 casts used for ports
// and Rects throughout, so raising it past 32767 would break them. ScreenHeight also answers it
// when there is no screen.
constexpr int kMaxWindowSide = 4096;

// Addresses of the windows and controls that may still be used. Callers may hold a pointer to
// something already disposed, so the liveness tests look the address up here and do not read
// through it.
std::set<WindowRef> gLiveWindows;
std::set<ControlRef> gLiveControls;
std::vector<WindowRef> gOrder;  // back to front
// Owns the records of the live windows; gOrder and the live sets hold plain pointers to them.
// DisposeWindow moves a record from here to the graveyard.
std::vector<std::unique_ptr<OpaqueWindowPtr>> gOwned;
std::vector<std::unique_ptr<OpaqueWindowPtr>> gGraveyard;  // disposed while events were being handled

// One running call of RunAppModalLoopForWindow. Setting quit does not interrupt anything: the loop
// sees it once the event being delivered has been handled.
struct ModalFrame {
    WindowRef window;
    bool quit = false;
};
// Innermost loop at the back. The frames are shared so that a loop can still read its own quit
// flag whatever happens to the window meanwhile.
std::vector<std::shared_ptr<ModalFrame>> gModal;

// Position from the latest mouse event NextInput accepted, local to that event's window. Keys and
// close events leave it alone, while gModifiers follows every accepted event.
double gMouseX = 0, gMouseY = 0;
uint32_t gModifiers = 0;
bool gButtonDown = false;

std::unique_ptr<display::Backend> gBackend;

// Called for drawing in a window's port; the context is the window record that MakeWindow
// registered. DisposeWindow unregisters it, since the record may be freed soon after.
void DamageProc(void *context, GrafPtr, const Rect *) {
    auto *w = static_cast<OpaqueWindowPtr *>(context);
    w->damaged = true;
}

// Frees disposed windows, but not while a dispatch or control tracking is running, because callers
// further up the stack may still hold pointers into the records. The ports go first: they are
// reached through the records that clear() deletes.
void CollectGraveyard() {
    if (tb::Dispatching()) return;
    for (auto &w : gGraveyard) PlatformDisposePort(w->port);
    gGraveyard.clear();
}

// Answers the display back end's questions about windows and controls, such as where a script
// should click. A dead window or an unknown control gives false or an empty name, so the back end
// may ask with a stale reference.
class View final : public display::ToolboxView {
public:
    WindowRef FrontWindow() override { return ::FrontWindow(); }
    std::string WindowName(WindowRef w) override { return tb::IsLiveWindow(w) ? w->name : std::string(); }
    bool WindowPixels(WindowRef w, display::PixelView *out) override {
        if (!tb::IsLiveWindow(w) || !out) return false;
        out->base = PlatformPortBase(w->port);
        out->rowBytes = int32_t(PlatformPortRowBytes(w->port));
        out->width = w->width;
        out->height = w->height;
        return true;
    }
    bool ControlBounds(WindowRef w, uint32_t sig, int32_t id, Rect *out) override {
        ControlRef c = Find(w, sig, id);
        if (!c) return false;
        *out = c->theSpec.bounds;
        return true;
    }
    bool CommandButtonBounds(WindowRef w, uint32_t command, Rect *out) override {
        if (!tb::IsLiveWindow(w)) return false;
        // The first visible push button with the command wins, in drawing order; a hidden one is
        // passed over, as it could not be clicked.
        for (auto &c : w->controls)
            if (c->theSpec.kind == tb::ControlKind::PushButton && c->visible && c->theSpec.command == command) {
                *out = c->theSpec.bounds;
                return true;
            }
        return false;
    }
    bool SliderThumbPoint(WindowRef w, uint32_t sig, int32_t id, double *x, double *y) override {
        ControlRef c = Find(w, sig, id);
        return c && tb::SliderGrabPoint(c, x, y);
    }
    bool SliderPointForValue(WindowRef w, uint32_t sig, int32_t id, int32_t value, double *x, double *y) override {
        ControlRef c = Find(w, sig, id);
        return c && tb::SliderValuePoint(c, value, x, y);
    }
    bool PopupItemPoint(WindowRef w, uint32_t sig, int32_t id, int32_t item, double *x, double *y) override {
        ControlRef c = Find(w, sig, id);
        return c && tb::PopupItemPoint(c, item, x, y);
    }

private:
    // Turns a signature and number into a control, or null when the window is dead or has no such
    // control. The liveness test comes first so that GetControlByID is not given a dead window.
    static ControlRef Find(WindowRef w, uint32_t sig, int32_t id) {
        ControlID cid = {sig, id};
        ControlRef c = nullptr;
        if (!tb::IsLiveWindow(w) || GetControlByID(w, &cid, &c) != noErr) return nullptr;
        return c;
    }
};
View gView;

// Creates the back end on first use. Code that has no reason to open a display, such as PresentAll
// or FocusFront, tests gBackend directly instead of calling this.
display::Backend &Backend() {
    if (!gBackend) gBackend = display::CreateBackend(gView);
    return *gBackend;
}

// Brings each window's active flag into line with FrontWindow and tells the windows that changed.
// To be called after any change of order or visibility; windows whose flag is already right get no
// event, so extra calls cost little.
void UpdateActivation() {
    WindowRef front = FrontWindow();
    std::vector<WindowRef> order = gOrder;  // handlers may change it
    for (WindowRef w : order) {
        if (!tb::IsLiveWindow(w)) continue;
        bool should = (w == front);
        if (w->active == should) continue;
        // The flag changes before the event goes out, so a handler that comes back here through
        // SelectWindow or ShowWindow finds the new state and this window is not told twice.
        w->active = should;
        {
            EventRef e = tb::NewEvent(kEventClassWindow, should ? kEventWindowActivated : kEventWindowDeactivated);
            tb::EventHolder hold(e);
            tb::SetParamValue(e, kEventParamDirectObject, typeWindowRef, w);
            tb::Dispatch(e, &w->target);
        }
        // The list is copied and each control checked again, because a handler may dispose of the
        // window between two events.
        std::vector<ControlRef> controls;
        for (auto &c : w->controls) controls.push_back(c.get());
        for (ControlRef c : controls)
            if (tb::IsLiveControl(c) && c->theSpec.kind == tb::ControlKind::Custom)
                tb::SendControlEvent(c, should ? kEventControlActivate : kEventControlDeactivate);
        // A window that goes behind another keeps what it showed (custom controls draw nothing while
        // inactive, which would blank a preview under an alert); it is drawn again when it comes back.
        if (should && tb::IsLiveWindow(w) && w->visible) tb::DrawWindow(w);
    }
}

// _exit runs no exit handlers and flushes no stdio buffers, so both streams are flushed by hand
// first; otherwise buffered output would be lost.
[[noreturn]] void EndForLackOfInput(WindowRef w) {
    std::fprintf(stderr,
                 "HIToolbox: the modal window \"%s\" waits for input, but none can come (%s display: %s); "
                 "ending with status 3\n",
                 w->name.c_str(), gBackend ? gBackend->Name() : "no",
                 "no input script was given (HITOOLBOX_SCRIPT) or the script has ended");
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(3);
}

// Sends a mouse or keyboard event to the window's handlers; true when one took it.
bool SendInputEvent(WindowRef w, UInt32 cls, UInt32 kind, const display::InputEvent &in) {
    EventRef e = tb::NewEvent(cls, kind);
    tb::EventHolder hold(e);
    // SetParamValue stores sizeof value bytes, so values go through locals of exactly the type
    // that the parameter type names.
    UInt32 mods = in.modifiers;
    tb::SetParamValue(e, kEventParamKeyModifiers, typeUInt32, mods);
    tb::SetParamValue(e, kEventParamWindowRef, typeWindowRef, w);
    if (cls == kEventClassMouse) {
        Point p = tb::ToPoint(in.x, in.y);
        tb::SetParamValue(e, kEventParamMouseLocation, typeQDPoint, p);
        UInt16 button = 1;
        tb::SetParamValue(e, kEventParamMouseButton, typeMouseButton, button);
    } else {
        UInt32 code = 0;
        char ch = 0;
        // Keys carry both a key code and a one-byte character. Named keys have fixed pairs; any
        // other key has code 0 and its character if that is ASCII, so 'a' stays 'a' but U+00E9
        // becomes '?'.
        switch (in.key) {
            case display::Key::Return: code = kPlatformKeyReturn; ch = '\r'; break;
            case display::Key::Escape: code = kPlatformKeyEscape; ch = 0x1B; break;
            case display::Key::Space: code = kPlatformKeySpace; ch = ' '; break;
            case display::Key::Tab: code = kPlatformKeyTab; ch = '\t'; break;
            case display::Key::Backspace: code = kPlatformKeyDelete; ch = 0x08; break;
            case display::Key::Left: code = kPlatformKeyLeft; ch = 0x1C; break;
            case display::Key::Right: code = kPlatformKeyRight; ch = 0x1D; break;
            case display::Key::Up: code = kPlatformKeyUp; ch = 0x1E; break;
            case display::Key::Down: code = kPlatformKeyDown; ch = 0x1F; break;
            case display::Key::Other: code = 0; ch = in.character < 0x80 ? char(in.character) : '?'; break;
        }
        tb::SetParamValue(e, kEventParamKeyCode, typeUInt32, code);
        tb::SetParamValue(e, kEventParamKeyMacCharCodes, typeChar, ch);
    }
    // Any result but eventNotHandledErr counts as taken, an error code from a handler included,
    // and the standard handling is then left out.
    return tb::Dispatch(e, &w->target) != eventNotHandledErr;
}

// Gives one input event to the window: its handlers first, then the toolbox's own behaviour if
// none took it.
void Deliver(WindowRef w, const display::InputEvent &in) {
    // Held for the whole delivery, so a window that a handler disposes of goes to the graveyard
    // and w can still be read in the steps after the dispatch.
    tb::Busy busy;
    switch (in.kind) {
        case display::EventKind::MouseDown:
            if (!SendInputEvent(w, kEventClassMouse, kEventMouseDown, in)) tb::HandleMouseDown(w, in.x, in.y, in.modifiers);
            break;
        case display::EventKind::MouseUp:
            SendInputEvent(w, kEventClassMouse, kEventMouseUp, in);
            break;
        case display::EventKind::MouseMoved:
            SendInputEvent(w, kEventClassMouse, in.buttonDown ? kEventMouseDragged : kEventMouseMoved, in);
            break;
        case display::EventKind::Key:
            // Order matters: handlers, then the focused text field, then the buttons. Return or
            // Escape reaches the default or cancel button only if both of the others declined the
            // key.
            if (!SendInputEvent(w, kEventClassKeyboard, kEventRawKeyDown, in) && !tb::HandleFieldKey(w, in)) {
                ControlRef b = nullptr;
                if (in.key == display::Key::Return) b = tb::DefaultButton(w);
                if (in.key == display::Key::Escape) b = tb::CancelButton(w);
                if (b) tb::PressButton(b);
            }
            break;
        case display::EventKind::WindowClose: {
            EventRef e = tb::NewEvent(kEventClassWindow, kEventWindowClose);
            tb::EventHolder hold(e);
            tb::SetParamValue(e, kEventParamDirectObject, typeWindowRef, w);
            if (tb::Dispatch(e, &w->target) == eventNotHandledErr) {
                // A close box acts as Cancel; a window without a cancel button, such as a plain
                // message with OK, is closed by its default button.
                ControlRef b = tb::CancelButton(w);
                if (!b) b = tb::DefaultButton(w);
                if (b) tb::PressButton(b);
            }
            break;
        }
    }
}

}  // namespace

namespace tb {

// Makes the same choice of button for a close or key event as Deliver does for real input, so a
// change to one belongs in the other too. A control or application target is left unhandled, as is
// an event that finds no button.
OSStatus StandardHandling(EventRef event, OpaqueEventTargetRef *target) {
    if (!target || target->kind != TargetKind::Window || !IsLiveWindow(target->window)) return eventNotHandledErr;
    WindowRef w = target->window;
    ControlRef b = nullptr;
    if (GetEventClass(event) == kEventClassWindow && GetEventKind(event) == kEventWindowClose) {
        b = CancelButton(w);
        if (!b) b = DefaultButton(w);
    } else if (GetEventClass(event) == kEventClassKeyboard && GetEventKind(event) == kEventRawKeyDown) {
        UInt32 code = 0;
        GetParamValue(event, kEventParamKeyCode, typeUInt32, &code);
        if (code == kPlatformKeyReturn) b = DefaultButton(w);
        if (code == kPlatformKeyEscape) b = CancelButton(w);
    }
    if (!b) return eventNotHandledErr;
    PressButton(b);
    return noErr;
}

bool IsLiveWindow(WindowRef w) { return w && gLiveWindows.count(w); }
bool IsLiveControl(ControlRef c) { return c && gLiveControls.count(c); }

Point ToPoint(double x, double y) {
    // Range is checked before the cast, since converting an out-of-range double to SInt16 is
    // undefined. Floor keeps pixels even across zero: 3.9 gives 3 and -0.5 gives -1, where
    // truncation would give 0. NaN passes both comparisons, hence its own test.
    auto conv = [](double v) -> SInt16 {
        if (std::isnan(v)) return 0;
        v = std::floor(v);
        if (v < -32768) return -32768;
        if (v > 32767) return 32767;
        return SInt16(v);
    };
    Point p;
    p.H = conv(x);
    p.V = conv(y);
    return p;
}

void LastMouse(double *x, double *y) {
    *x = gMouseX;
    *y = gMouseY;
}

// A frame whose quit flag is set still counts until its loop has returned; frames of disposed
// windows are skipped, which hands the input to the next loop out.
WindowRef ModalWindow() {
    for (auto it = gModal.rbegin(); it != gModal.rend(); ++it)
        if (IsLiveWindow((*it)->window)) return (*it)->window;
    return nullptr;
}

// Builds the record and its controls first, and enters the window in gOrder and gOwned only once
// nothing more can fail. The new window stays hidden, so FrontWindow passes it over until
// ShowWindow.
OSStatus MakeWindow(const WindowSpec &theSpec, WindowRef *out) {
    *out = nullptr;
    CollectGraveyard();
    if (theSpec.width <= 0 || theSpec.height <= 0 || theSpec.width > kMaxWindowSide || theSpec.height > kMaxWindowSide)
        return paramErr;
    auto w = std::make_unique<OpaqueWindowPtr>();
    w->name = theSpec.name;
    w->title = theSpec.title;
    w->width = theSpec.width;
    w->height = theSpec.height;
    w->target.kind = TargetKind::Window;
    w->target.window = w.get();
    OSErr err = noErr;
    w->port = PlatformNewPort(SInt16(theSpec.width), SInt16(theSpec.height), &err);
    // The port's own error is passed on; memFullErr stands in when there is no port but also no
    // error code.
    if (!w->port) return err ? OSStatus(err) : OSStatus(memFullErr);
    w->port->owner = w.get();
    gLiveWindows.insert(w.get());
    for (const ControlSpec &cs : theSpec.controls) {
        OSStatus cerr = noErr;
        auto c = MakeControl(w.get(), cs, &cerr);
        if (!c) {
            // Undoes what has been entered so far: the live entries of the window and of the
            // controls already made, then the port. The records themselves go when w leaves scope.
            for (auto &made : w->controls) gLiveControls.erase(made.get());
            gLiveWindows.erase(w.get());
            PlatformDisposePort(w->port);
            return cerr;
        }
        gLiveControls.insert(c.get());
        w->controls.push_back(std::move(c));
    }
    WindowRef ref = w.get();
    gOrder.push_back(ref);
    gOwned.push_back(std::move(w));
    // A surface is optional. Without one the window still draws into its port and takes part in
    // the order, but is not presented.
    if (Backend().CreateSurface(ref, ref->title, ref->width, ref->height)) ref->hasSurface = true;
    PlatformSetPortDamageProc(ref->port, DamageProc, ref);
    // Sent when all controls exist and the window is registered, so a handler can already look up
    // its neighbours; the first drawing follows, after the controls have set themselves up.
    for (auto &c : ref->controls)
        if (c->theSpec.kind == ControlKind::Custom) SendControlEvent(c.get(), kEventControlInitialize);
    DrawWindow(ref);
    *out = ref;
    return noErr;
}

void DrawWindow(WindowRef w) {
    if (!IsLiveWindow(w)) return;
    Rect all = {0, 0, SInt16(w->height), SInt16(w->width)};
    LookDrawWindowBackground(w->port, &all);
    // Works on a copy of the list and checks each control before drawing it, so the loop survives
    // a drawing step that disposes of the window.
    std::vector<ControlRef> controls;
    for (auto &c : w->controls) controls.push_back(c.get());
    for (ControlRef c : controls)
        if (IsLiveControl(c)) DrawControl(c);
}

void RedrawArea(WindowRef w, const Rect &r) {
    if (!IsLiveWindow(w)) return;
    // The request is cut to the window, and nothing is drawn if nothing remains. In a window 300
    // wide and 200 high, a request for rows 150 to 250 and columns 280 to 320 leaves rows 150 to
    // 200 and columns 280 to 300.
    Rect area;
    Rect all = {0, 0, SInt16(w->height), SInt16(w->width)};
    if (!SectRect(&r, &all, &area)) return;
    LookDrawWindowBackground(w->port, &area);
    std::vector<ControlRef> controls;
    for (auto &c : w->controls) controls.push_back(c.get());
    for (ControlRef c : controls) {
        Rect dummy;
        // A control that merely touches the area is passed to DrawControl as a whole, with no
        // clipping set here.
        if (IsLiveControl(c) && c->visible && SectRect(&c->theSpec.bounds, &area, &dummy)) DrawControl(c);
    }
}

int ScreenHeight() {
    int w = 0, h = 0;
    if (Backend().ScreenSize(&w, &h) && h > 0) return std::min(h, kMaxWindowSide);
    return kMaxWindowSide;
}

// Damage is one flag per window, so a damaged window is sent whole. A hidden window keeps its flag
// and is presented after it is shown.
void PresentAll() {
    if (!gBackend) return;
    for (WindowRef w : gOrder) {
        if (!w->visible || !w->hasSurface || !w->damaged) continue;
        display::PixelView v;
        gView.WindowPixels(w, &v);
        Rect all = {0, 0, SInt16(w->height), SInt16(w->width)};
        gBackend->Present(w, v, all);
        w->damaged = false;
    }
}

// Shows pending drawing, then waits until an event for the right window arrives. Events that are
// dropped do not end the wait, and each new wait gets the full timeoutMs again.
Input NextInput(display::InputEvent *out, int timeoutMs) {
    PresentAll();
    for (;;) {
        display::InputEvent ev;
        display::Backend::Wait r = Backend().WaitEvent(&ev, timeoutMs);
        if (r == display::Backend::Wait::NoMoreInput) return Input::Ended;
        if (r == display::Backend::Wait::Timeout) return Input::Timeout;
        // Events without a window, as a keyboard or a script may give, belong to the front window.
        // Outside any modal loop, events for any live window pass.
        WindowRef target = ev.window ? ev.window : FrontWindow();
        WindowRef modal = ModalWindow();
        if (modal && target != modal) continue;  // input goes only to the frontmost modal window
        if (!IsLiveWindow(target)) continue;
        ev.window = target;
        // Recorded only for events that were accepted, so a click on a window behind a modal one
        // does not move the position that LastMouse and TrackMouseLocation report.
        if (ev.kind != display::EventKind::Key && ev.kind != display::EventKind::WindowClose) {
            gMouseX = ev.x;
            gMouseY = ev.y;
            if (ev.kind == display::EventKind::MouseDown) gButtonDown = true;
            if (ev.kind == display::EventKind::MouseUp) gButtonDown = false;
        }
        gModifiers = ev.modifiers;
        *out = ev;
        return Input::Event;
    }
}

}  // namespace tb

// ---------------------------------------------------------------------------------------------------

void ShowWindow(WindowRef inWindow) {
    if (!tb::IsLiveWindow(inWindow) || inWindow->visible) return;
    // A window that opens while another is frontmost (an alert, the colour picker, About) is that
    // window's child: above it and centred on it.
    WindowRef over = FrontWindow();
    if (inWindow->hasSurface && over && over != inWindow && over->hasSurface) Backend().SetSurfaceParent(inWindow, over);
    inWindow->visible = true;
    if (inWindow->hasSurface) {
        Backend().ShowSurface(inWindow, true);
        // Showing does not change gOrder, so a window that lies below another visible one appears
        // behind it and is not raised.
        if (FrontWindow() == inWindow) Backend().RaiseSurface(inWindow);
    }
    tb::DrawWindow(inWindow);
    UpdateActivation();
}

// The window now frontmost takes the keyboard back from one that went away.
static void FocusFront() {
    WindowRef front = FrontWindow();
    if (front && front->hasSurface && gBackend) gBackend->RaiseSurface(front);
}

void HideWindow(WindowRef inWindow) {
    if (!tb::IsLiveWindow(inWindow) || !inWindow->visible) return;
    // Has to be read before the flag is cleared, when FrontWindow starts to skip this window. Its
    // place in gOrder is kept, so showing it again puts it back where it was.
    const bool wasFront = FrontWindow() == inWindow;
    inWindow->visible = false;
    if (inWindow->hasSurface) Backend().ShowSurface(inWindow, false);
    if (wasFront) FocusFront();
    UpdateActivation();
}

Boolean IsWindowVisible(WindowRef inWindow) { return tb::IsLiveWindow(inWindow) && inWindow->visible; }

// Moves the window to the back of the vector, which is the front of the screen. A hidden window
// can be selected too: it takes the place now and becomes frontmost when shown.
void SelectWindow(WindowRef inWindow) {
    if (!tb::IsLiveWindow(inWindow)) return;
    auto it = std::find(gOrder.begin(), gOrder.end(), inWindow);
    if (it != gOrder.end()) gOrder.erase(it);
    gOrder.push_back(inWindow);
    if (inWindow->hasSurface && inWindow->visible) Backend().RaiseSurface(inWindow);
    UpdateActivation();
}

// Tells the custom controls, cuts every link to the window, then hands the record to the
// graveyard. The dispose events must come first, while the window and its controls still pass the
// liveness tests.
void DisposeWindow(WindowRef inWindow) {
    if (!tb::IsLiveWindow(inWindow)) return;
    const bool wasFront = FrontWindow() == inWindow;
    // Marks all frames of the window, as it may be in more than one nested loop; each of them then
    // returns.
    for (auto &f : gModal)
        if (f->window == inWindow) f->quit = true;
    std::vector<ControlRef> controls;
    for (auto &c : inWindow->controls) controls.push_back(c.get());
    for (ControlRef c : controls)
        if (tb::IsLiveControl(c) && c->theSpec.kind == tb::ControlKind::Custom) tb::SendControlEvent(c, kEventControlDispose);
    for (auto &c : inWindow->controls) {
        tb::ClearTarget(&c->target);
        gLiveControls.erase(c.get());
    }
    tb::ClearTarget(&inWindow->target);
    gLiveWindows.erase(inWindow);
    inWindow->disposed = true;
    gOrder.erase(std::remove(gOrder.begin(), gOrder.end(), inWindow), gOrder.end());
    if (inWindow->hasSurface && gBackend) gBackend->DestroySurface(inWindow);
    // The port can outlive this call in the graveyard, so it is detached from the window, and if
    // it is the current port the default one takes over; later drawing would otherwise go to a
    // freed port.
    PlatformSetPortDamageProc(inWindow->port, nullptr, nullptr);
    inWindow->port->owner = nullptr;
    if (PlatformCurrentPort() == inWindow->port) SetPort(PlatformDefaultPort());
    for (auto it = gOwned.begin(); it != gOwned.end(); ++it)
        if (it->get() == inWindow) {
            gGraveyard.push_back(std::move(*it));
            gOwned.erase(it);
            break;
        }
    // inWindow may be freed here and must not be read below. That is why wasFront was worked out
    // at the start.
    CollectGraveyard();
    if (wasFront) FocusFront();
    UpdateActivation();
}

CGrafPtr GetWindowPort(WindowRef inWindow) { return tb::IsLiveWindow(inWindow) ? inWindow->port : nullptr; }

// Searches live windows only, so the port of a disposed window gives null even while it waits in
// the graveyard.
WindowRef GetWindowFromPort(CGrafPtr inPort) {
    for (WindowRef w : gLiveWindows)
        if (w->port == inPort) return w;
    return nullptr;
}

Rect *GetWindowPortBounds(WindowRef inWindow, Rect *outBounds) {
    if (!outBounds) return nullptr;
    *outBounds = Rect{0, 0, 0, 0};
    // Local coordinates with the origin at the top left; Rect runs top, left, bottom, right, so
    // the height comes before the width. A dead window leaves the empty rectangle.
    if (tb::IsLiveWindow(inWindow)) *outBounds = Rect{0, 0, SInt16(inWindow->height), SInt16(inWindow->width)};
    return outBounds;
}

WindowRef FrontWindow(void) {
    for (auto it = gOrder.rbegin(); it != gOrder.rend(); ++it)
        if ((*it)->visible) return *it;
    return nullptr;
}

WindowRef ActiveNonFloatingWindow(void) { return FrontWindow(); }

OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString) {
    if (!tb::IsLiveWindow(inWindow)) return errInvalidWindowRef;
    inWindow->title = tb::CFStringUtf8(inString);
    return noErr;
}

void DrawControls(WindowRef inWindow) { tb::DrawWindow(inWindow); }

// Runs until QuitAppModalLoopForWindow or DisposeWindow marks the frame. Loops nest: a handler
// called from Deliver may open another window and run it here, and the outer loop goes on when
// that call returns.
OSStatus RunAppModalLoopForWindow(WindowRef inWindow) {
    if (!tb::IsLiveWindow(inWindow)) return errInvalidWindowRef;
    if (!inWindow->visible) ShowWindow(inWindow);
    if (FrontWindow() != inWindow) SelectWindow(inWindow);
    auto frame = std::make_shared<ModalFrame>();
    frame->window = inWindow;
    gModal.push_back(frame);
    while (!frame->quit && tb::IsLiveWindow(inWindow)) {
        // In a loop started from a handler the outer delivery is still busy, so this frees
        // nothing; the records then wait for the outermost loop.
        CollectGraveyard();
        display::InputEvent ev;
        tb::Input r = tb::NextInput(&ev, -1);
        if (r == tb::Input::Timeout) continue;
        if (r == tb::Input::Ended) {
            // An alert answers by itself; any other window would wait for ever.
            if (inWindow->platformAlert) {
                tb::AlertAnsweredAutomatically(inWindow);
                ControlRef b = tb::DefaultButton(inWindow);
                if (b) {
                    tb::PressButton(b);
                    // If the press did not end the loop, no further input can, so control falls
                    // through to ending the program.
                    if (frame->quit || !tb::IsLiveWindow(inWindow)) break;
                }
            }
            EndForLackOfInput(inWindow);
        }
        Deliver(ev.window, ev);
    }
    gModal.erase(std::find(gModal.begin(), gModal.end(), frame));
    CollectGraveyard();
    return noErr;
}

OSStatus QuitAppModalLoopForWindow(WindowRef inWindow) {
    if (!tb::IsLiveWindow(inWindow)) return errInvalidWindowRef;
    // Searches from the innermost loop and skips those already told to quit. If a window runs two
    // nested loops, the first call ends the inner one and a second call the outer one; a third
    // gives errNotInModalLoop.
    for (auto it = gModal.rbegin(); it != gModal.rend(); ++it)
        if ((*it)->window == inWindow && !(*it)->quit) {
            (*it)->quit = true;
            return noErr;
        }
    return errNotInModalLoop;
}

// Waits for the next mouse event and reports it, for callers that follow a drag step by step.
// NextInput presents first, so what the caller drew for the last step is on screen before the
// wait.
OSStatus TrackMouseLocation(GrafPtr, Point *outPt, MouseTrackingResult *outResult) {
    for (;;) {
        display::InputEvent ev;
        tb::Input r = tb::NextInput(&ev, -1);
        if (r == tb::Input::Timeout) continue;
        MouseTrackingResult result = kMouseTrackingMouseUp;
        if (r == tb::Input::Ended) {
            // The end of input is reported as a release at the last known position, so a caller
            // that loops until the button comes up finishes.
            gButtonDown = false;  // nobody holds the button any more
        } else {
            switch (ev.kind) {
                case display::EventKind::MouseDown: result = kMouseTrackingMouseDown; break;
                case display::EventKind::MouseUp: result = kMouseTrackingMouseUp; break;
                case display::EventKind::MouseMoved:
                    result = ev.buttonDown ? kMouseTrackingMouseDragged : kMouseTrackingMouseMoved;
                    break;
                default: continue;  // keys and close boxes wait until the drag is over
            }
        }
        if (outPt) *outPt = tb::ToPoint(gMouseX, gMouseY);
        if (outResult) *outResult = result;
        return noErr;
    }
}

UInt32 GetCurrentEventKeyModifiers(void) { return gModifiers; }
