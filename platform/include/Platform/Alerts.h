// Standard alerts and the end of the process.
#ifndef PLATFORM_ALERTS_H
#define PLATFORM_ALERTS_H

#include <Platform/CoreFoundation.h>
#include <Platform/MacTypes.h>

PLATFORM_EXTERN_C_BEGIN

typedef SInt16 AlertType;
enum { kAlertStopAlert = 0, kAlertNoteAlert = 1, kAlertCautionAlert = 2, kAlertPlainAlert = 3 };
typedef SInt16 DialogItemIndex;
enum { kAlertStdAlertOKButton = 1, kAlertStdAlertCancelButton = 2, kAlertStdAlertOtherButton = 3 };
typedef struct OpaqueDialogPtr *DialogRef;
typedef void *ModalFilterUPP;

typedef struct AlertStdCFStringAlertParamRec {
    UInt32 version;
    Boolean movable;
    Boolean helpButton;
    CFStringRef defaultText;
    CFStringRef cancelText;
    CFStringRef otherText;
    SInt16 defaultButton;
    SInt16 cancelButton;
    UInt16 position;
    UInt32 flags;
} AlertStdCFStringAlertParamRec;
enum { kStdCFStringAlertVersionOne = 1 };

// Without a parameter record the alert has one OK button.
PLATFORM_API OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                                          const AlertStdCFStringAlertParamRec *param, DialogRef *outAlert);
// Runs the alert modally, disposes of it and returns the button pressed.
PLATFORM_API OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP filterProc, DialogItemIndex *outItemHit);
// Ends the whole process (status 1), as quitting the application does.
PLATFORM_API void ExitToShell(void) __attribute__((noreturn));

PLATFORM_EXTERN_C_END

#endif
