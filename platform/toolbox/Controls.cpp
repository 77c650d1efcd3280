// The Control Manager: standard controls (push button, slider, check box, pop-up menu, static text, the
// colour picker's swatch), controls of custom classes, their drawing, hit testing and tracking, and the
// standard handling of a hit (a check box toggles, the control's command goes to its window).
#include "ToolboxInternal.h"

#include "cf/MacRoman.h"
#include "display/Display.h"
#include "look/Look.h"
#include "quickdraw/GrafPortImpl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

// Classes by identifier. The map holds one shared reference to each record and every custom
// control holds another in cls, so a record outlives its entry here while such controls exist.
std::map<std::string, std::shared_ptr<tb::ClassRec>> gClasses;
// The raw pointers given out as class refs. A ref is looked up here before it is dereferenced, so
// unregistering the same ref twice returns paramErr instead of reading a freed record.
std::set<tb::ClassRec *> gLiveClassRefs;

bool Live(ControlRef c) { return tb::IsLiveControl(c); }

// Reads c->owner, so the caller must already know that the control is live.
bool Active(ControlRef c) { return tb::IsLiveWindow(c->owner) && c->owner->active; }

// Saves and restores the current port around drawing and handlers.
struct PortSaver {
    GrafPtr saved;
    PortSaver() { GetPort(&saved); }
    ~PortSaver() {
        // A handler run in between may have disposed of the saved port, so it is checked before it
        // is made current again.
        if (IsValidPort(saved)) SetPort(saved);
    }
};

// Keeps a double inside the 32-bit range before converting; NaN gives lo.
SInt32 ClampToSInt32(double v, SInt32 lo, SInt32 hi) {
    // The range is tested before the cast because converting an out-of-range double to an integer
    // is undefined in C++. NaN needs its own test, as it compares false with both limits.
    if (std::isnan(v) || v <= double(lo)) return lo;
    if (v >= double(hi)) return hi;
    return SInt32(v);
}

