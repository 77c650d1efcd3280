/*
 * Runs a private X server and other child processes for tests, and asks an X display about its
 * windows. Both process classes go through Spawn, keep the pid, and end and reap a child that
 * still runs when they are destroyed. XServer::Start must succeed before anything uses the
 * display, since it also sets DISPLAY, which later children inherit. The query functions each open
 * a connection of their own and close it again, so they share no state with the server object.
 */
#include "XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

namespace {
long NowMs() {
    timespec ts;
    // A monotonic clock keeps the deadlines below right when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Starts a program without a shell. stdoutFd (or /dev/null) becomes its standard output, its standard
// error is /dev/null, and it gets SIGKILL when this process dies, so a test killed by its runner leaves
// no server behind and holds none of the runner's pipes open. keepFd stays open in the child.
pid_t Spawn(const std::vector<std::string> &args, int keepFd, int stdoutFd) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died between fork and prctl, no death signal would ever come; a changed parent
    // pid shows that case.
    if (getppid() != parent) _exit(127);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(stdoutFd >= 0 ? stdoutFd : null, 1);
    dup2(null, 2);
    // This follows the dup2 calls because it also closes the descriptors they copied from.
    for (int fd = 3; fd < 1024; ++fd)
        if (fd != keepFd) close(fd);
    execve(argv[0], argv.data(), environ);
    _exit(127);
}
}  // namespace

std::string FindProgram(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string p = path ? path : "/usr/bin:/bin";
    // For "/a:/b" the entries end at 2 and 5; start then becomes 6, past the length of 5, and the
    // loop stops. The first executable match wins.
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        const std::string candidate = p.substr(start, end - start) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

XServer::~XServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        // Reaps the server, so that no zombie stays and it is gone before the test goes on.
        waitpid(pid_, &status, 0);
    }
}

bool XServer::Start(std::string *why) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        *why = "Xvfb is not installed";
        return false;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        *why = "pipe failed";
        return false;
    }
    // -displayfd: the server picks a free display number and writes it to the pipe when ready.
    pid_ = Spawn({xvfb, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                 fds[1], -1);
    // With the parent's write end closed, a server that exits early shows up as end of file
    // instead of a wait for the full deadline.
    close(fds[1]);
    if (pid_ < 0) {
        close(fds[0]);
        *why = "Xvfb could not be started";
        return false;
    }
    std::string number;
    const long deadline = NowMs() + 15000;
    // The number may arrive in pieces, so reading goes on to the newline; the 200 ms poll lets the
    // 15 second deadline be checked in between.
    while (NowMs() < deadline && number.find('\n') == std::string::npos) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (poll(&pfd, 1, 200) <= 0) continue;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, size_t(n));
    }
    close(fds[0]);
    // The child may still be running here; pid_ keeps it for the destructor to end.
    if (number.empty() || number.find('\n') == std::string::npos) {
        *why = "Xvfb did not report a display";
        return false;
    }
    // "99\n" becomes ":99".
    display_ = ":" + number.substr(0, number.find('\n'));
    setenv("DISPLAY", display_.c_str(), 1);
    return true;
}

Child::~Child() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        int status;
        waitpid(pid_, &status, 0);
    }
    if (out_ >= 0) close(out_);
}

bool Child::Start(const std::vector<std::string> &argv) {
    int fds[2];
    if (argv.empty() || pipe(fds) != 0) return false;
    std::vector<std::string> args = argv;
    // Spawn uses execve, which does not search PATH, so a bare name is resolved first.
    if (args[0].find('/') == std::string::npos) args[0] = FindProgram(args[0]);
    if (args[0].empty()) return false;
    pid_ = Spawn(args, -1, fds[1]);
    close(fds[1]);
    out_ = fds[0];
    // Lets the reads in Finish return at once when the child has written nothing, so that its
    // timeout holds.
    fcntl(out_, F_SETFL, O_NONBLOCK);
    return pid_ > 0;
}

// Polls every 10 ms, emptying the pipe each round so that a child with much output does not block
// on a full pipe. Output gathered before a timeout stays in collected_ for the next call. A child
// ended by a signal gives status -1. A timeout of 0 makes a single pass.
bool Child::Finish(int timeoutMs, int *status, std::string *output) {
    const long deadline = NowMs() + timeoutMs;
    for (;;) {
        char buf[256];
        ssize_t n;
        while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) collected_.append(buf, size_t(n));
        int st = 0;
        if (pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) {
            // Forgetting the pid keeps the destructor from killing an unrelated process that was
            // given the same number. The read that follows picks up what the child wrote between
            // the last read and its end.
            pid_ = -1;
            while (out_ >= 0 && (n = read(out_, buf, sizeof buf)) > 0) collected_.append(buf, size_t(n));
            if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            if (output) *output = collected_;
            return true;
        }
        if (NowMs() >= deadline) return false;
        usleep(10000);
    }
}

bool ReadWindowPixel(const std::string &display, unsigned long xid, int x, int y, unsigned long *rgb) {
    ::Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    XSync(dpy, False);
    XImage *img = XGetImage(dpy, Window(xid), x, y, 1, 1, AllPlanes, ZPixmap);
    bool ok = img != nullptr;
    if (img) {
        *rgb = XGetPixel(img, 0, 0) & 0xFFFFFF;
        XDestroyImage(img);
    }
    XCloseDisplay(dpy);
    return ok;
}

bool WindowOnScreen(const std::string &display, unsigned long xid, ScreenRect *out) {
    ::Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    XWindowAttributes a;
    Window child;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent window, which may be a window
    // manager's frame, so the content's corner (0, 0) is translated to root coordinates instead.
    bool ok = XGetWindowAttributes(dpy, Window(xid), &a) &&
              XTranslateCoordinates(dpy, Window(xid), DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    if (ok) *out = ScreenRect{x, y, a.width, a.height};
    XCloseDisplay(dpy);
    return ok;
}

unsigned long TransientFor(const std::string &display, unsigned long xid) {
    ::Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return 0;
    Window parent = 0;
    if (!XGetTransientForHint(dpy, Window(xid), &parent)) parent = 0;
    XCloseDisplay(dpy);
    return parent;
}

bool HasWindowManager(const std::string &display) {
    ::Display *dpy = XOpenDisplay(display.c_str());
    if (!dpy) return false;
    // True asks for the atom just if it exists already; None means that no client has ever named
    // it, so the property cannot be set.
    Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
    bool found = false;
    if (check != None) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char *data = nullptr;
        // Reads at most one 32-bit unit and leaves the property in place; n stays 0 when the root
        // window does not have it.
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, AnyPropertyType, &type, &format, &n,
                               &after, &data) == Success) {
            found = n > 0;
            if (data) XFree(data);
        }
    }
    XCloseDisplay(dpy);
    return found;
}
