// The picture control: a custom control class showing an image fitted and centred in its bounds, or an
// empty white box with a black border when its value is 0.
#ifndef QUILLMARROW_PICTCTRL_H
#define QUILLMARROW_PICTCTRL_H

#include <Platform/Toolbox.h>

#define cImageCtrlID "com.norvix.hostplug.imageCTRL"

// Registers the class for draw, hit test and hit; a second call while registered does nothing.
void RegisterPictureControl(void);
// Unregisters the class, if it was registered, and releases the handler.
void UnregisterPictureControl(void);
OSStatus PictureControlHandler(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void *inUserData);

#endif
