// Placeholder frames: a whole begin-frame-end run on a private copy of the host's parameter block.
#include "HYPluginGlue.h"

HYPluginResult MakeEffectPlaceHolders(SInt16 which, HYPluginParams *params)
{
    CGrafPtr savedPort = nullptr;
    GDHandle savedDevice = nullptr;
    GetGWorld(&savedPort, &savedDevice);
    SetGWorld(params->frame, nullptr);

    HYPluginParams run = *params;
    // The run has its own EffectData: one the host's block may hold belongs to the host's effect and is
    // neither used nor freed here.
    run.clientData = nullptr;
    run.renderFrame = params->getInfo != nullptr ? params->getInfo->bestThumbOffset : 0;

    run.selector = kPlugInitialize;
    HYPluginResult result = EffectBegins(which, &run);
    if (result == kPluginOK) {
        run.selector = kPlugDoFrame;
        (void)EffectDrives(which, &run);
    }
    // Also after a failed begin, which may already have made the run's record: nobody else would free it.
    run.selector = kPlugTerminate;
    EffectEnds(which, &run);

    SetGWorld(savedPort, savedDevice);
    return result;
}
