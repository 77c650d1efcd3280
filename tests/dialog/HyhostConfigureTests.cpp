// `hyhost configure` end to end: the host renders frame 0, presses the button, and the dialog runs headless
// on a script; what the dialog chose is read back from the preferences file.
#include <gtest/gtest.h>

#include "ResFileBytes.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Processes.h"

namespace {

using qmtest::Slurp;

bool Stored(const std::string &file, resbytes::Record *out) { return resbytes::StoredInFile(file, out); }

// Every test gets a new directory as home, settings folder and snapshot folder, so no saved
// settings pass between tests. Within one test the directory stays, and a second Configure starts
// from the preferences the first one left.
class ConfigureCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/qm-configure-test-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        dir_ = pattern;
        // Tests write the preferences file before hyhost has run, and an ofstream does not create
        // a missing folder.
        std::filesystem::create_directories(dir_ + "/config");
        std::filesystem::create_directories(dir_ + "/snaps");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs hyhost configure with the script; the exit status.
    int Configure(const std::string &args, const std::string &script, const std::string &env = "")
    {
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before the host starts.
        std::ofstream(dir_ + "/script.txt") << script << "\n";
        // args and env go in unquoted: the shell splits "demo --frame 5" into words, and a caller
        // must quote its own values. env comes after the fixture's variables, so it can add to
        // them or override them.
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + dir_ + "/config' HOME='" +
                                    dir_ + "' HITOOLBOX_DISPLAY=headless HITOOLBOX_SCRIPT='" + dir_ +
                                    "/script.txt' HITOOLBOX_SNAPSHOTS='" + dir_ + "/snaps' " + env + " '" + HYHOST_EXE +
                                    "' configure " + args + " >'" + dir_ + "/out.txt' 2>'" + dir_ + "/err.txt'";
        const int status = std::system(command.c_str());
        // system() returns a wait status, not an exit code. A shell ended by a signal gives -1,
        // which matches neither the 0 nor the 1 that tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Holds the latest run only, because the redirection in Configure truncates the file each
    // time.
    std::string Err() { return Slurp(dir_ + "/err.txt"); }
    std::string Prefs() { return dir_ + "/config/kelpo-Prefs"; }

    std::string dir_;
};

// The corner moves from 738,498 to 558,378, which is 180 left and 120 up. On the 720x480 frame
// that is a quarter each way, so elements 1 and 3 drop from 1 to 0.75 while 0 and 2 stay at 0.
TEST_F(ConfigureCommandTest, OKStoresTheDraggedRegionAndTheSliders)
{
    // The whole frame at first: its bottom-right handle is the frame control's corner.
    ASSERT_EQ(Configure("demo", "wait configNTSC\ndown 738,498\ndrag 650,440\ndrag 558,378\nup 558,378\n"
                                "track @Sldr:2 42\nclick @cmd:ok__"),
              0)
        << Err();
    resbytes::Record r;
    ASSERT_TRUE(Stored(Prefs(), &r));
    EXPECT_DOUBLE_EQ(r.startRel[0], 0.0);
    EXPECT_DOUBLE_EQ(r.startRel[1], 0.75);
    EXPECT_DOUBLE_EQ(r.startRel[2], 0.0);
    EXPECT_DOUBLE_EQ(r.startRel[3], 0.75);
    // The script counts sliders from 1 and the record from 0, so @Sldr:2 is sliders[1].
    EXPECT_EQ(r.sliders[1], 42);
}

TEST_F(ConfigureCommandTest, CancelSavesNothingAndStillSucceeds)
{
    resbytes::Record seeded;
    seeded.sliders[0] = 33;
    seeded.startRel[0] = 0.125;
    // The saved type decides which window opens: 2 gives configPAL, the first thing the script
    // waits for.
    seeded.mediaType = 2;
    // Both PrefsFile temporaries live until the whole statement ends, so the pointer is still
    // valid while the string copies from it. The explicit size keeps zero bytes inside the file.
    std::ofstream(Prefs(), std::ios::binary) << std::string(
        (const char *)resbytes::PrefsFile(resbytes::Encode(seeded)).data(), resbytes::PrefsFile(resbytes::Encode(seeded)).size());
    ASSERT_EQ(Configure("demo", "wait configPAL\ntrack @Sldr:1 90\nchoose @Medi:1 3\nwait configHD\nclick @cmd:Sall\n"
                                "click @cmd:not!"),
              0)
        << Err();
    resbytes::Record r;
    ASSERT_TRUE(Stored(Prefs(), &r));
    EXPECT_EQ(r.sliders[0], 33);
    EXPECT_EQ(r.startRel[0], 0.125);
    EXPECT_EQ(r.mediaType, 2) << "Cancel after a media change brings the type back";
}

TEST_F(ConfigureCommandTest, OKKeepsARegionFarPastTheFrameThatTheUserLeftAlone)
{
    // The frame control wrapped edges past 16 bits, and OK rewrote 0,0,45.6,1 as a strip somewhere in the
    // frame; only what the user changed is written back now, and the edges saturate.
    for (double right : {45.6, 91.03, 1e300}) {
        SCOPED_TRACE(right);
        resbytes::Record seeded;
        seeded.sliders[0] = 17;
        // Across a 720-pixel frame, 45.6 puts the edge at 32832, past a signed 16-bit value; 91.03
        // puts it near 65541, past an unsigned one; 1e300 fits no integer type.
        seeded.startRel[1] = right;
        const std::vector<uint8_t> file = resbytes::PrefsFile(resbytes::Encode(seeded));
        std::ofstream(Prefs(), std::ios::binary).write((const char *)file.data(), (std::streamsize)file.size());
        // Moving one slider gives OK something to save, so the 70 below shows that the record was
        // rewritten and the region came through that rewrite.
        ASSERT_EQ(Configure("demo", "wait configNTSC\ntrack @Sldr:1 70\nclick @cmd:ok__"), 0) << Err();
        resbytes::Record r;
        ASSERT_TRUE(Stored(Prefs(), &r));
        EXPECT_EQ(r.sliders[0], 70);
        EXPECT_EQ(r.startRel[0], 0.0);
        // Compared exactly: the double has to come back unchanged, not converted to pixels and
        // back.
        EXPECT_EQ(r.startRel[1], right);
        EXPECT_EQ(r.startRel[2], 0.0);
        EXPECT_EQ(r.startRel[3], 1.0);
    }
}

TEST_F(ConfigureCommandTest, AMediaChangeWithOKIsStoredAndTheNextRunOpensThatWindow)
{
    ASSERT_EQ(Configure("demo", "wait configNTSC\nchoose @Medi:1 2\nwait configPAL\nsnap pal\nclick @cmd:ok__"), 0) << Err();
    resbytes::Record r;
    ASSERT_TRUE(Stored(Prefs(), &r));
    EXPECT_EQ(r.mediaType, 2);
    // No type is chosen in this run; configPAL can only come up because the first run saved type 2
    // in the same directory.
    ASSERT_EQ(Configure("demo", "wait configPAL\nkey escape"), 0) << Err();
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/snaps/pal.png"));
}

TEST_F(ConfigureCommandTest, TheReadmesHeadlessExampleWorksWhateverFormatWasSaved)
{
    // The script exactly as the README shows it.
    const std::string readme = Slurp(std::string(QM_SOURCE_DIR) + "/README.md");
    const std::string open = "cat > pick.script <<'SCRIPT'\n";
    const size_t from = readme.find(open);
    ASSERT_NE(from, std::string::npos);
    const size_t to = readme.find("\nSCRIPT\n", from);
    ASSERT_NE(to, std::string::npos);
    // Takes the text between the two markers. The newline before the closing SCRIPT is left out,
    // and Configure adds one back.
    const std::string script = readme.substr(from + open.size(), to - from - open.size());
    for (int16_t media : {1, 2, 3}) {
        SCOPED_TRACE(media);
        resbytes::Record seeded;
        seeded.mediaType = media;
        const std::vector<uint8_t> file = resbytes::PrefsFile(resbytes::Encode(seeded));
        std::ofstream(Prefs(), std::ios::binary) << std::string((const char *)file.data(), file.size());
        ASSERT_EQ(Configure("demo", script), 0) << Err();
        EXPECT_TRUE(std::filesystem::exists(dir_ + "/snaps/after.png"));
        resbytes::Record r;
        ASSERT_TRUE(Stored(Prefs(), &r));
        EXPECT_EQ(r.mediaType, media);
        // All channels under thresholds above zero: the dark pixels of the picture are replaced.
        EXPECT_EQ(r.method, 2);
        EXPECT_GT(r.sliders[0], 0);
        EXPECT_GT(r.sliders[1], 0);
        EXPECT_GT(r.sliders[2], 0);
    }
}

TEST_F(ConfigureCommandTest, TheDialogOpensOnTheRequestedFrameOfTheRangeAndStepsFromIt)
{
    const std::string trace = dir_ + "/trace.txt";
    ASSERT_EQ(Configure("demo --start 10 --frames 20 --frame 5", "wait configNTSC\nclick @cmd:Adva\nclick @cmd:not!",
                        "HYHOST_TRACE='" + trace + "'"),
              0)
        << Err();
    const std::string t = Slurp(trace);
    // The space after the number keeps index=10 from matching index=100 and the like. Frame 5 of a
    // range that starts at 10 is clip frame 15, and one step forward is 16.
    const size_t first = t.find("GetFrame index=10 ");
    const size_t button = t.find("GetFrame index=15 size=720x480");
    const size_t step = t.find("GetFrame index=16 size=720x480");
    EXPECT_NE(first, std::string::npos) << "frame 0 of the range rendered first\n" << t;
    EXPECT_NE(button, std::string::npos) << t;
    EXPECT_NE(step, std::string::npos) << t;
    EXPECT_LT(first, button);
    EXPECT_LT(button, step);
}

TEST_F(ConfigureCommandTest, ManualOpensThroughTheDesktopsOpener)
{
    std::filesystem::create_directories(dir_ + "/bin");
    const std::string opener = dir_ + "/bin/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << dir_ << "/opened.txt'\n";
    chmod(opener.c_str(), 0755);
    ASSERT_EQ(Configure("demo", "wait configNTSC\nclick @cmd:Help\nclick @cmd:not!",
                        "PATH='" + dir_ + "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin") + "'"),
              0)
        << Err();
    EXPECT_EQ(Slurp(dir_ + "/opened.txt"), std::string(QM_BUNDLE_DIR) + "/Contents/Resources/manual.pdf\n");
}

