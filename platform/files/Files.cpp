// File and Folder Managers over POSIX paths. A directory ID is an index into a table of the folders the
// platform has been asked about (by FindFolder or by a path); the table only grows, so an ID stays valid
// for the life of the process.
#include "files/FilesInternal.h"

#include "cf/MacRoman.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <pwd.h>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

constexpr SInt32 kFirstDirID = 100;

// A folder the platform knows. A folder entry may stand in for the Preferences folder of a run that keeps
// its preferences file elsewhere: in it, the file named `alias` (and the names made of `alias` and a '.'
// suffix, such as a file set aside beside it) is the file `target` of that folder.
struct DirEntry {
    std::string path;    // absolute, canonical
    std::string alias;   // Mac OS Roman; empty for an ordinary folder
    std::string target;  // UTF-8 file name in path
};

std::mutex gDirMutex;
std::vector<DirEntry> gDirs;  // gDirs[i] has the ID kFirstDirID + i
SInt32 gPrefsRedirectID = 0;  // the stand-in Preferences folder, 0 when there is none
std::map<int, std::string> gLockPaths;  // the lock files this process holds, by descriptor

SInt32 RegisterDir(const std::string &canonical) {
    std::lock_guard<std::mutex> lock(gDirMutex);
    for (size_t i = 0; i < gDirs.size(); ++i)
        if (gDirs[i].path == canonical && gDirs[i].alias.empty()) return kFirstDirID + (SInt32)i;
    gDirs.push_back(DirEntry{canonical, std::string(), std::string()});
    return kFirstDirID + (SInt32)(gDirs.size() - 1);
}

bool LookUpDir(SInt32 dirID, DirEntry *entry) {
    std::lock_guard<std::mutex> lock(gDirMutex);
    if (dirID < kFirstDirID || (size_t)(dirID - kFirstDirID) >= gDirs.size()) return false;
    *entry = gDirs[(size_t)(dirID - kFirstDirID)];
    return true;
}

bool Canonical(const std::string &path, std::string *out) {
    char *resolved = realpath(path.c_str(), nullptr);
    if (!resolved) return false;
    *out = resolved;
    std::free(resolved);
    return true;
}

// A file name of an FSSpec: 1 to 63 Mac OS Roman characters, none of them '/' or NUL, not "." or "..".
bool NameIsAcceptable(const unsigned char *pascal) {
    size_t length = pascal[0];
    if (length == 0 || length > 63) return false;
    for (size_t i = 1; i <= length; ++i)
        if (pascal[i] == '/' || pascal[i] == 0) return false;
    if (length == 1 && pascal[1] == '.') return false;
    if (length == 2 && pascal[1] == '.' && pascal[2] == '.') return false;
    return true;
}

std::string JoinPath(const std::string &dir, const std::string &name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

// Creates every missing folder of path (0700, as for a user's configuration folder).
bool MakeFolders(const std::string &path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        std::string part = slash == std::string::npos ? path : path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path of the file named pascal (Mac OS Roman) in a folder.
std::string PathInDir(const DirEntry &dir, const unsigned char *pascal) {
    const std::string name(reinterpret_cast<const char *>(pascal + 1), pascal[0]);
    const size_t n = dir.alias.size();
    if (n && name.compare(0, n, dir.alias) == 0 && (name.size() == n || name[n] == '.'))
        return JoinPath(dir.path, dir.target + MacRomanToUTF8(reinterpret_cast<const unsigned char *>(name.data()) + n, name.size() - n));
    return JoinPath(dir.path, MacRomanToUTF8(pascal + 1, pascal[0]));
}

std::string HomeFolder() {
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/') return home;
    struct passwd entry, *result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
        result->pw_dir[0] == '/')
        return result->pw_dir;
    return "";
}

}  // namespace

OSErr OSErrFromErrno(int error) {
    switch (error) {
        case ENOENT: return fnfErr;
        case ENOTDIR: return dirNFErr;
        case EACCES:
        case EPERM: return permErr;
        case EROFS: return wPrErr;
        case EEXIST: return dupFNErr;
        case ENOSPC:
        case EDQUOT: return dskFulErr;
        case ENOMEM: return memFullErr;
        case ENAMETOOLONG: return paramErr;
        default: return ioErr;
    }
}

