// The plug-in's exported entry: every request of the host arrives here.
#include "HYPluginGlue.h"
#include "engineFX.h"

extern "C" __attribute__((visibility("default"))) int main(SInt32 which, HYPluginParams *params)
{
    if (params == nullptr)
        return kPluginBadParams;
    if (params->interfaceVersion <= 3)
        return kPluginAppIsTooOld;
    // Without callbacks nothing can be allocated or fetched.
    if (params->procs == nullptr)
        return kPluginBadParams;

    if (!gEngineInited) {
        InitEngine();
        gEngineInited = true;
    }
    if (gEngineData == nullptr) {
        UInt32 engineSize = 0;
        pGetConfigSize(&engineSize);
        // Without memory for the master block this call fails and nothing is set up; a later call
        // tries again. The host glue never stops the host's program.
        Ptr master = params->procs->NewPtrClear((Size)engineSize);
        if (master == nullptr)
            return kPluginOutOfMemory;
        gEngineData = master;
        InitMyPlugIn(gEngineData);
    }

    SInt16 handlerWhich = (SInt16)(which & 0xFFFF);
    HYPluginResult result = kPluginOK;
    switch (params->selector) {
    case kPlugGetInfo:
        result = EffectGetInfos(handlerWhich, params);
        break;
    case kPlugInitialize:
        result = EffectBegins(handlerWhich, params);
        break;
    case kPlugFilePlaceHolder:
        result = MakeEffectPlaceHolders(handlerWhich, params);
        break;
    case kPlugDoFrame:
        result = EffectDrives(handlerWhich, params);
        break;
    case kPlugTerminate:
        result = EffectEnds(handlerWhich, params);
        break;
    case kPlugCustomButtonClick:
        result = CustomButtons(handlerWhich, params);
        break;
    default:
        break;
    }
    return (int)result;
}
