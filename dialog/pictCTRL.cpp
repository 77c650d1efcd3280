// The picture control. Its 32-bit value stands for the image to show; the control neither retains nor
// releases it.
#include "pictCTRL.h"

#include <Platform/CoreGraphics.h>
#include <Platform/QuickDraw.h>

#include "CGglue.h"
#include "commonprocs.h"
#include "controlClass.h"

static ControlClassRec lgPictureClass = {NULL, NULL};

// A control value holds 32 bits, too few for an image reference on every processor: the value is the
// image's 32-bit stand-in, and a value that stands for no live image shows as no image.
static CGImageRef ImageOfValue(SInt32 TheValue)
{
    return TheValue ? PlatformCGImageForID(TheValue) : NULL;
}

void RegisterPictureControl(void)
{
    static const EventTypeSpec kEvents[] = {{kEventClassControl, kEventControlDraw},
                                            {kEventClassControl, kEventControlHitTest},
                                            {kEventClassControl, kEventControlHit}};
    RegisterControlClass(&lgPictureClass, cImageCtrlID, kEvents, sizeof kEvents / sizeof kEvents[0],
                         PictureControlHandler);
}

void UnregisterPictureControl(void)
{
    UnregisterControlClass(&lgPictureClass);
}

static void DrawPicture(ControlRef TheControl)
{
    GrafPtr SavedPort;
    GetPort(&SavedPort);
    WindowRef TheWindow = GetControlOwner(TheControl);
    CGrafPtr ThePort = TheWindow ? GetWindowPort(TheWindow) : NULL;
    if (!ThePort)
        return;
    SetPort(ThePort);
    UInt16 TheHilite = GetControlHilite(TheControl);
    if (TheHilite != kControlInactivePart && TheHilite != kControlDisabledPart) {
        Rect TheBounds;
        GetControlBounds(TheControl, &TheBounds);
        RGBColor White = SetRGBColor(-1, -1, -1);
        RGBColor Black = SetRGBColor(0, 0, 0);
        RGBBackColor(&White);
        EraseRect(&TheBounds);
        CGImageRef TheImage = ImageOfValue(GetControl32BitValue(TheControl));
        if (TheImage) {
            Rect r = CalcProportionalImageForFrame(TheImage, TheBounds);
            CenterRectInRect(&r, TheBounds);
            // The fitted size may overhang the bounds (it follows the orientations, not the fit); the
            // drawing stays inside the control so that its neighbours are not painted over.
            RgnHandle SavedClip = NewRgn();
            if (SavedClip)
                GetClip(SavedClip);
            ClipRect(&TheBounds);
            DrawCGImageInQDRect(ThePort, TheImage, r, 0.0f, false);
            if (SavedClip) {
                SetClip(SavedClip);
                DisposeRgn(SavedClip);
            }
        }
        RGBForeColor(&Black);
        FrameRect(&TheBounds);
        if (TheHilite > 0)
            InvertRect(&TheBounds);
    }
    SetPort(SavedPort);
}

OSStatus PictureControlHandler(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void *inUserData)
{
    (void)inHandlerCallRef;
    (void)inUserData;
    if (GetEventClass(inEvent) != kEventClassControl)
        return eventNotHandledErr;
    ControlRef TheControl = NULL;
    if (GetEventParameter(inEvent, kEventParamDirectObject, typeControlRef, NULL, sizeof TheControl, NULL,
                          &TheControl) != noErr ||
        !TheControl)
        return eventNotHandledErr;
    switch (GetEventKind(inEvent)) {
        case kEventControlHitTest: {
            Point TheMouse;
            if (GetEventParameter(inEvent, kEventParamMouseLocation, typeQDPoint, NULL, sizeof TheMouse, NULL,
                                  &TheMouse) != noErr)
                return eventNotHandledErr;
            Rect TheBounds;
            GetControlBounds(TheControl, &TheBounds);
            ControlPartCode ThePart = PtInRect(TheMouse, &TheBounds) ? 1 : kControlNoPart;
            SetEventParameter(inEvent, kEventParamControlPart, typeControlPartCode, sizeof ThePart, &ThePart);
            return noErr;
        }
        case kEventControlDraw:
            DrawPicture(TheControl);
            return noErr;
        case kEventControlHit:
        default:
            // The standard handling goes on: a command set on the control is sent.
            return eventNotHandledErr;
    }
}
