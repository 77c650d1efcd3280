// The description of the filter and the begin and end of one effect.
#include "HYPluginGlue.h"

#include <Platform/Memory.h>
#include <Platform/Resources.h>

#include "engineFX.h"

#include <stdint.h>

// Answers the host's request for a description, and opens and closes the record that one applied
// effect keeps in clientData. EffectBegins gives the effect its own copy of the master block
// gEngineData and takes the clip's sliders and fades from the host; EffectEnds frees the copy, the
// work buffer and the record. EffectBegins relies on the plug-in's entry, which fills gEngineData
// before it calls a handler. The two gMostRecent globals carry the block of the latest frame
// request over to the button's dialog.
Boolean gEngineInited = false;
Ptr gEngineData = nullptr;
SInt32 gMostRecentStartFrame = 0;
SInt32 gMostRecentFrameCount = 0;

enum {
    kSliderLabelsList = 128,
    kSliderEndLabelsList = 129,
    kButtonTitleList = 130,
    kGroupNameList = 17000
};

enum { kInfoFlags = 0x0380, kFilterParamFlags = 0x1000, kBaseMemoryNeeded = 50000 };

// String `index` of list `listID` into a host field of fieldSize chars: cut at fieldSize-1, NUL behind.
static void CopyIndStringToField(char *field, Size fieldSize, SInt16 listID, SInt16 index)
{
    Str255 text;
    // text is a Pascal string with its length in byte 0; zeroing that first gives an empty field
    // if the call leaves text untouched.
    text[0] = 0;
    GetIndString(text, listID, index);
    Size count = text[0];
    // A 40-character title for the 32-byte buttonTitle is cut to 31 characters, with the NUL in
    // field[31].
    if (count > fieldSize - 1)
        count = fieldSize - 1;
    BlockMoveData(text + 1, field, count);
    field[count] = 0;
}

HYPluginResult EffectGetInfos(SInt16 which, HYPluginParams *params)
{
    HYPluginGetInfo *info = params->getInfo;
    if (info == nullptr)
        return kPluginBadParams;
    info->pluginType = kPluginFilterType;
    info->framesToBeRendered = 0;
    info->takeFromClipBefore = 0;
    info->takeFromClipAfter = 0;
    info->minSpeedFrames = 0;
    info->maxSpeedFrames = 0;
    info->mustTakeFromSingleClips = false;
    // The bits are ORed in, so flags already set in the host's record survive.
    info->pluginFlags |= kInfoFlags;
    if (params->getInfo2 != nullptr)
        params->getInfo2->baseMemoryNeeded = kBaseMemoryNeeded;
    // Must follow the zeros above: when getInfo2 is present, this call replaces the frame counts
    // with the host's selection.
    SetFilterParamInfos(which, params);
    return kPluginOK;
}

void SetFilterParamInfos(SInt16 which, HYPluginParams *params)
{
    (void)which;
    HYPluginGetInfo *info = params->getInfo;
    HY2PluginGetInfo *info2 = params->getInfo2;
    // Each info block is tested separately, so a host that passes only some of them still gets
    // those filled.
    if (info != nullptr) {
        info->takeFromClipBefore = 0;
        if (info2 != nullptr) {
            info->takeFromClipAfter = info2->selectedFrames;
            info->framesToBeRendered = info2->selectedFrames;
        }
    }
    if (info2 != nullptr) {
        for (SInt16 i = 0; i < 3; i++) {
            HYPluginFilterSliderInfo *slider = &info2->filterSliders[i];
            slider->defaultValue = 0.5f;
            CopyIndStringToField(slider->label, sizeof slider->label, kSliderLabelsList, (SInt16)(i + 1));
            // String lists count from 1 and hold the end labels in pairs: slider 0 takes strings 1
            // and 2, slider 2 takes 5 and 6.
            CopyIndStringToField(slider->minLabel, sizeof slider->minLabel, kSliderEndLabelsList, (SInt16)(2 * i + 1));
            CopyIndStringToField(slider->maxLabel, sizeof slider->maxLabel, kSliderEndLabelsList, (SInt16)(2 * i + 2));
        }
    }
    if (info != nullptr)
        info->pluginFlags |= kFilterParamFlags;
    if (params->getInfo3 != nullptr)
        CopyIndStringToField(params->getInfo3->buttonTitle, sizeof params->getInfo3->buttonTitle, kButtonTitleList, 1);
    if (info2 != nullptr)
        CopyIndStringToField(info2->group, sizeof info2->group, kGroupNameList, 1);
}

