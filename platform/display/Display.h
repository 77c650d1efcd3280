// Where windows appear. The toolbox owns windows, their ports and all event handling; a display backend
// only shows a window's pixels and delivers input. Two backends: SDL2 (real windows) and headless (no
// screen; input played from a script, pixels readable as PNG).
//
// Choosing: HITOOLBOX_DISPLAY=sdl|headless forces one; otherwise SDL when DISPLAY or WAYLAND_DISPLAY is
// set, else headless. When SDL is chosen but cannot open a display (or is not built in), the toolbox
// says so on standard error and runs headless; when HITOOLBOX_DISPLAY=sdl forced it, the process ends
// there with status 1 and that one line.
//
// Threads: everything is called on the toolbox's thread (the host's main thread).
#ifndef PLATFORM_DISPLAY_DISPLAY_H
#define PLATFORM_DISPLAY_DISPLAY_H

#include <Platform/MacTypes.h>
#include <Platform/ToolboxTypes.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace display {

// Modifier bits as the toolbox's key-modifiers parameter has them.
enum : uint32_t { kModShift = 0x0200, kModOption = 0x0800 };

enum class Key { Other, Return, Escape, Space, Tab, Up, Down, Left, Right, Backspace };

enum class EventKind {
    MouseDown,    // button pressed at (x, y)
    MouseUp,      // button released at (x, y)
    MouseMoved,   // pointer moved; buttonDown tells whether the button is held (a drag)
    Key,          // a key pressed
    WindowClose,  // the user asked to close the window (its close box)
};

struct InputEvent {
    EventKind kind = EventKind::MouseMoved;
    // The window the input is for; null means the frontmost window. Input for any window but the
    // frontmost modal one is dropped by the toolbox.
    WindowRef window = nullptr;
    // Window-local position (0, 0 at the content's top-left). Fractions are allowed: the headless
    // backend uses them so that a scripted slider drag ends exactly on a value.
    double x = 0, y = 0;
    bool buttonDown = false;
    uint32_t modifiers = 0;  // kModShift | kModOption
    Key key = Key::Other;
    uint32_t character = 0;  // Unicode of a Key::Other key, 0 when unknown
};

// A window's pixels: 32 bits, bytes A, R, G, B in memory, (0, 0) at the content's top-left.
struct PixelView {
    const uint8_t *base = nullptr;
    int32_t rowBytes = 0;
    int width = 0;
    int height = 0;
};

// What the toolbox tells a backend on request. The SDL backend needs little of it; the headless
// backend's script finds windows and controls through it.
class ToolboxView {
public:
    virtual ~ToolboxView() = default;
    // The frontmost visible window, or null.
    virtual WindowRef FrontWindow() = 0;
    // The nib name the window was made from ("alert", "colorpicker" for the platform's own).
    virtual std::string WindowName(WindowRef window) = 0;
    // The window's current pixels (valid until the next toolbox call).
    virtual bool WindowPixels(WindowRef window, PixelView *out) = 0;

    // Script helpers, all in window-local coordinates. False when there is no such control.
    // Bounds of control (signature, id) of the window.
    virtual bool ControlBounds(WindowRef window, uint32_t signature, int32_t id, Rect *out) = 0;
    // Bounds of the visible push button that sends command.
    virtual bool CommandButtonBounds(WindowRef window, uint32_t command, Rect *out) = 0;
    // Where to press to grab a slider's thumb, and the point that gives exactly `value` when the
    // thumb is dragged there from that press (value clamped to the slider's range).
    virtual bool SliderThumbPoint(WindowRef window, uint32_t signature, int32_t id, double *x, double *y) = 0;
    virtual bool SliderPointForValue(WindowRef window, uint32_t signature, int32_t id, int32_t value, double *x,
                                     double *y) = 0;
    // Where item `item` (1-based) of a pop-up menu lies once the menu is open.
    virtual bool PopupItemPoint(WindowRef window, uint32_t signature, int32_t id, int32_t item, double *x,
                                double *y) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual const char *Name() const = 0;

    // A surface for a window of the given content size; shown only after ShowSurface.
    virtual bool CreateSurface(WindowRef window, const std::string &title, int width, int height) = 0;
    virtual void DestroySurface(WindowRef window) = 0;
    virtual void ShowSurface(WindowRef window, bool shown) = 0;
    // Brings the window to the front of the others, with the keyboard.
    virtual void RaiseSurface(WindowRef window) = 0;
    // The window opens over `parent` (before it is shown): it is the parent's child for the window
    // manager, kept above it, and centred on it.
    virtual void SetSurfaceParent(WindowRef window, WindowRef parent) = 0;
    // The size of the screen's area for windows; false when there is no screen.
    virtual bool ScreenSize(int *width, int *height) = 0;
    // The pixels of `damage` (window-local, already clipped to the window) changed; show them.
    virtual void Present(WindowRef window, const PixelView &pixels, const Rect &damage) = 0;

    enum class Wait {
        Event,        // *out holds an input event
        Timeout,      // nothing came within the time
        NoMoreInput,  // no input can ever come (headless: no script, or the script has ended)
    };
    // Waits up to timeoutMs (negative: as long as it takes) for input. A script backend may also end
    // the process itself when the script fails (a wait that times out, a bad line), with status 3.
    virtual Wait WaitEvent(InputEvent *out, int timeoutMs) = 0;
};

// Provided by the SDL backend's file when it is built in (a weak reference, so the toolbox links
// without it). Returns null when no display could be opened; `why` then says why.
std::unique_ptr<Backend> CreateSdlBackend(ToolboxView &toolbox, std::string *why) __attribute__((weak));

// The headless backend: HITOOLBOX_SCRIPT=FILE gives the input script, HITOOLBOX_SNAPSHOTS=DIR where
// `snap` writes PNG pictures.
std::unique_ptr<Backend> CreateHeadlessBackend(ToolboxView &toolbox);

enum class Choice { Sdl, Headless };
// From HITOOLBOX_DISPLAY, DISPLAY and WAYLAND_DISPLAY as above. An unknown HITOOLBOX_DISPLAY value
// is reported on standard error and treated as unset.
Choice ChooseBackend();
// The chosen backend, falling back to headless when SDL is unavailable.
std::unique_ptr<Backend> CreateBackend(ToolboxView &toolbox);

// Script lines appended from inside the process (PlatformHeadlessScript), waiting for the headless
// backend to take them.
bool AppendScript(const std::string &lines, std::string *error);
bool TakeAppendedScript(std::vector<struct ScriptCommand> *out);

// Writes pixels as an 8-bit RGBA PNG, atomically (temporary file beside it, then rename).
bool WritePNG(const std::string &path, const PixelView &pixels, std::string *error);

}  // namespace display

#endif
