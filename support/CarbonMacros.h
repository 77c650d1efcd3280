// Unit CarbonMacros: finding a window's controls by signature and number, and small accessors on them.
#ifndef QUILLMARROW_CARBONMACROS_H
#define QUILLMARROW_CARBONMACROS_H

#include <Platform/Carbon.h>

// The control (TheSig, TheID) of the window, or nil when the window holds none; TheID is widened with
// its sign.
ControlRef SimpleGetControlByID(WindowPtr TheWindow, OSType TheSig, SInt16 TheID);
// The control's bounds in the window's coordinates.
Rect GetControlBox(ControlRef TheControl);
// Sets the control's text (Mac OS Roman, the whole control) and redraws it at once; nothing when the
// window holds no such control.
void SimpleSetControlText(WindowPtr TheWindow, OSType TheSig, SInt16 TheID, ConstStr255Param TheText);
void SimpleShowControl(WindowPtr TheWindow, OSType TheSig, SInt16 TheID);
void SimpleHideControl(WindowPtr TheWindow, OSType TheSig, SInt16 TheID);
// The value of the control; 0 when the window holds no such control.
SInt32 SimpleGetControlValueByID(WindowPtr TheWindow, OSType TheSig, SInt16 TheID);
// Sets the value of the control; nothing when the window holds no such control.
void SimpleSetControlValueByID(WindowPtr TheWindow, OSType TheSig, SInt16 TheID, SInt32 TheVal);

#endif
