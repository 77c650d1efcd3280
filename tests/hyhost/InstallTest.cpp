// What hyhost ships beside the program: the manual page (built, clean, naming every command and option of
// the usage), the bash completion (offering them), and `cmake --install` to a prefix whose hyhost runs from
// anywhere with its own bundle.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "HostTestSupport.h"

using namespace hytest;

namespace {

// Runs a shell command; its standard output, and its status in *status.
std::string Shell(const std::string &command, int *status = nullptr) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    // On this path *status is left as it was, which is why callers that check it start from -1.
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // Closing comes after reading to the end, so the command can't be cut off by a closed pipe.
    // pclose also waits for it and returns the wait status that the next line unpacks; a command
    // ended by a signal is reported as -1.
    const int rc = pclose(p);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// Every option word of a usage text (--name, -y, -n).
std::set<std::string> OptionsOf(const std::string &usage) {
    std::set<std::string> out;
    // An option must follow a blank, "[" or "|", or stand at the start, so a dash inside a word
    // doesn't count. The closing word boundary keeps "-y" from matching the beginning of "-yes".
    // Group 2 is the option without the character before it.
    static const std::regex option("(^|[ \\[|])(--[a-z][a-z-]*|-[yn])\\b");
    for (auto it = std::sregex_iterator(usage.begin(), usage.end(), option); it != std::sregex_iterator(); ++it)
        out.insert((*it)[2].str());
    return out;
}

// Both Manual tests walk this list, so a command added to the program is checked against the
// manual page and the completion only once it is named here.
const char *const kCommands[] = {"info", "render", "placeholder", "configure", "config", "version", "help"};

}  // namespace

