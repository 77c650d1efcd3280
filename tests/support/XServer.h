// A private Xvfb server (a 1280x800 screen, room for the largest dialog window) for one test process, and
// child processes started without a shell.
#ifndef TESTS_SUPPORT_XSERVER_H
#define TESTS_SUPPORT_XSERVER_H

#include <sys/types.h>

#include <string>
#include <vector>

// Full path of a program found in PATH, or "".
std::string FindProgram(const std::string &name);

class XServer {
public:
    XServer() = default;
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    ~XServer();
    // Starts Xvfb on a display number it picks itself and sets DISPLAY to it. False (with why) on failure.
    bool Start(std::string *why);
    const std::string &Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// The colour (0xRRGGBB) X shows at (x, y) of window xid; false when it cannot be read.
bool ReadWindowPixel(const std::string &display, unsigned long xid, int x, int y, unsigned long *rgb);

// Where window xid's content lies on the screen; false when there is no such window.
struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};
bool WindowOnScreen(const std::string &display, unsigned long xid, ScreenRect *out);
// The window xid is transient for (its WM_TRANSIENT_FOR hint), or 0.
unsigned long TransientFor(const std::string &display, unsigned long xid);
// Whether a window manager runs on the display (_NET_SUPPORTING_WM_CHECK on the root window).
bool HasWindowManager(const std::string &display);

// A child process started without a shell; its standard output is collected by Finish.
class Child {
public:
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child();
    bool Start(const std::vector<std::string> &argv);
    // True when it has ended (exit status in *status); waits at most timeoutMs.
    bool Finish(int timeoutMs, int *status, std::string *output);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string collected_;
};

#endif