SInt32 Clamp(SInt32 v, SInt32 lo, SInt32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Pop-up values count from 1, so value 1 shows items[0]; 0 or a value past the end shows empty
// text. The pointer is into the control's own item string and must not be kept across a change to
// the items.
const char *ItemText(ControlRef c) {
    SInt32 i = c->value;
    if (i >= 1 && size_t(i) <= c->theSpec.items.size()) return c->theSpec.items[size_t(i) - 1].c_str();
    return "";
}

// ----- sliders: the thumb moves linearly between its places at the minimum and at the maximum
double ThumbCentre(ControlRef c, SInt32 v) {
    // The look supplies the thumb rectangle, so tracking uses the same geometry as HitTest.
    Rect t = LookSliderThumbRect(&c->theSpec.bounds, c->minimum, c->maximum, v);
    return (double(t.Left) + double(t.Right)) / 2.0;
}

// Interpolates in doubles between the two end centres instead of taking the thumb's whole-pixel
// rectangle at v. With centres 10 and 210 and a range of 0 to 100, value 25 gives 10 + 0.25 * 200
// = 60.
double LinearX(ControlRef c, SInt32 v) {
    double c0 = ThumbCentre(c, c->minimum), c1 = ThumbCentre(c, c->maximum);
    if (c->maximum <= c->minimum) return c0;
    // Each operand becomes a double before the subtraction, since the span of a full 32-bit range
    // would overflow SInt32.
    double t = (double(v) - double(c->minimum)) / (double(c->maximum) - double(c->minimum));
    return c0 + t * (c1 - c0);
}

// The inverse of LinearX, rounded to the nearest value and kept in range. With centres 10 and 210
// and a range of 0 to 100, x = 60.6 gives 25.3 and so 25, while x = 230 gives 110 and so 100.
SInt32 ValueAt(ControlRef c, double x) {
    double c0 = ThumbCentre(c, c->minimum), c1 = ThumbCentre(c, c->maximum);
    // An empty range, or bounds that leave the thumb no room to travel, would make the division
    // below meaningless, so the minimum stands in.
    if (c->maximum <= c->minimum || c1 <= c0) return c->minimum;
    double t = (x - c0) / (c1 - c0);
    double v = double(c->minimum) + std::round(t * (double(c->maximum) - double(c->minimum)));
    return ClampToSInt32(v, c->minimum, c->maximum);
}

// ----- pop-up menus
Rect MenuRect(ControlRef c) {
    const Rect &b = c->theSpec.bounds;
    int itemH = LookMenuItemHeight(), inset = LookMenuInset();
    int n = int(c->theSpec.items.size());
    std::vector<const char *> items;
    for (auto &s : c->theSpec.items) items.push_back(s.c_str());
    int width = std::max(int(b.Right - b.Left), LookMenuWidth(items.data(), n));
    int height = 2 * inset + n * itemH;
    int chosen = (c->value >= 1 && c->value <= n) ? int(c->value) : 1;
    // Puts the middle of the chosen item over the middle of the button. With a button from 100 to
    // 120, an inset of 4, items 18 high and item 3 chosen, top is 110 - 4 - 36 - 9 = 61, and item
    // 3 then spans 101 to 119.
    int top = (b.Top + b.Bottom) / 2 - inset - (chosen - 1) * itemH - itemH / 2;
    int left = b.Left;
    int winW = c->owner->width, winH = c->owner->height;
    // The far edge is corrected first and the near edge last, so a menu too big for the window
    // starts at 0 and loses its end, not its beginning. The same order holds for left.
    if (top + height > winH) top = winH - height;
    if (top < 0) top = 0;
    if (left + width > winW) left = winW - width;
    if (left < 0) left = 0;
    Rect r;
    r.Top = SInt16(top);
    r.Left = SInt16(left);
    // A menu taller or wider than its window is cut to it: it draws into the window's own pixels.
    r.Bottom = SInt16(std::min(top + height, winH));
    r.Right = SInt16(std::min(left + width, winW));
    return r;
}

// Returns an item number counting from 1, or 0 for a point on no item. Both insets count as no
// item: the upper one through the test of y, the lower one through the item count.
int MenuItemAt(ControlRef c, const Rect &menu, Point p) {
    if (!PtInRect(p, &menu)) return 0;
    int y = p.V - menu.Top - LookMenuInset();
    // Integer division rounds towards zero, so without this test a point just above the first item
    // would count as item 1.
    if (y < 0) return 0;
    int item = y / LookMenuItemHeight() + 1;
    return item <= int(c->theSpec.items.size()) ? item : 0;
}

void DrawMenu(ControlRef c, const Rect &menu, int highlighted) {
    std::vector<const char *> items;
    for (auto &s : c->theSpec.items) items.push_back(s.c_str());
    // The highlighted item and the current value go in separately, because the pointer can rest on
    // one item while another is still the chosen one.
    LookDrawMenu(c->owner->port, &menu, items.data(), int(items.size()), highlighted, int(c->value));
}

// ----- events to controls
ControlPartCode HitTest(ControlRef c, Point p) {
    // Only visibility and position count here. A disabled control still reports its part, which
    // lets HandleMouseDown absorb the click.
    if (!c->visible || !PtInRect(p, &c->theSpec.bounds)) return kControlNoPart;
    switch (c->theSpec.kind) {
        case tb::ControlKind::PushButton: return kControlButtonPart;
        case tb::ControlKind::CheckBox: return kControlCheckBoxPart;
        case tb::ControlKind::Popup: return kControlMenuPart;
        case tb::ControlKind::Slider: {
            Rect t = LookSliderThumbRect(&c->theSpec.bounds, c->minimum, c->maximum, c->value);
            return PtInRect(p, &t) ? kControlIndicatorPart : kControlTrackPart;
        }
        case tb::ControlKind::EditText: return kControlEditTextPart;
        case tb::ControlKind::StaticText:
        case tb::ControlKind::Swatch:
        case tb::ControlKind::Icon: return kControlNoPart;
        // A custom class answers through an event: it receives the point and writes the part into
        // the event's control part parameter.
        case tb::ControlKind::Custom: {
            EventRef e = tb::NewEvent(kEventClassControl, kEventControlHitTest);
            tb::EventHolder hold(e);
            tb::SetParamValue(e, kEventParamDirectObject, typeControlRef, c);
            tb::SetParamValue(e, kEventParamMouseLocation, typeQDPoint, p);
            ControlPartCode part = kControlNoPart;
            // Set to no part beforehand, so that a class which ignores the event or leaves the
            // parameter alone counts as not hit.
            tb::SetParamValue(e, kEventParamControlPart, typeControlPartCode, part);
            PortSaver ps;
            tb::Dispatch(e, &c->target);
            tb::GetParamValue(e, kEventParamControlPart, typeControlPartCode, &part);
            return part;
        }
    }
    return kControlNoPart;
}

void SendCommand(WindowRef w, UInt32 command) {
    HICommand cmd;
    std::memset(&cmd, 0, sizeof cmd);
    cmd.Attributes = kHICommandFromControl;
    cmd.CommandID = command;
    EventRef e = tb::NewEvent(kEventClassCommand, kEventCommandProcess);
    tb::EventHolder hold(e);
    tb::SetParamValue(e, kEventParamDirectObject, typeHICommand, cmd);
    tb::Dispatch(e, &w->target);
}

// The control's handlers see the hit first. The standard behaviour below runs only if they return
// eventNotHandledErr, so a handler that returns noErr suppresses both the check box toggle and the
// command.
void SendHit(ControlRef c, ControlPartCode part, UInt32 modifiers) {
    EventRef e = tb::NewEvent(kEventClassControl, kEventControlHit);
    tb::EventHolder hold(e);
    tb::SetParamValue(e, kEventParamDirectObject, typeControlRef, c);
    tb::SetParamValue(e, kEventParamControlPart, typeControlPartCode, part);
    tb::SetParamValue(e, kEventParamKeyModifiers, typeUInt32, modifiers);
    OSStatus r;
    {
        PortSaver ps;
        r = tb::Dispatch(e, &c->target);
    }
    // A handler may have disposed of the control, so it is tested again before anything in it is
    // read.
    if (r != eventNotHandledErr || !Live(c)) return;
    // The box toggles before the command goes out, so the command's handler already reads the new
    // value. Any nonzero value turns to 0.
    if (c->theSpec.kind == tb::ControlKind::CheckBox) SetControl32BitValue(c, c->value ? 0 : 1);
    if (Live(c) && c->theSpec.command) SendCommand(c->owner, c->theSpec.command);
}

// Highlights the part while the mouse is inside it; the part the button went up on, or 0.
ControlPartCode TrackHilite(ControlRef c, ControlPartCode part) {
    c->pressedPart = part;
    tb::DrawControl(c);
    Point p;
    MouseTrackingResult res = 0;
    bool inside = true;
    for (;;) {
        TrackMouseLocation(nullptr, &p, &res);
        // The control can be gone when the wait returns; nothing in it may be touched before this
        // test.
        if (!Live(c)) return kControlNoPart;
        // Moving onto another part of the same control counts as outside, not only leaving its
        // bounds.
        inside = HitTest(c, p) == part;
        if (res == kMouseTrackingMouseUp) break;
        // Redraws only when the pointer crosses the edge of the part, not for each mouse movement.
        if (inside != (c->pressedPart != 0)) {
            c->pressedPart = inside ? part : 0;
            tb::DrawControl(c);
        }
    }
    c->pressedPart = 0;
    tb::DrawControl(c);
    return inside ? part : ControlPartCode(kControlNoPart);
}

void SetSliderValueLive(ControlRef c, SInt32 v, ControlPartCode part) {
    // While the pointer stays within one value step there is neither a redraw nor a call of the
    // action.
    if (v == c->value) return;
    SetControl32BitValue(c, v);
    // SetControl32BitValue only stores and draws; the action is called here, and only for sliders
    // with live tracking.
    if (Live(c) && c->theSpec.liveTracking && c->action) {
        PortSaver ps;
        c->action(c, part);
    }
}

ControlPartCode TrackSlider(ControlRef c, ControlPartCode part, double pressX) {
    double offset = 0;
    // Keeps the distance between the press and the thumb's centre, so grabbing the thumb off
    // centre does not move it. With the centre at 80 and a press at 84 the offset is 4, and a
    // pointer at 104 later means a centre at 100.
    if (part == kControlIndicatorPart) offset = pressX - LinearX(c, c->value);
    else SetSliderValueLive(c, ValueAt(c, pressX), kControlIndicatorPart);  // a press on the track jumps there
    if (!Live(c)) return kControlNoPart;
    SInt32 start = c->value;
    c->pressedPart = kControlIndicatorPart;
    tb::DrawControl(c);
    Point p;
    MouseTrackingResult res = 0;
    SInt32 pending = c->value;
    for (;;) {
        TrackMouseLocation(nullptr, &p, &res);
        if (!Live(c)) return kControlNoPart;
        double mx, my;
        // The position is read as doubles, since the Point from the tracking call holds whole
        // pixels and a slider can have several values within one pixel.
        tb::LastMouse(&mx, &my);
        pending = ValueAt(c, mx - offset);
        // Without live tracking the value and the drawn thumb stay put during the drag; only
        // pending follows the pointer.
        if (c->theSpec.liveTracking) SetSliderValueLive(c, pending, kControlIndicatorPart);
        if (!Live(c)) return kControlNoPart;
        if (res == kMouseTrackingMouseUp) break;
    }
    c->pressedPart = 0;
    // Without live tracking the value is committed once, on release. ValueAt has already put
    // pending in range, so it can be stored directly, and the redraw follows after the action.
    if (!c->theSpec.liveTracking && pending != start) {
        c->value = pending;
        if (c->action) {
            PortSaver ps;
            c->action(c, kControlIndicatorPart);
        }
    }
    // The action may have disposed of the control, hence the test before drawing.
    if (Live(c)) tb::DrawControl(c);
    return kControlIndicatorPart;
}

// The open menu of a pop-up button. It opens on the press and follows the pointer while the button is
// held; a release on an item chooses it. A release before the pointer has left the button (a click)
// leaves the menu open, as desktops do: then a click on an item chooses it, a click elsewhere or Escape
// closes it unchanged, and the arrow keys move through the items, Return or Space choosing.
class OpenMenu {
public:
    explicit OpenMenu(ControlRef c) : c_(c), menu_(MenuRect(c)), port_(c->owner->port) {
        // Keep what the menu covers, to put it back afterwards.
        const int w = menu_.Right - menu_.Left, h = menu_.Bottom - menu_.Top;
        // Four bytes per pixel: a menu of 120 by 80 needs 38400 bytes. MenuRect cuts the menu to
        // the window, which keeps these row copies inside the port's pixels.
        saved_.resize(size_t(w) * size_t(h) * 4);
        uint8_t *base = PlatformPortBase(port_);
        const long rb = PlatformPortRowBytes(port_);
        for (int y = 0; y < h; ++y)
            std::memcpy(&saved_[size_t(y) * size_t(w) * 4], base + (menu_.Top + y) * rb + menu_.Left * 4, size_t(w) * 4);
    }

    // The item chosen, or 0 for none.
    int Run() {
        c_->pressedPart = kControlMenuPart;
        tb::DrawControl(c_);
        double mx, my;
        tb::LastMouse(&mx, &my);
        // The first call always draws, even when no item lies under the pointer, because drawn_ is
        // still false. The covered pixels were saved in the constructor, before this.
        Highlight(MenuItemAt(c_, menu_, tb::ToPoint(mx, my)));
        // held follows the mouse button. leftButton says whether the next release chooses: it
        // turns true when the pointer leaves the pop-up button while held, or on a new press
        // inside the menu.
        bool held = true, leftButton = false;
        for (;;) {
            display::InputEvent ev;
            tb::Input r = tb::NextInput(&ev, -1);
            if (r == tb::Input::Timeout) continue;
            if (r == tb::Input::Ended || !Live(c_)) return 0;
            // Input for other windows is dropped while the menu is open.
            if (ev.window != c_->owner) continue;
            const Point p = tb::ToPoint(ev.x, ev.y);
            switch (ev.kind) {
                case display::EventKind::MouseMoved:
                    if (held && !PtInRect(p, &c_->theSpec.bounds)) leftButton = true;
                    Highlight(MenuItemAt(c_, menu_, p));
                    break;
                case display::EventKind::MouseDown:
                    if (!PtInRect(p, &menu_)) return 0;  // a click elsewhere closes the menu
                    held = true;
                    leftButton = true;  // the next release chooses
                    Highlight(MenuItemAt(c_, menu_, p));
                    break;
                case display::EventKind::MouseUp:
                    if (!held) break;
                    held = false;
                    if (leftButton) return MenuItemAt(c_, menu_, p);
                    break;  // a click on the button: the menu stays open
                case display::EventKind::Key:
                    if (ev.key == display::Key::Escape) return 0;
                    // With nothing highlighted this returns 0, which closes the menu without a
                    // choice.
                    if (ev.key == display::Key::Return || ev.key == display::Key::Space) return highlighted_;
                    if (ev.key == display::Key::Up || ev.key == display::Key::Down) Step(ev.key == display::Key::Up ? -1 : 1);
                    break;
                case display::EventKind::WindowClose: return 0;
            }
        }
    }

    // Puts the covered pixels back and reports the area as damaged. If the control is gone its
    // port may be gone too, so nothing is written then. The button itself is not redrawn here;
    // TrackPopup does that afterwards.
    ~OpenMenu() {
        if (!Live(c_)) return;
        const int w = menu_.Right - menu_.Left, h = menu_.Bottom - menu_.Top;
        uint8_t *base = PlatformPortBase(port_);
        const long rb = PlatformPortRowBytes(port_);
        for (int y = 0; y < h; ++y)
            std::memcpy(base + (menu_.Top + y) * rb + menu_.Left * 4, &saved_[size_t(y) * size_t(w) * 4], size_t(w) * 4);
        PlatformPortDamaged(port_, &menu_);
        c_->pressedPart = 0;
    }

    OpenMenu(const OpenMenu &) = delete;
    OpenMenu &operator=(const OpenMenu &) = delete;

private:
    void Highlight(int item) {
        // highlighted_ starts at 0, the same as no item, so drawn_ is needed to tell a menu not
        // yet drawn from one drawn without a highlight.
        if (item == highlighted_ && drawn_) return;
        highlighted_ = item;
        drawn_ = true;
        DrawMenu(c_, menu_, item);
    }

    // Starts from the highlighted item, or from the current value if there is none, and stops at
    // the ends instead of wrapping: Down on item 5 of 5 stays on 5. From value 0, both Up and Down
    // land on item 1.
    void Step(int by) {
        const int n = int(c_->theSpec.items.size());
        int from = highlighted_ > 0 ? highlighted_ : int(c_->value);
        Highlight(std::min(std::max(from + by, 1), n));
    }

    ControlRef c_;
    Rect menu_;
    GrafPtr port_;
    std::vector<uint8_t> saved_;
    int highlighted_ = 0;
    bool drawn_ = false;
};

ControlPartCode TrackPopup(ControlRef c) {
    // With no items there is no menu to open, so the button only highlights like a push button.
    if (c->theSpec.items.empty()) return TrackHilite(c, kControlMenuPart);
    int item;
    {
        // The block ends the menu's life before the button is redrawn. Otherwise the destructor
        // would copy the old pixels over the new drawing.
        OpenMenu menu(c);
        item = menu.Run();
    }
    if (!Live(c)) return kControlNoPart;
    // A new item redraws the button through the value change. When the value stays as it was, the
    // button must be drawn here to lose its pressed look.
    if (item > 0 && item != c->value) SetControl32BitValue(c, item);
    else tb::DrawControl(c);
    // Choosing the item that is already current still reports the menu part, so the hit is sent
    // although the value did not change.
    return item > 0 ? kControlMenuPart : kControlNoPart;
}

}  // namespace

