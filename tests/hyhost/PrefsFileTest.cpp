// The preferences file as files on a disk that several programs share: a file named with --config that is
// no preferences file, damaged files of any size, and the lock that renders, `config` and the dialog take
// turns by (one lock for every name of a file, for any valid name, and messages that say when the lock is
// the problem). All through the built program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "HostTestSupport.h"
#include "ResFileBytes.h"

using namespace hytest;

namespace {

bool StoredRecord(const std::string &file, resbytes::Record *out) { return resbytes::StoredInFile(file, out); }

void WriteText(const std::string &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// The names in a folder, sorted.
std::vector<std::string> Entries(const std::string &folder) {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool WaitFor(const std::string &path, int ms) {
    for (int i = 0; i < ms / 10 && !FileExists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return FileExists(path);
}

}  // namespace

TEST(PrefsFile, AConfigFileThatIsNoPreferencesFileIsRefusedAndLeftByteForByte) {
    // Every command that takes --config: hyhost render in.mp4 out.mkv --config in.mp4 turned the clip into a
    // preferences file, moved it to in.mp4.damaged and deleted an older in.mp4.damaged.
    TempDir home, runs;
    const std::string clip = home / "in.mkv", older = home / "in.mkv.damaged";
    WriteClip(clip, 16, 8, 2, [](int, Picture &p) { std::fill(p.px.begin(), p.px.end(), uint8_t(7)); }, false);
    const std::string bytes = Slurp(clip);
    WriteText(older, "an earlier set-aside copy");
    const std::vector<std::string> before = Entries(home.Path());
    const std::vector<std::vector<std::string>> commands = {
        {"render", clip, home / "out.mkv", "--config", clip},
        {"placeholder", clip, home / "out.png", "--config", clip},
        {"configure", clip, "--config", clip},
        {"config", "set", "--red", "40", "--config", clip},
        {"config", "reset", "--config", clip},
        {"config", "show", "--config", clip},
        {"info", "--config", clip},
    };
    for (const auto &args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const RunResult r = RunHost(args, runs.Path());
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("--config '" + clip + "' is not a preferences file"), std::string::npos) << lines[0];
        EXPECT_EQ(Slurp(clip), bytes);
        EXPECT_EQ(Slurp(older), "an earlier set-aside copy");
        EXPECT_EQ(Entries(home.Path()), before) << "a file was made, moved or removed";
    }
}

TEST(PrefsFile, AnEmptyConfigFileBecomesThePreferencesFile) {
    // As mktemp makes it: nothing in it to keep, so it is made a preferences file in its place.
    TempDir home;
    const std::string file = home / "look.prefs";
    WriteText(file, "");
    const RunResult r = RunHost({"config", "set", "--config", file, "--red", "40"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    resbytes::Record rec;
    ASSERT_TRUE(StoredRecord(file, &rec));
    EXPECT_EQ(rec.sliders[0], 40);
    EXPECT_EQ(Entries(home.Path()), (std::vector<std::string>{".stderr", ".stdout", "look.prefs"}));
}

TEST(PrefsFile, TheUsersDamagedFilesAreSetAsideUnderNumberedNamesAndNoneIsLost) {
    TempDir home;
    const std::string prefs = home / "kelpo-Prefs";
    WriteText(prefs + ".damaged", "the first damaged file");
    // A far larger file than any record (sparse, so the test costs no disk): set did not set it aside but said
    // "out of memory", and a render said nothing.
    WriteText(prefs, "");
    ASSERT_EQ(truncate(prefs.c_str(), 300L << 20), 0);
    RunResult r = RunHost({"config", "set", "--green", "7"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("was damaged: it is kept as '" + prefs + ".damaged-2'"), std::string::npos) << r.err;
    struct stat st;
    ASSERT_EQ(stat((prefs + ".damaged-2").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 300L << 20);
    resbytes::Record rec;
    ASSERT_TRUE(StoredRecord(prefs, &rec));
    EXPECT_EQ(rec.sliders[1], 7);

    // A render starts as the plug-in does: the next damaged file takes the next number.
    WriteText(prefs, "notes, not a resource file");
    r = RunHost({"render", "demo", home / "out.mkv", "--frames", "1", "--quiet"}, home.Path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("kept as '" + prefs + ".damaged-3'"), std::string::npos) << r.err;
    EXPECT_EQ(Slurp(prefs + ".damaged"), "the first damaged file");
    EXPECT_EQ(Slurp(prefs + ".damaged-3"), "notes, not a resource file");
    ASSERT_TRUE(StoredRecord(prefs, &rec));
    EXPECT_EQ(rec.sliders[0], 17);

    // The same huge file named with --config is refused, not read.
    const std::string named = home / "huge.prefs";
    WriteText(named, "");
    ASSERT_EQ(truncate(named.c_str(), 300L << 20), 0);
    r = RunHost({"config", "set", "--config", named, "--red", "1"}, home.Path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("is not a preferences file"), std::string::npos) << r.err;
    ASSERT_EQ(stat(named.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 300L << 20);
}

TEST(PrefsFile, ALinkAndItsTargetShareOneLock) {
    // config set through a symlink and through its target took two locks and lost updates. Here the first
    // set, through the link, has read the record and is held just before its write; the second, through the
    // target, must wait for it and then read what the first wrote.
    TempDir home, homeA, homeB;
    const std::string target = home / "look.prefs", link = home / "link.prefs";
    ASSERT_EQ(RunHost({"config", "reset", "--config", target}, home.Path()).status, 0);
    ASSERT_EQ(symlink("look.prefs", link.c_str()), 0);
    const std::string hold = home / "hold";
    RunResult a, b;
    std::thread first([&] {
        a = RunHost({"config", "set", "--config", link, "--red", "61"}, homeA.Path(), {{"HYPLATFORM_TEST_HOLD_WRITE", hold}});
    });
    ASSERT_TRUE(WaitFor(hold + ".held", 20000));
    std::thread second([&] { b = RunHost({"config", "set", "--config", target, "--green", "42"}, homeB.Path()); });
    // Time enough for the second to finish if nothing made it wait for the held one.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    WriteText(hold + ".go", "");
    first.join();
    second.join();
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    resbytes::Record rec;
    ASSERT_TRUE(StoredRecord(target, &rec));
    EXPECT_EQ(rec.sliders[0], 61) << "the set through the link was lost";
    EXPECT_EQ(rec.sliders[1], 42) << "the set through the target was lost";
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link was replaced by a file";
}

TEST(PrefsFile, AnyValidNameHasALockAndTheLockIsGoneAfterTheRun) {
    // Names of 250 to 255 characters failed with "input/output error (-50)": the lock's name was too long,
    // and the file was made and left behind.
    TempDir home;
    for (size_t length : {250, 251, 255}) {
        SCOPED_TRACE(length);
        const std::string file = home / std::string(length, 'q');
        const RunResult r = RunHost({"config", "set", "--config", file, "--blue", "3"}, home.Path());
        ASSERT_EQ(r.status, 0) << r.err;
        resbytes::Record rec;
        ASSERT_TRUE(StoredRecord(file, &rec));
        EXPECT_EQ(rec.sliders[2], 3);
        ASSERT_EQ(RunHost({"render", "demo", home / "out.mkv", "-y", "--frames", "1", "--quiet", "--config", file},
                          home.Path()).status, 0);
        std::remove(file.c_str());
    }
    // Nothing but the outputs: no lock file stays beside a preferences file.
    EXPECT_EQ(Entries(home.Path()), (std::vector<std::string>{".stderr", ".stdout", "out.mkv"}));
    ASSERT_EQ(RunHost({"config", "set", "--red", "5"}, home.Path()).status, 0);
    EXPECT_EQ(Entries(home.Path()), (std::vector<std::string>{".stderr", ".stdout", "kelpo-Prefs", "out.mkv"}));
}

TEST(PrefsFile, WhatStandsAtTheLocksNameIsNamedInTheMessage) {
    // A folder there gave "input/output error (-36)", a link or a FIFO a line that blamed the preferences file.
    TempDir home;
    const std::string lock = home / ".kelpo-Prefs.lock";
    const std::vector<std::function<void()>> plant = {
        [&] { ASSERT_EQ(mkdir(lock.c_str(), 0700), 0); },
        [&] { ASSERT_EQ(symlink("elsewhere", lock.c_str()), 0); },
        [&] { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); },
    };
    for (size_t i = 0; i < plant.size(); ++i) {
        SCOPED_TRACE(i);
        plant[i]();
        const RunResult r = RunHost({"config", "set", "--red", "5"}, home.Path());
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find("the lock file '" + lock + "'"), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find("is not a regular file: remove"), std::string::npos) << lines[0];
        EXPECT_FALSE(FileExists(home / "kelpo-Prefs")) << "a file was made that could not be saved";
        std::filesystem::remove(lock);
    }
}