OSErr SpecToPath(const FSSpec *theSpec, std::string *path) {
    if (!theSpec || !path) return paramErr;
    if (!NameIsAcceptable(theSpec->name)) return paramErr;
    DirEntry dir;
    if (!LookUpDir(theSpec->parID, &dir)) return dirNFErr;
    *path = PathInDir(dir, theSpec->name);
    return noErr;
}

}  // namespace platform

using namespace platform;

OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16 *foundVRefNum, SInt32 *foundDirID) {
    if (!foundVRefNum || !foundDirID) return paramErr;
    if (vRefNum != kOnSystemDisk && vRefNum != kUserDomain && vRefNum != kPlatformVolumeRef) return paramErr;
    if (folderType != kPreferencesFolderType) return fnfErr;
    {
        std::lock_guard<std::mutex> lock(gDirMutex);
        if (gPrefsRedirectID != 0) {
            *foundVRefNum = kPlatformVolumeRef;
            *foundDirID = gPrefsRedirectID;
            return noErr;
        }
    }

    std::string folder;
    const char *config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') {
        folder = config;
    } else {
        std::string home = HomeFolder();
        if (home.empty()) return fnfErr;
        folder = JoinPath(home, ".config");
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();

    struct stat st;
    if (stat(folder.c_str(), &st) != 0) {
        // The Preferences folder is always there on the system the callers were written for: a missing one
        // is made, whatever createFolder says (0700, as the XDG base-directory rules ask).
        (void)createFolder;
        if (errno != ENOENT) return OSErrFromErrno(errno);
        if (!MakeFolders(folder)) return OSErrFromErrno(errno);
    } else if (!S_ISDIR(st.st_mode)) {
        return dirNFErr;
    }
    std::string canonical;
    if (!Canonical(folder, &canonical)) return OSErrFromErrno(errno);
    *foundVRefNum = kPlatformVolumeRef;
    *foundDirID = RegisterDir(canonical);
    return noErr;
}

