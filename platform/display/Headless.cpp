// The headless display: windows live only in their ports; input is played from HITOOLBOX_SCRIPT and
// goes through the toolbox's ordinary input path; `snap` writes PNG pictures into HITOOLBOX_SNAPSHOTS.
#include "display/Display.h"
#include "display/Script.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace display {
namespace {

// Plays a script as window input without a screen. The constructor parses the file named by
// HITOOLBOX_SCRIPT into commands_, or ends the process. WaitEvent first takes in appended lines,
// then hands out one event from pending_ if there is one, and otherwise works through the commands
// from next_ until one yields an event, a wait is not yet met or the commands run out. Expand
// turns a command into events, asking view_ for the front window and for control positions at that
// moment. Script failures go through Fail to Die, which does not return, so the helpers have no
// error results.
constexpr double kWaitSeconds = 5.0;
constexpr int kTrackSteps = 8;

// Takes the high byte first and gives four characters for any code: 0x41424344 becomes "ABCD".
std::string CodeText(uint32_t c) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += char((c >> shift) & 0xFF);
    return s;
}

class Headless final : public Backend {
public:
    explicit Headless(ToolboxView &view) : view_(view) {
        const char *path = std::getenv("HITOOLBOX_SCRIPT");
        if (path && *path) {
            scriptPath_ = path;
            // A folder opens as a stream that reads nothing, which would pass for an empty script.
            struct stat sb;
            if (stat(path, &sb) != 0) Die("cannot read the script " + scriptPath_ + ": " + std::strerror(errno));
            if (S_ISDIR(sb.st_mode)) Die("cannot read the script " + scriptPath_ + ": it is a folder");
            std::ifstream in(path, std::ios::binary);
            if (!in) Die("cannot read the script " + scriptPath_);
            std::stringstream text;
            text << in.rdbuf();
            // Only a read error on the file counts. An empty file sets the fail bit on text, not
            // the bad bit on in, so it gets past this check.
            if (in.bad()) Die("cannot read the script " + scriptPath_);
            std::string error;
            if (!ParseScript(text.str(), &commands_, &error)) Die("script " + scriptPath_ + ":" + error);
        }
    }

    const char *Name() const override { return "headless"; }
    // Reports success although nothing is made: the pixels are read through view_ when a snapshot
    // needs them, so the surface calls below have nothing to do.
    bool CreateSurface(WindowRef, const std::string &, int, int) override { return true; }
    void DestroySurface(WindowRef) override {}
    void ShowSurface(WindowRef, bool) override {}
    void RaiseSurface(WindowRef) override {}
    void SetSurfaceParent(WindowRef, WindowRef) override {}
    bool ScreenSize(int *, int *) override { return false; }
    void Present(WindowRef, const PixelView &, const Rect &) override {}

    Wait WaitEvent(InputEvent *out, int timeoutMs) override {
        for (;;) {
            // Runs before the reference c is taken below, since growing commands_ could move its
            // elements. Lines appended while a command is being handled wait in the shared list
            // until the next pass.
            TakeAppendedScript(&commands_);
            // Queued events go out before the next command is looked at, so a command finds its
            // window and controls only after the caller has taken all events of the one before.
            if (!pending_.empty()) {
                *out = pending_.front();
                pending_.pop_front();
                return Wait::Event;
            }
            // next_ stays at the end of the list, so lines appended later are still played by a
            // later call.
            if (next_ >= commands_.size()) return Wait::NoMoreInput;
            const ScriptCommand &c = commands_[next_];
            switch (c.op) {
                case ScriptCommand::Op::Wait: {
                    WindowRef front = view_.FrontWindow();
                    const std::string frontName = front ? view_.WindowName(front) : std::string();
                    if (front && std::find(c.names.begin(), c.names.end(), frontName) != c.names.end()) {
                        waiting_ = false;
                        ++next_;
                        continue;
                    }
                    auto now = std::chrono::steady_clock::now();
                    // The clock starts at the first look that finds the wrong window and runs on
                    // across calls. Meeting the wait clears waiting_, so the next wait command
                    // gets its own full time.
                    if (!waiting_) {
                        waiting_ = true;
                        waitStart_ = now;
                    }
                    // The message spells out the 5 s itself, so it has to change together with
                    // kWaitSeconds.
                    if (std::chrono::duration<double>(now - waitStart_).count() >= kWaitSeconds)
                        Fail(c, std::string(c.names.size() > 1 ? "none of the windows \"" : "the window \"") + c.name +
                                    (c.names.size() > 1 ? "\" came" : "\" did not come") +
                                    " to the front within 5 s (the front window is " +
                                    (front ? "\"" + frontName + "\"" : std::string("none")) + ")");
                    // Sleeps at most 20 ms and then returns, so the front window is looked up
                    // again on the next call: a timeout of -1 or 500 gives 20 ms, 5 gives 5 ms.
                    int ms = timeoutMs < 0 ? 20 : std::min(timeoutMs, 20);
                    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                    return Wait::Timeout;
                }
                case ScriptCommand::Op::Snap:
                    Snap(c);
                    ++next_;
                    continue;
                default:
                    // A command that adds no events, such as typing an empty text, simply leads on
                    // to the next command.
                    Expand(c);
                    ++next_;
                    continue;
            }
        }
    }

private:
    ToolboxView &view_;
    std::string scriptPath_ = "(in-process)";
    std::vector<ScriptCommand> commands_;
    // Index of the first command not yet finished; a wait leaves it in place until its window
    // comes to the front.
    size_t next_ = 0;
    std::deque<InputEvent> pending_;
    bool waiting_ = false;
    std::chrono::steady_clock::time_point waitStart_;
    // The button's state after the last queued event, not the last delivered one, as Push updates
    // it while queueing.
    bool buttonDown_ = false;

