// File and Folder Managers: the preferences folder from the environment, specs and their names, paths.
#include <Platform/Files.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <csignal>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The File Manager takes names in this form: "old" becomes 3, 'o', 'l', 'd'. One byte holds the
// length, so a name must stay within 255 bytes.
std::string Pascal(const std::string &s) { return std::string(1, (char)s.size()) + s; }
// The pointer is into p itself, so p has to outlive the call that uses it.
const unsigned char *P(const std::string &p) { return reinterpret_cast<const unsigned char *>(p.data()); }

// lstat does not follow links, so a link counts as existing even when its target does not.
bool Exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
// Makes an empty file, or leaves the content of an existing one alone, as the open does not
// truncate. A failed ASSERT in here ends only this helper; the calling test carries on.
void Touch(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << path;
    close(fd);
}

// Gives each test its own home and configuration folders under one temporary root. The environment
// it changes belongs to the whole process, so a test can count on these values only from its own
// SetUp onward.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qm-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Both variables that can lead to the preferences folder are replaced, so that no test
        // touches the real settings of the person who runs it.
        setenv("HOME", (root_ + "/home").c_str(), 1);
        mkdir((root_ + "/home").c_str(), 0700);
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        mkdir((root_ + "/config").c_str(), 0700);
    }
    void TearDown() override {
        // Some tests move the working folder into root_, so it is left first. If that fails, the
        // tree is not deleted.
        if (chdir("/") == 0) std::filesystem::remove_all(root_);
    }

    // The FSSpec of the preferences file "kelpo-Prefs", missing or not.
    static bool FindSpec(FSSpec *theSpec) {
        SInt16 vRef = 0;
        SInt32 dirID = 0;
        if (FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, &dirID) != noErr) return false;
        const std::string p = Pascal("kelpo-Prefs");
        const OSErr err = FSMakeFSSpec(vRef, dirID, P(p), theSpec);
        // A missing file is as good as a present one here, since FSMakeFSSpec fills in the spec in
        // both cases.
        return err == noErr || err == fnfErr;
    }

    // The path of a file named name in the preferences folder, as the File Manager sees it.
    std::string PrefsPathOf(const std::string &name) {
        SInt16 vRef = 0;
        SInt32 dirID = 0;
        // Failures come back as "", which matches none of the expected paths, so the caller's
        // comparison reports them.
        if (FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, &dirID) != noErr) return "";
        FSSpec theSpec;
        std::string p = Pascal(name);
        OSErr err = FSMakeFSSpec(vRef, dirID, P(p), &theSpec);
        if (err != noErr && err != fnfErr) return "";
        char path[kPlatformMaxPath];
        // Goes by way of the spec and not by joining strings, so that the result is the path the
        // File Manager would really use.
        if (PlatformFSSpecGetPath(&theSpec, path, sizeof path) != noErr) return "";
        return path;
    }

    std::string root_;
};

