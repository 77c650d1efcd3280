// Launch Services: a document opens in the desktop's default application through xdg-open, started
// directly (no shell, so no quoting of the path can go wrong) with standard input, output and error on
// /dev/null, in a session of its own so that the viewer outlives an interrupted host. The viewer it starts
// would otherwise hold the host's output open: `out=$(hyhost configure clip)` would wait for the viewer.
//
// xdg-open may return at once or stay until the viewer it started is closed. The caller waits only for
// its verdict: an exit within kVerdictSeconds gives its status (no opener, no application for the
// file...); an opener still running then has started the viewer, which is success. It is reaped by a
// thread of its own whenever it ends.
#include <Platform/Toolbox.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr double kVerdictSeconds = 1.5;

OSStatus FromExitStatus(int status) {
    if (!WIFEXITED(status)) return kLSUnknownErr;
    switch (WEXITSTATUS(status)) {
        case 0: return noErr;
        case 2: return fnfErr;                     // the file does not exist
        case 3: return kLSApplicationNotFoundErr;  // a tool xdg-open needs is missing
        default: return kLSUnknownErr;             // syntax error or the action failed
    }
}

void ReapLater(pid_t pid) {
    std::thread([pid] {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

OSStatus LSOpenFSRef(const FSRef *inRef, FSRef *outLaunchedRef) {
    if (outLaunchedRef) outLaunchedRef->path[0] = '\0';
    if (!inRef) return paramErr;
    size_t len = 0;
    while (len < sizeof inRef->path && inRef->path[len]) ++len;
    if (len == 0 || len == sizeof inRef->path || inRef->path[0] != '/') return paramErr;
    struct stat st;
    if (stat(inRef->path, &st) != 0) return fnfErr;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char program[] = "xdg-open";
    std::vector<char> path(inRef->path, inRef->path + len + 1);
    char *argv[] = {program, path.data(), nullptr};
    pid_t pid = 0;
    int err = posix_spawnp(&pid, program, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (err == ENOENT) return kLSApplicationNotFoundErr;
    if (err != 0) return kLSUnknownErr;

    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            OSStatus result = FromExitStatus(status);
            if (result == noErr && outLaunchedRef) *outLaunchedRef = *inRef;
            return result;
        }
        if (r < 0 && errno != EINTR) return kLSUnknownErr;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > kVerdictSeconds) {
            ReapLater(pid);
            if (outLaunchedRef) *outLaunchedRef = *inRef;
            return noErr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
