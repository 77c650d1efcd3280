// The host plug-in interface: the parameter block a host hands to the plug-in's exported `main`, the
// description records and the host's callbacks. Included by the plug-in and by hosts.
#ifndef QUILLMARROW_HYPLUGIN_H
#define QUILLMARROW_HYPLUGIN_H

#include <Platform/MacTypes.h>
#include <Platform/QuickDraw.h>

PLATFORM_EXTERN_C_BEGIN

typedef UInt8 HYPluginSelector;
enum {
    kPlugGetInfo = 1,
    kPlugInitialize = 2,
    kPlugFilePlaceHolder = 5,
    kPlugDoFrame = 6,
    kPlugTerminate = 8,
    kPlugCustomButtonClick = 9
};

typedef UInt8 HYPluginResult;
enum {
    kPluginOK = 0,
    kPluginBadParams = 3,
    kPluginOutOfMemory = 4,
    kPluginFailed = 6,
    kPluginAppIsTooOld = 10,
    // Codes a host's callbacks may give; they pass through the plug-in unchanged.
    kPluginFrameUnavailable = 20,
    kPluginHostError = 21
};

typedef UInt8 HYPluginType;
enum { kPluginFilterType = 105 };

typedef UInt8 HYRefDVQuality;
enum { kDVLowQuality = 0, kDVHighQuality = 1 };

// The oldest interface version the plug-in accepts.
enum { kHYPluginMinInterfaceVersion = 4 };

typedef struct HYPluginFilterSliderInfo {
    char label[128];
    char minLabel[128];
    char maxLabel[128];
    float defaultValue;
} HYPluginFilterSliderInfo;

typedef struct HYPluginGetInfo {
    HYPluginType pluginType;
    UInt32 pluginFlags;
    SInt32 framesToBeRendered;
    SInt32 takeFromClipBefore;
    SInt32 takeFromClipAfter;
    SInt32 minSpeedFrames;
    SInt32 maxSpeedFrames;
    Boolean mustTakeFromSingleClips;
    SInt32 bestThumbOffset;  // read: the frame a placeholder shows
} HYPluginGetInfo;

typedef struct HY2PluginGetInfo {
    char group[128];
    HYPluginFilterSliderInfo filterSliders[3];
    SInt32 selectedFrames;    // read
    SInt32 baseMemoryNeeded;  // written
} HY2PluginGetInfo;

typedef struct HY3PluginGetInfo {
    char buttonTitle[32];
} HY3PluginGetInfo;

typedef struct HYPluginFilterInfo {
    float sliderValues[3];
    SInt32 fadeInFrames;
    SInt32 fadeOutFrames;
} HYPluginFilterInfo;

typedef void *HYFrameCookie;

typedef struct HYProcs {
    Ptr (*NewPtrClear)(Size byteCount);
    void (*DisposePtr)(Ptr block);
    // Frame frameIndex (absolute) of the clip, as a 32-bit world of width x height that the host made.
    HYPluginResult (*GetFrame)(void *instance, SInt32 frameIndex, GWorldPtr *outFrame, SInt16 width, SInt16 height,
                               HYRefDVQuality quality, SInt16 *outVolume, HYFrameCookie *outCookie);
    HYPluginResult (*ReleaseFrame)(void *instance, HYFrameCookie cookie);
    // Draws src over dst at opacity 0..255 (255 shows src alone), scaling when the rectangles differ.
    HYPluginResult (*Blit)(PixMapHandle src, PixMapHandle dst, const Rect *srcRect, const Rect *dstRect,
                           SInt16 opacity);
    HYPluginResult (*MixAudio)(void *instance, HYFrameCookie cookie, SInt32 level);
    HYPluginResult (*GetFilterInfo)(void *instance, HYPluginFilterInfo **outInfo);
    HYPluginResult (*ReleaseFilterInfo)(void *instance, HYPluginFilterInfo *info);
} HYProcs;

typedef struct HYPluginParams {
    SInt16 interfaceVersion;
    void *instance;
    HYPluginSelector selector;
    HYProcs *procs;
    HYPluginGetInfo *getInfo;
    SInt32 startFrame;
    SInt32 renderFrame;
    SInt32 frameCount;
    Boolean proxyOnly;
    Rect frameRect;
    GWorldPtr frame;
    void *clientData;
    HY2PluginGetInfo *getInfo2;
    HY3PluginGetInfo *getInfo3;
} HYPluginParams;

// The plug-in's exported entry, looked up by the name "main".
typedef int (*HYPluginEntryProc)(SInt32 which, HYPluginParams *params);

PLATFORM_EXTERN_C_END

#endif
