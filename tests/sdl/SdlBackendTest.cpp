// The SDL2 display under a private Xvfb: a window shows the pixels it is given, and xdotool's clicks,
// modifiers and keys come back as input events in window coordinates.
#include "XServer.h"

#include "display/Display.h"

#include <Platform/QuickDraw.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// The backend asks nothing of the toolbox, so an empty view will do.
class NoToolbox : public display::ToolboxView {
public:
    // Each answer is null, empty or false, so a backend that began to depend on the view would get
    // nothing useful from it.
    WindowRef FrontWindow() override { return nullptr; }
    std::string WindowName(WindowRef) override { return ""; }
    bool WindowPixels(WindowRef, display::PixelView *) override { return false; }
    bool ControlBounds(WindowRef, uint32_t, int32_t, Rect *) override { return false; }
    bool CommandButtonBounds(WindowRef, uint32_t, Rect *) override { return false; }
    bool SliderThumbPoint(WindowRef, uint32_t, int32_t, double *, double *) override { return false; }
    bool SliderPointForValue(WindowRef, uint32_t, int32_t, int32_t, double *, double *) override { return false; }
    bool PopupItemPoint(WindowRef, uint32_t, int32_t, int32_t, double *, double *) override { return false; }
};

// Each test has its own X server and backend. OpenWindow puts a filled window on the screen and
// gives its X id, Drive aims xdotool at that id while pumping the backend, and First picks out the
// events to check. The backend is polled on the test's own thread, so any wait for an outside
// program has to keep calling WaitEvent, or the input that program causes is not collected.
class SdlDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // A machine without Xvfb skips the tests, but one with Xvfb and no xdotool fails them, so
        // a half-complete setup is noticed.
        if (FindProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(FindProgram("xdotool").empty()) << "xdotool is needed beside Xvfb";
        ASSERT_TRUE(server_.Start(&why)) << why;
        // SDL reads this variable when its video part starts, so it has to be set before the
        // backend is created.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // The backend's entry is a weak reference; one strong use of the library keeps it linked.
        ASSERT_FALSE(IsValidPort(nullptr));
        // A weak function that was not linked has a null address; testing it first turns a crash
        // on the next call into a readable failure.
        ASSERT_TRUE(display::CreateSdlBackend) << "the SDL backend is not built in";
        backend_ = display::CreateSdlBackend(toolbox_, &why);
        ASSERT_TRUE(backend_) << why;
    }
    // Members are destroyed only after TearDown, so resetting here closes the backend while
    // server_ and toolbox_ still exist. After a skipped SetUp the pointer is empty and this does
    // nothing.
    void TearDown() override { backend_.reset(); }

    // Opens a shown window filled with one colour and waits until X knows it; returns its X id.
    unsigned long OpenWindow(WindowRef ref, const std::string &title, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
        pixels_.assign(size_t(w) * size_t(h) * 4, 0);
        // Four bytes a pixel in the order A, R, G, B, with alpha at 255. The buffer is shared, so
        // opening a second window overwrites the pixels used for the first.
        for (size_t i = 0; i < pixels_.size(); i += 4) pixels_[i] = 255, pixels_[i + 1] = r, pixels_[i + 2] = g, pixels_[i + 3] = b;
        EXPECT_TRUE(backend_->CreateSurface(ref, title, w, h));
        // The view only points into pixels_; its row length is in bytes, so a window 240 wide has
        // rows of 960.
        display::PixelView view{pixels_.data(), int32_t(w * 4), w, h};
        backend_->Present(ref, view, Rect{0, 0, SInt16(h), SInt16(w)});
        backend_->ShowSurface(ref, true);
        Child find;
        // --sync makes xdotool wait for a visible window of this title, and timeout ends that wait
        // after 10 s.
        EXPECT_TRUE(find.Start({"timeout", "10", "xdotool", "search", "--sync", "--onlyvisible", "--name", title}));
        std::string out;
        int status = -1;
        while (!find.Finish(50, &status, &out)) Pump(nullptr, 0);
        // Events pumped during the wait are dropped, so they can't be mistaken for the input a
        // test sends later.
        EXPECT_EQ(status, 0) << "window did not appear";
        // xdotool prints the id in decimal. Empty output gives 0, which the tests reject before
        // using the id.
        return std::strtoul(out.c_str(), nullptr, 10);
    }

    // Collects events for up to timeoutMs, stopping early once `done` says so.
    std::vector<display::InputEvent> Pump(const std::function<bool(const std::vector<display::InputEvent> &)> &done,
                                          int timeoutMs) {
        std::vector<display::InputEvent> got;
        // Steps of 20 ms: 50 ms gives 2 steps, and a timeout of 0 still gives one, so each call
        // polls at least once.
        const int steps = std::max(1, timeoutMs / 20);
        for (int i = 0; i < steps; ++i) {
            display::InputEvent e;
            // At most one event is taken a step. A step that finds one waiting can end early, so
            // timeoutMs is roughly an upper limit.
            if (backend_->WaitEvent(&e, 20) == display::Backend::Wait::Event) got.push_back(e);
            if (done && done(got)) break;
        }
        return got;
    }

    // Runs xdotool with the arguments while pumping events, until `done` or 10 s.
    std::vector<display::InputEvent> Drive(const std::vector<std::string> &args,
                                           const std::function<bool(const std::vector<display::InputEvent> &)> &done) {
        std::vector<std::string> argv{"timeout", "10", "xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        Child tool;
        EXPECT_TRUE(tool.Start(argv));
        std::vector<display::InputEvent> all;
        int status = -1;
        bool finished = false;
        // 500 steps of up to 20 ms make the 10 s. Both conditions are needed: xdotool can exit
        // before its last event has come through, and the wanted event can arrive before xdotool
        // has exited and given its status. Unlike in Pump, `done` must not be empty here.
        for (int i = 0; i < 500 && !(finished && done(all)); ++i) {
            display::InputEvent e;
            if (backend_->WaitEvent(&e, 20) == display::Backend::Wait::Event) all.push_back(e);
            // A timeout of 0 only polls, leaving the waiting to WaitEvent. Once the child has
            // finished it is not asked again.
            if (!finished) finished = tool.Finish(0, &status, nullptr);
        }
        EXPECT_TRUE(finished);
        EXPECT_EQ(status, 0);
        return all;
    }

    // The result points into v, so the vector must outlive it; null means no event of that kind
    // came.
    static const display::InputEvent *First(const std::vector<display::InputEvent> &v, display::EventKind k) {
        for (const auto &e : v)
            if (e.kind == k) return &e;
        return nullptr;
    }

    XServer server_;
    NoToolbox toolbox_;
    std::unique_ptr<display::Backend> backend_;
    // Holds the pixels of the latest OpenWindow; a test may edit them and present again.
    std::vector<uint8_t> pixels_;
};

