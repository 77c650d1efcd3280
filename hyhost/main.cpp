// hyhost: loads a plug-in bundle and renders video through it.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Commands.h"
#include "Configure.h"
#include "Error.h"
#include "Options.h"

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char **argv) {
    // FFmpeg's own chatter would drown the one line an error deserves.
    av_log_set_level(std::getenv("HYHOST_FFMPEG_LOG") ? AV_LOG_INFO : AV_LOG_QUIET);
    try {
        if (argc > 1 && std::string(argv[1]) == "configure")
            return hyhost::RunConfigure(std::vector<std::string>(argv + 2, argv + argc));
        const hyhost::Options o = hyhost::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (o.command == "help") {
            std::fputs(hyhost::UsageText(), stdout);
            std::fputs(hyhost::ConfigureUsageText(), stdout);
            return 0;
        }
        if (o.command == "info") return hyhost::RunInfo(o, std::cout);
        if (o.command == "render") return hyhost::RunRender(o);
        return hyhost::RunPlaceholder(o);
    } catch (const hyhost::UsageError &e) {
        std::fprintf(stderr, "hyhost: %s\n%s%s", e.what(), hyhost::UsageText(), hyhost::ConfigureUsageText());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "hyhost: %s\n", e.what());
    }
    return 1;
}
