// Temporary files and folders: put in place atomically, never through a link or over a file that is there,
// nothing left behind, and a dead run's leftovers removed while a live run's are kept.
#include <Platform/TemporaryFile.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// A file that cannot be opened reads as an empty string, just like an empty file, so the tests
// compare the result with text that is not empty. Opening follows links, so a link's target would
// be read as well.
std::string Slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// A failed ASSERT returns from this helper only. The calling test is marked as failed but goes on
// to its next line.
void WriteFd(int fd, const std::string &text) { ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size()); }

// A process ID that belongs to no process: a child that has ended and been reaped.
pid_t DeadPid() {
    pid_t pid = fork();
    // _exit skips the exit handlers and the flushing of stdio buffers that the child has copied
    // from the test process.
    if (pid == 0) _exit(0);
    // Until it is waited for, an ended child remains as a zombie and its ID still counts as
    // existing.
    waitpid(pid, nullptr, 0);
    return pid;
}

// Each test gets a new folder of its own, so it can compare the whole list of names instead of
// looking for single files.
class TemporaryFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/qm-temp-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The iterator gives entries in no particular order, hence the sort. It also returns names
    // that begin with a dot, so a leftover hidden part file would show up in the comparisons.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir_)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string operator/(const std::string &name) const { return dir_ + "/" + name; }

    std::string dir_;
};

TEST_F(TemporaryFileTest, ReplacesAtomicallyWithoutFollowingALinkAndLeavesNothingElse) {
    const std::string out = *this / "out.bin", victim = *this / "victim";
    Put(victim, "precious");
    ASSERT_EQ(0, symlink(victim.c_str(), out.c_str()));
    // With this mask the requested 0666 becomes 0666 & ~022 = 0644, the mode checked below. The
    // mask belongs to the whole process, so the old one is put back afterwards.
    const mode_t oldMask = umask(022);
    {
        platform::TemporaryFile temp;
        ASSERT_EQ(0, temp.Create(out, 0666));
        WriteFd(temp.Fd(), "new bytes");
        // Until it is committed the file is nowhere to be seen, and what is there is untouched.
        EXPECT_EQ(Names(), (std::vector<std::string>{"out.bin", "victim"}));
        ASSERT_EQ(0, temp.Commit());
    }
    umask(oldMask);
    struct stat st;
    // lstat describes the entry itself. stat would follow a surviving link and report the regular
    // file behind it.
    ASSERT_EQ(0, lstat(out.c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced, not followed";
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(Slurp(out), "new bytes");
    EXPECT_EQ(Slurp(victim), "precious");
    EXPECT_EQ(Names(), (std::vector<std::string>{"out.bin", "victim"}));
}

TEST_F(TemporaryFileTest, WithoutReplacingAnExistingFileIsLeftAndAnUncommittedOneVanishes) {
    const std::string out = *this / "prefs";
    Put(out, "old");
    {
        // The inner scope destroys temp before the folder is listed, so the list also shows what
        // the destructor leaves behind.
        platform::TemporaryFile temp;
        ASSERT_EQ(0, temp.Create(out, 0600));
        WriteFd(temp.Fd(), "new");
        EXPECT_EQ(EEXIST, temp.Commit(false));
    }
    EXPECT_EQ(Slurp(out), "old");
    EXPECT_EQ(Names(), (std::vector<std::string>{"prefs"}));

    ASSERT_EQ(0, unlink(out.c_str()));
    {
        platform::TemporaryFile temp;
        ASSERT_EQ(0, temp.Create(out, 0600));
        WriteFd(temp.Fd(), "first");
        EXPECT_EQ(0, temp.Commit(false));
    }
    EXPECT_EQ(Slurp(out), "first");

    // No folder, no file.
    platform::TemporaryFile temp;
    // Create returns the errno value itself. The second path ends in a slash and so names a folder
    // rather than a file.
    EXPECT_EQ(ENOENT, temp.Create(*this / "missing/x", 0644));
    EXPECT_EQ(EISDIR, temp.Create(dir_ + "/", 0644));
}

TEST_F(TemporaryFileTest, DeadRunsLeftoversAreRemovedAndLiveOnesKept) {
    // The parent process is certainly running and is not this process, so its file has to be kept
    // because its owner is alive, not because the ID is our own.
    const std::string dead = std::to_string(DeadPid()), live = std::to_string(getppid());
    const std::string hex = "0123456789abcdef";
    const std::string deadFile = ".out.mkv.part-" + dead + "-" + hex;
    const std::string deadFolder = ".out.mkv.part-" + dead + "-fedcba9876543210";
    const std::string liveFile = ".out.mkv.part-" + live + "-" + hex;
    const std::string lockedFile = ".out.mkv.part-" + dead + "-00000000000000ff";  // a run in another PID space
    const std::string otherOutput = ".other.mkv.part-" + dead + "-" + hex;
    // The tail is not 16 hex digits like the others, so the name does not count as a leftover even
    // though its process is dead.
    const std::string notOurs = ".out.mkv.part-" + dead + "-short";
    for (const std::string &n : {deadFile, liveFile, lockedFile, otherOutput, notOurs}) Put(*this / n, "x");
    ASSERT_EQ(0, mkdir((*this / deadFolder).c_str(), 0700));
    // With a file inside, the folder cannot be removed by a plain rmdir; its contents have to go
    // first.
    Put(*this / deadFolder + "/0.png", "picture");
    const int held = open((*this / lockedFile).c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // An flock lock belongs to the open file description, so a second open of the file conflicts
    // with it even within this one process. That lets the test play the other run itself.
    ASSERT_EQ(0, flock(held, LOCK_EX));

    platform::TemporaryFile temp;
    // Create does the clearing, and only for leftovers of the same output name, which is why the
    // one for other.mkv survives.
    ASSERT_EQ(0, temp.Create(*this / "out.mkv", 0644));
    close(held);
    std::vector<std::string> want = {liveFile, lockedFile, notOurs, otherOutput};
    // The process IDs are part of the names and differ from run to run, so the expected order
    // cannot be written down in advance.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(), want);
}

TEST_F(TemporaryFileTest, AFolderIsPrivateAndGoesWithItsFiles) {
    std::string path;
    {
        platform::TemporaryFolder folder;
        ASSERT_EQ(0, folder.Create(*this / "f%04d.png"));
        path = folder.Path();
        struct stat st;
        ASSERT_EQ(0, lstat(path.c_str(), &st));
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        // rfind with position 0 can match only at the very start, so this is a "starts with" test.
        // The %04d of the output name is kept literally.
        EXPECT_EQ(path.rfind(*this / ".f%04d.png.part-" + std::to_string(getpid()) + "-", 0), 0u) << path;
        Put(path + "/0.png", "a");
        Put(path + "/1.png", "b");
    }
    EXPECT_TRUE(Names().empty());
}

}  // namespace
