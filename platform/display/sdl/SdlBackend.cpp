// The SDL2 display: each toolbox window is an SDL window whose port pixels are shown through a streaming
// texture. Bytes A, R, G, B in memory are SDL's ARGB32 array order on any processor, so rows are copied
// as they are. Input comes back as display::InputEvent in window-local coordinates.
#include "display/Display.h"

#include <Platform/QuickDraw.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <vector>

namespace display {
namespace {

struct Surface {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int width = 0;
    int height = 0;
    bool hasContent = false;
};

// The code points of UTF-8 text; a bad byte is skipped.
std::vector<uint32_t> Utf8Characters(const char *text) {
    std::vector<uint32_t> out;
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    while (*p) {
        uint32_t c = *p;
        int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        ++p;
        if (more < 0) continue;
        if (more > 0) c &= 0x3F >> more;
        bool ok = true;
        for (int i = 0; i < more; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (*p & 0x3F);
        }
        if (ok) out.push_back(c);
    }
    return out;
}

uint32_t Modifiers(SDL_Keymod mod) {
    uint32_t m = 0;
    if (mod & KMOD_SHIFT) m |= kModShift;
    if (mod & KMOD_ALT) m |= kModOption;
    return m;
}

class SdlBackend final : public Backend {
public:
    SdlBackend() = default;
    ~SdlBackend() override {
        while (!surfaces_.empty()) DestroySurface(surfaces_.begin()->first);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
    }

    bool Open(std::string *why) {
        // Ctrl-C should end the process as usual rather than become a quit event nobody reads.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // A click that activates a window is also a click on what is under the pointer.
        SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
        // Let SDL_Quit close the D-Bus connection it opens, so nothing is left behind at exit.
        SDL_SetHint("SDL_SHUTDOWN_DBUS_ON_QUIT", "1");
        // Only the drivers of the display named in the environment: left to itself SDL goes on to its
        // offscreen driver, whose windows nobody sees, and a dialog there waits for ever. SDL_VIDEODRIVER,
        // when set, still chooses.
        const char *x = SDL_getenv("DISPLAY");
        const char *wayland = SDL_getenv("WAYLAND_DISPLAY");
        const char *asked = SDL_getenv("SDL_VIDEODRIVER");
        const bool hasX = x && *x, hasWayland = wayland && *wayland;
        std::string name;
        if (asked && *asked) {
            name = std::string("of SDL_VIDEODRIVER=") + asked;
        } else if (!hasX && !hasWayland) {
            if (why) *why = "no display to open: DISPLAY and WAYLAND_DISPLAY are unset";
            return false;
        } else {
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, hasX && hasWayland ? "x11,wayland" : hasX ? "x11" : "wayland",
                                    SDL_HINT_OVERRIDE);  // over an empty SDL_VIDEODRIVER too
            name = hasX ? std::string("DISPLAY=") + x : std::string("WAYLAND_DISPLAY=") + wayland;
            if (hasX && hasWayland) name += std::string(" or WAYLAND_DISPLAY=") + wayland;
        }
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            if (why) *why = "cannot open the display " + name + ": " + SDL_GetError();
            return false;
        }
        return true;
    }

    const char *Name() const override { return "sdl"; }