    // _exit skips static destructors and stdio cleanup, hence the explicit flushes.
    [[noreturn]] static void Die(const std::string &message) {
        std::fprintf(stderr, "HIToolbox: %s; ending with status 3\n", message.c_str());
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(3);
    }

    [[noreturn]] void Fail(const ScriptCommand &c, const std::string &message) {
        Die("script " + scriptPath_ + ":" + std::to_string(c.line) + ": " + message);
    }

    WindowRef Front(const ScriptCommand &c) {
        WindowRef w = view_.FrontWindow();
        if (!w) Fail(c, "there is no window to send input to");
        return w;
    }

    // Turns the command's point into window-local coordinates. Plain coordinates are used as given
    // and return early, so an offset applies only to controls and command buttons.
    void Resolve(const ScriptCommand &c, WindowRef w, double *x, double *y) {
        const ScriptPoint &p = c.point;
        Rect r;
        switch (p.kind) {
            case ScriptPoint::Kind::XY:
                *x = p.x;
                *y = p.y;
                return;
            case ScriptPoint::Kind::Control:
                if (!view_.ControlBounds(w, p.signature, p.id, &r))
                    Fail(c, "the window \"" + view_.WindowName(w) + "\" has no control " + CodeText(p.signature) + " " +
                                std::to_string(p.id));
                break;
            case ScriptPoint::Kind::Command:
                if (!view_.CommandButtonBounds(w, p.command, &r))
                    Fail(c, "the window \"" + view_.WindowName(w) + "\" has no visible push button sending \"" +
                                CodeText(p.command) + "\"");
                break;
        }
        // An offset counts from the top-left corner of the bounds; without one the centre is used,
        // with fractions kept: edges at 10 and 31 give 20.5.
        if (p.hasOffset) {
            *x = r.Left + p.dx;
            *y = r.Top + p.dy;
        } else {
            *x = (double(r.Left) + double(r.Right)) / 2.0;
            *y = (double(r.Top) + double(r.Bottom)) / 2.0;
        }
    }

    void Push(EventKind kind, WindowRef w, double x, double y, uint32_t mods) {
        InputEvent e;
        e.kind = kind;
        e.window = w;
        e.x = x;
        e.y = y;
        e.modifiers = mods;
        // The state changes before it is copied into the event, so a press carries buttonDown
        // true, a release false, and a move whatever came before it.
        if (kind == EventKind::MouseDown) buttonDown_ = true;
        if (kind == EventKind::MouseUp) buttonDown_ = false;
        e.buttonDown = buttonDown_;
        pending_.push_back(e);
    }