TEST_F(FilesTest, PreferencesFolderFollowsTheEnvironment) {
    struct Case {
        // "@ABS@" stands for the absolute path of the config folder, which is not known until
        // SetUp has made root_.
        const char *xdg;  // nullptr: unset
        std::string expectedFolder;
    };
    const std::string home = root_ + "/home";
    // The folder for the fallback is there beforehand, so this test is only about which folder is
    // chosen, not about making one.
    mkdir((home + "/.config").c_str(), 0700);
    const Case cases[] = {
        {"config", home + "/.config"},  // relative: ignored
        {"", home + "/.config"},        // empty: ignored
        {nullptr, home + "/.config"},
        {"@ABS@", root_ + "/config"},
        {"@ABS@/", root_ + "/config"},  // a trailing slash makes no difference
    };
    for (const Case &c : cases) {
        // Unset and empty are different states of the environment, and each has its own row.
        if (!c.xdg) {
            unsetenv("XDG_CONFIG_HOME");
        } else {
            std::string value = c.xdg;
            // rfind from position 0 matches only at the start, and substr(5) keeps what follows
            // the mark: "@ABS@/" becomes root_/config/ with its slash.
            if (value.rfind("@ABS@", 0) == 0) value = root_ + "/config" + value.substr(5);
            setenv("XDG_CONFIG_HOME", value.c_str(), 1);
        }
        EXPECT_EQ(PrefsPathOf("kelpo-Prefs"), c.expectedFolder + "/kelpo-Prefs") << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(FilesTest, FindFolderMakesAMissingPreferencesFolderPrivate) {
    // Neither of the two levels exists yet, so the call has to make both.
    const std::string folder = root_ + "/fresh/deeper";
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    SInt16 vRef = 0;
    SInt32 dirID = 0;
    // Made even when not asked for, as that folder always exists on the system its callers expect.
    ASSERT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, &dirID), noErr);
    struct stat st;
    // The parent is checked as well: it must be as private as the folder itself, not left with
    // wider default rights.
    for (const std::string &made : {folder, root_ + "/fresh"}) {
        ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // The mask drops the file type bits and leaves the permissions alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    // The folder exists by now; asking for it to be created is not an error.
    ASSERT_EQ(FindFolder(kUserDomain, kPreferencesFolderType, kCreateFolder, &vRef, &dirID), noErr);

    // The same folder always has the same ID, whichever domain asked.
    SInt16 vRef2 = 0;
    SInt32 dirID2 = 0;
    ASSERT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef2, &dirID2), noErr);
    // Specs carry this number as their parent, so two askers can compare and share specs only if
    // it stays the same.
    EXPECT_EQ(dirID2, dirID);
    EXPECT_EQ(vRef2, vRef);
}

TEST_F(FilesTest, FindFolderRefusesWhatItCannotGive) {
    SInt16 vRef = 0;
    SInt32 dirID = 0;
    // Both results are required; leaving out either one is a parameter error.
    EXPECT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, nullptr, &dirID), paramErr);
    EXPECT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, nullptr), paramErr);
    // A folder type that is not known counts as not found.
    EXPECT_EQ(FindFolder(kOnSystemDisk, FOUR_CHAR_CODE('x', 'y', 'z', 'w'), kDontCreateFolder, &vRef, &dirID), fnfErr);
    // A file where the folder should be.
    Touch(root_ + "/plainfile");
    setenv("XDG_CONFIG_HOME", (root_ + "/plainfile").c_str(), 1);
    // Even when asked to create the folder, the call neither replaces the file nor uses it.
    EXPECT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kCreateFolder, &vRef, &dirID), dirNFErr);
}

TEST_F(FilesTest, MakeFSSpecChecksTheName) {
    SInt16 vRef;
    SInt32 dirID;
    ASSERT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, &dirID), noErr);
    Touch(root_ + "/config/present");
    struct Case {
        std::string name;
        OSErr expected;
    };
    // The longest name allowed has 63 characters; 64 are refused and not cut. Only "." and ".."
    // are special among the names with dots: "..." and ".hidden" are ordinary names of missing
    // files. The name with a NUL inside is built with its length given, as it would otherwise end
    // after the "a".
    const Case cases[] = {
        {"", paramErr},
        {".", paramErr},
        {"..", paramErr},
        {"a/b", paramErr},
        {"/", paramErr},
        {std::string("a\0b", 3), paramErr},
        {std::string(64, 'x'), paramErr},
        {std::string(63, 'x'), fnfErr},
        {"...", fnfErr},
        {".hidden", fnfErr},
        {"kelpo-Prefs", fnfErr},
        {"present", noErr},
    };
    for (const Case &c : cases) {
        FSSpec theSpec;
        // Filled with a pattern first, so that a field the call did not write cannot look right by
        // chance.
        std::memset(&theSpec, 0xAB, sizeof theSpec);
        std::string p = Pascal(c.name);
        EXPECT_EQ(FSMakeFSSpec(vRef, dirID, P(p), &theSpec), c.expected) << "name of " << c.name.size() << ": " << c.name;
        if (c.expected != paramErr) {
            // Filled in even for a missing file, so the file can be created from it.
            EXPECT_EQ(theSpec.parID, dirID);
            // The length byte is compared along with the text, hence the size plus one.
            EXPECT_EQ(std::string((const char *)theSpec.name, c.name.size() + 1), p);
        }
    }
    FSSpec theSpec;
    std::string p = Pascal("x");
    EXPECT_EQ(FSMakeFSSpec(vRef, dirID, nullptr, &theSpec), paramErr);
    EXPECT_EQ(FSMakeFSSpec(vRef, dirID, P(p), nullptr), paramErr);
}

