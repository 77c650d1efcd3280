// The preferences file under concurrent use, through real hyhost processes: renders started while the dialog
// is open never undo its OK, and an OK that cannot be saved is told to the user and fails the command.
#include <gtest/gtest.h>

#include "ResFileBytes.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Processes.h"

namespace {

using qmtest::Slurp;

bool Stored(const std::string &file, resbytes::Record *out) { return resbytes::StoredInFile(file, out); }

bool WaitFor(const std::string &path, int ms)
{
    for (int i = 0; i < ms / 10; ++i) {
        if (std::filesystem::exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(path);
}

class PrefsConcurrencyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/qm-prefs-race-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir_ = pattern;
        std::filesystem::create_directories(dir_ + "/config");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Starts hyhost with args; its standard error goes to dir_/name.err.
    pid_t Start(const std::string &name, const std::vector<std::string> &args,
                const std::map<std::string, std::string> &env = {})
    {
        pid_t pid = fork();
        if (pid == 0) {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
            setenv("HOME", dir_.c_str(), 1);
            setenv("HITOOLBOX_DISPLAY", "headless", 1);
            for (const auto &e : env) setenv(e.first.c_str(), e.second.c_str(), 1);
            if (!freopen((dir_ + "/" + name + ".err").c_str(), "w", stderr) || !freopen("/dev/null", "w", stdout))
                _exit(126);
            std::vector<char *> argv{const_cast<char *>(HYHOST_EXE)};
            for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
            argv.push_back(nullptr);
            execv(HYHOST_EXE, argv.data());
            _exit(127);
        }
        return pid;
    }
    static int Wait(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string Err(const std::string &name) { return Slurp(dir_ + "/" + name + ".err"); }
    std::string Prefs() { return dir_ + "/config/kelpo-Prefs"; }
    std::string Script(const std::string &text)
    {
        std::ofstream(dir_ + "/script.txt") << text << "\n";
        return dir_ + "/script.txt";
    }

    std::string dir_;
};

TEST_F(PrefsConcurrencyTest, TwoRendersAndADialogAtOnceNeverLoseTheOK)
{
    // A record the start-up rewrites (another program's text), so that the first render's write-back is real.
    resbytes::Record seeded;
    seeded.sliders[0] = 33;
    seeded.misc = "written by an older build";
    const std::vector<uint8_t> file = resbytes::PrefsFile(resbytes::Encode(seeded));
    std::ofstream(Prefs(), std::ios::binary).write((const char *)file.data(), (std::streamsize)file.size());

    // The first render has read the record and is held just before its write-back replaces the file.
    const std::string hold = dir_ + "/hold";
    pid_t first = Start("first", {"render", "demo", dir_ + "/a.mkv", "--frames", "1", "--quiet"},
                        {{"HYPLATFORM_TEST_HOLD_WRITE", hold}});
    ASSERT_TRUE(WaitFor(hold + ".held", 20000)) << Err("first");

    // Meanwhile the dialog opens and its OK saves a new threshold, and a second render starts.
    pid_t dialog = Start("dialog", {"configure", "demo"},
                         {{"HITOOLBOX_SCRIPT", Script("wait configNTSC\ntrack @Sldr:1 61\nclick @cmd:ok__")}});
    pid_t second = Start("second", {"render", "demo", dir_ + "/b.mkv", "--frames", "1", "--quiet"});
    // Time enough for both to finish if nothing made them wait for the held render.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    std::ofstream(hold + ".go") << "";

    EXPECT_EQ(Wait(first), 0) << Err("first");
    EXPECT_EQ(Wait(dialog), 0) << Err("dialog");
    EXPECT_EQ(Wait(second), 0) << Err("second");
    resbytes::Record r;
    ASSERT_TRUE(Stored(Prefs(), &r));
    EXPECT_EQ(r.sliders[0], 61) << "a render's write-back undid the dialog's OK";
}

TEST_F(PrefsConcurrencyTest, AnOKThatCannotBeSavedSaysWhyAndTheCommandFails)
{
    // Nothing can be saved where the file should be: a folder stands there.
    ASSERT_TRUE(std::filesystem::create_directory(Prefs()));
    pid_t dialog = Start("dialog", {"configure", "demo"},
                         {{"HITOOLBOX_SCRIPT", Script("wait configNTSC\ntrack @Sldr:1 61\nclick @cmd:ok__")}});
    EXPECT_NE(Wait(dialog), 0);
    const std::string err = Err("dialog");
    EXPECT_NE(err.find("The settings could not be saved."), std::string::npos) << err;
    EXPECT_NE(err.find("not a regular file"), std::string::npos) << err;
    EXPECT_TRUE(std::filesystem::is_directory(Prefs()));
}

}  // namespace
