// Unit clipCTRL: the frame control, showing the preview with the region and its handles.
#ifndef QUILLMARROW_CLIPCTRL_H
#define QUILLMARROW_CLIPCTRL_H

#include <Platform/Toolbox.h>

#define cClipCtrlID "com.norvix.hostplug.clip"

void RegisterClipCtrl(void);
void UnregisterClipCtrl(void);
OSStatus ClipCtrlControlHandler(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void *inUserData);

#endif