namespace tb {

std::string MacRomanToUtf8(const unsigned char *bytes, size_t n) { return platform::MacRomanToUTF8(bytes, n); }

// Tries the whole string first and falls back to single characters only if that fails, so one
// unsuitable character costs a single '?' and not the whole text.
std::string Utf8ToMacRoman(const std::string &utf8) {
    std::string out;
    if (platform::UTF8ToMacRoman(utf8, &out)) return out;
    out.clear();
    // Character by character, '?' for what Mac OS Roman lacks or what is no valid UTF-8.
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char b = utf8[i];
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is 14, so three;
        // 0xF0 >> 3 is 30, so four. A stray continuation byte counts as one and ends up as '?'.
        size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the string is taken one byte at a time, so E2 80 at the
        // end gives two '?'.
        if (i + len > utf8.size()) len = 1;
        std::string one;
        if (platform::UTF8ToMacRoman(utf8.substr(i, len), &one) && one.size() == 1) out += one;
        else out += '?';
        i += len;
    }
    return out;
}

std::string CFStringUtf8(CFStringRef s) {
    const char *t = s ? PlatformCFStringUTF8(s) : nullptr;
    // A std::string must not be built from a null pointer, so a null string or a failed conversion
    // becomes empty text.
    return t ? t : "";
}

