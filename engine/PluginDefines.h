// Types, build constants and globals of the plug-in's engine and dialog.
#ifndef QUILLMARROW_PLUGINDEFINES_H
#define QUILLMARROW_PLUGINDEFINES_H

#include <Platform/CoreGraphics.h>
#include <Platform/MacTypes.h>
#include <Platform/QuickDraw.h>
#include <Platform/ToolboxTypes.h>

#include "HYPlugin.h"

// A rectangle relative to a frame: 0 at the left or top edge, 1 at the right or bottom edge; never clamped.
typedef struct RelRect {
    double Left;
    double Right;
    double Top;
    double Bottom;
} RelRect;

// Arrays below hold items 1..6 at indices 0..5: Sliders[0] is slider 1, Colors[0] is colour 1.
enum { kNumSliders = 6, kNumColors = 6 };

typedef struct PluginDataRec {
    RelRect StartRel;              // the effect region
    RelRect EndRel;                // second region; only reset and stored
    SInt16 Sliders[kNumSliders];   // percent; 1..3 are the red, green, blue thresholds
    RGBColor Colors[kNumColors];   // Colors[0] is the replacement colour
    RGBColor FrameStartColor;      // outline of the region in the dialog
    RGBColor FrameEndColor;        // stored, never drawn
    SInt16 MediaType;              // 1 NTSC, 2 PAL, 3 HD
    SInt16 Method;                 // 2: all channels below; anything else: any channel below
    CGImageRef TheOriginalImage;   // never set by the system
    CGImageRef TheRendered;        // owned by the block holding it
    Boolean KeepProps;
} PluginDataRec;
typedef PluginDataRec *PluginDataPtr;

// State of the open configuration dialog.
typedef struct PluginWorkSpace {
    PluginDataPtr TheConfig;
    HYPluginParams *iMovieParams;
    GWorldPtr SourceClip;
    GWorldPtr TheFXClip;
    SInt32 CurrFrameIndex;
    SInt32 MinFrameIndex;
    SInt32 MaxFrameIndex;
    SInt16 ActiveRel;
    ControlRef TheFrameCtrl;
    ControlRef Sliders[kNumSliders];
    ControlRef ClipSlider;
    ControlRef Colors[kNumColors];
    WindowRef TheWindow;
} PluginWorkSpace;

extern PluginDataPtr gTheConfig;
extern PluginWorkSpace gConfigWorkSpace;

// Build constants. Short strings are length-prefixed.
#define cMyPluginNameC "quillmarrow"
#define cMyClearNameC "Quillmarrow"
#define cMyBundleIDC "com.norvix.hostplug.quillmarrow"
#define cProductCodeC "kelpo"
#if defined(__powerpc__) || defined(__ppc__) || defined(__PPC__)
#define cPlugVersionC "3.0.0 (PPC Universal)"
#elif defined(__i386__) || defined(__x86_64__)
#define cPlugVersionC "3.0.0 (i386 Universal)"
#else
#define cPlugVersionC "3.0.0 (Universal)"
#endif

extern const unsigned char cMyPluginName[];
extern const unsigned char cMyClearName[];
extern const unsigned char cMyBundleID[];
extern const unsigned char cProductCode[];
extern const unsigned char cPlugVersion[];

enum {
    cUsesColor1 = 1, cUsesColor2 = 0, cUsesColor3 = 0, cUsesColor4 = 0, cUsesColor5 = 0, cUsesColor6 = 0,
    cUsesSlider1 = 1, cUsesSlider2 = 1, cUsesSlider3 = 1, cUsesSlider4 = 0, cUsesSlider5 = 0, cUsesSlider6 = 0,
    cUsedNumberOfRects = 1,
    cHandleSize = 6,
    cUseDisposeGWInSlider = 1
};

#endif
