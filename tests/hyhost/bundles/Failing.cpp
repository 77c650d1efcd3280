// A test plug-in that describes itself and begins effects, but fails every frame: a frame asks the host for
// a frame past the clip's end and returns what the host answered (which must come with no buffer and no
// cookie); a placeholder returns kPluginFailed.
#include "HYPlugin.h"

extern "C" __attribute__((visibility("default"))) int main(SInt32, HYPluginParams *params) {
    if (!params) return kPluginBadParams;
    if (params->selector == kPlugFilePlaceHolder) return kPluginFailed;
    if (params->selector != kPlugDoFrame) return kPluginOK;
    GWorldPtr frame = reinterpret_cast<GWorldPtr>(params);  // must be cleared by the host
    HYFrameCookie cookie = params;
    SInt16 volume = 0;
    const int r = params->procs->GetFrame(params->instance, params->startFrame + params->frameCount, &frame, 16, 16,
                                          kDVHighQuality, &volume, &cookie);
    if (frame || cookie) return kPluginBadParams;
    params->procs->ReleaseFrame(params->instance, cookie);
    return r == kPluginOK ? kPluginBadParams : r;
}