// A viewer that stays open must not hold the host's output: `out=$(hyhost configure clip)` and a pipe into
// tee return when hyhost ends, not when the viewer is closed.
TEST_F(ConfigureCommandTest, ACapturedConfigureReturnsWhileTheViewerStaysOpen)
{
    std::filesystem::create_directories(dir_ + "/bin");
    const std::string opener = dir_ + "/bin/xdg-open", viewer = dir_ + "/viewer.pid";
    // The viewer, as a real one, outlives its opener and keeps what it was given as output and error.
    std::ofstream(opener) << "#!/bin/sh\nsleep 30 &\necho $! > '" << viewer << "'\necho opened\n";
    chmod(opener.c_str(), 0755);
    // Configure sends output to files, so this test writes the script and builds the command
    // itself, with both streams going into one pipe.
    std::ofstream(dir_ + "/script.txt") << "wait configNTSC\nclick @cmd:Help\nclick @cmd:ok__\n";
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + dir_ + "/config' HOME='" + dir_ +
                                "' HITOOLBOX_DISPLAY=headless HITOOLBOX_SCRIPT='" + dir_ + "/script.txt' PATH='" + dir_ +
                                "/bin:" + std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin") + "' '" +
                                HYHOST_EXE + "' configure demo 2>&1";
    const auto start = std::chrono::steady_clock::now();
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string captured;
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) captured.append(buf, n);
    const int status = pclose(pipe);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string pid = Slurp(viewer);
    // Ends the background sleep before any check can fail. The guard matters: atoi of an empty
    // text is 0, and kill(0, ...) signals the test's own process group.
    if (!pid.empty()) kill(std::atoi(pid.c_str()), SIGTERM);
    EXPECT_FALSE(pid.empty()) << "the opener ran";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << captured;
    EXPECT_LT(seconds, 15.0) << "the capture waited for the viewer";
    EXPECT_EQ(captured.find("opened"), std::string::npos) << "the opener wrote into the host's output: " << captured;
}