OSErr FSMakeFSSpec(SInt16, SInt32 dirID, ConstStr255Param fileName, FSSpec *theSpec) {
    if (!fileName || !theSpec) return paramErr;
    if (!NameIsAcceptable(fileName)) return paramErr;
    DirEntry dir;
    if (!LookUpDir(dirID, &dir)) return dirNFErr;

    theSpec->vRefNum = kPlatformVolumeRef;
    theSpec->parID = dirID;
    std::memset(theSpec->name, 0, sizeof theSpec->name);
    std::memcpy(theSpec->name, fileName, (size_t)fileName[0] + 1);

    std::string path = PathInDir(dir, fileName);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return noErr;
    if (errno == ENOENT) {
        struct stat dirStat;
        if (stat(dir.path.c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) return dirNFErr;
        return fnfErr;
    }
    return OSErrFromErrno(errno);
}

OSErr FSpDelete(const FSSpec *theSpec) {
    std::string path;
    OSErr err = SpecToPath(theSpec, &path);
    if (err != noErr) return err;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return OSErrFromErrno(errno);
    int rc = S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
    if (rc != 0) return errno == ENOTEMPTY || errno == EEXIST ? (OSErr)ioErr : OSErrFromErrno(errno);
    return noErr;
}

OSErr FSpRename(const FSSpec *theSpec, ConstStr255Param newName) {
    if (!theSpec || !newName) return paramErr;
    std::string from;
    OSErr err = SpecToPath(theSpec, &from);
    if (err != noErr) return err;
    struct stat st;
    if (lstat(from.c_str(), &st) != 0) return OSErrFromErrno(errno);
    FSSpec target;
    err = FSMakeFSSpec(theSpec->vRefNum, theSpec->parID, newName, &target);
    if (err == noErr) return dupFNErr;
    if (err != fnfErr) return err;
    std::string to;
    err = SpecToPath(&target, &to);
    if (err != noErr) return err;
    // A hard link refuses an existing target, so a file that appeared meanwhile is never replaced.
    if (link(from.c_str(), to.c_str()) != 0) return errno == EEXIST ? (OSErr)dupFNErr : OSErrFromErrno(errno);
    if (unlink(from.c_str()) != 0) {
        const int saved = errno;
        unlink(to.c_str());
        return OSErrFromErrno(saved);
    }
    return noErr;
}

namespace {

// A path made by make, copied into the caller's buffer with its NUL; paramErr when it does not fit.
template <typename Make>
OSErr CopyPathOut(char *path, size_t pathSize, Make make) {
    if (!path || pathSize == 0) return paramErr;
    std::string made;
    const OSErr err = make(&made);
    if (err != noErr) return err;
    if (made.size() + 1 > pathSize) return paramErr;
    std::memcpy(path, made.c_str(), made.size() + 1);
    return noErr;
}

}  // namespace

OSErr PlatformFSSpecGetPath(const FSSpec *theSpec, char *path, size_t pathSize) {
    return CopyPathOut(path, pathSize, [&](std::string *full) { return SpecToPath(theSpec, full); });
}

OSErr PlatformFSSpecFromPath(const char *path, FSSpec *theSpec) {
    if (!path || !theSpec || !path[0]) return paramErr;
    std::string full = path;
    if (full[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return OSErrFromErrno(errno);
        full = JoinPath(cwd, full);
    }
    while (full.size() > 1 && full.back() == '/') full.pop_back();
    size_t slash = full.rfind('/');
    std::string dir = slash == 0 ? "/" : full.substr(0, slash);
    std::string name = full.substr(slash + 1);
    std::string romanName;
    if (name.empty() || !UTF8ToMacRoman(name, &romanName) || romanName.size() > 63) return paramErr;
    unsigned char pascal[64] = {};
    pascal[0] = (unsigned char)romanName.size();
    std::memcpy(pascal + 1, romanName.data(), romanName.size());
    if (!NameIsAcceptable(pascal)) return paramErr;

    std::string canonical;
    if (!Canonical(dir, &canonical)) return errno == ENOENT ? (OSErr)dirNFErr : OSErrFromErrno(errno);
    struct stat st;
    if (stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;
    return FSMakeFSSpec(kPlatformVolumeRef, RegisterDir(canonical), pascal, theSpec);
}

OSErr FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory) {
    if (!path || !ref || !path[0]) return paramErr;
    const char *text = reinterpret_cast<const char *>(path);
    struct stat st;
    if (stat(text, &st) != 0) return OSErrFromErrno(errno);
    std::string canonical;
    if (!Canonical(text, &canonical)) return OSErrFromErrno(errno);
    if (canonical.size() + 1 > sizeof ref->path) return paramErr;
    std::memset(ref->path, 0, sizeof ref->path);
    std::memcpy(ref->path, canonical.c_str(), canonical.size() + 1);
    if (isDirectory) *isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
    return noErr;
}

OSErr PlatformSetPreferencesFile(const char *name, const char *path) {
    if (!name || !path || !name[0] || !path[0]) return paramErr;
    unsigned char pascal[64] = {};
    std::string romanName;
    if (!UTF8ToMacRoman(name, &romanName) || romanName.size() > 63) return paramErr;
    pascal[0] = (unsigned char)romanName.size();
    std::memcpy(pascal + 1, romanName.data(), romanName.size());
    if (!NameIsAcceptable(pascal)) return paramErr;

    std::string full = path;
    if (full[0] != '/') {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof cwd)) return OSErrFromErrno(errno);
        full = JoinPath(cwd, full);
    }
    const size_t slash = full.rfind('/');
    const std::string dir = slash == 0 ? "/" : full.substr(0, slash);
    const std::string file = full.substr(slash + 1);
    if (file.empty() || file == "." || file == "..") return paramErr;
    std::string canonical;
    if (!Canonical(dir, &canonical)) return errno == ENOENT ? (OSErr)dirNFErr : OSErrFromErrno(errno);
    struct stat st;
    if (stat(canonical.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dirNFErr;

    std::lock_guard<std::mutex> lock(gDirMutex);
    gDirs.push_back(DirEntry{canonical, romanName, file});
    gPrefsRedirectID = kFirstDirID + (SInt32)(gDirs.size() - 1);
    return noErr;
}

namespace platform {
namespace {

constexpr size_t kNameMax = 255;   // bytes in one file name (NAME_MAX on every Linux file system we meet)
constexpr int kMaxLinkHops = 40;   // as the kernel's own limit on symbolic links in a path

std::string FolderOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path of the file itself that path names: symbolic links followed, also one that points at a file not
// yet made (its write will create that file), and the folder canonical. Every name of one file gives the same
// path, so that the lock beside it is one lock. False when the folder cannot be found.
bool RealFilePath(const std::string &path, std::string *out) {
    std::string p = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        std::vector<char> target(PATH_MAX);
        const ssize_t n = readlink(p.c_str(), target.data(), target.size());
        if (n < 0 || (size_t)n >= target.size()) break;  // not a link (or missing): p names the file
        const std::string to(target.data(), (size_t)n);
        p = to[0] == '/' ? to : JoinPath(FolderOf(p), to);
    }
    const std::string base = BaseOf(p);
    std::string folder;
    if (base.empty() || base == "." || base == ".." || !Canonical(FolderOf(p), &folder)) return false;
    *out = JoinPath(folder, base);
    return true;
}

// ".NAME.lock"; for a name too long to take the five characters more, the longest start of it that leaves
// room (cut between characters) and a hash of the whole name, so that any valid file name has a lock.
std::string LockName(const std::string &base) {
    const std::string plain = "." + base + ".lock";
    if (plain.size() <= kNameMax) return plain;
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : base) hash = (hash ^ c) * 1099511628211ull;
    char tail[32];
    std::snprintf(tail, sizeof tail, "~%016llx.lock", (unsigned long long)hash);
    size_t keep = kNameMax - 1 - std::strlen(tail);
    while (keep > 0 && ((unsigned char)base[keep] & 0xC0) == 0x80) --keep;  // not inside a UTF-8 character
    return "." + base.substr(0, keep) + tail;
}

}  // namespace

OSErr LockPathFor(const FSSpec *theSpec, std::string *lockPath) {
    std::string path, real;
    OSErr err = SpecToPath(theSpec, &path);
    if (err != noErr) return err;
    if (!RealFilePath(path, &real)) return errno == ENOENT || errno == ENOTDIR ? (OSErr)dirNFErr : OSErrFromErrno(errno);
    *lockPath = JoinPath(FolderOf(real), LockName(BaseOf(real)));
    return noErr;
}

}  // namespace platform