TEST_F(FilesTest, UnknownDirectoryIDsAreRefused) {
    FSSpec theSpec;
    std::string p = Pascal("file");
    // None of these numbers was obtained from a call, so no folder stands behind them, not even
    // for small ones such as 0, 1 and 2.
    for (SInt32 dirID : {0, 1, 2, 99, 100000, -5})
        EXPECT_EQ(FSMakeFSSpec(kOnSystemDisk, dirID, P(p), &theSpec), dirNFErr) << dirID;
    // This spec is put together by hand and has not passed FSMakeFSSpec, so the calls that use a
    // spec must check the folder ID themselves.
    theSpec.parID = 4242;
    // Copies the length byte and the text together, as p already has the form of the name field.
    std::memcpy(theSpec.name, p.data(), p.size());
    char path[256];
    EXPECT_EQ(PlatformFSSpecGetPath(&theSpec, path, sizeof path), dirNFErr);
    EXPECT_EQ(FSpDelete(&theSpec), dirNFErr);
}

TEST_F(FilesTest, MacRomanNamesAreUTF8OnDisk) {
    // "Pr\x8Afs \xA5" is "Präfs •" in Mac OS Roman.
    Touch(root_ + "/config/Pr\xC3\xA4" "fs \xE2\x80\xA2");
    SInt16 vRef;
    SInt32 dirID;
    ASSERT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, &dirID), noErr);
    FSSpec theSpec;
    // The literal is split because a hex escape takes in every hex digit that follows: without the
    // break, the f of "fs" would become part of \x8A.
    std::string p = Pascal("Pr\x8A" "fs \xA5");
    EXPECT_EQ(FSMakeFSSpec(vRef, dirID, P(p), &theSpec), noErr);
    char path[kPlatformMaxPath];
    ASSERT_EQ(PlatformFSSpecGetPath(&theSpec, path, sizeof path), noErr);
    EXPECT_EQ(std::string(path), root_ + "/config/Pr\xC3\xA4" "fs \xE2\x80\xA2");

    // And back: an FSSpec from that path carries the Mac OS Roman name.
    FSSpec back;
    ASSERT_EQ(PlatformFSSpecFromPath(path, &back), noErr);
    // The same folder reached by a path has the ID that FindFolder gave for it.
    EXPECT_EQ(back.parID, dirID);
    EXPECT_EQ(std::string((const char *)back.name, p.size()), p);
}

