// Unit configdlghandler: the modal configuration dialog on the master configuration.
#ifndef QUILLMARROW_CONFIGDLGHANDLER_H
#define QUILLMARROW_CONFIGDLGHANDLER_H

#include <Platform/Toolbox.h>

#include "PluginDefines.h"

// Runs the dialog; returns when the user chose OK (the record is kept and saved) or Cancel (restored).
// False when OK's save failed (an alert has told the user why; the record stays in memory).
Boolean DoConfig(PluginDataPtr theConfig);
void SetupDialog(WindowRef theWindow, PluginDataPtr theConfig);
void SetupColors(WindowRef theWindow, PluginDataPtr theConfig);
void Config2Dlg(PluginDataPtr theConfig);
OSStatus TheDialogHandler(EventHandlerCallRef nextHandler, EventRef theEvent, void *userData);

// How the latest modal loop ended: 1 OK, 2 Cancel, 0 media type changed, -1 another command.
SInt16 ConfigDialogItemHit(void);

#endif