OSErr PlatformLockFilePath(const FSSpec *theSpec, char *path, size_t pathSize) {
    return CopyPathOut(path, pathSize, [&](std::string *lockPath) { return LockPathFor(theSpec, lockPath); });
}

OSErr PlatformLockFile(const FSSpec *theSpec, SInt32 timeoutMs, SInt32 *lockRef) {
    if (!lockRef) return paramErr;
    *lockRef = -1;
    std::string lockPath;
    OSErr err = LockPathFor(theSpec, &lockPath);
    if (err != noErr) return err;
    const int dirFd = open(FolderOf(lockPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return OSErrFromErrno(errno);
    const std::string name = BaseOf(lockPath);
    SInt32 waited = 0;
    for (;;) {
        // Never through a link, never blocking on a FIFO planted there; only a regular file serves.
        const int fd = openat(dirFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
        if (fd < 0) {
            const int error = errno;
            close(dirFd);
            return error == ELOOP || error == EISDIR ? (OSErr)notAFileErr : OSErrFromErrno(error);
        }
        struct stat st;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            close(fd);
            close(dirFd);
            return notAFileErr;
        }
        bool locked = false;
        for (;; waited += 10) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                const int error = errno;
                close(fd);
                close(dirFd);
                return OSErrFromErrno(error);
            }
            if (waited >= timeoutMs) break;
            usleep(10000);
        }
        if (!locked) {
            close(fd);
            close(dirFd);
            return fBsyErr;
        }
        // The holder before us removes the file as it lets go: ours only while the name still gives it.
        struct stat now;
        if (fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino) {
            close(dirFd);
            std::lock_guard<std::mutex> lock(gDirMutex);
            gLockPaths[fd] = lockPath;
            *lockRef = fd;
            return noErr;
        }
        close(fd);
    }
}

void PlatformUnlockFile(SInt32 lockRef) {
    if (lockRef < 0) return;
    std::string lockPath;
    {
        std::lock_guard<std::mutex> lock(gDirMutex);
        auto held = gLockPaths.find(lockRef);
        if (held != gLockPaths.end()) {
            lockPath = held->second;
            gLockPaths.erase(held);
        }
    }
    // The lock file exists only while a process holds it: removed under the lock, then let go. A process that
    // opened it meanwhile finds the name gone once it has the lock, and makes a new one. Nobody else can put
    // a file at the name while ours is there, so the name still gives ours when it is removed.
    struct stat held, named;
    if (!lockPath.empty() && fstat(lockRef, &held) == 0 && lstat(lockPath.c_str(), &named) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino)
        unlink(lockPath.c_str());
    close(lockRef);  // closing releases the lock
}
