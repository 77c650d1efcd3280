// Launch Services: a document opens in the desktop's default application through xdg-open, started
// directly (no shell, so no quoting of the path can go wrong) with standard input from /dev/null.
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

// xdg-open normally returns once the application is started; one that takes longer is left running
// and reaped by a later call.
constexpr double kWaitSeconds = 10.0;
std::vector<pid_t> gStillRunning;

void ReapFinished() {
    for (auto it = gStillRunning.begin(); it != gStillRunning.end();) {
        int status;
        pid_t r = waitpid(*it, &status, WNOHANG);
        if (r == *it || (r < 0 && errno == ECHILD)) it = gStillRunning.erase(it);
        else ++it;
    }
}

OSStatus FromExitStatus(int status) {
    if (!WIFEXITED(status)) return kLSUnknownErr;
    switch (WEXITSTATUS(status)) {
        case 0: return noErr;
        case 2: return fnfErr;                     // the file does not exist
        case 3: return kLSApplicationNotFoundErr;  // a tool xdg-open needs is missing
        default: return kLSUnknownErr;             // syntax error or the action failed
    }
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
    ReapFinished();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    char program[] = "xdg-open";
    std::vector<char> path(inRef->path, inRef->path + len + 1);
    char *argv[] = {program, path.data(), nullptr};
    pid_t pid = 0;
    int err = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (err == ENOENT) return kLSApplicationNotFoundErr;
    if (err != 0) return kLSUnknownErr;

    auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            if (outLaunchedRef) *outLaunchedRef = *inRef;
            return FromExitStatus(status);
        }
        if (r < 0 && errno != EINTR) return kLSUnknownErr;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > kWaitSeconds) {
            gStillRunning.push_back(pid);
            return kLSLaunchInProgressErr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
