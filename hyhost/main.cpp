// hyhost: loads a plug-in bundle and renders video through it.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <string>

#include "Commands.h"
#include "Config.h"
#include "Configure.h"
#include "Error.h"
#include "Options.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

// An error is one line whatever a name in it holds: a control character (a newline in a file name) is shown
// escaped, as the messages' own quoting of names does.
std::string OneLine(const char *message) {
    std::string out;
    for (const char *p = message; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F) {
            out += *p;
        } else if (c == '\n') {
            out += "\\n";
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

// A reader that closes the pipe early (| head -c 1000) makes writes fail with EPIPE, which ends the render with
// one line, instead of SIGPIPE killing the process. A handler, not SIG_IGN, so that programs started from here
// get the default back.
void OnBrokenPipe(int) {}

}  // namespace

int main(int argc, char **argv) {
    struct sigaction pipeAction;
    std::memset(&pipeAction, 0, sizeof pipeAction);
    pipeAction.sa_handler = OnBrokenPipe;
    sigemptyset(&pipeAction.sa_mask);
    pipeAction.sa_flags = SA_RESTART;
    sigaction(SIGPIPE, &pipeAction, nullptr);
    // FFmpeg's own chatter would drown the one line an error deserves.
    av_log_set_level(std::getenv("HYHOST_FFMPEG_LOG") ? AV_LOG_INFO : AV_LOG_QUIET);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(hyhost::UsageText(), stderr);
        return 1;
    }
    const std::string command = args[0];
    try {
        if (command == "configure") {
            // --config is everyone's: the preferences file is chosen before the bundle is loaded.
            const std::string file = hyhost::TakeConfigOption(args);
            if (!file.empty()) hyhost::UsePreferencesFile(file);
            return hyhost::RunConfigure(std::vector<std::string>(args.begin() + 1, args.end()));
        }
        const hyhost::Options o = hyhost::ParseOptions(args);
        if (o.command == "help") {
            std::fputs(o.helpTopic.empty() ? hyhost::UsageText() : hyhost::CommandUsageText(o.helpTopic), stdout);
            return 0;
        }
        if (!o.configFile.empty()) hyhost::UsePreferencesFile(o.configFile);
        if (o.command == "version") return hyhost::RunVersion(o, std::cout);
        if (o.command == "info") return hyhost::RunInfo(o, std::cout);
        if (o.command == "config") return hyhost::RunConfig(o, std::cout);
        if (o.command == "render") return hyhost::RunRender(o);
        return hyhost::RunPlaceholder(o);
    } catch (const hyhost::UsageError &e) {
        // One line, ending with where the usage is: the command's own when the command is known.
        const bool known = hyhost::IsCommand(command) && command != "help";
        std::fprintf(stderr, "hyhost: %s (see 'hyhost help%s')\n", OneLine(e.what()).c_str(),
                     known ? (" " + OneLine(command.c_str())).c_str() : "");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "hyhost: %s\n", OneLine(e.what()).c_str());
    }
    return 1;
}