TEST_F(FilesTest, SpecsFromPaths) {
    const std::string folder = root_ + "/config";
    FSSpec theSpec;
    // The error only says that the file is missing. The spec is filled in and usable, as the path
    // read back from it shows.
    EXPECT_EQ(PlatformFSSpecFromPath((folder + "/missing").c_str(), &theSpec), fnfErr);
    char path[kPlatformMaxPath];
    ASSERT_EQ(PlatformFSSpecGetPath(&theSpec, path, sizeof path), noErr);
    EXPECT_EQ(std::string(path), folder + "/missing");

    // A missing folder is a different error from a missing file, because no spec can be made
    // without the folder.
    EXPECT_EQ(PlatformFSSpecFromPath((root_ + "/nofolder/file").c_str(), &theSpec), dirNFErr);
    EXPECT_EQ(PlatformFSSpecFromPath((folder + "/\xE6\xBC\xA2").c_str(), &theSpec), paramErr);  // no Mac OS Roman form
    // The limit of 63 characters holds for names taken from paths as well.
    EXPECT_EQ(PlatformFSSpecFromPath((folder + "/" + std::string(64, 'n')).c_str(), &theSpec), paramErr);
    EXPECT_EQ(PlatformFSSpecFromPath("", &theSpec), paramErr);
    EXPECT_EQ(PlatformFSSpecFromPath(nullptr, &theSpec), paramErr);
    // The root has no last part that could serve as the file's name.
    EXPECT_EQ(PlatformFSSpecFromPath("/", &theSpec), paramErr);

    // A relative path is taken from the working folder; the buffer for the path must be large enough.
    ASSERT_EQ(chdir(folder.c_str()), 0);
    Touch(folder + "/here");
    ASSERT_EQ(PlatformFSSpecFromPath("here", &theSpec), noErr);
    ASSERT_EQ(PlatformFSSpecGetPath(&theSpec, path, sizeof path), noErr);
    EXPECT_EQ(std::string(path), folder + "/here");
    // "/here" is 5 bytes and the terminator 1 more. One byte less must be refused, and exactly
    // this size must do.
    const size_t needed = folder.size() + 6;
    EXPECT_EQ(PlatformFSSpecGetPath(&theSpec, path, needed - 1), paramErr);
    EXPECT_EQ(PlatformFSSpecGetPath(&theSpec, path, needed), noErr);
}

TEST_F(FilesTest, DeleteFilesAndEmptyFolders) {
    const std::string folder = root_ + "/config";
    Touch(folder + "/doomed");
    mkdir((folder + "/sub").c_str(), 0700);
    FSSpec theSpec;
    ASSERT_EQ(PlatformFSSpecFromPath((folder + "/doomed").c_str(), &theSpec), noErr);
    EXPECT_EQ(FSpDelete(&theSpec), noErr);
    EXPECT_FALSE(Exists(folder + "/doomed"));
    // The spec is only a folder and a name, so it outlives the file and simply finds nothing now.
    EXPECT_EQ(FSpDelete(&theSpec), fnfErr);

    ASSERT_EQ(PlatformFSSpecFromPath((folder + "/sub").c_str(), &theSpec), noErr);
    Touch(folder + "/sub/inside");
    // Which error comes back is left open; what matters is that the folder and its content are
    // still there.
    EXPECT_NE(FSpDelete(&theSpec), noErr);  // not empty
    EXPECT_TRUE(Exists(folder + "/sub/inside"));
    unlink((folder + "/sub/inside").c_str());
    // The same spec works once the folder is empty.
    EXPECT_EQ(FSpDelete(&theSpec), noErr);
    EXPECT_FALSE(Exists(folder + "/sub"));
}

TEST_F(FilesTest, PathMakeRef) {
    const std::string file = root_ + "/config/f";
    Touch(file);
    FSRef ref;
    // Neither 0 nor 1, so a call that forgets to set it is noticed.
    Boolean isDir = 2;
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>(file.c_str()), &ref, &isDir), noErr);
    EXPECT_EQ(std::string(ref.path), file);
    EXPECT_EQ(isDir, 0);
    // The slash at the end is accepted but does not appear in the stored path.
    ASSERT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>((root_ + "/config/").c_str()), &ref, &isDir), noErr);
    EXPECT_EQ(std::string(ref.path), root_ + "/config");
    EXPECT_EQ(isDir, 1);
    // The last argument may be null when the caller does not need the answer.
    EXPECT_EQ(FSPathMakeRef(reinterpret_cast<const UInt8 *>((root_ + "/none").c_str()), &ref, nullptr), fnfErr);
    EXPECT_EQ(FSPathMakeRef(nullptr, &ref, nullptr), paramErr);
}

