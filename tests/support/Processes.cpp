/*
 * Gives tests a scratch folder, a way to run another program to its end, and lists of the
 * libraries loaded here and of the names a shared object exports. RunProgram forks, points the
 * child's output at two files under home, waits for it, and reads the files back through Slurp, so
 * home must be a folder that exists and can be written, such as the path of a TempDir.
 */
#include "Processes.h"

#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qmtest {

TempDir::TempDir(const char *prefix) {
    std::string tmpl = std::string("/tmp/") + prefix + "-XXXXXX";
    // mkdtemp replaces the six X characters in place, so tmpl holds the real folder name
    // afterwards.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::string cmd = "rm -rf '" + path_ + "'";
    if (std::system(cmd.c_str()) != 0) {
    }
}

std::string Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

RunResult RunProgram(const std::vector<std::string> &argv, const std::string &home,
                     const std::map<std::string, std::string> &env, const std::vector<std::string> &unset,
                     unsigned seconds) {
    const std::string outPath = home + "/.stdout", errPath = home + "/.stderr";
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        // Removal comes first, so a name found in both lists ends up set; HOME may be overridden
        // here too.
        for (const std::string &name : unset) unsetenv(name.c_str());
        for (const auto &kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
        // A pending alarm survives exec, so the timer runs on in the new program; its default
        // action gives status 128 + 14 = 142.
        alarm(seconds);
        std::vector<std::string> copy = argv;
        std::vector<char *> args;
        for (auto &a : copy) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached just when execvp fails; _exit skips the exit handlers and stdio buffers
        // inherited from the test.
        _exit(127);
    }
    RunResult r;
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = Slurp(outPath);
    r.err = Slurp(errPath);
    return r;
}

static int CollectName(struct dl_phdr_info *info, size_t, void *data)
{
    // The main program appears in the list with an empty name and is left out.
    if (info->dlpi_name != nullptr && info->dlpi_name[0])
        static_cast<std::set<std::string> *>(data)->insert(info->dlpi_name);
    return 0;
}

std::set<std::string> LoadedLibraries()
{
    std::set<std::string> names;
    dl_iterate_phdr(CollectName, &names);
    return names;
}

std::set<std::string> ExportedSymbols(const std::string &path)
{
    std::set<std::string> names;
    FILE *p = popen(("nm -D --defined-only '" + path + "' 2>/dev/null").c_str(), "r");
    if (p == nullptr)
        return names;
    char line[1024];
    while (std::fgets(line, sizeof line, p) != nullptr) {
        char address[64], kind[8], name[512];
        // Undefined symbols are already gone, so a line reads as address, kind and name; each
        // width leaves room for the terminating zero.
        if (std::sscanf(line, "%63s %7s %511s", address, kind, name) == 3)
            names.insert(name);
    }
    pclose(p);
    return names;
}

}  // namespace qmtest
