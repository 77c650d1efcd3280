// The host glue's records, globals and request handlers. The handlers take `which` (low 16 bits of the
// entry's argument; none reads it) and the host's parameter block.
#ifndef QUILLMARROW_HYPLUGINGLUE_H
#define QUILLMARROW_HYPLUGINGLUE_H

#include <Platform/MacTypes.h>
#include <Platform/QuickDraw.h>

#include "HYPlugin.h"

// One applied effect, from kPlugInitialize to kPlugTerminate; the host keeps it in clientData.
typedef struct EffectData {
    SInt32 frameCount;          // never set; stays 0
    SInt32 effectSourceCount;   // 1 once the effect began
    float sliderValues[3];      // the host's filter sliders for this clip
    SInt32 fadeInFrames;        // clamped, never negative
    SInt32 fadeOutFrames;       // clamped, never negative
    GWorldPtr effectGWorld;     // work buffer of one frame; null between frames
    Ptr engineData;             // this effect's copy of the master configuration
} EffectData;
typedef EffectData *EffectDataPtr;

extern Boolean gEngineInited;
extern Ptr gEngineData;               // master configuration, never freed
extern SInt32 gMostRecentStartFrame;  // of the latest frame request
extern SInt32 gMostRecentFrameCount;

HYPluginResult EffectGetInfos(SInt16 which, HYPluginParams *params);
void SetFilterParamInfos(SInt16 which, HYPluginParams *params);
HYPluginResult EffectBegins(SInt16 which, HYPluginParams *params);
HYPluginResult EffectEnds(SInt16 which, HYPluginParams *params);
HYPluginResult EffectDrives(SInt16 which, HYPluginParams *params);
HYPluginResult ApplyEffect(GWorldPtr sourceFrame, HYPluginParams *params);
void ApplyLineArtEffect(GWorldPtr sourceFrame, GWorldPtr targetFrame, HYPluginParams *params);
HYPluginResult MakeEffectPlaceHolders(SInt16 which, HYPluginParams *params);
HYPluginResult CustomButtons(SInt16 which, HYPluginParams *params);

// Fade counts as an effect keeps them: negatives become 0; with both set, each is at most half the clip,
// otherwise the one set is at most the clip. Computed without overflow for any input.
void ClampFadeCounts(SInt32 *fadeInFrames, SInt32 *fadeOutFrames, SInt32 frameCount);

// Whether frame renderFrame of frameCount lies in a fade, and then the opacity (0..255) at which the
// untouched frame is drawn over the effect. Defined for every input: no division by zero, no overflow.
Boolean FadeOpacity(SInt32 renderFrame, SInt32 frameCount, SInt32 fadeInFrames, SInt32 fadeOutFrames,
                    SInt16 *opacity);

#endif
