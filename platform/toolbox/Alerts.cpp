// Standard alerts as real modal windows named "alert": an icon, the message ("alrt" 1, bold) and the
// informative text ("alrt" 2), and buttons sending "ok  " (default), "not!" (cancel) and "othr".
// When no input can come (headless without a script, or after it), the alert writes its texts to
// standard error and answers its default button.
#include "ToolboxInternal.h"

#include "look/Look.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

// An alert lives in two stages. CreateStandardAlert only fills this window description, measuring
// the texts and placing the controls; RunStandardAlert takes the description over, makes a window
// from it and blocks in a modal loop. A command from a button reaches AlertCommandHandler, which
// records the item in the Running on RunStandardAlert's stack and ends the loop.
// AlertAnsweredAutomatically works from the finished window instead, reading texts and type back
// out of its controls, so the IDs and the icon's value set at creation must match what it looks
// for.
struct OpaqueDialogPtr {
    tb::WindowSpec theSpec;
};

namespace {

constexpr OSType kAlertTextSig = FOUR_CHAR_CODE('a', 'l', 'r', 't');
constexpr OSType kAlertIconSig = FOUR_CHAR_CODE('a', 'i', 'c', 'n');

const char *KindName(SInt16 t) {
    switch (t) {
        case kAlertStopAlert: return "stop";
        case kAlertNoteAlert: return "note";
        case kAlertCautionAlert: return "caution";
        default: return "plain";
    }
}

// A button text of the parameter record: null is no button, (CFStringRef)-1 the standard text.
bool ButtonText(CFStringRef s, const char *standard, std::string *out) {
    // Null leaves *out as it was, so the default button keeps the "OK" its caller preset.
    if (!s) return false;
    // The -1 marker is not a string object, so it must be caught before the conversion below. A
    // string that converts to empty text gets the standard text too.
    if (s == reinterpret_cast<CFStringRef>(-1)) *out = standard;
    else *out = tb::CFStringUtf8(s);
    if (out->empty()) *out = standard;
    return true;
}

// The item starts as the OK button, so a loop that ends without one of the three commands answers
// the default.
struct Running {
    WindowRef window = nullptr;
    DialogItemIndex item = kAlertStdAlertOKButton;
};

// Commands other than the three return eventNotHandledErr and leave the loop running. userData is
// the Running that RunStandardAlert installed with the handler.
OSStatus AlertCommandHandler(EventHandlerCallRef, EventRef event, void *userData) {
    HICommand cmd;
    if (!tb::GetParamValue(event, kEventParamDirectObject, typeHICommand, &cmd)) return eventNotHandledErr;
    auto *run = static_cast<Running *>(userData);
    switch (cmd.CommandID) {
        case kHICommandOK: run->item = kAlertStdAlertOKButton; break;
        case kHICommandCancel: run->item = kAlertStdAlertCancelButton; break;
        case kHICommandOther: run->item = kAlertStdAlertOtherButton; break;
        default: return eventNotHandledErr;
    }
    QuitAppModalLoopForWindow(run->window);
    return noErr;
}

}  // namespace

namespace tb {

void AlertAnsweredAutomatically(WindowRef w) {
    std::string message, explanation;
    SInt32 type = kAlertPlainAlert;
    for (auto &c : w->controls) {
        if (c->theSpec.hasID && c->theSpec.id.Signature == kAlertTextSig && c->theSpec.id.ID == 1) message = c->theSpec.title;
        if (c->theSpec.hasID && c->theSpec.id.Signature == kAlertTextSig && c->theSpec.id.ID == 2) explanation = c->theSpec.title;
        // The icon is found by its kind, and its value is the alert type that CreateStandardAlert
        // stored there.
        if (c->theSpec.kind == ControlKind::Icon) type = c->value;
    }
    std::fprintf(stderr, "alert (%s): %s\n  %s\n", KindName(SInt16(type)), message.c_str(), explanation.c_str());
    std::fflush(stderr);
}

}  // namespace tb

