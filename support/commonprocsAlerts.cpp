// Unit commonprocs: the failure helpers, which show the platform's standard alerts.
#include "commonprocs.h"

#include <Platform/Alerts.h>

#include <string.h>

// ---- Failures ----

CFStringRef MakeCFString(ConstStr255Param TheString)
{
    // Going through CopyPString turns a nil string into an empty one before the conversion.
    Str255 copy;
    CopyPString(copy, TheString);
    return CFStringCreateWithPascalString(kCFAllocatorDefault, copy, kCFStringEncodingMacRoman);
}

// CFRelease must not be given NULL, which occurs here for an absent cancel button or a string that
// could not be created.
static void ReleaseIfAny(CFStringRef TheString)
{
    if (TheString != nullptr)
        CFRelease(TheString);
}

// Builds the alert from platform strings, runs it modally and returns the item hit. The strings
// made here belong to this function and are released once the alert is done.
SInt16 StandardWarning(ConstStr255Param Headline, ConstStr255Param Description, ConstStr255Param OKText,
                       ConstStr255Param CancelText)
{
    // The copies make nil arguments empty, so the first byte of cancelText can be tested below.
    Str255 headline, description, okText, cancelText;
    CopyPString(headline, Headline);
    CopyPString(description, Description);
    CopyPString(okText, OKText);
    CopyPString(cancelText, CancelText);

    AlertStdCFStringAlertParamRec param;
    memset(&param, 0, sizeof param);
    param.version = kStdCFStringAlertVersionOne;
    param.movable = true;
    param.helpButton = false;
    param.defaultText = MakeCFString(okText);
    // A nil text leaves the cancel button out, which is how Notify gets an alert with a single
    // button.
    param.cancelText = cancelText[0] != 0 ? MakeCFString(cancelText) : nullptr;
    param.otherText = nullptr;
    param.defaultButton = kAlertStdAlertOKButton;
    param.cancelButton = kAlertStdAlertCancelButton;
    param.position = 0;
    param.flags = 0;

    CFStringRef headlineCF = MakeCFString(headline);
    CFStringRef descriptionCF = MakeCFString(description);
    DialogRef alert = nullptr;
    // Stays 0 when the alert cannot be created, and is set back to 0 when running it fails, so 0
    // cannot be mistaken for a button.
    DialogItemIndex itemHit = 0;
    if (CreateStandardAlert(kAlertCautionAlert, headlineCF, descriptionCF, &param, &alert) == noErr &&
        alert != nullptr) {
        if (RunStandardAlert(alert, nullptr, &itemHit) != noErr)
            itemHit = 0;
    }
    ReleaseIfAny(headlineCF);
    ReleaseIfAny(descriptionCF);
    ReleaseIfAny(param.defaultText);
    ReleaseIfAny(param.cancelText);
    return itemHit;
}

// Assert and OpenNibWindowFromCFBundle count on this not returning: the code after their checks
// uses the pointers without testing again. The two strings are not released because the process
// ends here.
void Terminate(ConstStr255Param Headline, ConstStr255Param Description)
{
    CFStringRef descriptionCF = MakeCFString(Description);
    CFStringRef headlineCF = MakeCFString(Headline);
    DialogRef alert = nullptr;
    DialogItemIndex itemHit = 0;
    if (CreateStandardAlert(kAlertStopAlert, headlineCF, descriptionCF, nullptr, &alert) == noErr &&
        alert != nullptr)
        RunStandardAlert(alert, nullptr, &itemHit);
    // The process ends here whether or not the alert could be shown.
    ExitToShell();
}

// The button pressed is dropped, since the empty cancel text leaves just one to press.
void Notify(ConstStr255Param TheMessage)
{
    (void)StandardWarning(QM_PSTR("Internal Notification:"), TheMessage, QM_PSTR("ok"), QM_PSTR(""));
}