TEST_F(ConfigureCommandTest, ABundleWithoutItsManualWarnsAndTheDialogGoesOn)
{
    // The manual is removed from a copy, so the built bundle stays whole for other tests.
    const std::string copy = dir_ + "/Quillmarrow.plugin";
    std::filesystem::copy(QM_BUNDLE_DIR, copy, std::filesystem::copy_options::recursive);
    std::filesystem::remove(copy + "/Contents/Resources/manual.pdf");
    // With no more input the warning's texts go to standard error (and the dialog, left waiting, ends).
    Configure("demo --plugin '" + copy + "'", "wait configNTSC\nclick @cmd:Help");
    EXPECT_NE(Err().find("Cannot locate manual in bundle"), std::string::npos) << Err();
    // Here the script answers the alert, and the slider moved afterwards shows that the dialog
    // still takes input and saves.
    ASSERT_EQ(Configure("demo --plugin '" + copy + "'", "wait configNTSC\nclick @cmd:Help\nwait alert\nclick @cmd:ok__\n"
                                                     "wait configNTSC\ntrack @Sldr:3 5\nclick @cmd:ok__"),
              0)
        << Err();
    resbytes::Record r;
    ASSERT_TRUE(Stored(Prefs(), &r));
    EXPECT_EQ(r.sliders[2], 5);
}