std::shared_ptr<ClassRec> FindClass(const std::string &id) {
    auto it = gClasses.find(id);
    return it == gClasses.end() ? nullptr : it->second;
}

// Builds the control from its specification but neither adds it to the window nor draws it. For a
// custom control whose class is not registered it returns null, with the reason in err and in the
// nib error.
std::unique_ptr<OpaqueControlRef> MakeControl(WindowRef owner, const ControlSpec &theSpec, OSStatus *err) {
    *err = noErr;
    auto c = std::make_unique<OpaqueControlRef>();
    c->owner = owner;
    c->theSpec = theSpec;
    if (theSpec.kind == ControlKind::Custom) {
        c->cls = FindClass(theSpec.classID);
        if (!c->cls) {
            *err = kPlatformNibClassNotRegisteredErr;
            SetNibError("the custom control class \"" + theSpec.classID + "\" is not registered");
            return nullptr;
        }
    }
    c->minimum = theSpec.minimum;
    // Raises the maximum to the minimum if needed, so the value can be clamped to a valid range:
    // minimum 10, maximum 5 and value 7 give a maximum and a value of 10.
    c->maximum = std::max(theSpec.maximum, theSpec.minimum);
    c->value = Clamp(theSpec.value, c->minimum, c->maximum);
    c->visible = !theSpec.hidden;
    c->enabled = !theSpec.disabled;
    c->target.kind = TargetKind::Control;
    // A raw pointer back to the control. It stays valid when the returned unique_ptr is moved, as
    // the object itself stays in place on the heap.
    c->target.control = c.get();
    c->target.window = owner;
    return c;
}

int StaticTextFont(const ControlSpec &theSpec) {
    // Bold takes precedence when both flags are set.
    if (theSpec.bold) return kLookBoldSystemFont;
    if (theSpec.small) return kLookSmallFont;
    return kLookSystemFont;
}

// With keep, the event is handed to the caller, who can read what the handlers left in it and must
// then release it. Without keep it is released here.
OSStatus SendControlEvent(ControlRef c, UInt32 kind, EventRef *keep) {
    EventRef e = NewEvent(kEventClassControl, kind);
    SetParamValue(e, kEventParamDirectObject, typeControlRef, c);
    if (kind == kEventControlDraw) {
        ControlPartCode part = kControlEntireControl;
        SetParamValue(e, kEventParamControlPart, typeControlPartCode, part);
    }
    OSStatus r;
    {
        PortSaver ps;
        r = Dispatch(e, &c->target);
    }
    if (keep) *keep = e;
    else ReleaseEvent(e);
    return r;
}

