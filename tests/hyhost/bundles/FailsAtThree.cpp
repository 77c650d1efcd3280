// A test plug-in whose frames 0 to 2 pass (the host's buffer left as the host made it) and whose frame 3 and
// later fail: a render that fails part-way.
#include "HYPlugin.h"

extern "C" __attribute__((visibility("default"))) int main(SInt32, HYPluginParams *params) {
    if (!params) return kPluginBadParams;
    if (params->selector == kPlugDoFrame && params->renderFrame >= 3) return kPluginFailed;
    return kPluginOK;
}