// Not windows at all: their addresses serve as two distinct, non-null refs that the backend must
// hand back unchanged in its events. Code that looked inside such a ref would read a plain int.
int gWindowA, gWindowB;
WindowRef RefA() { return reinterpret_cast<WindowRef>(&gWindowA); }
WindowRef RefB() { return reinterpret_cast<WindowRef>(&gWindowB); }

TEST_F(SdlDisplay, ShowsThePortPixelsAndDeliversAClickAtWindowCoordinates) {
    const unsigned long xid = OpenWindow(RefA(), "qm-sdl-click", 240, 160, 200, 40, 90);
    ASSERT_NE(xid, 0u);
    // What X shows is what the port holds: bytes A, R, G, B became the colour (200, 40, 90).
    unsigned long rgb = 0;
    ASSERT_TRUE(ReadWindowPixel(server_.Display(), xid, 10, 10, &rgb));
    // 200, 40 and 90 are C8, 28 and 5A in hex.
    EXPECT_EQ(rgb, 0xC8285Aul);

    // A damaged corner changes there.
    for (int y = 100; y < 120; ++y)
        for (int x = 150; x < 170; ++x) {
            // This changes only the buffer; the window keeps its old colour until Present is
            // called.
            uint8_t *p = &pixels_[(size_t(y) * 240 + size_t(x)) * 4];
            p[1] = 10, p[2] = 220, p[3] = 30;
        }
    // The Rect runs top, left, bottom, right, so it covers rows 100 to 119 and columns 150 to 169.
    // Pixel (160, 110) lies inside and must change, while (10, 10) lies outside and must keep its
    // first colour.
    backend_->Present(RefA(), display::PixelView{pixels_.data(), 240 * 4, 240, 160}, Rect{100, 150, 120, 170});
    ASSERT_TRUE(ReadWindowPixel(server_.Display(), xid, 160, 110, &rgb));
    EXPECT_EQ(rgb, 0x0ADC1Eul);
    ASSERT_TRUE(ReadWindowPixel(server_.Display(), xid, 10, 10, &rgb));
    EXPECT_EQ(rgb, 0xC8285Aul);

    auto events = Drive({"mousemove", "--window", std::to_string(xid), "60", "40", "click", "1"},
                        [](const auto &v) { return First(v, display::EventKind::MouseUp) != nullptr; });
    const display::InputEvent *down = First(events, display::EventKind::MouseDown);
    const display::InputEvent *up = First(events, display::EventKind::MouseUp);
    ASSERT_TRUE(down);
    ASSERT_TRUE(up);
    EXPECT_EQ(down->window, RefA());
    EXPECT_EQ(down->x, 60);
    EXPECT_EQ(down->y, 40);
    EXPECT_TRUE(down->buttonDown);
    EXPECT_EQ(down->modifiers, 0u);
    EXPECT_EQ(up->x, 60);
    EXPECT_FALSE(up->buttonDown);
    // Both pointers lead into the same vector, so their offsets give the order of arrival: the
    // press must come before the release.
    EXPECT_LT(down - events.data(), up - events.data());
}