// Draws at once into the window's port, and does nothing for a hidden control. Most kinds paint
// the window background first, so an earlier title, thumb or pressed state does not show through.
void DrawControl(ControlRef c) {
    if (!Live(c) || !c->visible) return;
    WindowRef w = c->owner;
    CGrafPtr port = w->port;
    const Rect &r = c->theSpec.bounds;
    // Controls look dimmed both when they are disabled and when their window is inactive.
    bool live = c->enabled && w->active;
    bool pressed = c->pressedPart != 0;
    switch (c->theSpec.kind) {
        case ControlKind::PushButton:
            LookDrawWindowBackground(port, &r);
            LookDrawPushButton(port, &r, c->theSpec.title.c_str(), c->theSpec.isDefault, pressed, live);
            break;
        case ControlKind::CheckBox:
            LookDrawWindowBackground(port, &r);
            LookDrawCheckBox(port, &r, c->theSpec.title.c_str(), c->value != 0, pressed, live);
            break;
        case ControlKind::Slider:
            LookDrawWindowBackground(port, &r);
            LookDrawSlider(port, &r, c->minimum, c->maximum, c->value, pressed, live);
            break;
        case ControlKind::Popup:
            LookDrawWindowBackground(port, &r);
            LookDrawPopup(port, &r, ItemText(c), pressed, live);
            break;
        case ControlKind::StaticText:
            LookDrawWindowBackground(port, &r);
            // Text with its own font or alignment is drawn through the general text call, which
            // needs the dimmed ink chosen here; plain text takes just the live flag.
            if (c->theSpec.bold || c->theSpec.small || c->theSpec.align != 0) {
                RGBColor ink = live ? RGBColor{0, 0, 0} : RGBColor{0x8000, 0x8000, 0x8000};
                LookDrawText(port, &r, c->theSpec.title.c_str(), LookFontKind(StaticTextFont(c->theSpec)),
                             LookAlign(c->theSpec.align), &ink, true);
            } else {
                LookDrawStaticText(port, &r, c->theSpec.title.c_str(), live);
            }
            break;
        case ControlKind::Swatch: {
            PortSaver ps;
            SetPort(port);
            RGBColor fore, back;
            // PortSaver restores which port is current but not the port's colours, so those are
            // saved and put back by hand.
            GetForeColor(&fore);
            GetBackColor(&back);
            RGBForeColor(&c->swatch);
            PaintRect(&r);
            RGBColor black = {0, 0, 0};
            RGBForeColor(&black);
            FrameRect(&r);
            RGBForeColor(&fore);
            RGBBackColor(&back);
            break;
        }
        case ControlKind::Icon:
            LookDrawWindowBackground(port, &r);
            // An icon control carries the icon's number in its value.
            LookDrawAlertIcon(port, &r, SInt16(c->value));
            break;
        case ControlKind::EditText: {
            const bool focused = w->focus == c && w->active;
            LookDrawWindowBackground(port, &r);
            // Passes enabled and not live: an inactive window takes away the focus look but does
            // not mark the field as disabled. The fresh state shows only while the field has the
            // focus.
            LookDrawEditText(port, &r, c->theSpec.title.c_str(), focused, focused && c->fresh, c->enabled);
            break;
        }
        case ControlKind::Custom:
            SendControlEvent(c, kEventControlDraw);
            break;
    }
}

// Returns true if a control took the click, and false if the caller may still use it. A hit is
// sent only when tracking ends with a part.
bool HandleMouseDown(WindowRef w, double x, double y, uint32_t modifiers) {
    Busy busy;
    Point p = ToPoint(x, y);
    ControlRef hit = nullptr;
    ControlPartCode part = kControlNoPart;
    std::vector<ControlRef> controls;
    // The list is copied because a custom hit test runs handlers that may change the window's
    // controls; each pointer is then tested for life before use.
    for (auto &c : w->controls) controls.push_back(c.get());
    // Goes backwards so that, where controls overlap, the one added last is asked first.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        ControlRef c = *it;
        if (!Live(c) || !c->visible || !PtInRect(p, &c->theSpec.bounds)) continue;
        part = HitTest(c, p);
        // A control that reports no part, such as static text or a swatch, lets the click through
        // to the controls behind it.
        if (part != kControlNoPart) {
            hit = c;
            break;
        }
    }
    if (!hit || !Live(hit)) return false;
    // A disabled control, or one in an inactive window, still absorbs the click.
    if (!hit->enabled || !Active(hit)) return true;
    ControlRef c = hit;
    switch (c->theSpec.kind) {
        case ControlKind::Custom: {
            EventRef e = NewEvent(kEventClassControl, kEventControlTrack);
            EventHolder hold(e);
            SetParamValue(e, kEventParamDirectObject, typeControlRef, c);
            SetParamValue(e, kEventParamMouseLocation, typeQDPoint, p);
            UInt32 mods = modifiers;
            SetParamValue(e, kEventParamKeyModifiers, typeUInt32, mods);
            SetParamValue(e, kEventParamControlPart, typeControlPartCode, part);
            // Set during the event, so a handler that asks GetControlHilite sees the pressed part.
            c->pressedPart = part;
            OSStatus r;
            {
                PortSaver ps;
                r = Dispatch(e, &c->target);
            }
            if (!Live(c)) return true;
            c->pressedPart = 0;
            // A class without its own tracking gets the standard highlighting. One that tracks
            // itself may write the final part into the event: leaving it alone keeps the pressed
            // part, and setting it to no part prevents the hit.
            if (r == eventNotHandledErr) part = TrackHilite(c, part);
            else GetParamValue(e, kEventParamControlPart, typeControlPartCode, &part);
            break;
        }
        case ControlKind::Slider: part = TrackSlider(c, part, x); break;
        case ControlKind::EditText:
            FocusField(w, c);
            return true;
        case ControlKind::Popup: part = TrackPopup(c); break;
        default: part = TrackHilite(c, part); break;
    }
    if (part != kControlNoPart && Live(c)) SendHit(c, part, modifiers);
    return true;
}

