// Unit sliderHandlers: the threshold sliders, the frame slider and the preview refresh.
#include "sliderHandlers.h"

#include "CarbonMacros.h"
#include "callPixelFX.h"
#include "commonprocs.h"
#include "iMovieGlue.h"
#include "lineEffect.h"

namespace {

const OSType kSliderSig = FOUR_CHAR_CODE('S', 'l', 'd', 'r');
const OSType kLegendSig = FOUR_CHAR_CODE('L', 'g', 'n', 'd');
const OSType kLabelSig = FOUR_CHAR_CODE('L', 'a', 'b', 'l');
const OSType kClipSliderSig = FOUR_CHAR_CODE('C', 'l', 'p', 'S');
const OSType kClipCounterSig = FOUR_CHAR_CODE('C', 'l', 'p', 'M');

const int kUsesSlider[kNumSliders] = {cUsesSlider1, cUsesSlider2, cUsesSlider3,
                                      cUsesSlider4, cUsesSlider5, cUsesSlider6};
const ControlActionProcPtr kSliderActions[kNumSliders] = {Slider1Action, Slider2Action, Slider3Action,
                                                          Slider4Action, Slider5Action, Slider6Action};

// "17%": the value of threshold slider N in its legend.
void SetSliderLegend(WindowRef theWindow, SInt16 theSlider, SInt32 theValue)
{
    Str255 text;
    Num2Text(theValue, text);
    ConcatPString(text, QM_PSTR("%"));
    SimpleSetControlText(theWindow, kLegendSig, theSlider, text);
}

void SliderMoved(ControlRef theControl, SInt16 theSlider)
{
    PluginDataPtr theConfig = gConfigWorkSpace.TheConfig;
    const SInt32 v = GetControl32BitValue(theControl);
    theConfig->Sliders[theSlider - 1] = (SInt16)(UInt16)(v & 0xFFFF);
    SetSliderLegend(gConfigWorkSpace.TheWindow, theSlider, v);
    if (theSlider == 1) RenderLineArt(theConfig);
    ReRenderAndBlit();
}

}  // namespace

void SetFrameCounterText(WindowRef theWindow, SInt32 thePosition)
{
    Str255 text;
    Str255 number;
    Num2Text(thePosition, text);
    ConcatPString(text, QM_PSTR("/"));
    Num2Text(gConfigWorkSpace.MaxFrameIndex, number);
    ConcatPString(text, number);
    SimpleSetControlText(theWindow, kClipCounterSig, 1, text);
}

void SetupSliders(WindowRef theWindow)
{
    static const char *const kMissing[kNumSliders] = {
        "Cannot access slider 1", "Cannot access slider 2", "Cannot access slider 3",
        "Cannot access slider 4", "Cannot access slider 5", "Cannot access slider 6"};
    PluginDataPtr theConfig = gConfigWorkSpace.TheConfig;

    for (SInt16 n = 1; n <= kNumSliders; n++) {
        ControlRef c = SimpleGetControlByID(theWindow, kSliderSig, n);
        Str255 message;
        CString2PString(message, kMissing[n - 1]);
        Assert(c, message);
        gConfigWorkSpace.Sliders[n - 1] = c;
        if (kUsesSlider[n - 1] == 1) {
            SetControlAction(c, NewControlActionUPP(kSliderActions[n - 1]));
            SetControl32BitValue(c, theConfig->Sliders[n - 1]);
            SetSliderLegend(theWindow, n, theConfig->Sliders[n - 1]);
        } else {
            SimpleHideControl(theWindow, kSliderSig, n);
            SimpleHideControl(theWindow, kLegendSig, n);
            SimpleHideControl(theWindow, kLabelSig, n);
        }
    }

    ControlRef clip = SimpleGetControlByID(theWindow, kClipSliderSig, 1);
    Assert(clip, QM_PSTR("Cannot access clip slider"));
    gConfigWorkSpace.ClipSlider = clip;
    SetControlAction(clip, NewControlActionUPP(ClipSliderAction));
    // The range goes first: a value set before it would be clamped to whatever range the window
    // definition gave the slider, and a reopened window would show the wrong frame position.
    SetControl32BitMinimum(clip, 0);
    SetControl32BitMaximum(clip, gConfigWorkSpace.MaxFrameIndex);
    SetControl32BitValue(clip, gConfigWorkSpace.CurrFrameIndex);
    SetFrameCounterText(theWindow, gConfigWorkSpace.CurrFrameIndex);
}

void Slider1Action(ControlRef theControl, ControlPartCode) { SliderMoved(theControl, 1); }
void Slider2Action(ControlRef theControl, ControlPartCode) { SliderMoved(theControl, 2); }
void Slider3Action(ControlRef theControl, ControlPartCode) { SliderMoved(theControl, 3); }
void Slider4Action(ControlRef theControl, ControlPartCode) { SliderMoved(theControl, 4); }
void Slider5Action(ControlRef theControl, ControlPartCode) { SliderMoved(theControl, 5); }
void Slider6Action(ControlRef theControl, ControlPartCode) { SliderMoved(theControl, 6); }

void ClipSliderAction(ControlRef theControl, ControlPartCode)
{
    const SInt32 v = GetControl32BitValue(theControl);
    if (!AccessRenderAndBlit(v)) {
        // The host could not deliver it: the slider goes back to the frame that is shown.
        SetControl32BitValue(theControl, gConfigWorkSpace.CurrFrameIndex);
        return;
    }
    gConfigWorkSpace.CurrFrameIndex = v;
    SetFrameCounterText(gConfigWorkSpace.TheWindow, v);
}

void ReRenderAndBlit(void)
{
    CallPixelEffect(gConfigWorkSpace.SourceClip, gConfigWorkSpace.TheFXClip);
    // Flipping the frame control's value between 0 and 1 makes the toolbox draw it again.
    if (gConfigWorkSpace.TheFrameCtrl) {
        ControlRef frame = gConfigWorkSpace.TheFrameCtrl;
        SetControl32BitValue(frame, GetControl32BitValue(frame) != 0 ? 0 : 1);
    }
}

Boolean AccessRenderAndBlit(SInt32 theVal)
{
    HYPluginParams *params = gConfigWorkSpace.iMovieParams;
    if (params) {
        // MinFrameIndex is already an absolute frame number, and the fetch adds the block's startFrame:
        // take it off here so the slider shows the clip's frames, not frames startFrame further on.
        const SInt64 wanted = (SInt64)gConfigWorkSpace.MinFrameIndex + theVal - params->startFrame;
        if (wanted < INT32_MIN || wanted > INT32_MAX) return false;
        // A frame the host did not deliver is not shown: the preview keeps the previous one.
        if (GetFrameIntoGW(gConfigWorkSpace.SourceClip, params, (SInt32)wanted, cUseDisposeGWInSlider) != kPluginOK)
            return false;
    }
    ReRenderAndBlit();
    return true;
}