TEST_F(SdlDisplay, ModifiersKeysAndDragsArrive) {
    const unsigned long xid = OpenWindow(RefA(), "qm-sdl-keys", 200, 120, 240, 240, 240);
    ASSERT_NE(xid, 0u);
    const std::string w = std::to_string(xid);
    struct Case {
        const char *key;
        uint32_t modifiers;
    } cases[] = {{"shift", display::kModShift}, {"alt", display::kModOption}};
    for (const Case &c : cases) {
        // The key goes down before the click and up after it, so the press carries the modifier
        // and the next case starts with no key held.
        auto events = Drive({"mousemove", "--window", w, "30", "20", "keydown", c.key, "click", "1", "keyup", c.key},
                            [](const auto &v) { return First(v, display::EventKind::MouseUp) != nullptr; });
        const display::InputEvent *down = First(events, display::EventKind::MouseDown);
        ASSERT_TRUE(down) << c.key;
        EXPECT_EQ(down->modifiers, c.modifiers) << c.key;
    }
    // A drag: moves with the button held, in window coordinates.
    auto drag = Drive({"mousemove", "--window", w, "20", "60", "mousedown", "1", "mousemove", "--window", w, "90", "70",
                       "mouseup", "1"},
                      [](const auto &v) { return First(v, display::EventKind::MouseUp) != nullptr; });
    // The number of moves in between isn't fixed, so one move at (90, 70) with the button held is
    // enough. The first move, to (20, 60), comes before the press and can't count.
    bool draggedThere = false;
    for (const auto &e : drag)
        if (e.kind == display::EventKind::MouseMoved && e.buttonDown && e.x == 90 && e.y == 70) draggedThere = true;
    EXPECT_TRUE(draggedThere);
    // Keys the toolbox knows by name.
    auto keys = Drive({"windowfocus", "--sync", w, "key", "--delay", "20", "Return", "Escape", "space", "Tab", "a",
                       "numbersign", "shift+b", "BackSpace", "Up", "Down"},
                      [](const auto &v) {
                          // Ten keys are sent, so waiting stops at the tenth Key event.
                          int n = 0;
                          for (const auto &e : v) n += e.kind == display::EventKind::Key;
                          return n >= 10;
                      });
    std::vector<display::Key> seen;
    std::vector<uint32_t> characters;
    for (const auto &e : keys)
        if (e.kind == display::EventKind::Key) {
            seen.push_back(e.key);
            // Named keys are told apart by `key` alone; a character is collected only for the
            // rest.
            if (e.key == display::Key::Other) characters.push_back(e.character);
        }
    // The three Other entries are a, # and B. The lists must match exactly, so pressing Shift for
    // the B must not add a Key event of its own.
    const std::vector<display::Key> want{display::Key::Return, display::Key::Escape, display::Key::Space,
                                         display::Key::Tab,    display::Key::Other,  display::Key::Other,
                                         display::Key::Other,  display::Key::Backspace, display::Key::Up,
                                         display::Key::Down};
    EXPECT_EQ(seen, want);
    // Characters as typed, with Shift: '#' and 'B', not the keys' '3' and 'b'.
    EXPECT_EQ(characters, (std::vector<uint32_t>{'a', '#', 'B'}));
}

TEST_F(SdlDisplay, EachWindowReportsItsOwnInputAndGoesAwayWhenDestroyed) {
    const unsigned long a = OpenWindow(RefA(), "qm-sdl-first", 120, 80, 255, 0, 0);
    const unsigned long b = OpenWindow(RefB(), "qm-sdl-second", 120, 80, 0, 0, 255);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // Both windows are open and only the second is clicked, so the event must carry the second ref
    // and coordinates measured from that window's own corner.
    auto events = Drive({"mousemove", "--window", std::to_string(b), "15", "25", "click", "1"},
                        [](const auto &v) { return First(v, display::EventKind::MouseUp) != nullptr; });
    const display::InputEvent *down = First(events, display::EventKind::MouseDown);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->window, RefB());
    EXPECT_EQ(down->x, 15);
    EXPECT_EQ(down->y, 25);
    backend_->DestroySurface(RefB());
    backend_->DestroySurface(RefB());  // twice is harmless
    // Presenting to a window that is gone, or that never was, is ignored.
    backend_->Present(RefB(), display::PixelView{pixels_.data(), 120 * 4, 120, 80}, Rect{0, 0, 80, 120});
    // RefB was destroyed above, so it is free for use again and the zero width is what must be
    // refused. The next line has a good size but a null ref.
    EXPECT_FALSE(backend_->CreateSurface(RefB(), "bad", 0, 10));
    EXPECT_FALSE(backend_->CreateSurface(nullptr, "bad", 10, 10));
    Child gone;
    // There is no --sync here: the search has to look once and give up, not wait for a window to
    // appear.
    ASSERT_TRUE(gone.Start({"xdotool", "search", "--onlyvisible", "--name", "qm-sdl-second"}));
    // Starts at 0, the value the last check rejects, so a status that was never filled in can't
    // pass for a failed search.
    int status = 0;
    ASSERT_TRUE(gone.Finish(5000, &status, nullptr));
    EXPECT_NE(status, 0);  // no such window any more
}

}  // namespace