// Passing null for c takes the focus away from every field. The old field's action is called with
// no part, which tells it apart from the edit text part sent for a change of text.
void FocusField(WindowRef w, ControlRef c) {
    if (!IsLiveWindow(w)) return;
    ControlRef old = w->focus;
    // The focus moves before anything is drawn, since DrawControl compares w->focus to decide on
    // the focus look.
    w->focus = c;
    // Marks the text as untouched: the next character typed replaces it and Backspace clears it
    // all.
    if (c) c->fresh = true;
    if (old && old != c && Live(old)) {
        DrawControl(old);
        if (old->action) {
            PortSaver ps;
            old->action(old, kControlNoPart);
        }
    }
    // Tested again, as the old field's action may have disposed of this control.
    if (c && Live(c)) DrawControl(c);
}

// Returns true if the key was used up. Tab moves through the visible, enabled fields in the order
// of the window's controls.
bool HandleFieldKey(WindowRef w, const display::InputEvent &in) {
    std::vector<ControlRef> fields;
    for (auto &c : w->controls)
        if (c->theSpec.kind == ControlKind::EditText && c->visible && c->enabled) fields.push_back(c.get());
    if (fields.empty()) return false;
    if (in.key == display::Key::Tab) {
        auto at = std::find(fields.begin(), fields.end(), w->focus);
        const bool back = (in.modifiers & display::kModShift) != 0;
        // With no field focused, Tab goes to the first field and Shift-Tab to the last.
        size_t next = 0;
        if (at != fields.end()) {
            const size_t i = size_t(at - fields.begin());
            // The size is added before subtracting 1 because the index is unsigned: back from
            // field 0 of 3 gives (0 + 3 - 1) % 3 = 2.
            next = back ? (i + fields.size() - 1) % fields.size() : (i + 1) % fields.size();
        } else if (back) {
            next = fields.size() - 1;
        }
        FocusField(w, fields[next]);
        return true;
    }
    ControlRef c = w->focus;
    if (!Live(c) || std::find(fields.begin(), fields.end(), c) == fields.end()) return false;
    std::string &text = c->theSpec.title;
    if (in.key == display::Key::Backspace) {
        if (c->fresh) text.clear();
        else if (!text.empty()) text.pop_back();
    } else if (in.key == display::Key::Other && in.character >= 0x20 && in.character < 0x7F) {
        const char ch = char(in.character);
        // A character the field does not accept is swallowed, so it cannot trigger anything else
        // in the window.
        if (c->theSpec.accept.find(ch) == std::string::npos) return true;  // not for this field
        if (c->fresh) text.clear();
        // A maxLength of 0 means no limit. The test comes after the fresh text is cleared, so
        // typing into a full but fresh field replaces its text.
        if (c->theSpec.maxLength && text.size() >= c->theSpec.maxLength) return true;
        text += ch;
    } else {
        return false;  // Return, Escape, Space and the arrows keep their usual meaning
    }
    c->fresh = false;
    DrawControl(c);
    if (c->action) {
        PortSaver ps;
        c->action(c, kControlEditTextPart);
    }
    return true;
}

// Shows a press without the mouse, then sends the same hit as a click, with no modifiers.
void PressButton(ControlRef c) {
    Busy busy;
    if (!Live(c) || !c->visible || !c->enabled) return;
    c->pressedPart = kControlButtonPart;
    DrawControl(c);
    // Presents the pressed state before the released one is drawn over it; otherwise the press
    // would never be seen.
    PresentAll();
    c->pressedPart = 0;
    DrawControl(c);
    SendHit(c, kControlButtonPart, 0);
}

// The first visible, enabled push button marked as default, or null. A disabled default button is
// passed over, not returned.
ControlRef DefaultButton(WindowRef w) {
    if (!IsLiveWindow(w)) return nullptr;
    for (auto &c : w->controls)
        if (c->theSpec.kind == ControlKind::PushButton && c->theSpec.isDefault && c->visible && c->enabled) return c.get();
    return nullptr;
}

ControlRef CancelButton(WindowRef w) {
    if (!IsLiveWindow(w)) return nullptr;
    for (auto &c : w->controls)
        if (c->theSpec.kind == ControlKind::PushButton && c->theSpec.isCancel && c->visible && c->enabled) return c.get();
    return nullptr;
}

// The x comes from LinearX, as in TrackSlider, so a press at this point has an offset of 0.
bool SliderGrabPoint(ControlRef c, double *x, double *y) {
    if (!Live(c) || c->theSpec.kind != ControlKind::Slider) return false;
    *x = LinearX(c, c->value);
    *y = (double(c->theSpec.bounds.Top) + double(c->theSpec.bounds.Bottom)) / 2.0;
    return true;
}

bool SliderValuePoint(ControlRef c, SInt32 value, double *x, double *y) {
    if (!Live(c) || c->theSpec.kind != ControlKind::Slider) return false;
    *x = LinearX(c, Clamp(value, c->minimum, c->maximum));
    *y = (double(c->theSpec.bounds.Top) + double(c->theSpec.bounds.Bottom)) / 2.0;
    return true;
}

// Gives the point for the menu as it would open now. MenuRect depends on the current value, so a
// point taken before a value change may no longer fit. With the menu top at 61, an inset of 4 and
// items 18 high, item 3 lies at y = 61 + 4 + 36 + 9 = 110.
bool PopupItemPoint(ControlRef c, int item, double *x, double *y) {
    if (!Live(c) || c->theSpec.kind != ControlKind::Popup) return false;
    if (item < 1 || size_t(item) > c->theSpec.items.size()) return false;
    Rect m = MenuRect(c);
    *x = (double(m.Left) + double(m.Right)) / 2.0;
    *y = double(m.Top + LookMenuInset() + (item - 1) * LookMenuItemHeight()) + LookMenuItemHeight() / 2.0;
    return true;
}

}  // namespace tb

