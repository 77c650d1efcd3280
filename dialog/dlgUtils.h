// Unit dlgUtils: the region's handles, drawing of the frame control, dragging and the proportion rules.
#ifndef QUILLMARROW_DLGUTILS_H
#define QUILLMARROW_DLGUTILS_H

#include "PluginDefines.h"

// Handle numbers, also the frame control's part codes.
enum { kNoHandle = 0, kTopLeftHandle = 1, kTopRightHandle = 2, kBottomLeftHandle = 3, kBottomRightHandle = 4,
       kInsideRegion = 5 };

SInt16 IsHandleHit(Rect theRect, Point theLoc);
void DrawHandles(Rect theRect);
void DrawFrameContents(WindowRef theWindow, Rect destRect);
void DragRect(Rect *theRect, Point oldLoc, Point newLoc, UInt32 modifiers);
void DragCorner(SInt16 theHandle, Rect *theRect, Point oldLoc, Point newLoc, UInt32 modifiers, Rect theFrame,
                RelRect origRel);
void KeepImageProps(Rect *theRect);
void CalcAndKeepImageProps(void);

#endif
