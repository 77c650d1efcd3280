// Temporary files and folders of the platform and of the host: every file that is written whole and then
// put in place (the preferences file's replacement, window snapshots, hyhost's outputs and pictures) is made
// here, so that none of them can follow a planted link, open an existing file, or stay behind for ever.
//
// A file is made in the folder of the path it will become: unnamed (O_TMPFILE) where the file system has
// it, so that a killed process leaves nothing; else under an unpredictable name ".BASE.part-PID-RANDOM",
// created with O_EXCL|O_NOFOLLOW. A named temporary (and the short-lived name an unnamed one gets on its way
// to replacing a file) is held under an exclusive flock by its maker; the next creation for the same path
// removes the leftovers whose maker is gone (no process of that ID, and the lock free), never a live one's.
#ifndef PLATFORM_TEMPORARYFILE_H
#define PLATFORM_TEMPORARYFILE_H

#include <Platform/MacTypes.h>

#include <string>
#include <sys/types.h>

namespace platform {

class PLATFORM_API TemporaryFile {
public:
    TemporaryFile() = default;
    ~TemporaryFile();  // an uncommitted file is removed
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // Makes the file that will become path, with mode (less the umask). Leftovers of dead processes for the
    // same path are removed first unless sweep is false (for files in a private folder of this process).
    // 0 on success, else an errno value.
    int Create(const std::string &path, mode_t mode, bool sweep = true);
    // The descriptor to write through (open for reading and writing); -1 before Create.
    int Fd() const { return fd_; }
    const std::string &Path() const { return path_; }
    // A name that opens this very file (for a library that insists on a name): /proc/self/fd/N while it is
    // unnamed, else its temporary name. Empty before Create.
    std::string OpenablePath() const;
    // Syncs the file and puts it at its path, atomically replacing whatever is there (a link is replaced,
    // not followed), or, with replace false, only when nothing is there (EEXIST). The folder is synced too.
    // 0 on success, else an errno value; on failure the file stays uncommitted.
    int Commit(bool replace = true);
    // Removes the uncommitted file now.
    void Discard();

private:
    std::string path_, dir_, base_;
    std::string name_;  // the temporary name in dir_; empty while unnamed
    int fd_ = -1, dirFd_ = -1;
    bool committed_ = false;
};

// A new private folder (0700) beside path, named and locked as the temporary files are; removed with the
// files in it when the object goes, unless Keep was called.
class PLATFORM_API TemporaryFolder {
public:
    TemporaryFolder() = default;
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder &) = delete;
    TemporaryFolder &operator=(const TemporaryFolder &) = delete;
    // 0 on success, else an errno value; removes dead leftovers for path first.
    int Create(const std::string &path);
    const std::string &Path() const { return folder_; }  // the folder's own path
    void Keep() { keep_ = true; }

private:
    std::string folder_;
    int fd_ = -1;
    bool keep_ = false;
};

// Removes the dead processes' leftover temporary files and folders for path.
PLATFORM_API void RemoveDeadTemporaries(const std::string &path);

// A fault point for tests that order the steps of two processes: with the environment variable named
// variable set to PATH, creates PATH.held, then waits until PATH.go exists (at most 30 s). Nothing otherwise.
// HYPLATFORM_TEST_HOLD_WRITE holds a resource file's write, HYPLATFORM_TEST_HOLD_COMMIT the moment an
// output is put in place.
PLATFORM_API void PlatformHoldForTest(const char *variable);

}  // namespace platform

#endif