void ClampFadeCounts(SInt32 *fadeInFrames, SInt32 *fadeOutFrames, SInt32 frameCount)
{
    // A host may send negative counts; they mean no fade. In 64 bits, nothing here can overflow.
    int64_t n = frameCount > 0 ? frameCount : 0;
    int64_t fadeIn = *fadeInFrames > 0 ? *fadeInFrames : 0;
    int64_t fadeOut = *fadeOutFrames > 0 ? *fadeOutFrames : 0;
    // Halving keeps the two fades from overlapping: in a clip of 25 frames, fades of 20 and 5
    // become 12 and 5. A lone fade of 40 becomes 25, and an empty clip gets none.
    if (fadeIn != 0 && fadeOut != 0) {
        int64_t half = n / 2;
        if (fadeIn > half)
            fadeIn = half;
        if (fadeOut > half)
            fadeOut = half;
    } else {
        if (fadeIn > n)
            fadeIn = n;
        if (fadeOut > n)
            fadeOut = n;
    }
    *fadeInFrames = (SInt32)fadeIn;
    *fadeOutFrames = (SInt32)fadeOut;
}

// Frees an effect's engine copy, releasing the copy's own image reference first.
static void DisposeEngineCopy(HYPluginParams *params, EffectData *data)
{
    // Clearing the pointer afterwards makes a second call do nothing, so a repeated begin followed
    // by an end cannot free one block twice.
    if (data->engineData != nullptr) {
        pUncopyConfig(data->engineData);
        params->procs->DisposePtr(data->engineData);
        data->engineData = nullptr;
    }
}

HYPluginResult EffectBegins(SInt16 which, HYPluginParams *params)
{
    (void)which;
    Boolean madeRecord = false;
    if (params->clientData == nullptr) {
        params->clientData = params->procs->NewPtrClear(sizeof(EffectData));
        if (params->clientData == nullptr)
            return kPluginOutOfMemory;
        madeRecord = true;
    }
    EffectData *data = (EffectData *)params->clientData;

    // The copy is allocated before anything of a reused record changes: without memory the call fails
    // and leaves the record as it was (a record made by this call goes again), never half made.
    UInt32 engineSize = 0;
    pGetConfigSize(&engineSize);
    Ptr copy = params->procs->NewPtrClear((Size)engineSize);
    if (copy == nullptr) {
        if (madeRecord) {
            params->procs->DisposePtr((Ptr)data);
            params->clientData = nullptr;
        }
        return kPluginOutOfMemory;
    }

    // A reused record may still hold the copy of an earlier begin; it would leak with its image.
    DisposeEngineCopy(params, data);
    if (data->effectGWorld != nullptr) {
        DisposeGWorld(data->effectGWorld);
        data->effectGWorld = nullptr;
    }

    data->engineData = copy;
    pCopyConfig(gEngineData, data->engineData);

    data->effectSourceCount = 1;

    HYPluginFilterInfo *filterInfo = nullptr;
    HYPluginResult result = params->procs->GetFilterInfo(params->instance, &filterInfo);
    // The pointer decides here, not the result code. Without info, a new record keeps its zeros
    // and a reused one its earlier sliders and fades.
    if (filterInfo != nullptr) {
        data->fadeInFrames = filterInfo->fadeInFrames;
        data->fadeOutFrames = filterInfo->fadeOutFrames;
        for (int i = 0; i < 3; i++)
            data->sliderValues[i] = filterInfo->sliderValues[i];
        params->procs->ReleaseFilterInfo(params->instance, filterInfo);
    }
    ClampFadeCounts(&data->fadeInFrames, &data->fadeOutFrames, params->frameCount);
    data->effectGWorld = nullptr;
    // An error from GetFilterInfo is returned with the record and engine copy still in place, so
    // EffectEnds is needed after a failed begin too.
    return result;
}

HYPluginResult EffectEnds(SInt16 which, HYPluginParams *params)
{
    (void)which;
    EffectData *data = (EffectData *)params->clientData;
    // No record counts as success, which lets the placeholder run call this even after a begin
    // that ran out of memory.
    if (data == nullptr)
        return kPluginOK;
    if (data->effectGWorld != nullptr) {
        DisposeGWorld(data->effectGWorld);
        data->effectGWorld = nullptr;
    }
    DisposeEngineCopy(params, data);
    // The record goes last because the steps above read their pointers from it. With clientData
    // null, a later begin makes a new record.
    params->procs->DisposePtr((Ptr)data);
    params->clientData = nullptr;
    return kPluginOK;
}
