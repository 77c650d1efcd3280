// Unit clipCTRL: the frame control, showing the preview with the region and its handles; the user drags
// the handles to resize the region and its inside to move it.
#include "clipCTRL.h"

#include "CarbonMacros.h"
#include "DataHandling.h"
#include "PluginDefines.h"
#include "callPixelFX.h"
#include "controlClass.h"
#include "commonprocs.h"
#include "dlgUtils.h"
#include "relRects.h"

namespace {

ControlClassRec lgClipClass = {nullptr, nullptr};

// The whole drag runs here: every step inside the bounds stores the region, renders the preview and
// redraws the control before the next mouse event is read.
void TrackRegion(EventRef inEvent, ControlRef theControl, CGrafPtr thePort, Rect bounds)
{
    Point mouseDown = {0, 0};
    UInt32 modifiers = 0;
    GetEventParameter(inEvent, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof(mouseDown), nullptr, &mouseDown);
    GetEventParameter(inEvent, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof(modifiers), nullptr, &modifiers);
    (void)theControl;

    SetPort(thePort);
    ClipRect(&bounds);

    Rect r = Rel2Rect(gConfigWorkSpace.TheConfig->StartRel, bounds);
    const RelRect origRel = GetCurrentRel();
    const Rect origRect = r;
    const SInt16 part = IsHandleHit(r, mouseDown);
    Point last = mouseDown;

    Point where = mouseDown;
    MouseTrackingResult result = kMouseTrackingMouseDown;
    for (;;) {
        if (result == kMouseTrackingMouseDragged && PtInRect(where, &bounds) && part != kNoHandle) {
            if (part == kInsideRegion) {
                DragRect(&r, last, where, modifiers);
                last = where;
            } else {
                r = origRect;
                DragCorner(part, &r, mouseDown, where, modifiers, bounds, origRel);
            }
            PutCurrentRel(Rect2Rel(r, bounds));
            CallPixelEffect(gConfigWorkSpace.SourceClip, gConfigWorkSpace.TheFXClip);
            DrawFrameContents(gConfigWorkSpace.TheWindow, bounds);
        }
        // A tracking failure (no more input) ends the drag as a release would.
        if (TrackMouseLocation(thePort, &where, &result) != noErr) break;
        if (result == kMouseTrackingMouseUp) break;
    }
}

}  // namespace

OSStatus ClipCtrlControlHandler(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void *inUserData)
{
    (void)inHandlerCallRef;
    (void)inUserData;
    if (GetEventClass(inEvent) != kEventClassControl) return eventNotHandledErr;

    ControlRef theControl = nullptr;
    GetEventParameter(inEvent, kEventParamDirectObject, typeControlRef, nullptr, sizeof(theControl), nullptr,
                      &theControl);
    WindowRef theWindow = gConfigWorkSpace.TheWindow;
    CGrafPtr thePort = theWindow ? GetWindowPort(theWindow) : nullptr;
    if (!theControl || !thePort || !gConfigWorkSpace.TheConfig) {
        // Before the dialog has set itself up there is nothing to show or drag.
        return GetEventKind(inEvent) == kEventControlHit ? noErr : eventNotHandledErr;
    }
    const Rect bounds = GetControlBox(theControl);

    OSStatus status = eventNotHandledErr;
    switch (GetEventKind(inEvent)) {
        case kEventControlHit:
            // The frame control sends no command.
            status = noErr;
            break;

        case kEventControlHitTest: {
            SetPort(thePort);
            Point mouse = {0, 0};
            GetEventParameter(inEvent, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof(mouse), nullptr, &mouse);
            ControlPartCode part = kNoHandle;
            if (PtInRect(mouse, &bounds)) part = IsHandleHit(Rel2Rect(gConfigWorkSpace.TheConfig->StartRel, bounds), mouse);
            SetEventParameter(inEvent, kEventParamControlPart, typeControlPartCode, sizeof(part), &part);
            status = noErr;
            break;
        }

        case kEventControlDraw:
        case kEventControlActivate:
        case kEventControlOwningWindowChanged: {
            GrafPtr savedPort;
            GetPort(&savedPort);
            SetPort(thePort);
            const UInt16 hilite = GetControlHilite(theControl);
            if (hilite != kControlInactivePart && hilite != kControlDisabledPart) DrawFrameContents(theWindow, bounds);
            SetPort(savedPort);
            status = noErr;
            break;
        }

        case kEventControlTrack:
            TrackRegion(inEvent, theControl, thePort, bounds);
            status = noErr;
            break;

        default:
            break;
    }

    // Whatever the event, the window's port ends with its whole port rectangle as the clip.
    GrafPtr current;
    GetPort(&current);
    SetPort(thePort);
    Rect portRect = GetPortRect(thePort);
    ClipRect(&portRect);
    SetPort(current);
    return status;
}

void RegisterClipCtrl(void)
{
    static const EventTypeSpec kEvents[] = {
        {kEventClassControl, kEventControlDraw},     {kEventClassControl, kEventControlHitTest},
        {kEventClassControl, kEventControlHit},      {kEventClassControl, kEventControlActivate},
        {kEventClassControl, kEventControlOwningWindowChanged}, {kEventClassControl, kEventControlTrack}};
    RegisterControlClass(&lgClipClass, cClipCtrlID, kEvents, sizeof(kEvents) / sizeof(kEvents[0]),
                         ClipCtrlControlHandler);
}

void UnregisterClipCtrl(void) { UnregisterControlClass(&lgClipClass); }
