// Temporary files and folders; see Platform/TemporaryFile.h for the rules.
#include <Platform/TemporaryFile.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr size_t kMaxBaseInName = 180;  // so that the temporary name stays under NAME_MAX
constexpr char kTag[] = ".part-";

void SplitPath(const std::string &path, std::string *dir, std::string *base) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        *dir = ".";
        *base = path;
    } else {
        *dir = slash == 0 ? "/" : path.substr(0, slash);
        *base = path.substr(slash + 1);
    }
}

// ".BASE.part-": what every temporary name for a file called base begins with.
std::string Prefix(const std::string &base) { return "." + base.substr(0, kMaxBaseInName) + kTag; }

uint64_t RandomBits() {
    uint64_t v = 0;
    if (getrandom(&v, sizeof v, GRND_NONBLOCK) == (ssize_t)sizeof v) return v;
    // No entropy yet (very early boot): still unguessable enough with O_EXCL behind it.
    static std::atomic<uint64_t> counter{0};
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    v = ((uint64_t)ts.tv_nsec << 20) ^ ((uint64_t)ts.tv_sec << 40) ^ ((uint64_t)getpid() << 8) ^ counter++;
    return v * 0x9E3779B97F4A7C15ull;
}

std::string NewName(const std::string &base) {
    char tail[48];
    std::snprintf(tail, sizeof tail, "%ld-%016" PRIx64, (long)getpid(), RandomBits());
    return Prefix(base) + tail;
}

