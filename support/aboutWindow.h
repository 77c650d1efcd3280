// Unit aboutWindow: the modal About window over the configuration dialog.
#ifndef QUILLMARROW_ABOUTWINDOW_H
#define QUILLMARROW_ABOUTWINDOW_H

#include <Platform/Carbon.h>

// Shows the window "about" of the nib "about" with the plug-in's name and version; returns when it has
// been closed with OK or Cancel.
void ShowAbout(void);
// The window's command handler; UserData is the window.
OSStatus AboutDialogHandler(EventHandlerCallRef NextHandler, EventRef TheEvent, void *UserData);

#endif