    bool CreateSurface(WindowRef window, const std::string &title, int width, int height) override {
        if (!window || !PlatformFrameSizeFits(width, height)) return false;
        DestroySurface(window);
        Surface s;
        s.width = width;
        s.height = height;
        s.window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                    SDL_WINDOW_HIDDEN);
        if (!s.window) return Fail("window", s);
        // Dialog windows need no GPU: the software renderer starts fast everywhere (Xvfb included) and
        // never waits for a vertical blank that a virtual screen does not have. SDL_RENDER_DRIVER overrides.
        const char *driver = SDL_getenv("SDL_RENDER_DRIVER");
        s.renderer = SDL_CreateRenderer(s.window, -1, driver && *driver ? 0 : SDL_RENDERER_SOFTWARE);
        if (!s.renderer) s.renderer = SDL_CreateRenderer(s.window, -1, 0);
        if (!s.renderer) return Fail("renderer", s);
        s.texture = SDL_CreateTexture(s.renderer, SDL_PIXELFORMAT_ARGB32, SDL_TEXTUREACCESS_STREAMING, width, height);
        if (!s.texture) return Fail("texture", s);
        // Window pixels are opaque whatever their alpha bytes say.
        SDL_SetTextureBlendMode(s.texture, SDL_BLENDMODE_NONE);
        ids_[SDL_GetWindowID(s.window)] = window;
        surfaces_[window] = s;
        return true;
    }

    void DestroySurface(WindowRef window) override {
        auto it = surfaces_.find(window);
        if (it == surfaces_.end()) return;
        Surface &s = it->second;
        if (s.window) ids_.erase(SDL_GetWindowID(s.window));
        Release(s);
        surfaces_.erase(it);
    }

    void ShowSurface(WindowRef window, bool shown) override {
        Surface *s = Find(window);
        if (!s) return;
        if (shown) {
            SDL_ShowWindow(s->window);
            Render(*s);
        } else {
            SDL_HideWindow(s->window);
        }
    }

    void RaiseSurface(WindowRef window) override {
        Surface *s = Find(window);
        if (!s) return;
        SDL_RaiseWindow(s->window);
        // Without a window manager nobody gives a window the keyboard: the front window takes it (and
        // takes it back when a window above it goes away).
        SDL_SetWindowInputFocus(s->window);
    }

    void SetSurfaceParent(WindowRef window, WindowRef parent) override {
        Surface *child = Find(window), *over = Find(parent);
        if (!child || !over || child == over) return;
        // The transient-for hint: the window manager keeps the child above its parent and gives it the focus.
        SDL_SetWindowModalFor(child->window, over->window);
        int px = 0, py = 0, pw = 0, ph = 0;
        SDL_GetWindowPosition(over->window, &px, &py);
        SDL_GetWindowSize(over->window, &pw, &ph);
        int x = px + (pw - child->width) / 2, y = py + (ph - child->height) / 2;
        // Not mapped yet, the child has no frame, and SDL places its frame where its content is to go:
        // take off the frame the parent has, which the child will have too.
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(over->window, &top, &left, &bottom, &right) == 0) {
            x -= left;
            y -= top;
        }
        SDL_Rect screen;
        if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(over->window)), &screen) == 0) {
            x = std::max(screen.x, std::min(x, screen.x + screen.w - child->width));
            y = std::max(screen.y, std::min(y, screen.y + screen.h - child->height));
        }
        SDL_SetWindowPosition(child->window, x, y);
    }

    bool ScreenSize(int *width, int *height) override {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(0, &r) != 0 && SDL_GetDisplayBounds(0, &r) != 0) return false;
        *width = r.w;
        *height = r.h;
        return true;
    }

    void Present(WindowRef window, const PixelView &pixels, const Rect &damage) override {
        Surface *s = Find(window);
        if (!s || !pixels.base || pixels.rowBytes < 4 * pixels.width) return;
        // Whole window on first show (or when sizes disagree), else only the damaged rows and columns.
        SDL_Rect area{0, 0, std::min(s->width, pixels.width), std::min(s->height, pixels.height)};
        if (s->hasContent) {
            const int l = std::max<int>(0, damage.Left), t = std::max<int>(0, damage.Top);
            const int r = std::min<int>(area.w, damage.Right), b = std::min<int>(area.h, damage.Bottom);
            if (l >= r || t >= b) return;
            area = SDL_Rect{l, t, r - l, b - t};
        }
        if (area.w <= 0 || area.h <= 0) return;
        const uint8_t *first = pixels.base + size_t(area.y) * size_t(pixels.rowBytes) + size_t(area.x) * 4;
        if (SDL_UpdateTexture(s->texture, &area, first, pixels.rowBytes) == 0) s->hasContent = true;
        Render(*s);
    }

    Wait WaitEvent(InputEvent *out, int timeoutMs) override {
        if (!pending_.empty()) {
            *out = pending_.front();
            pending_.pop_front();
            return Wait::Event;
        }
        const Uint32 start = SDL_GetTicks();
        for (;;) {
            int remaining = -1;
            if (timeoutMs >= 0) {
                const Uint32 spent = SDL_GetTicks() - start;
                if (spent >= Uint32(timeoutMs)) remaining = 0;
                else remaining = int(Uint32(timeoutMs) - spent);
            }
            SDL_Event e;
            const int got = remaining < 0 ? SDL_WaitEvent(&e) : SDL_WaitEventTimeout(&e, remaining);
            if (!got) {
                if (remaining < 0) return Wait::NoMoreInput;  // the event queue itself failed
                return Wait::Timeout;
            }
            if (Translate(e, out)) return Wait::Event;
            if (remaining == 0) return Wait::Timeout;
        }
    }

