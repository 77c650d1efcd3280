// Unit dlgUtils: the region's handles, drawing of the frame control, dragging and the proportion rules.
#include "dlgUtils.h"

#include <Platform/Toolbox.h>

#include "CarbonMacros.h"
#include "DataHandling.h"
#include "commonprocs.h"
#include "SafeConvert.h"
#include "relRects.h"

namespace {

// The square of a handle: the corner grown by cHandleSize on every side, half-open, computed in 32 bits
// so that corners near the 16-bit limits cannot wrap.
bool InHandleSquare(SInt32 cornerH, SInt32 cornerV, Point theLoc)
{
    return cornerH - cHandleSize <= theLoc.H && theLoc.H < cornerH + cHandleSize && cornerV - cHandleSize <= theLoc.V &&
           theLoc.V < cornerV + cHandleSize;
}

Rect HandleSquare(SInt16 cornerH, SInt16 cornerV)
{
    Rect square;
    SetRect(&square, cornerH, cornerV, cornerH, cornerV);
    InsetRect(&square, -cHandleSize, -cHandleSize);
    return square;
}

const RGBColor kBlack = {0, 0, 0};
const RGBColor kWhite = {65535, 65535, 65535};

}  // namespace

SInt16 IsHandleHit(Rect theRect, Point theLoc)
{
    if (InHandleSquare(theRect.Left, theRect.Top, theLoc)) return kTopLeftHandle;
    if (InHandleSquare(theRect.Right, theRect.Top, theLoc)) return kTopRightHandle;
    if (InHandleSquare(theRect.Left, theRect.Bottom, theLoc)) return kBottomLeftHandle;
    if (InHandleSquare(theRect.Right, theRect.Bottom, theLoc)) return kBottomRightHandle;
    if (PtInRect(theLoc, &theRect)) return kInsideRegion;
    return kNoHandle;
}

void DrawHandles(Rect theRect)
{
    const Point corners[4] = {{theRect.Top, theRect.Left},
                              {theRect.Top, theRect.Right},
                              {theRect.Bottom, theRect.Left},
                              {theRect.Bottom, theRect.Right}};
    PenMode(srcOr);
    for (const Point &corner : corners) {
        // Three rings, black, white, black, so a handle shows on any picture and its centre stays clear.
        Rect ring = HandleSquare(corner.H, corner.V);
        RGBForeColor(&kBlack);
        FrameOval(&ring);
        InsetRect(&ring, 1, 1);
        RGBForeColor(&kWhite);
        FrameOval(&ring);
        InsetRect(&ring, 1, 1);
        RGBForeColor(&kBlack);
        FrameOval(&ring);
    }
    PenNormal();
}

void DrawFrameContents(WindowRef theWindow, Rect destRect)
{
    CGrafPtr thePort = GetWindowPort(theWindow);
    if (!thePort) return;
    PluginDataPtr theConfig = gConfigWorkSpace.TheConfig;

    RGBBackColor(&kWhite);
    RGBForeColor(&kBlack);
    if (gConfigWorkSpace.TheFXClip) {
        Rect fxBounds = GetPortRect(gConfigWorkSpace.TheFXClip);
        CopyBits(GetPortBitMapForCopyBits(gConfigWorkSpace.TheFXClip), GetPortBitMapForCopyBits(thePort), &fxBounds,
                 &destRect, srcCopy, nullptr);
    } else {
        PaintRect(&destRect);
    }

    if (theConfig) {
        ClipRect(&destRect);
        RGBForeColor(&theConfig->FrameStartColor);
        Rect region = Rel2Rect(theConfig->StartRel, destRect);
        FrameRect(&region);
        if (gConfigWorkSpace.ActiveRel == 1) DrawHandles(region);
    }

    Rect portRect = GetPortRect(thePort);
    ClipRect(&portRect);
    RGBForeColor(&kBlack);
    FrameRect(&destRect);
}