// ---------------------------------------------------------------------------------------------------

ControlActionUPP NewControlActionUPP(ControlActionProcPtr userRoutine) { return userRoutine; }
// A UPP is the plain procedure pointer here, so there is nothing to free.
void DisposeControlActionUPP(ControlActionUPP) {}

// The result is set to null before any other check, so it is null on each error. The first match
// wins, and controls without an ID are skipped instead of matching 0, 0.
OSStatus GetControlByID(WindowRef inWindow, const ControlID *inID, ControlRef *outControl) {
    if (outControl) *outControl = nullptr;
    if (!inID || !outControl) return paramErr;
    if (!tb::IsLiveWindow(inWindow)) return errInvalidWindowRef;
    for (auto &c : inWindow->controls)
        if (c->theSpec.hasID && c->theSpec.id.Signature == inID->Signature && c->theSpec.id.ID == inID->ID) {
            *outControl = c.get();
            return noErr;
        }
    return errControlNotFound;
}

OSStatus GetControlID(ControlRef inControl, ControlID *outID) {
    if (!Live(inControl) || !outID) return paramErr;
    *outID = inControl->theSpec.hasID ? inControl->theSpec.id : ControlID{0, 0};
    return noErr;
}

OSStatus GetControlCommandID(ControlRef inControl, UInt32 *outCommandID) {
    if (!Live(inControl) || !outCommandID) return paramErr;
    *outCommandID = inControl->theSpec.command;
    return noErr;
}

OSStatus SetControlCommandID(ControlRef inControl, UInt32 inCommandID) {
    if (!Live(inControl)) return paramErr;
    inControl->theSpec.command = inCommandID;
    return noErr;
}

SInt32 GetControl32BitValue(ControlRef c) { return Live(c) ? c->value : 0; }
SInt32 GetControl32BitMinimum(ControlRef c) { return Live(c) ? c->minimum : 0; }
SInt32 GetControl32BitMaximum(ControlRef c) { return Live(c) ? c->maximum : 0; }

// Clamps silently and draws only on a real change. It does not call the action, so an action may
// set values without calling itself again.
void SetControl32BitValue(ControlRef c, SInt32 newValue) {
    if (!Live(c)) return;
    SInt32 v = Clamp(newValue, c->minimum, c->maximum);
    if (v == c->value) return;
    c->value = v;
    tb::DrawControl(c);
}

// A minimum above the maximum pushes the maximum up: 0 to 10 with value 5 and a new minimum of 20
// becomes 20 to 20 with value 20.
void SetControl32BitMinimum(ControlRef c, SInt32 newMinimum) {
    if (!Live(c)) return;
    SInt32 oldV = c->value, oldMin = c->minimum, oldMax = c->maximum;
    c->minimum = newMinimum;
    if (c->maximum < c->minimum) c->maximum = c->minimum;
    c->value = Clamp(c->value, c->minimum, c->maximum);
    if (oldV != c->value || oldMin != c->minimum || oldMax != c->maximum) tb::DrawControl(c);
}

void SetControl32BitMaximum(ControlRef c, SInt32 newMaximum) {
    if (!Live(c)) return;
    SInt32 oldV = c->value, oldMax = c->maximum;
    // A maximum below the minimum is raised to it, and the minimum does not move. To replace a
    // whole range, set the minimum first: going from 10 to 20 over to 0 to 5 with the maximum
    // first would end as 0 to 10.
    c->maximum = std::max(newMaximum, c->minimum);
    c->value = Clamp(c->value, c->minimum, c->maximum);
    if (oldV != c->value || oldMax != c->maximum) tb::DrawControl(c);
}

// Clamped before the cast, so 40000 reads as 32767 and does not wrap to a negative number.
SInt16 GetControlValue(ControlRef c) { return SInt16(Clamp(GetControl32BitValue(c), -32768, 32767)); }
void SetControlValue(ControlRef c, SInt16 v) { SetControl32BitValue(c, v); }

void ShowControl(ControlRef c) {
    if (!Live(c) || c->visible) return;
    c->visible = true;
    tb::DrawControl(c);
}

void HideControl(ControlRef c) {
    if (!Live(c) || !c->visible) return;
    c->visible = false;
    // DrawControl skips hidden controls, so the window has to repaint the area to remove the old
    // image.
    tb::RedrawArea(c->owner, c->theSpec.bounds);
}

Boolean IsControlVisible(ControlRef c) { return Live(c) && c->visible; }

void EnableControl(ControlRef c) {
    if (!Live(c) || c->enabled) return;
    c->enabled = true;
    tb::DrawControl(c);
}

void DisableControl(ControlRef c) {
    if (!Live(c) || !c->enabled) return;
    c->enabled = false;
    tb::DrawControl(c);
}

Boolean IsControlEnabled(ControlRef c) { return Live(c) && c->enabled; }
Boolean IsControlActive(ControlRef c) { return Live(c) && Active(c); }

// Disabled takes precedence over inactive, and inactive over the pressed part.
UInt16 GetControlHilite(ControlRef c) {
    if (!Live(c)) return 0;
    if (!c->enabled) return kControlDisabledPart;
    if (!Active(c)) return kControlInactivePart;
    return UInt16(c->pressedPart);
}

// The disabled part code disables the control; any smaller code, 0 included, enables it and sets
// the pressed part. Negative and larger codes are ignored.
void HiliteControl(ControlRef c, ControlPartCode hiliteState) {
    if (!Live(c)) return;
    if (hiliteState == kControlDisabledPart) {
        DisableControl(c);
        return;
    }
    if (hiliteState < 0 || hiliteState >= kControlDisabledPart) return;
    // Written directly because EnableControl would draw once more before the part is set.
    if (!c->enabled) c->enabled = true;
    c->pressedPart = hiliteState;
    tb::DrawControl(c);
}

