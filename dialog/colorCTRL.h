// Unit colorCTRL: the colour box control; a click opens the colour picker.
#ifndef QUILLMARROW_COLORCTRL_H
#define QUILLMARROW_COLORCTRL_H

#include <Platform/Toolbox.h>

#define cColorCtrlID "com.norvix.hostplug.color"

void RegisterColorBox(void);
void UnregisterColorBox(void);
OSStatus ColorBoxControlHandler(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void *inUserData);
void ColorBoxDraw(Rect theRect, RGBColor theColor);
Boolean UseColorPicker(Point where, ConstStr255Param prompt, RGBColor inColor, RGBColor *outColor);

#endif
