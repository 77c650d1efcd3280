// A test plug-in that stalls when an effect begins or a placeholder is asked for: it touches the file named by HYHOST_TEST_MARK, so that
// the test knows the host is past its start-up, then sleeps until a signal wakes it (at most 10 s). Frames
// fail, so a render that went on past the interrupt shows.
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <fcntl.h>

#include "HYPlugin.h"

extern "C" __attribute__((visibility("default"))) int main(SInt32, HYPluginParams *params) {
    if (!params) return kPluginBadParams;
    if (params->selector == kPlugInitialize || params->selector == kPlugFilePlaceHolder) {
        const char *mark = getenv("HYHOST_TEST_MARK");
        if (mark) {
            const int fd = open(mark, O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) close(fd);
        }
        struct timespec t = {10, 0};
        nanosleep(&t, nullptr);  // a signal ends it early
        return kPluginOK;
    }
    if (params->selector == kPlugDoFrame) return kPluginFailed;
    return kPluginOK;
}