// No window is made here. On success the caller holds the released description and passes it to
// RunStandardAlert, which frees it.
OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec *param, DialogRef *outAlert) {
    if (!outAlert) return paramErr;
    *outAlert = nullptr;
    auto alert = std::make_unique<OpaqueDialogPtr>();
    tb::WindowSpec &w = alert->theSpec;
    w.name = "alert";
    std::string message = tb::CFStringUtf8(error), info = tb::CFStringUtf8(explanation);

    // Buttons, right to left: default, cancel; the other button at the left edge.
    std::string okText = "OK", cancelText, otherText;
    bool hasCancel = false, hasOther = false;
    if (param) {
        // The result is ignored because an alert has its default button in any case; for the other
        // two it decides whether the button exists.
        ButtonText(param->defaultText, "OK", &okText);
        hasCancel = ButtonText(param->cancelText, "Cancel", &cancelText);
        hasOther = ButtonText(param->otherText, "Don't Save", &otherText);
    }
    // A text 40 wide gives the minimum of 80, one 70 wide gives 98.
    auto buttonWidth = [](const std::string &t) { return std::max(80, LookTextWidth(t.c_str(), kLookSystemFont) + 28); };
    int okW = buttonWidth(okText), cancelW = hasCancel ? buttonWidth(cancelText) : 0,
        otherW = hasOther ? buttonWidth(otherText) : 0;

    const int margin = 20, iconSize = 32, gap = 12, buttonH = 22;
    // Wide enough for icon and buttons in one row, within 420 to 1000. Buttons of 80, 80 and 100
    // need 20+32+16+260+36+20 = 384, so the width stays 420; three of 150 need 574.
    int width = std::max(420, margin + iconSize + 16 + okW + cancelW + otherW + 3 * gap + margin);
    width = std::min(width, 1000);
    // At width 420 the texts start at 68 and are 332 wide. This width must be settled before the
    // texts are measured, since it decides where they wrap.
    int textLeft = margin + iconSize + 16, textW = width - textLeft - margin;

    tb::ControlSpec msg;
    msg.kind = tb::ControlKind::StaticText;
    msg.hasID = true;
    msg.id = ControlID{kAlertTextSig, 1};
    msg.title = message;
    msg.bold = true;
    // The copy brings along the kind and hasID; the ID has to change, as number 2 is what tells
    // the informative text from the message.
    tb::ControlSpec inf = msg;
    inf.id = ControlID{kAlertTextSig, 2};
    inf.title = info;
    inf.bold = false;
    inf.small = true;
    // Each text is measured in the font it is drawn in; the alert grows to hold both, up to the screen's
    // height, and past that the informative text (then the message) keeps only the lines that fit.
    auto wrapped = [&](const tb::ControlSpec &t) {
        return t.title.empty() ? 0 : LookWrappedTextHeight(t.title.c_str(), LookFontKind(tb::StaticTextFont(t)), textW);
    };
    int msgH = wrapped(msg), infoH = wrapped(inf);
    // This comes to 90, so a screen 600 high leaves 510 for the two texts.
    const int chrome = margin + 8 + 20 + buttonH + margin;  // around and between the texts, the buttons
    const int room = std::max(0, tb::ScreenHeight() - chrome);
    // The message is served first. With room 510, heights 400 and 200 become 400 and 110; a
    // message of 600 takes all 510 and leaves 0.
    if (msgH + infoH > room) {
        msgH = std::min(msgH, room);
        infoH = room - msgH;
    }
    int y = margin;

    tb::ControlSpec icon;
    icon.kind = tb::ControlKind::Icon;
    icon.bounds = Rect{SInt16(margin), SInt16(margin), SInt16(margin + iconSize), SInt16(margin + iconSize)};
    icon.hasID = true;
    icon.id = ControlID{kAlertIconSig, 1};
    icon.minimum = 0;
    icon.maximum = 3;
    icon.value = alertType;
    w.controls.push_back(icon);

    msg.bounds = Rect{SInt16(y), SInt16(textLeft), SInt16(y + msgH), SInt16(textLeft + textW)};
    w.controls.push_back(msg);
    y += msgH + 8;

    inf.bounds = Rect{SInt16(y), SInt16(textLeft), SInt16(y + infoH), SInt16(textLeft + textW)};
    w.controls.push_back(inf);
    y += infoH;
    // The buttons go below whichever reaches lower, texts or icon. A single 16 high message ends
    // at y 44, the icon at 52, so the buttons start at 72 and the window is 114 high.
    y = std::max(y, margin + iconSize) + 20;

    int right = width - margin;
    // y is captured by reference, so the buttons may be added only once it has its final value
    // above.
    auto button = [&](const std::string &title, UInt32 command, int bw, int left, bool isDefault, bool isCancel) {
        tb::ControlSpec b;
        b.kind = tb::ControlKind::PushButton;
        b.bounds = Rect{SInt16(y), SInt16(left), SInt16(y + buttonH), SInt16(left + bw)};
        b.command = command;
        b.title = title;
        b.minimum = 0;
        b.maximum = 1;
        b.isDefault = isDefault;
        b.isCancel = isCancel;
        w.controls.push_back(b);
    };
    // At width 420 with 80 wide buttons, OK starts at 320 and Cancel, a gap of 12 further left, at
    // 228.
    button(okText, kHICommandOK, okW, right - okW, true, false);
    if (hasCancel) button(cancelText, kHICommandCancel, cancelW, right - okW - gap - cancelW, false, true);
    if (hasOther) button(otherText, kHICommandOther, otherW, margin, false, false);
    w.width = width;
    w.height = y + buttonH + margin;
    w.title = message.size() > 60 ? message.substr(0, 60) : message;
    *outAlert = alert.release();
    return noErr;
}

OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP, DialogItemIndex *outItemHit) {
    if (!inAlert) return paramErr;
    // From here the alert belongs to this function and is freed on every return, a failed
    // MakeWindow included; the caller must not use inAlert again.
    std::unique_ptr<OpaqueDialogPtr> alert(inAlert);
    WindowRef w = nullptr;
    OSStatus r = tb::MakeWindow(alert->theSpec, &w);
    if (r != noErr) return r;
    w->platformAlert = true;
    Running run;
    run.window = w;
    EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
    // The handler gets a pointer to a local, which holds because the loop runs and the window is
    // disposed of before this function returns.
    InstallEventHandler(GetWindowEventTarget(w), AlertCommandHandler, 1, &theSpec, &run, nullptr);
    GrafPtr saved;
    GetPort(&saved);
    ShowWindow(w);
    SelectWindow(w);
    RunAppModalLoopForWindow(w);
    DisposeWindow(w);
    // The saved port is checked first because events handled during the modal loop may have
    // disposed of it.
    if (IsValidPort(saved)) SetPort(saved);
    if (outItemHit) *outItemHit = run.item;
    return noErr;
}

// _exit runs no atexit handlers or static destructors and does not flush stdio, hence the explicit
// flushes. The process ends with status 1.
void ExitToShell(void) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(1);
}