namespace {
bool HasText(ControlRef c) {
    switch (c->theSpec.kind) {
        case tb::ControlKind::PushButton:
        case tb::ControlKind::CheckBox:
        case tb::ControlKind::StaticText:
        case tb::ControlKind::EditText: return true;
        default: return false;
    }
}
}  // namespace

// Takes Mac OS Roman bytes and stores them as UTF-8. It does not redraw, unlike
// SetControlTitleWithCFString, so the caller follows with Draw1Control to show the text.
OSErr SetControlData(ControlRef inControl, ControlPartCode, ResType inTagName, Size inSize, const void *inData) {
    if (!Live(inControl) || inSize < 0 || (inSize > 0 && !inData)) return paramErr;
    if (inTagName != kControlStaticTextTextTag || !HasText(inControl)) return errDataNotSupported;
    inControl->theSpec.title = tb::MacRomanToUtf8(static_cast<const unsigned char *>(inData), size_t(inSize));
    return noErr;
}

// The reported size is the full length even when the buffer is smaller: a 12-character title and
// an 8-byte buffer copy 8 bytes and report 12. No terminating zero is added.
OSErr GetControlData(ControlRef inControl, ControlPartCode, ResType inTagName, Size inBufferSize, void *inBuffer,
                     Size *outActualSize) {
    if (!Live(inControl) || inBufferSize < 0) return paramErr;
    if (inTagName != kControlStaticTextTextTag || !HasText(inControl)) return errDataNotSupported;
    std::string roman = tb::Utf8ToMacRoman(inControl->theSpec.title);
    if (outActualSize) *outActualSize = Size(roman.size());
    if (inBuffer) std::memcpy(inBuffer, roman.data(), std::min(size_t(inBufferSize), roman.size()));
    return noErr;
}

OSErr GetControlDataSize(ControlRef inControl, ControlPartCode part, ResType inTagName, Size *outMaxSize) {
    // A null buffer copies nothing, so only the length is reported.
    return GetControlData(inControl, part, inTagName, 0, nullptr, outMaxSize);
}

void SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString) {
    if (!Live(inControl) || !HasText(inControl)) return;
    inControl->theSpec.title = tb::CFStringUtf8(inString);
    tb::DrawControl(inControl);
}

void Draw1Control(ControlRef theControl) { tb::DrawControl(theControl); }

Rect *GetControlBounds(ControlRef inControl, Rect *outRect) {
    if (!outRect) return nullptr;
    *outRect = Live(inControl) ? inControl->theSpec.bounds : Rect{0, 0, 0, 0};
    return outRect;
}

void SetControlBounds(ControlRef inControl, const Rect *inBounds) {
    if (!Live(inControl) || !inBounds) return;
    Rect old = inControl->theSpec.bounds;
    inControl->theSpec.bounds = *inBounds;
    if (inControl->visible) {
        // The old area is repainted before the control is drawn in its new place; where the two
        // overlap, the other order would paint over it.
        tb::RedrawArea(inControl->owner, old);
        tb::DrawControl(inControl);
    }
}

WindowRef GetControlOwner(ControlRef inControl) { return Live(inControl) ? inControl->owner : nullptr; }

void SetControlAction(ControlRef theControl, ControlActionUPP actionProc) {
    if (Live(theControl)) theControl->action = actionProc;
}

ControlActionUPP GetControlAction(ControlRef theControl) { return Live(theControl) ? theControl->action : nullptr; }

void SetControlReference(ControlRef theControl, SInt32 data) {
    if (Live(theControl)) theControl->refCon = data;
}

SInt32 GetControlReference(ControlRef theControl) { return Live(theControl) ? theControl->refCon : 0; }

UInt16 PlatformGetPopupItemCount(ControlRef c) {
    if (!Live(c) || c->theSpec.kind != tb::ControlKind::Popup) return 0;
    // Capped before the cast, as 65536 items would otherwise come out as 0.
    return UInt16(std::min<size_t>(c->theSpec.items.size(), 65535));
}

// The returned ref is the record's address in disguise. The list of event types may be null only
// when the count is 0.
OSStatus RegisterToolboxObjectClass(CFStringRef inClassID, ToolboxObjectClassRef, UInt32 inNumEvents,
                                    const EventTypeSpec *inEventList, EventHandlerUPP inEventHandler,
                                    void *inEventHandlerData, ToolboxObjectClassRef *outClassRef) {
    if (outClassRef) *outClassRef = nullptr;
    std::string id = tb::CFStringUtf8(inClassID);
    if (id.empty() || !inEventHandler || (inNumEvents && !inEventList) || !outClassRef) return paramErr;
    // An identifier already in use is refused; it has to be unregistered before it can be
    // registered again.
    if (gClasses.count(id)) return paramErr;
    auto rec = std::make_shared<tb::ClassRec>();
    rec->identifier = id;
    rec->types.assign(inEventList, inEventList + inNumEvents);
    rec->handler = inEventHandler;
    rec->userData = inEventHandlerData;
    gClasses[id] = rec;
    gLiveClassRefs.insert(rec.get());
    *outClassRef = reinterpret_cast<ToolboxObjectClassRef>(rec.get());
    return noErr;
}

OSStatus UnregisterToolboxObjectClass(ToolboxObjectClassRef inClassRef) {
    auto *rec = reinterpret_cast<tb::ClassRec *>(inClassRef);
    if (!rec || !gLiveClassRefs.count(rec)) return paramErr;
    gLiveClassRefs.erase(rec);
    rec->registered = false;
    // Copied first because erasing the map entry may free the record, and its identifier with it,
    // while the erase still needs the key.
    std::string id = rec->identifier;
    gClasses.erase(id);  // live controls keep their shared reference
    return noErr;
}