TEST(Manual, TheManualPageIsCleanAndTellsEveryCommandAndOption) {
    TempDir home;
    int status = -1;
    // -z suppresses the formatted page and -ww turns on all warnings, so with standard error
    // merged in, the captured text is nothing but complaints.
    const std::string warnings = Shell("groff -man -Tutf8 -ww -z '" MAN_PAGE "' 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "") << "groff warns";
    // The -P options turn off colour escapes and the overstriking used for bold and underline,
    // which would break up the words searched for below. ASCII output also keeps hyphens as plain
    // "-", so option names match.
    const std::string text = Shell("groff -man -Tascii -P-cbou '" MAN_PAGE "' 2>/dev/null");
    // The newlines on both sides require the heading to stand alone at the left margin; the same
    // word within a paragraph doesn't count.
    for (const char *section : {"SYNOPSIS", "COMMANDS", "OPTIONS", "ENVIRONMENT", "FILES", "EXIT STATUS", "EXAMPLES"})
        EXPECT_NE(text.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    EXPECT_NE(text.find("hyhost " + std::string(QM_VERSION)), std::string::npos) << "the build's version";
    const std::string usage = RunHost({"help"}, home.Path()).out;
    // An empty usage text would yield no options, and the loop after it would pass without
    // checking anything.
    ASSERT_FALSE(usage.empty());
    for (const std::string &opt : OptionsOf(usage)) EXPECT_NE(text.find(opt), std::string::npos) << opt;
    for (const char *command : kCommands) EXPECT_NE(text.find(std::string("hyhost ") + command), std::string::npos) << command;
    for (const char *variable : {"XDG_CONFIG_HOME", "HITOOLBOX_DISPLAY", "HITOOLBOX_SCRIPT", "HITOOLBOX_SNAPSHOTS",
                                 "HYHOST_TRACE", "HYHOST_FFMPEG_LOG", "kelpo-Prefs"})
        EXPECT_NE(text.find(variable), std::string::npos) << variable;
}

TEST(Manual, BashCompletesCommandsOptionsAndTheirWords) {
    TempDir home;
    // The words offered with the cursor at the end of the line (its words given one by one).
    auto complete = [](const std::string &line) {
        std::string words;
        size_t pos = 0;
        // Splits at each single space, so a trailing space produces an empty last word: "hyhost
        // config " becomes 'hyhost', 'config' and ''. That empty word is how bash presents a
        // cursor at the start of a new word.
        for (;;) {
            const size_t space = line.find(' ', pos);
            words += " '" + line.substr(pos, space == std::string::npos ? std::string::npos : space - pos) + "'";
            if (space == std::string::npos) break;
            pos = space + 1;
        }
        // The completion file is passed as $0 and the words as the positional parameters, so
        // COMP_WORDS can be filled from "$@". COMP_CWORD is the last index, 2 for three words. The
        // offers are sorted and joined by spaces, which leaves a space after the last one too.
        return Shell("bash --norc --noprofile -c 'source \"$0\"; COMP_WORDS=(\"$@\"); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); "
                     "_hyhost; printf \"%s\\n\" \"${COMPREPLY[@]}\" | sort | tr \"\\n\" \" \"' '" COMPLETION "'" + words);
    };
    EXPECT_EQ(complete("hyhost "), "--help --version config configure help info placeholder render version ");
    EXPECT_EQ(complete("hyhost conf"), "config configure ");
    EXPECT_EQ(complete("hyhost config "), "reset set show ");
    EXPECT_EQ(complete("hyhost config set --me"), "--media --method ");
    EXPECT_EQ(complete("hyhost config set --method "), "all any ");
    EXPECT_EQ(complete("hyhost config set --media p"), "pal ");
    EXPECT_EQ(complete("hyhost help con"), "config configure ");
    // Every option of each command's usage is offered after a dash.
    for (const char *command : kCommands) {
        std::string usage = RunHost({"help", command}, home.Path()).out;
        // The usage of config covers several actions with different options, so each action is
        // compared with its own part of the text.
        if (std::string(command) == "config") {
            for (const char *action : {"show", "set", "reset"}) {
                const std::string offered = complete(std::string("hyhost config ") + action + " -");
                const size_t at = usage.find(std::string("config ") + action);
                // The part runs up to the next line that starts with "  hyhost". For the last
                // action find returns npos, and the resulting huge length makes substr take the
                // rest. The action must occur in the usage, or substr throws.
                const std::string line = usage.substr(at, usage.find("\n  hyhost", at) - at);
                // The added space makes the whole word match, so a longer option beginning with
                // the same letters can't stand in for this one.
                for (const std::string &opt : OptionsOf(line)) EXPECT_NE(offered.find(opt + " "), std::string::npos) << action << " " << opt;
            }
            continue;
        }
        const std::string offered = complete(std::string("hyhost ") + command + " -");
        for (const std::string &opt : OptionsOf(usage)) {
            // --version is offered in the place of a command, as the first expectation shows, so
            // it isn't demanded after one.
            if (opt != "--version") {
                EXPECT_NE(offered.find(opt + " "), std::string::npos) << command << " " << opt;
            }
        }
    }
}

TEST(Install, TheInstalledTreeWorksFromAnotherFolder) {
    TempDir home;
    const std::string prefix = home / "prefix";
    int status = -1;
    const std::string log = Shell("'" CMAKE_COMMAND "' --install '" BUILD_DIR "' --prefix '" + prefix + "' 2>&1", &status);
    // Everything below uses the installed files, so a failed install ends the test here and shows
    // its log.
    ASSERT_EQ(status, 0) << log;
    for (const char *file : {"bin/hyhost", "lib/quillmarrow/Quillmarrow.plugin/Contents/Info.plist",
                             "lib/quillmarrow/Quillmarrow.plugin/Contents/Linux/quillmarrow.so",
                             "lib/quillmarrow/Quillmarrow.plugin/Contents/Resources/quillmarrow.nib",
                             "lib/quillmarrow/Quillmarrow.plugin/Contents/Resources/manual.pdf", "share/man/man1/hyhost.1",
                             "share/bash-completion/completions/hyhost"})
        EXPECT_TRUE(FileExists(prefix + "/" + file)) << file;
    // Nothing installed looks into the build tree for its libraries.
    for (const char *binary : {"bin/hyhost", "lib/quillmarrow/Quillmarrow.plugin/Contents/Linux/quillmarrow.so"}) {
        // The dynamic section lists the library search paths. $ORIGIN stands for the folder of the
        // binary itself, which lets the tree be installed under any prefix.
        const std::string dynamic = Shell("readelf -d '" + prefix + "/" + binary + "'");
        EXPECT_NE(dynamic.find("$ORIGIN"), std::string::npos) << binary << "\n" << dynamic;
        EXPECT_EQ(dynamic.find(BUILD_DIR), std::string::npos) << binary << "\n" << dynamic;
    }

    const std::string work = home / "elsewhere";
    // No status is requested here, so the echoed word is the proof that mkdir succeeded.
    ASSERT_EQ(Shell("mkdir '" + work + "' && echo ok"), "ok\n");
    // Each call overwrites the outer status, so it has to be checked before the next call.
    // Standard error is merged in, so an empty result means silence on both streams.
    auto installed = [&](const std::string &args) {
        return Shell("cd '" + work + "' && env XDG_CONFIG_HOME='" + home.Path() + "' HOME='" + home.Path() +
                     "' HITOOLBOX_DISPLAY=headless '" + prefix + "/bin/hyhost' " + args + " 2>&1", &status);
    };
    const std::string version = installed("--version");
    EXPECT_EQ(status, 0) << version;
    // The path in parentheses must lie under the prefix, which shows that the program found the
    // installed bundle and not the one in the build tree.
    EXPECT_NE(version.find("plug-in Quillmarrow " + std::string(QM_VERSION) + " (" + prefix +
                           "/lib/quillmarrow/Quillmarrow.plugin)"),
              std::string::npos)
        << version;
    const std::string info = installed("info --json");
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("\"buttonTitle\": \"Configure...\""), std::string::npos) << info;
    EXPECT_EQ(installed("config set --red 30"), "");
    EXPECT_EQ(installed("render demo out.mkv --frames 3 --quiet"), "");
    EXPECT_EQ(status, 0);
    // The output was named by a relative path, so it lies in the folder the command changed to.
    EXPECT_EQ(ReadMedia(work + "/out.mkv").frames.size(), 3u);
    EXPECT_NE(Shell("groff -man -Tascii -P-cbou '" + prefix + "/share/man/man1/hyhost.1'").find("hyhost config set"),
              std::string::npos);
}