void DragRect(Rect *theRect, Point oldLoc, Point newLoc, UInt32 modifiers)
{
    (void)modifiers;  // a move is the same with any key held
    // Each edge saturates at the 16-bit range rather than wrapping: a region that reaches far past the
    // frame (its edges at the range's end) stays bounded by the frame while it is moved.
    const SInt32 dx = (SInt32)newLoc.H - oldLoc.H;
    const SInt32 dy = (SInt32)newLoc.V - oldLoc.V;
    theRect->Left = Saturate16((SInt64)theRect->Left + dx);
    theRect->Right = Saturate16((SInt64)theRect->Right + dx);
    theRect->Top = Saturate16((SInt64)theRect->Top + dy);
    theRect->Bottom = Saturate16((SInt64)theRect->Bottom + dy);
}

void DragCorner(SInt16 theHandle, Rect *theRect, Point oldLoc, Point newLoc, UInt32 modifiers, Rect theFrame,
                RelRect origRel)
{
    Point fixedPt;
    Point movingPt;
    switch (theHandle) {
        case kTopLeftHandle:
            SetPt(&fixedPt, theRect->Right, theRect->Bottom);
            SetPt(&movingPt, theRect->Left, theRect->Top);
            break;
        case kTopRightHandle:
            SetPt(&fixedPt, theRect->Left, theRect->Bottom);
            SetPt(&movingPt, theRect->Right, theRect->Top);
            break;
        case kBottomLeftHandle:
            SetPt(&fixedPt, theRect->Right, theRect->Top);
            SetPt(&movingPt, theRect->Left, theRect->Bottom);
            break;
        case kBottomRightHandle:
            SetPt(&fixedPt, theRect->Left, theRect->Top);
            SetPt(&movingPt, theRect->Right, theRect->Bottom);
            break;
        default:
            return;
    }

    const SInt32 dx = (SInt32)newLoc.H - oldLoc.H;
    const SInt32 dy = (SInt32)newLoc.V - oldLoc.V;
    movingPt.H = Saturate16((SInt64)movingPt.H + dx);
    movingPt.V = Saturate16((SInt64)movingPt.V + dy);
    if (modifiers & optionKey) {
        // Option grows or shrinks the region about its centre.
        fixedPt.H = Saturate16((SInt64)fixedPt.H - dx);
        fixedPt.V = Saturate16((SInt64)fixedPt.V - dy);
    }
    Pt2Rect(fixedPt, movingPt, theRect);

    if (modifiers & shiftKey) {
        // Shift keeps the proportions the region had at mouse-down.
        Rect original = Rel2Rect(origRel, theFrame);
        SInt32 w, h;
        GetDims(original, &w, &h);
        *theRect = (w > h) ? KeepPropsWithFixedHorizontal(original, *theRect)
                           : KeepPropsWithFixedVertical(original, *theRect);
    }
    KeepImageProps(theRect);
}

void KeepImageProps(Rect *theRect)
{
    PluginDataPtr theConfig = gConfigWorkSpace.TheConfig;
    if (!theConfig || !theConfig->KeepProps || !gConfigWorkSpace.TheFrameCtrl) return;
    Rect frame = GetControlBox(gConfigWorkSpace.TheFrameCtrl);
    OffsetRect(&frame, (SInt16)-frame.Left, (SInt16)-frame.Top);
    SInt32 w, h;
    GetDims(frame, &w, &h);
    *theRect = (w > h) ? KeepPropsWithFixedHorizontal(frame, *theRect) : KeepPropsWithFixedVertical(frame, *theRect);
}

void CalcAndKeepImageProps(void)
{
    if (!gConfigWorkSpace.TheFrameCtrl) return;
    RelRect rel = GetCurrentRel();
    Rect frame = GetControlBox(gConfigWorkSpace.TheFrameCtrl);
    Rect r = Rel2Rect(rel, frame);
    KeepImageProps(&r);
    PutCurrentRel(Rect2Rel(r, frame));
}
