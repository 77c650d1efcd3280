// The script language of the headless display (parsed on its own), and LSOpenFSRef through a stand-in
// xdg-open found on PATH.
#include "ToolboxTestSupport.h"
#include "display/Script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <signal.h>
#include <sys/stat.h>

using namespace tbtest;
using display::ScriptCommand;
using display::ScriptPoint;

namespace {

// Parses one script that uses every kind of line and then checks the commands by index. The text
// has 13 lines; the comment and the blank line yield no command, which leaves 11.
TEST(Script, GoodLinesBecomeCommands) {
    std::vector<ScriptCommand> c;
    std::string error;
    ASSERT_TRUE(display::ParseScript("# a comment\n"
                                     "wait configNTSC   # trailing comment\n"
                                     "\n"
                                     "click 10,20 shift option\n"
                                     "down @Sldr:1+3,-4\n"
                                     "drag @cmd:ok__\n"
                                     "up 1.5,2.5\n"
                                     "track @ClpS:1 149\n"
                                     "choose @Medi:1 3\n"
                                     "key escape\n"
                                     "snap about-1\n"
                                     "wait configNTSC|configPAL|configHD\n"
                                     "type 12ab00\n",
                                     &c, &error))
        << error;
    // This has to be an ASSERT, because the checks below index up to c[10].
    ASSERT_EQ(c.size(), 11u);
    EXPECT_EQ(c[0].op, ScriptCommand::Op::Wait);
    EXPECT_EQ(c[0].name, "configNTSC");
    EXPECT_EQ(c[0].line, 2);
    EXPECT_EQ(c[1].op, ScriptCommand::Op::Click);
    EXPECT_EQ(c[1].point.kind, ScriptPoint::Kind::XY);
    EXPECT_EQ(c[1].point.x, 10);
    EXPECT_EQ(c[1].point.y, 20);
    // The modifiers are added up as Mac event bits: shift 0x0200 and option 0x0800 give 0x0A00.
    EXPECT_EQ(c[1].modifiers, 0x0A00u);
    // "@Sldr:1+3,-4" splits into the signature Sldr, the id 1 and the offset 3,-4. The plus sign
    // only starts the offset; each of its numbers has its own sign.
    EXPECT_EQ(c[2].point.kind, ScriptPoint::Kind::Control);
    EXPECT_EQ(c[2].point.signature, Code("Sldr"));
    EXPECT_EQ(c[2].point.id, 1);
    EXPECT_TRUE(c[2].point.hasOffset);
    EXPECT_EQ(c[2].point.dx, 3);
    EXPECT_EQ(c[2].point.dy, -4);
    EXPECT_EQ(c[3].point.kind, ScriptPoint::Kind::Command);
    // Blanks separate the words of a script line, so a code that contains blanks is written with
    // underscores: "ok__" stands for "ok  ".
    EXPECT_EQ(c[3].point.command, UInt32(kHICommandOK));
    // Coordinates may be fractions, unlike the whole numbers taken by track and choose here.
    EXPECT_EQ(c[4].point.x, 1.5);
    EXPECT_EQ(c[5].op, ScriptCommand::Op::Track);
    EXPECT_EQ(c[5].value, 149);
    EXPECT_EQ(c[6].op, ScriptCommand::Op::Choose);
    EXPECT_EQ(c[6].value, 3);
    EXPECT_EQ(c[7].key, display::Key::Escape);
    EXPECT_EQ(c[8].name, "about-1");
    // A wait fills the list of names even when it has just one, so code that handles alternatives
    // needs no special case.
    EXPECT_EQ(c[0].names, std::vector<std::string>{"configNTSC"});
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into further macro arguments.
    EXPECT_EQ(c[9].names, (std::vector<std::string>{"configNTSC", "configPAL", "configHD"}));
    EXPECT_EQ(c[10].op, ScriptCommand::Op::Type);
    // What follows type stays text, even when it begins with digits.
    EXPECT_EQ(c[10].name, "12ab00");
}

TEST(Script, BadLinesAreRefusedWithTheirNumber) {
    // Each entry breaks one rule of the language: an unknown verb, a missing or surplus word, a
    // signature or command code that is not four characters, half an offset, a name with a slash,
    // a number out of range, or an empty alternative in a wait. Track needs a control without an
    // offset, so "track 1,2 5" and "track @Sldr:1+1,1 5" both fail.
    const char *bad[] = {
        "jump 1,2",          "click",           "click 1",          "click 1,x",        "click 1,2 ctrl",
        "click @Sl:1",       "click @Sldr",     "click @Sldr:x",    "click @cmd:ok",    "click @Sldr:1+3",
        "drag 1,2 shift",    "track @Sldr:1",   "track 1,2 5",      "track @Sldr:1+1,1 5", "choose @Medi:1 x",
        "key enter",         "key",             "wait",             "wait a b",         "snap ../x",
        "snap a/b",          "click 1e9,0",     "track @Sldr:1 99999999999", "wait a||b", "wait |a", "wait a|", "type", "type a b",
    };
    for (const char *line : bad) {
        std::vector<ScriptCommand> c;
        std::string error;
        EXPECT_FALSE(display::ParseScript(std::string("wait x\n") + line + "\n", &c, &error)) << line;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // test for the prefix "2: ".
        EXPECT_EQ(error.rfind("2: ", 0), 0u) << line << " -> " << error;
    }
}

TEST(Script, ABadPointIsQuotedWhole) {
    // With a comma too many, the message must show all of "1,2,3" and not just the part left over
    // after splitting. A bad offset is named as an offset and quoted without the control before
    // it.
    const struct {
        const char *line, *says;
    } cases[] = {
        {"click 1,2,3", "point must be two numbers X,Y, not \"1,2,3\""},
        {"click x,2", "point must be two numbers X,Y, not \"x,2\""},
        {"down @Sldr:1+1,2,3", "offset must be two numbers X,Y, not \"1,2,3\""},
    };
    for (const auto &c : cases) {
        std::vector<ScriptCommand> commands;
        std::string error;
        EXPECT_FALSE(display::ParseScript(std::string(c.line) + "\n", &commands, &error)) << c.line;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.line << " -> " << error;
    }
}

// A script that cannot be read ends the process as a failing line does; a folder is no empty script.
void RunWithScript(const std::string &path) {
    // The variable is set before the window and its loop exist. In the death tests this runs in
    // the child process, so the test process keeps its own environment.
    setenv("HITOOLBOX_SCRIPT", path.c_str(), 1);
    WindowRef w = WindowFromText(R"(<nib><window name="w" width="100" height="60">
  <control kind="button" command="ok  " default="true" bounds="20,20,42,80" title="OK"/></window></nib>)", "w");
    // The process is expected to end in here. Should the loop return, EXPECT_EXIT reports a
    // failure because the statement did not exit.
    RunAppModalLoopForWindow(w);
}

TEST(ScriptDeathTest, AScriptThatCannotBeReadEndsTheProcessWithStatus3) {
    // In this style the child is a fresh run of the test program that goes through the test body
    // again, rather than a bare fork, which would be unreliable with threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = TempDir();
    EXPECT_EXIT(RunWithScript(dir), ::testing::ExitedWithCode(3), "cannot read the script .*: it is a folder");
    EXPECT_EXIT(RunWithScript(dir + "/missing.script"), ::testing::ExitedWithCode(3),
                "cannot read the script .*missing.script: No such file or directory");
}

// ----- LSOpenFSRef

struct FakeOpener {
    // The script creates the log when it is given an argument, so an absent log means that the
    // opener was not run.
    std::string dir, log;
    // The opener logs its arguments, runs `then` (shell lines) and exits with status.
    explicit FakeOpener(int status, const std::string &then = "") {
        dir = TempDir();
        log = dir + "/args";
        std::ofstream s(dir + "/xdg-open");
        // Each argument goes on a line of its own, so an argument that had been split would show
        // as several lines. The text in `then` must end with a line break, because the exit line
        // is appended directly to it.
        s << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log << "'; done\n" << then << "exit " << status << "\n";
        // Closing writes out the buffered text. Linux can also refuse to run a file that is still
        // open for writing.
        s.close();
        chmod((dir + "/xdg-open").c_str(), 0755);
        setenv("PATH", (dir + ":/usr/bin:/bin").c_str(), 1);
    }
    // Gives an empty string when the log does not exist, so callers can use "" to check that
    // nothing was run.
    std::string Args() const {
        std::ifstream in(log);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// The reference is just a path here, cut to the size of its buffer and always terminated. Nothing
// checks that the file exists, which lets the tests build references to missing files.
FSRef RefFor(const std::string &path) {
    FSRef r = {};
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    return r;
}

TEST(LaunchServices, OpensTheFileWithXdgOpenWithoutAShell) {
    FakeOpener opener(0);
    // A shell would split this name at its blanks, end the command at the semicolon and run the
    // part in $(...). The log must show it as one untouched argument.
    std::string doc = opener.dir + "/a manual; $(touch pwned) 'quoted'.pdf";
    std::ofstream(doc) << "%PDF";
    FSRef ref = RefFor(doc);
    FSRef launched = {};
    EXPECT_EQ(LSOpenFSRef(&ref, &launched), noErr);
    EXPECT_EQ(opener.Args(), doc + "\n");  // one argument, exactly the path
    EXPECT_EQ(std::string(launched.path), doc);
    struct stat st;
    EXPECT_NE(stat((opener.dir + "/pwned").c_str(), &st), 0);
}

TEST(LaunchServices, TheStatusOfXdgOpenIsReturned) {
    // Exit codes 2 and 3 have their own results, a missing file and no application; 1 and 4 both
    // fall back to the unknown error.
    struct Case {
        int exitStatus;
        OSStatus expected;
    } cases[] = {{0, noErr}, {1, kLSUnknownErr}, {2, fnfErr}, {3, kLSApplicationNotFoundErr}, {4, kLSUnknownErr}};
    for (const Case &c : cases) {
        FakeOpener opener(c.exitStatus);
        std::string doc = opener.dir + "/m.pdf";
        std::ofstream(doc) << "%PDF";
        FSRef ref = RefFor(doc);
        EXPECT_EQ(LSOpenFSRef(&ref, nullptr), c.expected) << "xdg-open exit " << c.exitStatus;
    }
}

TEST(LaunchServices, AViewerThatKeepsRunningIsSuccessAndALateFailureStillCounts) {
    // An opener that stays (as xdg-open does while the viewer it ran is open) has opened the document.
    FakeOpener viewer(0, "echo $$ > \"$(dirname \"$0\")/pid\"\nexec sleep 60\n");
    std::string doc = viewer.dir + "/m.pdf";
    std::ofstream(doc) << "%PDF";
    FSRef ref = RefFor(doc);
    FSRef launched = {};
    EXPECT_EQ(LSOpenFSRef(&ref, &launched), noErr);
    EXPECT_EQ(std::string(launched.path), doc);
    EXPECT_EQ(viewer.Args(), doc + "\n");
    std::ifstream pidFile(viewer.dir + "/pid");
    long pid = 0;
    ASSERT_TRUE(pidFile >> pid);
    // The script noted its pid and then used exec, so that pid now belongs to the sleep itself.
    // Ending it here keeps it from lingering for the rest of its minute.
    EXPECT_EQ(kill(pid_t(pid), SIGTERM), 0);

    // One that takes a moment to say that no application takes PDF files is still heard.
    FakeOpener slow(3, "sleep 0.3\n");
    std::string doc2 = slow.dir + "/m.pdf";
    std::ofstream(doc2) << "%PDF";
    FSRef ref2 = RefFor(doc2);
    FSRef none = {};
    // The opener fails only after 0.3 seconds, so LSOpenFSRef has to wait longer than that before
    // it takes a running opener for success.
    EXPECT_EQ(LSOpenFSRef(&ref2, &none), kLSApplicationNotFoundErr);
    // On failure the output reference stays empty, as it was set up.
    EXPECT_EQ(std::string(none.path), "");
}

TEST(LaunchServices, MissingFilesAndAMissingXdgOpenAreReported) {
    // This opener would report success, so the errors below have to come from checks made before
    // it is run.
    FakeOpener opener(0);
    FSRef missing = RefFor(opener.dir + "/none.pdf");
    EXPECT_EQ(LSOpenFSRef(&missing, nullptr), fnfErr);
    EXPECT_EQ(opener.Args(), "");
    FSRef relative = RefFor("relative.pdf");
    // The file does not exist either, yet the answer is paramErr and not fnfErr: a path that is
    // not absolute is refused before the file is looked for.
    EXPECT_EQ(LSOpenFSRef(&relative, nullptr), paramErr);
    EXPECT_EQ(LSOpenFSRef(nullptr, nullptr), paramErr);

    // PATH now names only a folder without xdg-open. The document is really created, so that a
    // missing file cannot be the cause of the error.
    std::string empty = TempDir();
    setenv("PATH", empty.c_str(), 1);
    std::string doc = empty + "/m.pdf";
    std::ofstream(doc) << "%PDF";
    FSRef ref = RefFor(doc);
    EXPECT_EQ(LSOpenFSRef(&ref, nullptr), kLSApplicationNotFoundErr);
}

}  // namespace
