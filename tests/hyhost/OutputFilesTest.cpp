// How hyhost's outputs reach the disk: temporary files that no planted link can redirect, a dead run's
// leftovers removed, and picture sequences that appear only when complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HostTestSupport.h"

using namespace hytest;

namespace {

// Gives an empty string for a file that can't be opened, which lets the kill test below poll a
// trace before it exists. Being in the same unnamed namespace as the tests, it hides the Slurp
// that hytest brings in.
std::string Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Frames are 40 levels apart and a 16-pixel row spans 0 to 15, so no value occurs in two frames.
// With six frames the highest is 5 * 40 + 15 = 215, so nothing wraps.
void Grey(int index, Picture &p) {
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            uint8_t *px = p.At(x, y);
            px[0] = 255;
            px[1] = px[2] = px[3] = static_cast<uint8_t>(40 * index + x);
        }
}

// Directory order is unspecified, so callers should compare the result with at most one name or
// sort it first.
std::vector<std::string> Leftovers(const std::string &dir) {
    std::vector<std::string> found;
    for (const auto &e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.find(".part-") != std::string::npos) found.push_back(name);
    }
    return found;
}

// Runs hyhost with args in a child whose process ID is known before it starts, so that files can be
// planted under the names it would choose; plant runs in between.
int RunWithPlanted(const std::vector<std::string> &args, const std::string &home,
                   const std::function<void(pid_t)> &plant) {
    int gate[2];
    if (pipe(gate) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The child must not keep the writing end open, or its read could never see the end of the
        // pipe if the parent went away.
        close(gate[1]);
        char c;
        // Blocks until the parent has planted its files and sent one byte. If the pipe closes
        // without one, the child leaves before starting the program.
        if (read(gate[0], &c, 1) != 1) _exit(126);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        freopen("/dev/null", "w", stderr);
        std::vector<char *> argv{const_cast<char *>(HYHOST_EXE)};
        for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        // execv keeps the process ID, so the number given to plant is the one the program runs
        // under. It returns only on failure, and _exit then skips the exit handlers and buffered
        // output copied from the test process.
        execv(HYHOST_EXE, argv.data());
        _exit(127);
    }
    close(gate[0]);
    plant(pid);
    if (write(gate[1], "g", 1) != 1) return -1;
    close(gate[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported as the shell does it: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(OutputFiles, ALinkPlantedWhereTheTemporaryFileWouldGoRedirectsNothing) {
    TempDir home;
    const std::string input = home / "in.mkv", victim = home / "victim";
    WriteClip(input, 16, 16, 3, Grey, false);
    for (const char *name : {"out.mkv", "out.png"}) {
        SCOPED_TRACE(name);
        std::ofstream(victim) << "precious";
        const std::string out = home / name;
        // Links at the names a run would once have used for its temporary files.
        const int status = RunWithPlanted({"render", input, out, "--quiet"}, home.Path(), [&](pid_t pid) {
            // Plants .out.mkv.part-PID-0 to -3, or the same for out.png, all pointing at the
            // victim. Writing through any of them would change its text.
            for (int n = 0; n < 4; ++n)
                symlink(victim.c_str(), (home / "." + std::string(name) + ".part-" + std::to_string(pid) + "-" +
                                         std::to_string(n)).c_str());
        });
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Slurp(victim), "precious");
        // A single PNG holds one picture, although the input has three frames.
        EXPECT_EQ(ReadMedia(out).frames.size(), std::string(name) == "out.png" ? 1u : 3u);
        // The links are cleared so that the second output name starts without those of the first.
        for (const auto &e : std::filesystem::directory_iterator(home.Path()))
            if (e.is_symlink()) std::filesystem::remove(e.path());
    }
}

TEST(OutputFiles, ADeadRunsLeftoverIsRemovedALiveRunsKeptAndTheModeIsTheUsual) {
    TempDir home;
    const std::string input = home / "in.mkv";
    WriteClip(input, 16, 16, 3, Grey, false);
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    // Until it is waited for, an ended child still occupies its process ID and would look alive to
    // a signal probe.
    waitpid(dead, nullptr, 0);
    const std::string deadLeftover = ".out.mkv.part-" + std::to_string(dead) + "-00000000deadbeef";
    // The test's own process ID serves as the live run, since it surely exists while hyhost works.
    const std::string liveOne = ".out.mkv.part-" + std::to_string(getpid()) + "-00000000cafef00d";
    std::ofstream(home / deadLeftover) << std::string(1 << 20, 'x');
    std::ofstream(home / liveOne) << "in use";
    // The child inherits this mask, and 0644 without the bits of 027 is 0640. The old mask is
    // restored before the first assertion, so a failure can't leave it set for later tests.
    const mode_t mask = umask(027);
    const int status = RunHost({"render", input, home / "out.mkv", "--quiet"}, home.Path()).status;
    umask(mask);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Leftovers(home.Path()), std::vector<std::string>{liveOne});
    struct stat st;
    ASSERT_EQ(stat((home / "out.mkv").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "0644 less the umask";
}

TEST(OutputFiles, APictureSequenceAppearsOnlyWhenComplete) {
    TempDir home;
    const std::string input = home / "in.mkv", pattern = home / "f%d.png";
    WriteClip(input, 16, 16, 6, Grey, false);
    // Each older file has its own text, so the check after the failed run notices a picture that
    // was replaced, emptied or swapped with another.
    for (int i = 0; i < 6; ++i) std::ofstream(home / ("f" + std::to_string(i) + ".png")) << "old " << i;

    // Frames 0 to 2 pass, frame 3 fails: not one older picture is touched, and nothing is left over.
    RunResult failed = RunHost({"render", input, pattern, "--quiet", "-y", "--plugin", FAILSATTHREE_BUNDLE}, home.Path());
    EXPECT_EQ(failed.status, 1) << failed.err;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Slurp(home / ("f" + std::to_string(i) + ".png")), "old " + std::to_string(i));
    EXPECT_TRUE(Leftovers(home.Path()).empty());

    // A complete one replaces them all.
    RunResult done = RunHost({"render", input, pattern, "--quiet", "-y"}, home.Path());
    ASSERT_EQ(done.status, 0) << done.err;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(ReadMedia(home / ("f" + std::to_string(i) + ".png")).frames.size(), 1u) << i;
    EXPECT_TRUE(Leftovers(home.Path()).empty());
}

TEST(OutputFiles, ARenderKilledPartWayLeavesNothingAndTheOlderOutputWhole) {
    TempDir home;
    const std::string out = home / "out.mkv", trace = home / "trace.txt";
    std::ofstream(out) << "old";
    pid_t pid = fork();
    if (pid == 0) {
        setenv("XDG_CONFIG_HOME", home.Path().c_str(), 1);
        setenv("HOME", home.Path().c_str(), 1);
        // The trace is the only sign of progress the parent can see; it tells when rendering is
        // well under way.
        setenv("HYHOST_TRACE", trace.c_str(), 1);
        freopen("/dev/null", "w", stderr);
        execl(HYHOST_EXE, HYHOST_EXE, "render", "demo", out.c_str(), "-y", "--quiet", (char *)nullptr);
        _exit(127);
    }
    // Some frames are written, then the process is killed outright.
    auto framesAsked = [&] {
        const std::string text = Slurp(trace);
        size_t n = 0;
        for (size_t at = text.find("GetFrame "); at != std::string::npos; at = text.find("GetFrame ", at + 1)) ++n;
        return n;
    };
    // Polls every 10 ms for 20 frame requests and gives up after about ten seconds, so a stuck
    // render can't hang the test. The kill follows in either case.
    for (int i = 0; i < 1000 && framesAsked() < 20; ++i) usleep(10000);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    // A normal exit means the render won the race, and the older output may rightly have been
    // replaced, so there is nothing left to test.
    if (WIFEXITED(status)) GTEST_SKIP() << "the render ended before it could be killed";
    EXPECT_EQ(Slurp(out), "old");
    // SIGKILL can't be caught, so the program gets no chance to clean up. The folder must
    // therefore hold no file with a .part- name at the moment of the kill.
    EXPECT_TRUE(Leftovers(home.Path()).empty());
}

}  // namespace
