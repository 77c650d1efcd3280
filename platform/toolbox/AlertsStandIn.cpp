// Stand-in alerts until alerts are real windows: the alert's kind and texts go to standard error and the
// default button answers.
#include <Platform/Alerts.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

// CreateStandardAlert copies the type and both texts into this record, and RunStandardAlert prints
// them, reports the OK button and returns at once, with no window or event loop between. The
// record is handed over through the DialogRef: the caller owns it after creation, and running the
// alert frees it.
struct OpaqueDialogPtr {
    AlertType type;
    std::string message;
    std::string explanation;
};

namespace {
// A null string or null text becomes "", since building a std::string from a null pointer is
// undefined.
std::string Utf8(CFStringRef s) {
    const char *text = s ? PlatformCFStringUTF8(s) : nullptr;
    return text ? text : "";
}
const char *KindName(AlertType t) {
    switch (t) {
        case kAlertStopAlert: return "stop";
        case kAlertNoteAlert: return "note";
        case kAlertCautionAlert: return "caution";
        default: return "plain";
    }
}
}  // namespace

OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec *, DialogRef *outAlert) {
    if (!outAlert) return paramErr;
    auto alert = std::make_unique<OpaqueDialogPtr>();
    alert->type = alertType;
    alert->message = Utf8(error);
    alert->explanation = Utf8(explanation);
    *outAlert = alert.release();
    return noErr;
}

// Takes ownership of inAlert, so each alert can be run only once.
OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP, DialogItemIndex *outItemHit) {
    if (!inAlert) return paramErr;
    std::unique_ptr<OpaqueDialogPtr> alert(inAlert);
    std::fprintf(stderr, "alert (%s): %s\n  %s\n", KindName(alert->type), alert->message.c_str(),
                 alert->explanation.c_str());
    if (outItemHit) *outItemHit = kAlertStdAlertOKButton;
    return noErr;
}

// _Exit skips exit handlers and need not flush the streams, so they are flushed first.
void ExitToShell(void) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
}
