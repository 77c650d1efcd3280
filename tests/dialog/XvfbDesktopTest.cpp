// The dialog as a desktop user meets it: real SDL2 windows under a private Xvfb, with openbox as the
// window manager and without one, driven by xdotool. Each run leaves screenshots in QM_SCREENSHOT_DIR.
#include "Screenshot.h"
#include "XServer.h"

#include "ResFileBytes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>

namespace {

long NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The dialog's NTSC window: where its parts are, in window coordinates.
constexpr int kPreviewX = 60, kPreviewY = 60;     // inside the frame control's picture
constexpr int kSwatchX = 951, kSwatchY = 206;     // the replacement colour's box
constexpr int kMethodX = 903, kMethodY = 260;     // the method pop-up
constexpr int kManualX = 64, kManualY = 581;      // Manual
constexpr int kAboutX = 165, kAboutY = 581;       // About
constexpr int kOkX = 999, kOkY = 581;             // OK
constexpr unsigned long kEdge = 0x606064;         // the edge a window draws without a window manager
constexpr int kHexX = 117, kHexY = 165;           // the colour picker's hex field

class Desktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (FindProgram("Xvfb").empty()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_FALSE(FindProgram("xdotool").empty()) << "xdotool is needed beside Xvfb";
        std::string why;
        ASSERT_TRUE(server_.Start(&why)) << why;
        char pattern[] = "/tmp/qm-xvfb-desktop-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/bin");
        std::filesystem::create_directories(QM_SCREENSHOT_DIR);
        setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
        setenv("HOME", dir_.c_str(), 1);
        setenv("HITOOLBOX_DISPLAY", "sdl", 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        unsetenv("HITOOLBOX_SCRIPT");
        const char *path = std::getenv("PATH");
        setenv("PATH", (dir_ + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
    }

    void TearDown() override {
        if (!viewerPidFile_.empty()) {
            std::ifstream in(viewerPidFile_);
            long pid = 0;
            if (in >> pid && pid > 0) kill(pid_t(pid), SIGKILL);
        }
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // The desktop's opener: a script that runs `body`.
    void Opener(const std::string &body) {
        const std::string opener = dir_ + "/bin/xdg-open";
        std::ofstream(opener) << "#!/bin/sh\n" << body;
        chmod(opener.c_str(), 0755);
    }

    // A viewer that keeps running (as mupdf does) until the test ends.
    void StayingViewer() {
        viewerPidFile_ = dir_ + "/viewer.pid";
        Opener("echo $$ > '" + viewerPidFile_ + "'\nexec sleep 60\n");
    }

    bool StartWindowManager() {
        if (FindProgram("openbox").empty()) return false;
        // On a loaded machine openbox now and then never takes the screen; a second start does.
        std::string said;
        for (int attempt = 0; attempt < 3 && !HasWindowManager(server_.Display()); ++attempt) {
            wm_ = std::make_unique<Child>();
            EXPECT_TRUE(wm_->Start({"openbox", "--sm-disable"}));
            const long deadline = NowMs() + 15000;
            int status = -1;
            while (NowMs() < deadline && !HasWindowManager(server_.Display())) {
                if (wm_->Finish(0, &status, &said)) break;  // it ended: start it again
                usleep(50000);
            }
        }
        EXPECT_TRUE(HasWindowManager(server_.Display())) << "openbox did not start: " << said;
        return true;
    }

    void StartHost(std::vector<std::string> args, const std::string &trace = "") {
        std::vector<std::string> argv{"timeout", "60", "env"};
        if (!trace.empty()) argv.push_back("HYHOST_TRACE=" + trace);
        argv.push_back(HYHOST_EXE);
        argv.push_back("configure");
        argv.insert(argv.end(), args.begin(), args.end());
        ASSERT_TRUE(host_.Start(argv));
    }

    int HostStatus() {
        int status = -1;
        EXPECT_TRUE(host_.Finish(30000, &status, nullptr)) << "hyhost did not end";
        return status;
    }

    // The visible window whose name matches, waiting for it; 0 when none came.
    unsigned long Find(const std::string &name) {
        Child c;
        if (!c.Start({"timeout", "15", "xdotool", "search", "--sync", "--onlyvisible", "--name", name})) return 0;
        int status = -1;
        std::string out;
        if (!c.Finish(20000, &status, &out) || status != 0) return 0;
        return std::strtoul(out.c_str(), nullptr, 10);
    }

    // Whether a visible window of that name is there within ms.
    bool Shows(const std::string &name, int ms) {
        const long deadline = NowMs() + ms;
        do {
            Child c;
            int status = -1;
            if (c.Start({"xdotool", "search", "--onlyvisible", "--name", name}) && c.Finish(5000, &status, nullptr) &&
                status == 0)
                return true;
            usleep(100000);
        } while (NowMs() < deadline);
        return false;
    }

    bool GoneWithin(const std::string &name, int ms) {
        const long deadline = NowMs() + ms;
        while (NowMs() < deadline) {
            if (!Shows(name, 0)) return true;
            usleep(100000);
        }
        return false;
    }

    void Xdo(const std::vector<std::string> &args) {
        std::vector<std::string> argv{"timeout", "15", "xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        Child c;
        int status = -1;
        ASSERT_TRUE(c.Start(argv));
        ASSERT_TRUE(c.Finish(20000, &status, nullptr));
        EXPECT_EQ(status, 0) << args[0];
    }

    void Click(unsigned long window, int x, int y) {
        Xdo({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y), "sleep", "0.2",
             "click", "1", "sleep", "0.3"});
    }

    void Key(const std::string &key) { Xdo({"key", key, "sleep", "0.3"}); }

    unsigned long Pixel(unsigned long window, int x, int y) {
        unsigned long rgb = 0;
        EXPECT_TRUE(ReadWindowPixel(server_.Display(), window, x, y, &rgb));
        return rgb;
    }

    ScreenRect Where(unsigned long window) {
        ScreenRect r;
        EXPECT_TRUE(WindowOnScreen(server_.Display(), window, &r));
        return r;
    }

    void Shot(const std::string &name) {
        EXPECT_TRUE(SaveScreenPng(server_.Display(), std::string(QM_SCREENSHOT_DIR) + "/" + name + ".png"));
    }

    // Polls until check() holds or ms pass: on a loaded machine a window is mapped, placed and drawn late.
    template <class Check>
    static bool Eventually(Check check, int ms = 10000) {
        const long deadline = NowMs() + ms;
        while (!check()) {
            if (NowMs() >= deadline) return false;
            usleep(50000);
        }
        return true;
    }

    bool CentredOn(unsigned long child, unsigned long parent, int slack) {
        ScreenRect c, p;
        if (!WindowOnScreen(server_.Display(), child, &c) || !WindowOnScreen(server_.Display(), parent, &p)) return false;
        return std::abs(2 * c.x + c.width - (2 * p.x + p.width)) <= 2 * slack &&
               std::abs(2 * c.y + c.height - (2 * p.y + p.height)) <= 2 * slack;
    }

    // The window's centre is the parent's, within `slack` pixels (once the window manager has placed it).
    void ExpectCentredOn(unsigned long child, unsigned long parent, int slack) {
        Eventually([&] { return CentredOn(child, parent, slack); });
        const ScreenRect c = Where(child), p = Where(parent);
        EXPECT_NEAR(2 * c.x + c.width, 2 * p.x + p.width, 2 * slack);
        EXPECT_NEAR(2 * c.y + c.height, 2 * p.y + p.height, 2 * slack);
    }

    // XServer first: the host and the window manager end before the server does.
    XServer server_;
    std::unique_ptr<Child> wm_;
    Child host_;
    std::string dir_;
    std::string viewerPidFile_;
};

TEST_F(Desktop, UnderAWindowManagerTheDialogsWindowsOpenAboveItCentredAndLeaveItsPicture) {
    if (!StartWindowManager()) GTEST_SKIP() << "openbox is not installed";
    Opener("exit 3\n");  // no program for PDF files: the dialog's alert
    StartHost({"demo"});
    const unsigned long dialog = Find("^Quillmarrow: NTSC$");
    ASSERT_NE(dialog, 0u);
    Eventually([&] { return Pixel(dialog, kPreviewX, kPreviewY) != 0xECECECu; });
    usleep(300000);
    const unsigned long preview = Pixel(dialog, kPreviewX, kPreviewY), swatch = Pixel(dialog, kSwatchX, kSwatchY);
    EXPECT_NE(preview, 0xECECECu) << "the preview is blank to begin with";

    const struct {
        const char *what, *name;
        int x, y;
        const char *closeKey;
    } children[] = {
        {"picker", "^Colors$", kSwatchX, kSwatchY, "Escape"},
        {"alert", "^Internal Notification:$", kManualX, kManualY, "Return"},
        {"about", "^About Quillmarrow$", kAboutX, kAboutY, "Return"},
    };
    for (const auto &c : children) {
        SCOPED_TRACE(c.what);
        Click(dialog, c.x, c.y);
        const unsigned long child = Find(c.name);
        ASSERT_NE(child, 0u);
        usleep(300000);
        Shot(std::string("openbox-") + c.what);
        EXPECT_EQ(TransientFor(server_.Display(), child), dialog);
        ExpectCentredOn(child, dialog, 1);
        // The dialog beneath still shows its picture and its colour box.
        EXPECT_EQ(Pixel(dialog, kPreviewX, kPreviewY), preview);
        EXPECT_EQ(Pixel(dialog, kSwatchX, kSwatchY), swatch);
        // The child has the keyboard.
        Key(c.closeKey);
        EXPECT_TRUE(GoneWithin(c.name, 5000));
    }
    Key("Escape");  // the dialog's Cancel
    EXPECT_EQ(HostStatus(), 0);
}

TEST_F(Desktop, WithoutAWindowManagerWindowsHaveEdgesTakeTypedColoursPopUpsOpenOnAClickAndTheManualNeverBlocks) {
    StayingViewer();
    StartHost({"demo"});
    const unsigned long dialog = Find("^Quillmarrow: NTSC$");
    ASSERT_NE(dialog, 0u);
    usleep(300000);
    EXPECT_EQ(Pixel(dialog, 0, 300), kEdge);
    EXPECT_EQ(Pixel(dialog, 500, 0), kEdge);

    Click(dialog, kSwatchX, kSwatchY);
    const unsigned long picker = Find("^Colors$");
    ASSERT_NE(picker, 0u);
    usleep(300000);
    ExpectCentredOn(picker, dialog, 1);
    EXPECT_EQ(Pixel(picker, 0, 100), kEdge);
    EXPECT_EQ(Pixel(picker, 200, 0), kEdge);
    // A colour typed into the hex field; Return chooses it and the dialog's colour box shows it.
    Click(picker, kHexX, kHexY);
    Xdo({"type", "--delay", "50", "#12AB00"});  // type takes every word after it as text
    usleep(300000);
    Shot("nowm-picker-typed");
    Key("Return");
    EXPECT_TRUE(GoneWithin("^Colors$", 5000));
    Eventually([&] { return Pixel(dialog, kSwatchX, kSwatchY) == 0x12AB00u; });
    EXPECT_EQ(Pixel(dialog, kSwatchX, kSwatchY), 0x12AB00u);

    // A click opens the method menu and it stays open; Down and Return choose the second method.
    const unsigned long closed = Pixel(dialog, kMethodX, kMethodY + 22);
    Click(dialog, kMethodX, kMethodY);
    Shot("nowm-menu-open");
    EXPECT_NE(Pixel(dialog, kMethodX, kMethodY + 22), closed) << "no menu under the pop-up";
    Key("Down");
    Key("Return");
    Shot("nowm-menu-chosen");

    // The manual opens in a viewer that keeps running: no alert, and the dialog answers at once.
    Click(dialog, kManualX, kManualY);
    EXPECT_FALSE(Shows("^Internal Notification:$", 3000));
    EXPECT_TRUE(std::filesystem::exists(viewerPidFile_)) << "the opener was not started";
    Click(dialog, kOkX, kOkY);
    EXPECT_EQ(HostStatus(), 0);

    const std::string text = Slurp(dir_ + "/kelpo-Prefs");
    std::vector<uint8_t> bytes(text.begin(), text.end());
    std::vector<resbytes::Resource> resources;
    std::string why;
    ASSERT_TRUE(resbytes::Parse(bytes, &resources, &why)) << why;
    bool found = false;
    for (const resbytes::Resource &r : resources)
        if (r.type == resbytes::Code("Pref") && r.id == 1) {
            EXPECT_EQ(resbytes::Decode(r.data).method, 2);
            found = true;
        }
    EXPECT_TRUE(found);
}

TEST_F(Desktop, TheFrameSliderEndsAtTheClipsLastFrame) {
    // Opened at frame 140 of the 150-frame demo clip: dragged to its right end, the slider shows 9/9
    // over frame 149, and no frame past the clip is asked for.
    const std::string trace = dir_ + "/trace.txt";
    StartHost({"demo", "--frame", "140"}, trace);
    const unsigned long dialog = Find("^Quillmarrow: NTSC$");
    ASSERT_NE(dialog, 0u);
    Xdo({"mousemove", "--window", std::to_string(dialog), "76", "523", "sleep", "0.2", "mousedown", "1", "sleep", "0.2",
         "mousemove", "--window", std::to_string(dialog), "400", "523", "sleep", "0.2", "mousemove", "--window",
         std::to_string(dialog), "900", "523", "sleep", "0.2", "mouseup", "1", "sleep", "0.5"});
    Shot("frame-range-end");
    Key("Escape");
    EXPECT_EQ(HostStatus(), 0);
    const std::string t = Slurp(trace);
    EXPECT_NE(t.find("GetFrame index=149 "), std::string::npos) << t;
    EXPECT_EQ(t.find("GetFrame index=150 "), std::string::npos) << t;
}

}  // namespace
