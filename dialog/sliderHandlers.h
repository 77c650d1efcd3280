// Unit sliderHandlers: the threshold sliders, the frame slider and the preview refresh.
#ifndef QUILLMARROW_SLIDERHANDLERS_H
#define QUILLMARROW_SLIDERHANDLERS_H

#include <Platform/Toolbox.h>

#include "PluginDefines.h"

void SetupSliders(WindowRef theWindow);
void Slider1Action(ControlRef theControl, ControlPartCode thePart);
void Slider2Action(ControlRef theControl, ControlPartCode thePart);
void Slider3Action(ControlRef theControl, ControlPartCode thePart);
void Slider4Action(ControlRef theControl, ControlPartCode thePart);
void Slider5Action(ControlRef theControl, ControlPartCode thePart);
void Slider6Action(ControlRef theControl, ControlPartCode thePart);
void ClipSliderAction(ControlRef theControl, ControlPartCode thePart);
// Renders the effect on the current source frame into the preview and has the frame control redrawn.
void ReRenderAndBlit(void);
// Fetches frame position theVal of the clip into the source frame, then ReRenderAndBlit; false (the
// preview unchanged) when the host did not deliver the frame.
Boolean AccessRenderAndBlit(SInt32 theVal);
// The frame counter text "position/last".
void SetFrameCounterText(WindowRef theWindow, SInt32 thePosition);

#endif