TEST_F(FilesTest, AFileLockIsHeldAgainstOtherProcessesAndTakesNoPlantedFile) {
    SInt16 vRef = 0;
    SInt32 dirID = 0;
    ASSERT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, &dirID), noErr);
    FSSpec theSpec;
    const std::string name = Pascal("kelpo-Prefs");
    ASSERT_EQ(FSMakeFSSpec(vRef, dirID, P(name), &theSpec), fnfErr);  // a missing file can be locked too
    // The lock file lies beside the file it guards, named with a dot in front and ".lock" behind.
    const std::string lockFile = root_ + "/config/.kelpo-Prefs.lock";

    // Another process holds it: the wait ends after the time given, and the lock is had once it is gone.
    int ready[2];
    // The pipe carries one byte from the child once it has the lock. Without that wait, the parent
    // might try first and get the lock itself.
    ASSERT_EQ(pipe(ready), 0);
    pid_t holder = fork();
    // The child leaves through _exit on each of its paths, so it never runs the rest of the tests
    // or the exit handlers it inherited from the parent.
    if (holder == 0) {
        SInt32 ref = -1;
        if (PlatformLockFile(&theSpec, 1000, &ref) != noErr) _exit(1);
        if (write(ready[1], "x", 1) != 1) _exit(1);
        // Keeps the lock until the parent kills the process.
        pause();
        _exit(0);
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    SInt32 ref = -1;
    EXPECT_EQ(PlatformLockFile(&theSpec, 100, &ref), fBsyErr);
    // An attempt that runs out of time leaves the caller's reference as it was.
    EXPECT_EQ(ref, -1);
    // SIGKILL gives the holder no chance to unlock, so the lock has to end with the process, and a
    // lock file it left behind must not stop the next one. The waitpid makes sure that the holder
    // is gone before the retry.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    ASSERT_EQ(PlatformLockFile(&theSpec, 1000, &ref), noErr);
    struct stat st;
    ASSERT_EQ(lstat(lockFile.c_str(), &st), 0);
    // Only the owner may read or write the lock file.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    char named[1024];
    ASSERT_EQ(PlatformLockFilePath(&theSpec, named, sizeof named), noErr);
    EXPECT_EQ(std::string(named), lockFile);
    // The lock file is there only while the lock is held.
    PlatformUnlockFile(ref);
    EXPECT_NE(lstat(lockFile.c_str(), &st), 0) << "the lock file stayed behind";

    // A link, a FIFO or a folder in the lock file's place is neither followed nor waited on.
    Touch(root_ + "/victim");
    ASSERT_EQ(symlink((root_ + "/victim").c_str(), lockFile.c_str()), 0);
    // The link leads to an ordinary file, so a lock that followed it would succeed on the victim.
    EXPECT_EQ(PlatformLockFile(&theSpec, 100, &ref), notAFileErr);
    ASSERT_EQ(unlink(lockFile.c_str()), 0);
    // Opening a FIFO can block until something opens its other end, so this call has to come back
    // with an error instead of hanging. Each object is removed before the next takes its name.
    ASSERT_EQ(mkfifo(lockFile.c_str(), 0600), 0);
    EXPECT_EQ(PlatformLockFile(&theSpec, 100, &ref), notAFileErr);
    ASSERT_EQ(unlink(lockFile.c_str()), 0);
    ASSERT_EQ(mkdir(lockFile.c_str(), 0700), 0);
    EXPECT_EQ(PlatformLockFile(&theSpec, 100, &ref), notAFileErr);
    ASSERT_EQ(rmdir(lockFile.c_str()), 0);
}