TEST_F(ConfigureCommandTest, AboutShowsTheNameAndVersionOverTheDialog)
{
    // About is closed once with its button and once with Escape. The wait for configNTSC after
    // each shows that Escape closed About alone and not the dialog beneath.
    ASSERT_EQ(Configure("demo", "wait configNTSC\nclick @cmd:Info\nwait about\nsnap about\nclick @cmd:ok__\n"
                                "wait configNTSC\nclick @cmd:Info\nwait about\nkey escape\nwait configNTSC\nclick @cmd:ok__"),
              0)
        << Err();
    EXPECT_TRUE(std::filesystem::exists(dir_ + "/snaps/about.png"));
}

TEST_F(ConfigureCommandTest, BadCommandLinesAreRefusedWithAPointerToTheUsage)
{
    // Frames count from 0, so with --frames 10 the last valid --frame is 9, and 10 is the first
    // one refused.
    for (const char *args : {"", "demo --frame 150", "demo --frames 10 --frame 10", "demo --start 150", "demo --bogus 1",
                             "demo --frame -1", "demo other"}) {
        EXPECT_EQ(Configure(args, ""), 1) << args;
        // One line that points at the command's usage.
        EXPECT_NE(Err().find("(see 'hyhost help configure')\n"), std::string::npos) << args << ": " << Err();
        // The first newline must be the last character, which means exactly one line. An empty
        // text would pass too, since size() - 1 wraps round to npos, so the check above is needed
        // with it.
        EXPECT_EQ(Err().find('\n'), Err().size() - 1) << args << ": " << Err();
    }
    EXPECT_EQ(Configure("/nonexistent.mkv", ""), 1);
}

}  // namespace
