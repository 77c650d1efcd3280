// Unit colorCTRL: the colour box control; a click opens the colour picker. The box's value is the colour
// packed as 00RRGGBB.
#include "colorCTRL.h"

#include <string.h>

#include "CarbonMacros.h"
#include "commonprocs.h"
#include "controlClass.h"

namespace {

// Draws a colour box from the control's 32-bit value and lets a click change that value through
// the system colour picker. The value is the only place the box keeps its colour: drawing unpacks
// it, a hit unpacks it, offers it to the picker and packs the answer back. The record itself is
// updated later, by the dialog's command handler. The class must be registered before a window
// holding such a box is opened, and unregistered after it is gone.
ControlClassRec lgColorClass = {nullptr, nullptr};

const RGBColor kBlack = {0, 0, 0};

}  // namespace

// Paints into the current port, so the caller selects it first. The outline comes second because
// the fill covers the whole rectangle, edges included.
void ColorBoxDraw(Rect theRect, RGBColor theColor)
{
    RGBForeColor(&theColor);
    PaintRect(&theRect);
    RGBForeColor(&kBlack);
    FrameRect(&theRect);
}

// Writes outColor only when the result is true, so a caller may pass the same variable as input
// and output.
Boolean UseColorPicker(Point where, ConstStr255Param prompt, RGBColor inColor, RGBColor *outColor)
{
    NColorPickerInfo info;
    memset(&info, 0, sizeof(info));
    info.theColor.profile = nullptr;
    info.theColor.color.rgb = inColor;
    info.dstProfile = nullptr;
    info.flags = kColorPickerDialogIsMoveable | kColorPickerDialogIsModal | kColorPickerAppIsColorSyncAware |
                 kColorPickerInPickerDialog;
    info.placeWhere = kAtSpecifiedOrigin;
    info.dialogOrigin = where;
    info.pickerType = 0;
    info.eventProc = nullptr;
    info.colorProc = nullptr;
    info.colorProcData = 0;
    CopyPString(info.prompt, prompt);
    info.newColorChosen = false;

    // Both tests are needed: a picker closed with Cancel can return noErr, and only newColorChosen
    // tells that a colour was picked.
    if (NPickColor(&info) == noErr && info.newColorChosen) {
        *outColor = info.theColor.color.rgb;
        return true;
    }
    return false;
}

OSStatus ColorBoxControlHandler(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void *inUserData)
{
    (void)inHandlerCallRef;
    (void)inUserData;
    if (GetEventClass(inEvent) != kEventClassControl) return eventNotHandledErr;
    ControlRef theControl = nullptr;
    GetEventParameter(inEvent, kEventParamDirectObject, typeControlRef, nullptr, sizeof(theControl), nullptr,
                      &theControl);
    if (!theControl) return eventNotHandledErr;
    const Rect bounds = GetControlBox(theControl);

    switch (GetEventKind(inEvent)) {
        case kEventControlDraw: {
            CGrafPtr thePort = GetWindowPort(GetControlOwner(theControl));
            // Without a port there is nothing to draw on; the event still counts as handled.
            if (!thePort) return noErr;
            GrafPtr savedPort;
            GetPort(&savedPort);
            SetPort(thePort);
            const UInt16 hilite = GetControlHilite(theControl);
            // An inactive or disabled box is blanked, so its colour is not shown at all.
            if (hilite == kControlInactivePart || hilite == kControlDisabledPart)
                EraseRect(&bounds);
            else
                ColorBoxDraw(bounds, LongInt2RGBColor(GetControl32BitValue(theControl)));
            SetPort(savedPort);
            return noErr;
        }

        case kEventControlHitTest: {
            Point mouse = {0, 0};
            GetEventParameter(inEvent, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof(mouse), nullptr, &mouse);
            // Part 0 means that nothing was hit; a nonzero part is what lets the click go on to
            // become a hit.
            ControlPartCode part = PtInRect(mouse, &bounds) ? 1 : 0;
            SetEventParameter(inEvent, kEventParamControlPart, typeControlPartCode, sizeof(part), &part);
            return noErr;
        }

        case kEventControlHit: {
            RGBColor color = LongInt2RGBColor(GetControl32BitValue(theControl));
            const Point origin = {0, 0};
            // The new value is stored before the handler returns, because the command that follows
            // makes TheDialogHandler read the colour from this control.
            if (UseColorPicker(origin, QM_PSTR("Please choose color:"), color, &color))
                SetControl32BitValue(theControl, RGBColor2LongInt(color));
            // Whatever the picker did, the click goes on and the box sends its command.
            return eventNotHandledErr;
        }

        default:
            return eventNotHandledErr;
    }
}

void RegisterColorBox(void)
{
    // An event reaches the handler only if it is listed here, so a new case in the switch needs an
    // entry too.
    static const EventTypeSpec kEvents[] = {{kEventClassControl, kEventControlDraw},
                                            {kEventClassControl, kEventControlHitTest},
                                            {kEventClassControl, kEventControlHit}};
    RegisterControlClass(&lgColorClass, cColorCtrlID, kEvents, sizeof(kEvents) / sizeof(kEvents[0]),
                         ColorBoxControlHandler);
}

void UnregisterColorBox(void) { UnregisterControlClass(&lgColorClass); }