TEST_F(FilesTest, EveryNameOfOneFileSharesOneLockAndAnyValidNameHasOne) {
    // A link and its target, a name through a linked folder, and a link to a file not yet made lock one file.
    Touch(root_ + "/target.prefs");
    ASSERT_EQ(symlink("target.prefs", (root_ + "/link.prefs").c_str()), 0);
    ASSERT_EQ(mkdir((root_ + "/real").c_str(), 0700), 0);
    ASSERT_EQ(symlink("real", (root_ + "/alias").c_str()), 0);
    // A relative target counts from the folder of the link, here config, so this means
    // root_/real/later.prefs. That file is not there, which leaves the link dangling.
    ASSERT_EQ(symlink("../real/later.prefs", (root_ + "/config/pending.prefs").c_str()), 0);
    const std::string longName(250, 'n');  // ".NAME.lock" would be 256 bytes, over any file system's limit
    const std::string utf8Long = std::string(120, 'a') + std::string(60, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" +
                                 std::string(60, 'y');  // 248 bytes, cut between characters
    struct Case {
        std::string a, b;  // two names of one file
    } cases[] = {
        {root_ + "/link.prefs", root_ + "/target.prefs"},
        {root_ + "/alias/x.prefs", root_ + "/real/x.prefs"},
        {root_ + "/config/pending.prefs", root_ + "/real/later.prefs"},
        {root_ + "/" + longName, root_ + "/./" + longName},
        {root_ + "/" + utf8Long, root_ + "/real/../" + utf8Long},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.a);
        FSSpec a, b;
        // Both names are installed in turn as the file behind "kelpo-Prefs". This is how a name of
        // 250 bytes can be tested at all, since a spec itself holds no name over 63 characters.
        ASSERT_EQ(PlatformSetPreferencesFile("kelpo-Prefs", c.a.c_str()), noErr);
        ASSERT_TRUE(FindSpec(&a));
        ASSERT_EQ(PlatformSetPreferencesFile("kelpo-Prefs", c.b.c_str()), noErr);
        ASSERT_TRUE(FindSpec(&b));
        char pathA[4096], pathB[4096];
        ASSERT_EQ(PlatformLockFilePath(&a, pathA, sizeof pathA), noErr);
        ASSERT_EQ(PlatformLockFilePath(&b, pathB, sizeof pathB), noErr);
        EXPECT_EQ(std::string(pathA), std::string(pathB));
        // Only the last part of the path matters for the limit of 255 bytes on a file name.
        const std::string base = std::string(pathA).substr(std::string(pathA).rfind('/') + 1);
        EXPECT_LE(base.size(), 255u);
        EXPECT_EQ(base[0], '.');
        SInt32 ref = -1;
        ASSERT_EQ(PlatformLockFile(&a, 1000, &ref), noErr);
        SInt32 other = -1;
        // The lock is refused within the same process too, not just between processes, so two
        // parts of one program cannot both hold it.
        EXPECT_EQ(PlatformLockFile(&b, 50, &other), fBsyErr) << "two names, two locks";
        PlatformUnlockFile(ref);
        // The refusal came only from the first lock: once that is gone, the second name can take
        // it.
        ASSERT_EQ(PlatformLockFile(&b, 1000, &other), noErr);
        PlatformUnlockFile(other);
    }
}

}  // namespace

TEST_F(FilesTest, RenameMovesTheFileAndNeverReplacesOne) {
    SInt16 vRef = 0;
    SInt32 dirID = 0;
    ASSERT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, &dirID), noErr);
    Touch(root_ + "/config/old");
    Touch(root_ + "/config/taken");
    FSSpec theSpec;
    const std::string oldName = Pascal("old");
    ASSERT_EQ(FSMakeFSSpec(vRef, dirID, P(oldName), &theSpec), noErr);

    const std::string taken = Pascal("taken");
    // The name is taken, so the rename is refused and the file keeps its old name.
    EXPECT_EQ(FSpRename(&theSpec, P(taken)), dupFNErr);
    EXPECT_TRUE(Exists(root_ + "/config/old"));

    const std::string bad = Pascal("a/b");
    // A new name has to pass the same rules as one given to FSMakeFSSpec.
    EXPECT_EQ(FSpRename(&theSpec, P(bad)), paramErr);

    const std::string fresh = Pascal("new");
    EXPECT_EQ(FSpRename(&theSpec, P(fresh)), noErr);
    EXPECT_FALSE(Exists(root_ + "/config/old"));
    EXPECT_TRUE(Exists(root_ + "/config/new"));
    // A rename does not update the spec: it still says "old", which no longer exists. The missing
    // source is what gets reported, although the new name is taken by now as well.
    EXPECT_EQ(FSpRename(&theSpec, P(fresh)), fnfErr);
}

