// Registration of the dialog's custom control classes: each unit keeps one record from its Register to
// its Unregister call.
#ifndef QUILLMARROW_CONTROLCLASS_H
#define QUILLMARROW_CONTROLCLASS_H

#include <Platform/Toolbox.h>

typedef struct ControlClassRec {
    ToolboxObjectClassRef TheClass;
    EventHandlerUPP TheHandler;
} ControlClassRec;

// Registers classID with no base class and theHandler for the events; nothing when already registered.
void RegisterControlClass(ControlClassRec *theRec, const char *classID, const EventTypeSpec *theEvents,
                          UInt32 numEvents, EventHandlerProcPtr theHandler);
// Unregisters the class, if registered, and releases the handler.
void UnregisterControlClass(ControlClassRec *theRec);

#endif