private:
    bool Fail(const char *what, Surface &s) {
        std::fprintf(stderr, "hyplatform: SDL could not make a %s: %s\n", what, SDL_GetError());
        Release(s);
        return false;
    }

    static void Release(Surface &s) {
        if (s.texture) SDL_DestroyTexture(s.texture);
        if (s.renderer) SDL_DestroyRenderer(s.renderer);
        if (s.window) SDL_DestroyWindow(s.window);
        s = Surface{};
    }

    Surface *Find(WindowRef window) {
        auto it = surfaces_.find(window);
        return it == surfaces_.end() ? nullptr : &it->second;
    }

    WindowRef WindowOf(Uint32 id) {
        auto it = ids_.find(id);
        return it == ids_.end() ? nullptr : it->second;
    }

    static void Render(Surface &s) {
        SDL_SetRenderDrawColor(s.renderer, 236, 236, 236, 255);
        SDL_RenderClear(s.renderer);
        if (s.hasContent) SDL_RenderCopy(s.renderer, s.texture, nullptr, nullptr);
        // Without a window manager nobody frames the window: it draws its own edge.
        int top = 0, left = 0, bottom = 0, right = 0;
        if (SDL_GetWindowBordersSize(s.window, &top, &left, &bottom, &right) != 0 || (top | left | bottom | right) == 0) {
            SDL_SetRenderDrawColor(s.renderer, 96, 96, 100, 255);
            SDL_Rect edge{0, 0, s.width, s.height};
            SDL_RenderDrawRect(s.renderer, &edge);
        }
        SDL_RenderPresent(s.renderer);
    }

    // True when e became an input event for the toolbox; window events that only need a redraw are
    // handled here.
    bool Translate(const SDL_Event &e, InputEvent *out) {
        InputEvent ev;
        switch (e.type) {
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP: {
                if (e.button.button != SDL_BUTTON_LEFT) return false;
                ev.window = WindowOf(e.button.windowID);
                if (!ev.window) return false;
                const bool down = e.type == SDL_MOUSEBUTTONDOWN;
                // Keep getting the mouse while it is dragged outside the window.
                SDL_CaptureMouse(down ? SDL_TRUE : SDL_FALSE);
                ev.kind = down ? EventKind::MouseDown : EventKind::MouseUp;
                ev.x = e.button.x;
                ev.y = e.button.y;
                ev.buttonDown = down;
                ev.modifiers = Modifiers(SDL_GetModState());
                break;
            }
            case SDL_MOUSEMOTION:
                ev.window = WindowOf(e.motion.windowID);
                if (!ev.window) return false;
                ev.kind = EventKind::MouseMoved;
                ev.x = e.motion.x;
                ev.y = e.motion.y;
                ev.buttonDown = (e.motion.state & SDL_BUTTON_LMASK) != 0;
                ev.modifiers = Modifiers(SDL_GetModState());
                break;
            case SDL_KEYDOWN: {
                // Shift, Option and the like come with the keys and clicks they change, not on their own.
                switch (e.key.keysym.sym) {
                    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT:
                    case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_CAPSLOCK: case SDLK_MODE: return false;
                    default: break;
                }
                ev.window = WindowOf(e.key.windowID);
                ev.kind = EventKind::Key;
                ev.modifiers = Modifiers(SDL_Keymod(e.key.keysym.mod));
                const SDL_Keycode k = e.key.keysym.sym;
                if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_RETURN2) ev.key = Key::Return;
                else if (k == SDLK_ESCAPE) ev.key = Key::Escape;
                else if (k == SDLK_SPACE) ev.key = Key::Space;
                else if (k == SDLK_TAB) ev.key = Key::Tab;
                else if (k == SDLK_UP) ev.key = Key::Up;
                else if (k == SDLK_DOWN) ev.key = Key::Down;
                else if (k == SDLK_LEFT) ev.key = Key::Left;
                else if (k == SDLK_RIGHT) ev.key = Key::Right;
                else if (k == SDLK_BACKSPACE) ev.key = Key::Backspace;
                else {
                    ev.key = Key::Other;
                    // Keycodes of characters are their Unicode values; the others carry the scancode bit.
                    if (!(k & SDLK_SCANCODE_MASK) && k >= 0x20 && k < 0x110000 && k != SDLK_DELETE) {
                        // The character itself, with Shift and the keyboard's layout ('#', 'A'), comes as
                        // text input.
                        if (SDL_IsTextInputActive()) return false;
                        ev.character = uint32_t(k);
                    }
                }
                break;
            }
            case SDL_TEXTINPUT: {
                WindowRef w = WindowOf(e.text.windowID);
                for (uint32_t ch : Utf8Characters(e.text.text)) {
                    if (ch == ' ') continue;  // Space came as its own key
                    InputEvent t;
                    t.kind = EventKind::Key;
                    t.window = w;
                    t.key = Key::Other;
                    t.character = ch;
                    t.modifiers = Modifiers(SDL_GetModState());
                    pending_.push_back(t);
                }
                if (pending_.empty()) return false;
                *out = pending_.front();
                pending_.pop_front();
                return true;
            }
            case SDL_WINDOWEVENT: {
                WindowRef w = WindowOf(e.window.windowID);
                if (!w) return false;
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    ev.kind = EventKind::WindowClose;
                    ev.window = w;
                    break;
                }
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                    e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    if (Surface *s = Find(w)) Render(*s);
                }
                return false;
            }
            default:
                // SDL_QUIT follows the close of the last window, which came as its own event.
                return false;
        }
        *out = ev;
        return true;
    }

    std::map<WindowRef, Surface> surfaces_;
    std::deque<InputEvent> pending_;  // the rest of a text input of several characters
    std::map<Uint32, WindowRef> ids_;
};

}  // namespace

// Exported so the display's own tests can drive the backend directly.
// The toolbox view is not needed: SDL windows report their own input.
__attribute__((visibility("default"))) std::unique_ptr<Backend> CreateSdlBackend(ToolboxView &, std::string *why) {
    auto backend = std::make_unique<SdlBackend>();
    if (!backend->Open(why)) return nullptr;
    return backend;
}

}  // namespace display
