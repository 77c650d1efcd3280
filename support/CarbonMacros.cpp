// Unit CarbonMacros.
#include "CarbonMacros.h"

#include <string.h>

// Looks up a window's controls by signature and number, then reads, fills, shows or hides them.
// The helpers that take an ID go through SimpleGetControlByID, whose result starts as NULL, so
// that a lookup that finds nothing yields NULL rather than a stray pointer. The text, show and
// hide helpers stop on that NULL.
ControlRef SimpleGetControlByID(WindowPtr TheWindow, OSType TheSig, SInt16 TheID)
{
    ControlID TheControlID;
    TheControlID.Signature = TheSig;
    TheControlID.ID = (SInt32)TheID;
    ControlRef TheControl = NULL;
    GetControlByID(TheWindow, &TheControlID, &TheControl);
    return TheControl;
}

Rect GetControlBox(ControlRef TheControl)
{
    Rect TheBounds;
    GetControlBounds(TheControl, &TheBounds);
    return TheBounds;
}

void SimpleSetControlText(WindowPtr TheWindow, OSType TheSig, SInt16 TheID, ConstStr255Param TheText)
{
    Str255 TheCopy;
    // A nil TheText leaves this length of 0 in place, so the control is emptied. Otherwise the
    // copy takes the length byte too, three bytes for "ok".
    TheCopy[0] = 0;
    if (TheText)
        memcpy(TheCopy, TheText, (size_t)TheText[0] + 1);
    ControlRef TheControl = SimpleGetControlByID(TheWindow, TheSig, TheID);
    if (TheControl == NULL)
        return;
    // The control wants bare characters, so the length travels as the size and the pointer skips
    // the length byte.
    SetControlData(TheControl, kControlEntireControl, kControlStaticTextTextTag, (Size)TheCopy[0], &TheCopy[1]);
    Draw1Control(TheControl);
}

void SimpleShowControl(WindowPtr TheWindow, OSType TheSig, SInt16 TheID)
{
    ControlRef TheControl = SimpleGetControlByID(TheWindow, TheSig, TheID);
    if (TheControl != NULL)
        ShowControl(TheControl);
}

void SimpleHideControl(WindowPtr TheWindow, OSType TheSig, SInt16 TheID)
{
    ControlRef TheControl = SimpleGetControlByID(TheWindow, TheSig, TheID);
    if (TheControl != NULL)
        HideControl(TheControl);
}

SInt32 SimpleGetControlValueByID(WindowPtr TheWindow, OSType TheSig, SInt16 TheID)
{
    return GetControl32BitValue(SimpleGetControlByID(TheWindow, TheSig, TheID));
}

void SimpleSetControlValueByID(WindowPtr TheWindow, OSType TheSig, SInt16 TheID, SInt32 TheVal)
{
    SetControl32BitValue(SimpleGetControlByID(TheWindow, TheSig, TheID), TheVal);
}
