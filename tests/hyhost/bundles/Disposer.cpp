// A test plug-in that treats the host's frames the way the dialog's frame slider does: fetch, copy, release,
// and then (every other frame) dispose of the host's buffer itself. It fails the frame when a buffer it gets
// is not a live world or when the number of live worlds keeps growing, so a host that leaks or frees twice
// is caught.
#include <cstring>

#include <Platform/QuickDraw.h>

#include "HYPlugin.h"

namespace {
long gBaseline = -1;
}

extern "C" __attribute__((visibility("default"))) int main(SInt32, HYPluginParams *p) {
    if (!p) return kPluginBadParams;
    if (p->selector != kPlugDoFrame) return kPluginOK;
    const int w = p->frameRect.Right - p->frameRect.Left, h = p->frameRect.Bottom - p->frameRect.Top;
    GWorldPtr src = nullptr;
    SInt16 volume = 0;
    HYFrameCookie cookie = nullptr;
    int r = p->procs->GetFrame(p->instance, p->startFrame + p->renderFrame, &src, w, h, kDVHighQuality, &volume, &cookie);
    if (r != kPluginOK) return r;
    if (!IsValidPort(src)) return kPluginFailed;
    PixMapHandle spm = GetGWorldPixMap(src), dpm = GetGWorldPixMap(p->frame);
    const char *s = GetPixBaseAddr(spm);
    char *d = GetPixBaseAddr(dpm);
    for (int y = 0; y < h; ++y) std::memcpy(d + y * GetPixRowBytes(dpm), s + y * GetPixRowBytes(spm), 4 * static_cast<size_t>(w));
    r = p->procs->ReleaseFrame(p->instance, cookie);
    if (p->renderFrame % 2 == 0) DisposeGWorld(src);
    if (r != kPluginOK) return r;
    const long live = PlatformLiveGWorldCount();
    if (p->renderFrame == 4) gBaseline = live;
    if (gBaseline >= 0 && live > gBaseline + 1) return kPluginOutOfMemory;
    return kPluginOK;
}