// A run that keeps its preferences in a file of its own: the Preferences folder is that file's folder, where
// the preferences name (and what is named after it) means the file, whatever XDG_CONFIG_HOME says.
TEST_F(FilesTest, PreferencesFileCanBeAnyFileForTheRun) {
    ASSERT_EQ(mkdir((root_ + "/project").c_str(), 0755), 0);
    ASSERT_EQ(chdir(root_.c_str()), 0);
    // The file may be missing, but its folder must already exist. An empty preferences name, and a
    // path that ends in a slash and so names no file, are refused in the next two calls.
    EXPECT_EQ(PlatformSetPreferencesFile("kelpo-Prefs", "no/such/folder/set-up"), dirNFErr);
    EXPECT_EQ(PlatformSetPreferencesFile("", "project/set-up"), paramErr);
    EXPECT_EQ(PlatformSetPreferencesFile("kelpo-Prefs", "project/"), paramErr);
    EXPECT_EQ(PrefsPathOf("kelpo-Prefs"), root_ + "/config/kelpo-Prefs");  // refusals change nothing

    ASSERT_EQ(PlatformSetPreferencesFile("kelpo-Prefs", "project/night shot.qmc"), noErr);
    // The folder is compared in its resolved form, although it was given as a relative path.
    const std::string project = std::filesystem::canonical(root_ + "/project").string();
    // The chosen file takes the place of the preferences name and keeps what follows a dot:
    // "kelpo-Prefs.damaged" becomes "night shot.qmc.damaged". "kelpo-Prefsx" merely begins with
    // the same letters and stays as it is, as do unrelated names.
    struct {
        const char *name, *path;
    } cases[] = {
        {"kelpo-Prefs", "/night shot.qmc"},
        {"kelpo-Prefs.damaged", "/night shot.qmc.damaged"},
        {"kelpo-Prefsx", "/kelpo-Prefsx"},
        {"other", "/other"},
    };
    for (const auto &c : cases) EXPECT_EQ(PrefsPathOf(c.name), project + c.path) << c.name;

    // The file is missing until it is made through the File Manager, and then it is that file.
    SInt16 vRef = 0;
    SInt32 dirID = 0;
    ASSERT_EQ(FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRef, &dirID), noErr);
    FSSpec theSpec;
    const std::string name = Pascal("kelpo-Prefs");
    // Replacing the name does not create the file; the spec is complete but the file is reported
    // missing until Touch makes it.
    EXPECT_EQ(FSMakeFSSpec(vRef, dirID, P(name), &theSpec), fnfErr);
    Touch(project + "/night shot.qmc");
    EXPECT_EQ(FSMakeFSSpec(vRef, dirID, P(name), &theSpec), noErr);
    const std::string aside = Pascal("kelpo-Prefs.old");
    // The new name of a rename is translated in the same way, so the copy set aside lands beside
    // the chosen file.
    ASSERT_EQ(FSpRename(&theSpec, P(aside)), noErr);
    EXPECT_TRUE(Exists(project + "/night shot.qmc.old"));
    EXPECT_FALSE(Exists(root_ + "/config/kelpo-Prefs"));
    // The folder itself, asked for by path, is an ordinary folder again.
    FSSpec plain;
    // A spec made from a path takes the name literally. It means a file really called
    // "kelpo-Prefs" in that folder, which does not exist, and not the chosen file.
    ASSERT_EQ(PlatformFSSpecFromPath((project + "/kelpo-Prefs").c_str(), &plain), fnfErr);
    char path[kPlatformMaxPath];
    ASSERT_EQ(PlatformFSSpecGetPath(&plain, path, sizeof path), noErr);
    EXPECT_EQ(std::string(path), project + "/kelpo-Prefs");
}
