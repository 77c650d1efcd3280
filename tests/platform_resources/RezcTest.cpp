// The resource compiler: what it writes for a source, and its errors with line numbers.
#include "ResTestSupport.h"

#include <cstdio>

namespace {

using namespace restest;

// Runs the rezc executable as a separate process on a source written into the test's folder, then
// checks its exit status, its printed text and the files it leaves. One test reads the written
// resource file back and compares IDs, names and bytes. The other walks a table of bad sources,
// where each run must exit with 1, name the file and line, and write no output file.
class RezcTest : public TempFolder {
protected:
    // Runs rezc on the source; returns its exit status and puts what it printed in *output.
    int Compile(const std::string &source, std::string *output) {
        WriteFile(PathOf("in.r"), Bytes(source.begin(), source.end()));
        // The quotes keep a path with spaces in one piece. Errors may go to stderr, which popen
        // does not capture, so 2>&1 joins it to the pipe.
        std::string command = std::string(QM_REZC_PATH) + " -o '" + PathOf("out.rsrc") + "' '" + PathOf("in.r") + "' 2>&1";
        FILE *pipe = popen(command.c_str(), "r");
        output->clear();
        char buffer[512];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output->append(buffer, n);
        // pclose gives a wait status, not the exit code, so it has to be unpacked. A rezc killed
        // by a signal yields -1, which matches neither the 0 nor the 1 the tests expect.
        int status = pclose(pipe);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(RezcTest, CompilesStringListsAndData) {
    const std::string source =
        "# comment\n"
        "resource 'STR#' (128, \"Labels \\\"x\\\"\") {\n"
        "    \"plain\",  // trailing comment\n"
        "    \"joined \" \"parts\",\n"
        "    \"esc \\\\ \\t \\x41 \\n\",\n"
        "    \"caf\xC3\xA9 \xE2\x80\xA2\",\n"
        "    \"\",\n"
        "};\n"
        "resource 'STR ' (-5) { \"single\" };\n"
        "resource 'DATA' (32767, \"\") { $\"0001 ff\" $\"AB\" };\n";
    std::string output;
    ASSERT_EQ(Compile(source, &output), 0) << output;
    const std::vector<Res> read = ReadClassic(ReadFile(PathOf("out.rsrc")));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].name, "Labels \"x\"");
    const std::string list(read[0].data.begin(), read[0].data.end());
    // The list starts with a big-endian count, here 0 and 5. The explicit length 2 is needed
    // because the literal begins with a NUL. Text is stored as Mac OS Roman, so UTF-8 C3 A9
    // becomes 8E and E2 80 A2 becomes A5, and \n is stored as a carriage return.
    EXPECT_EQ(list, std::string("\0\5", 2) + Pascal("plain") + Pascal("joined parts") + Pascal("esc \\ \t A \r") +
                        Pascal("caf\x8E \xA5") + Pascal(""));
    EXPECT_EQ(read[1].id, -5);
    EXPECT_FALSE(read[1].hasName);
    EXPECT_EQ(std::string(read[1].data.begin(), read[1].data.end()), Pascal("single"));
    EXPECT_EQ(read[2].id, 32767);
    // An empty name in the source still counts as a name, unlike the resource above that gives
    // none.
    EXPECT_TRUE(read[2].hasName);
    EXPECT_EQ(read[2].data, (Bytes{0x00, 0x01, 0xFF, 0xAB}));
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"in.r", "out.rsrc"}));
}

TEST_F(RezcTest, BadSourcesNameTheLine) {
    struct Case {
        std::string source;
        int line;
        const char *message;
    };
    const std::string ok = "resource 'STR#' (1) { \"a\" };\n";
    const Case cases[] = {
        {ok + "resorce 'STR#' (2) {};\n", 2, "expected 'resource'"},
        {ok + "\nresource 'STR' (2) {};\n", 3, "four characters"},
        {ok + "resource 'STR#' (40000) {};\n", 2, "between -32768 and 32767"},
        {ok + "resource 'STR#' () {};\n", 2, "resource ID"},
        {"resource 'STR#' (1) {\n  \"open\n};\n", 2, "not closed"},
        {"resource 'STR#' (1) {\n  \"a\"\n  \"b\" \"c\" x\n};\n", 3, "expected ',' or '}'"},
        {"resource 'STR#' (1) { \"\\q\" };\n", 1, "unknown escape"},
        {"resource 'STR#' (1) { \"\\x4\" };\n", 1, "two hex digits"},
        {"resource 'STR#' (1) { \"\xE6\xBC\xA2\" };\n", 1, "Mac OS Roman"},
        {"resource 'STR#' (1) { \"" + std::string(256, 'x') + "\" };\n", 1, "longer than 255"},
        {ok + "\n\nresource 'STR#' (1) { \"b\" };\n", 4, "defined already"},
        {"resource 'DATA' (1) { \"text\" };\n", 1, "hex data"},
        {"resource 'DATA' (1) { $\"ABC\" };\n", 1, "even number"},
        {"resource 'STR#' (1) { $\"AB\" };\n", 1, "not hex data"},
        {"resource 'STR ' (1) { \"a\", \"b\" };\n", 1, "exactly one string"},
        {"resource 'STR#' (1) { \"a\" }\n", 2, "expected ';'"},
        {"resource 'STR#' (1) { \"a\"", 1, "not closed with '}'"},
    };
    for (const Case &c : cases) {
        std::string output;
        EXPECT_EQ(Compile(c.source, &output), 1) << c.source;
        const std::string where = PathOf("in.r") + ":" + std::to_string(c.line) + ": error: ";
        EXPECT_NE(output.find(where), std::string::npos) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"in.r"})) << "no output for a bad source";
    }
}

}  // namespace
