// Registration of the dialog's custom control classes.
#include "controlClass.h"

// Keeps class and handler together in the caller's record, whose null fields mean "not
// registered". That makes both calls repeatable, and a failed registration can be tried again with
// the handler already made.
void RegisterControlClass(ControlClassRec *theRec, const char *classID, const EventTypeSpec *theEvents,
                          UInt32 numEvents, EventHandlerProcPtr theHandler)
{
    if (theRec->TheClass) return;
    if (!theRec->TheHandler) theRec->TheHandler = NewEventHandlerUPP(theHandler);
    CFStringRef theID = CFStringCreateWithCString(nullptr, classID, kCFStringEncodingMacRoman);
    const OSStatus err = RegisterToolboxObjectClass(theID, nullptr, numEvents, theEvents, theRec->TheHandler,
                                                    nullptr, &theRec->TheClass);
    if (theID) CFRelease(theID);
    if (err != noErr) theRec->TheClass = nullptr;
}

void UnregisterControlClass(ControlClassRec *theRec)
{
    if (theRec->TheClass) UnregisterToolboxObjectClass(theRec->TheClass);
    theRec->TheClass = nullptr;
    // Released after the class, which refers to it until it is unregistered.
    if (theRec->TheHandler) DisposeEventHandlerUPP(theRec->TheHandler);
    theRec->TheHandler = nullptr;
}
