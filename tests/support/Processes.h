// What tests of whole programs share: a temporary folder removed with everything in it, a program run with
// its output collected, a file read whole. Nothing here links the platform, FFmpeg or a display, so that a
// test may show what a module loads by itself.
#ifndef QM_TESTS_SUPPORT_PROCESSES_H
#define QM_TESTS_SUPPORT_PROCESSES_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace qmtest {

class TempDir {
public:
    explicit TempDir(const char *prefix = "qm-test");
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &Path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// Runs argv[0] (a path, or a name found on PATH) with the arguments, its output collected in home/.stdout and
// home/.stderr: standard input from /dev/null, HOME and XDG_CONFIG_HOME at home, the variables of `unset`
// removed and those of `env` set. A run that hangs is ended after `seconds` (status 128 + SIGALRM) instead
// of outliving the test.
RunResult RunProgram(const std::vector<std::string> &argv, const std::string &home,
                     const std::map<std::string, std::string> &env = {}, const std::vector<std::string> &unset = {},
                     unsigned seconds = 240);

// The files of every library loaded into this process now (from the dynamic linker's list).
std::set<std::string> LoadedLibraries();
// The names a shared object exports (defined dynamic symbols, by nm); empty when nm cannot be run.
std::set<std::string> ExportedSymbols(const std::string &path);

// The whole file, or "" when it cannot be read.
std::string Slurp(const std::string &path);

}  // namespace qmtest

#endif