    void Expand(const ScriptCommand &c) {
        WindowRef w = Front(c);
        double x = 0, y = 0;
        switch (c.op) {
            case ScriptCommand::Op::Click:
                Resolve(c, w, &x, &y);
                Push(EventKind::MouseDown, w, x, y, c.modifiers);
                Push(EventKind::MouseUp, w, x, y, c.modifiers);
                break;
            case ScriptCommand::Op::Down:
                Resolve(c, w, &x, &y);
                Push(EventKind::MouseDown, w, x, y, c.modifiers);
                break;
            case ScriptCommand::Op::Drag:
                Resolve(c, w, &x, &y);
                if (!buttonDown_) buttonDown_ = true;  // a drag is with the button held
                Push(EventKind::MouseMoved, w, x, y, 0);
                break;
            case ScriptCommand::Op::Up:
                Resolve(c, w, &x, &y);
                Push(EventKind::MouseUp, w, x, y, 0);
                break;
            // Both points are worked out before the press is queued, while the thumb is still at
            // its old place.
            case ScriptCommand::Op::Track: {
                double gx, gy, tx, ty;
                const ScriptPoint &p = c.point;
                if (!view_.SliderThumbPoint(w, p.signature, p.id, &gx, &gy) ||
                    !view_.SliderPointForValue(w, p.signature, p.id, c.value, &tx, &ty))
                    Fail(c, "the window \"" + view_.WindowName(w) + "\" has no slider " + CodeText(p.signature) + " " +
                                std::to_string(p.id));
                Push(EventKind::MouseDown, w, gx, gy, 0);
                // Eight even steps along x at the height of the grab: from 10 to 90 the moves go
                // to 20, 30 and so on up to 90. The release then uses the target point itself.
                for (int i = 1; i <= kTrackSteps; ++i)
                    Push(EventKind::MouseMoved, w, gx + (tx - gx) * i / kTrackSteps, gy, 0);
                Push(EventKind::MouseUp, w, tx, ty, 0);
                break;
            }
            case ScriptCommand::Op::Choose: {
                const ScriptPoint &p = c.point;
                Rect r;
                // Checked before the item so that a missing control and a missing menu item get
                // different messages; the bounds also give the point of the opening click.
                if (!view_.ControlBounds(w, p.signature, p.id, &r))
                    Fail(c, "the window \"" + view_.WindowName(w) + "\" has no control " + CodeText(p.signature) + " " +
                                std::to_string(p.id));
                double ix, iy;
                // Asked while the menu is still closed, so the answer has to be the place the item
                // will have once it is open.
                if (!view_.PopupItemPoint(w, p.signature, p.id, c.value, &ix, &iy))
                    Fail(c, "control " + CodeText(p.signature) + " " + std::to_string(p.id) +
                                " is no pop-up menu with an item " + std::to_string(c.value));
                double cx = (double(r.Left) + double(r.Right)) / 2.0, cy = (double(r.Top) + double(r.Bottom)) / 2.0;
                // A click opens the menu, a click on the item chooses it.
                Push(EventKind::MouseDown, w, cx, cy, 0);
                Push(EventKind::MouseUp, w, cx, cy, 0);
                Push(EventKind::MouseDown, w, ix, iy, 0);
                Push(EventKind::MouseUp, w, ix, iy, 0);
                break;
            }
            case ScriptCommand::Op::Type:
                for (char ch : c.name) {
                    InputEvent e;
                    e.kind = EventKind::Key;
                    e.window = w;
                    e.key = Key::Other;
                    // One event per byte. Without the cast, a byte of 128 or more could be
                    // sign-extended to a huge value where char is signed.
                    e.character = static_cast<unsigned char>(ch);
                    pending_.push_back(e);
                }
                break;
            case ScriptCommand::Op::Key: {
                InputEvent e;
                e.kind = EventKind::Key;
                e.window = w;
                e.key = c.key;
                pending_.push_back(e);
                break;
            }
            // Wait and Snap are handled in WaitEvent and do not get here.
            default: break;
        }
    }

    void Snap(const ScriptCommand &c) {
        const char *snaps = std::getenv("HITOOLBOX_SNAPSHOTS");
        std::string snapDir = snaps ? snaps : "";
        // Without a folder the snap is skipped and the script goes on, even when there is no
        // window; the failures further down end the process.
        if (snapDir.empty()) {
            std::fprintf(stderr, "HIToolbox: script %s:%d: snap %s skipped (HITOOLBOX_SNAPSHOTS is not set)\n",
                         scriptPath_.c_str(), c.line, c.name.c_str());
            return;
        }
        WindowRef w = Front(c);
        PixelView v;
        // The view stays valid only until the next toolbox call, so no such call may come between
        // this line and WritePNG.
        if (!view_.WindowPixels(w, &v)) Fail(c, "the front window has no pixels");
        std::string name = c.name;
        // "shot" becomes "shot.png" and "shot.png" stays as it is; the test is case-sensitive. The
        // size check comes first because size() - 4 would wrap round for a shorter name and make
        // compare throw.
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".png") != 0) name += ".png";
        std::string error;
        if (!WritePNG(snapDir + "/" + name, v, &error)) Fail(c, "cannot write the snapshot: " + error);
    }
};

}  // namespace

std::unique_ptr<Backend> CreateHeadlessBackend(ToolboxView &toolbox) { return std::make_unique<Headless>(toolbox); }

}  // namespace display
