// A pass-through plug-in for the host benchmark: every frame is fetched at the size asked and copied into
// the host's output unchanged, with its sound, so that a render through it costs only the host's own work.
#include <cstring>

#include <Platform/QuickDraw.h>

#include "HYPlugin.h"

namespace {

int DoFrame(HYPluginParams *p) {
    const int w = p->frameRect.Right - p->frameRect.Left, h = p->frameRect.Bottom - p->frameRect.Top;
    GWorldPtr src = nullptr;
    SInt16 volume = 0;
    HYFrameCookie cookie = nullptr;
    const HYRefDVQuality q = (p->proxyOnly && h <= 259) ? kDVLowQuality : kDVHighQuality;
    int r = p->procs->GetFrame(p->instance, p->startFrame + p->renderFrame, &src, static_cast<SInt16>(w),
                               static_cast<SInt16>(h), q, &volume, &cookie);
    if (r == kPluginOK && src) {
        PixMapHandle spm = GetGWorldPixMap(src), dpm = GetGWorldPixMap(p->frame);
        LockPixels(spm);
        LockPixels(dpm);
        const char *s = GetPixBaseAddr(spm);
        char *d = GetPixBaseAddr(dpm);
        const long srb = GetPixRowBytes(spm), drb = GetPixRowBytes(dpm);
        for (int y = 0; y < h; ++y)
            std::memcpy(d + (p->frameRect.Top + y) * drb + 4L * p->frameRect.Left, s + y * srb, 4 * static_cast<size_t>(w));
        if (!p->proxyOnly) r = p->procs->MixAudio(p->instance, cookie, 256);
    }
    const int rr = p->procs->ReleaseFrame(p->instance, cookie);
    return r == kPluginOK ? rr : r;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int main(SInt32, HYPluginParams *params) {
    if (!params) return kPluginBadParams;
    if (params->interfaceVersion < 4) return kPluginAppIsTooOld;
    switch (params->selector) {
    case kPlugGetInfo:
        params->getInfo->pluginType = kPluginFilterType;
        return kPluginOK;
    case kPlugDoFrame: return DoFrame(params);
    default: return kPluginOK;
    }
}
