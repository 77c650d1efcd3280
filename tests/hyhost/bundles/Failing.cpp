// A test plug-in that describes itself and begins effects, but fails every frame with kPluginFailed.
#include "HYPlugin.h"

extern "C" __attribute__((visibility("default"))) int main(SInt32, HYPluginParams *params) {
    if (!params) return kPluginBadParams;
    if (params->selector == kPlugDoFrame || params->selector == kPlugFilePlaceHolder) return kPluginFailed;
    return kPluginOK;
}