// The process ID of a temporary name for base, or -1 when name is not one.
long OwnerOf(const std::string &name, const std::string &prefix) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return -1;
    const char *p = name.c_str() + prefix.size();
    long pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9' && digits < 10; ++p, ++digits) pid = pid * 10 + (*p - '0');
    if (digits == 0 || *p != '-') return -1;
    ++p;
    int hex = 0;
    for (; (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'); ++p) ++hex;
    return *p == 0 && hex == 16 && pid > 0 ? pid : -1;
}

int OpenDir(const std::string &dir) { return open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }

void SyncDir(int dirFd) {
    if (dirFd >= 0) fsync(dirFd);
}

// Removes the regular files of an open folder (a dead staging folder holds nothing else that we made).
void EmptyFolder(int folderFd) {
    int listFd = openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR *d = fdopendir(listFd);
    if (!d) {
        close(listFd);
        return;
    }
    std::vector<std::string> names;
    while (dirent *e = readdir(d)) {
        struct stat st;
        if (fstatat(folderFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) names.push_back(e->d_name);
    }
    closedir(d);
    for (const std::string &n : names) unlinkat(folderFd, n.c_str(), 0);
}

// Removes one leftover when its maker is gone: no process of that ID here, and nobody holds its lock (a
// maker in another PID namespace still holds it). Only this user's files and folders are touched.
void RemoveIfDead(int dirFd, const std::string &name, long pid) {
    if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) return;
    struct stat before;
    if (fstatat(dirFd, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (before.st_uid != geteuid() || !(S_ISREG(before.st_mode) || S_ISDIR(before.st_mode))) return;
    const bool folder = S_ISDIR(before.st_mode);
    int fd = openat(dirFd, name.c_str(),
                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return;
    struct stat opened;
    if (fstat(fd, &opened) != 0 || opened.st_dev != before.st_dev || opened.st_ino != before.st_ino ||
        flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    // Still the same object under that name, now ours to remove.
    struct stat now;
    if (fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == opened.st_dev &&
        now.st_ino == opened.st_ino) {
        if (folder) {
            EmptyFolder(fd);
            unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(dirFd, name.c_str(), 0);
        }
    }
    close(fd);
}

void Sweep(int dirFd, const std::string &base) {
    const std::string prefix = Prefix(base);
    int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR *d = fdopendir(listFd);
    if (!d) {
        close(listFd);
        return;
    }
    std::vector<std::pair<std::string, long>> found;
    while (dirent *e = readdir(d)) {
        const long pid = OwnerOf(e->d_name, prefix);
        if (pid > 0 && pid != (long)getpid()) found.emplace_back(e->d_name, pid);
    }
    closedir(d);
    for (const auto &f : found) RemoveIfDead(dirFd, f.first, f.second);
}

// Whether an unnamed file can be given a name later: by its descriptor (a privileged process) or through
// /proc. Without either, a named temporary is used from the start, so that no written data is stranded.
bool CanLinkUnnamed(int fd) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    struct stat viaProc, direct;
    return stat(proc, &viaProc) == 0 && fstat(fd, &direct) == 0 && viaProc.st_ino == direct.st_ino &&
           viaProc.st_dev == direct.st_dev;
}

int LinkUnnamed(int fd, int dirFd, const std::string &name) {
    if (linkat(fd, "", dirFd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno == EEXIST) return EEXIST;
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, dirFd, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return errno;
}

}  // namespace

TemporaryFile::~TemporaryFile() { Discard(); }

void TemporaryFile::Discard() {
    if (!committed_ && !name_.empty() && dirFd_ >= 0) unlinkat(dirFd_, name_.c_str(), 0);
    name_.clear();
    if (fd_ >= 0) close(fd_);
    if (dirFd_ >= 0) close(dirFd_);
    fd_ = dirFd_ = -1;
}

int TemporaryFile::Create(const std::string &path, mode_t mode, bool sweep) {
    Discard();
    committed_ = false;
    path_ = path;
    SplitPath(path, &dir_, &base_);
    if (base_.empty() || base_ == "." || base_ == "..") return EISDIR;
    dirFd_ = OpenDir(dir_);
    if (dirFd_ < 0) return errno;
    if (sweep) Sweep(dirFd_, base_);

    fd_ = openat(dirFd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (fd_ >= 0 && !CanLinkUnnamed(fd_)) {
        close(fd_);
        fd_ = -1;
    }
    if (fd_ >= 0) {
        flock(fd_, LOCK_EX);  // held through the moment the file has a temporary name
        return 0;
    }
    if (errno == EACCES || errno == EROFS || errno == ENOSPC || errno == EDQUOT || errno == ENOENT) {
        const int error = errno;
        Discard();
        return error;
    }
    // No unnamed files here (EOPNOTSUPP, EISDIR or EINVAL from an older kernel or another file system).
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = NewName(base_);
        fd_ = openat(dirFd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            name_ = name;
            flock(fd_, LOCK_EX);
            return 0;
        }
        if (errno != EEXIST) break;
    }
    const int error = errno;
    Discard();
    return error;
}

std::string TemporaryFile::OpenablePath() const {
    if (fd_ < 0) return "";
    if (name_.empty()) return "/proc/self/fd/" + std::to_string(fd_);
    return (dir_ == "/" ? "" : dir_) + "/" + name_;
}

int TemporaryFile::Commit(bool replace) {
    if (fd_ < 0 || committed_) return EBADF;
    if (fsync(fd_) != 0) return errno;
    PlatformHoldForTest("HYPLATFORM_TEST_HOLD_COMMIT");
    if (name_.empty() && !replace) {
        // Straight to the final name: linkat never replaces an existing file.
        const int err = LinkUnnamed(fd_, dirFd_, base_);
        if (err != 0) return err;
    } else {
        if (name_.empty()) {
            int err = EEXIST;
            for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
                const std::string name = NewName(base_);
                err = LinkUnnamed(fd_, dirFd_, name);
                if (err == 0) name_ = name;
            }
            if (err != 0) return err;
        }
        if (replace) {
            if (renameat(dirFd_, name_.c_str(), dirFd_, base_.c_str()) != 0) return errno;
        } else {
            if (linkat(dirFd_, name_.c_str(), dirFd_, base_.c_str(), 0) != 0) return errno;
            unlinkat(dirFd_, name_.c_str(), 0);
        }
    }
    committed_ = true;
    name_.clear();
    SyncDir(dirFd_);
    close(fd_);
    close(dirFd_);
    fd_ = dirFd_ = -1;
    return 0;
}

TemporaryFolder::~TemporaryFolder() {
    if (fd_ < 0) return;
    if (!keep_) {
        EmptyFolder(fd_);
        rmdir(folder_.c_str());
    }
    close(fd_);
}

int TemporaryFolder::Create(const std::string &path) {
    std::string dir, base;
    SplitPath(path, &dir, &base);
    if (base.empty() || base == "." || base == "..") return EISDIR;
    const int dirFd = OpenDir(dir);
    if (dirFd < 0) return errno;
    Sweep(dirFd, base);
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const std::string name = NewName(base);
        if (mkdirat(dirFd, name.c_str(), 0700) != 0) {
            error = errno;
            continue;
        }
        fd_ = openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) {
            error = errno;
            unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
            break;
        }
        flock(fd_, LOCK_EX);
        folder_ = (dir == "/" ? "" : dir) + "/" + name;
        error = 0;
    }
    close(dirFd);
    return error;
}

void PlatformHoldForTest(const char *variable) {
    const char *hold = variable ? std::getenv(variable) : nullptr;
    if (!hold || !hold[0]) return;
    const std::string held = std::string(hold) + ".held", go = std::string(hold) + ".go";
    const int fd = open(held.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    struct stat st;
    for (int i = 0; i < 3000 && stat(go.c_str(), &st) != 0; ++i) usleep(10000);
}

void RemoveDeadTemporaries(const std::string &path) {
    std::string dir, base;
    SplitPath(path, &dir, &base);
    if (base.empty()) return;
    const int dirFd = OpenDir(dir);
    if (dirFd < 0) return;
    Sweep(dirFd, base);
    close(dirFd);
}

}  // namespace platform
