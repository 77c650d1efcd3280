// The colour picker: the modal window "colorpicker" with one live slider a channel over 0..65535
// ("pRed", "pGrn", "pBlu", number 1), the new colour's swatch beside the original's, OK and Cancel.
#include "ToolboxInternal.h"

#include <cstdio>
#include <string>

namespace {

constexpr OSType kRed = FOUR_CHAR_CODE('p', 'R', 'e', 'd');
constexpr OSType kGreen = FOUR_CHAR_CODE('p', 'G', 'r', 'n');
constexpr OSType kBlue = FOUR_CHAR_CODE('p', 'B', 'l', 'u');
constexpr OSType kSwatch = FOUR_CHAR_CODE('s', 'w', 'c', 'h');
constexpr OSType kOriginal = FOUR_CHAR_CODE('o', 'r', 'i', 'g');
constexpr OSType kPrompt = FOUR_CHAR_CODE('p', 'r', 'm', 't');
constexpr OSType kValue = FOUR_CHAR_CODE('p', 'V', 'a', 'l');  // numbers 1..3: the channels' texts

struct Running {
    WindowRef window = nullptr;
    bool ok = false;
};

ControlRef Find(WindowRef w, OSType sig, SInt32 id) {
    ControlID cid = {sig, id};
    ControlRef c = nullptr;
    GetControlByID(w, &cid, &c);
    return c;
}

void ShowChannel(WindowRef w, int n, SInt32 v) {
    ControlRef t = Find(w, kValue, n);
    if (!t) return;
    char text[16];
    std::snprintf(text, sizeof text, "%ld", long(v));
    t->theSpec.title = text;
    Draw1Control(t);
}

void Refresh(WindowRef w) {
    ControlRef s = Find(w, kSwatch, 1);
    SInt32 r = GetControl32BitValue(Find(w, kRed, 1)), g = GetControl32BitValue(Find(w, kGreen, 1)),
           b = GetControl32BitValue(Find(w, kBlue, 1));
    ShowChannel(w, 1, r);
    ShowChannel(w, 2, g);
    ShowChannel(w, 3, b);
    if (!s) return;
    s->swatch = RGBColor{UInt16(r), UInt16(g), UInt16(b)};
    Draw1Control(s);
}

void ChannelAction(ControlRef c, ControlPartCode) { Refresh(GetControlOwner(c)); }

OSStatus PickerCommands(EventHandlerCallRef, EventRef event, void *userData) {
    HICommand cmd;
    if (!tb::GetParamValue(event, kEventParamDirectObject, typeHICommand, &cmd)) return eventNotHandledErr;
    auto *run = static_cast<Running *>(userData);
    if (cmd.CommandID != kHICommandOK && cmd.CommandID != kHICommandCancel) return eventNotHandledErr;
    run->ok = cmd.CommandID == kHICommandOK;
    QuitAppModalLoopForWindow(run->window);
    return noErr;
}

tb::ControlSpec ControlOf(tb::ControlKind kind, int top, int left, int bottom, int right) {
    tb::ControlSpec s;
    s.kind = kind;
    s.bounds = Rect{SInt16(top), SInt16(left), SInt16(bottom), SInt16(right)};
    return s;
}

tb::WindowSpec PickerWindow(const std::string &prompt, const RGBColor &c) {
    tb::WindowSpec w;
    w.name = "colorpicker";
    w.title = "Colors";
    w.width = 440;
    w.height = 230;
    tb::ControlSpec p = ControlOf(tb::ControlKind::StaticText, 16, 20, 36, 420);
    p.hasID = true;
    p.id = ControlID{kPrompt, 1};
    p.title = prompt.empty() ? "Choose a color:" : prompt;
    w.controls.push_back(p);

    const char *names[3] = {"Red", "Green", "Blue"};
    const OSType sigs[3] = {kRed, kGreen, kBlue};
    const UInt16 values[3] = {c.Red, c.Green, c.Blue};
    for (int i = 0; i < 3; ++i) {
        int top = 52 + i * 34;
        tb::ControlSpec label = ControlOf(tb::ControlKind::StaticText, top + 2, 20, top + 20, 70);
        label.title = names[i];
        w.controls.push_back(label);
        tb::ControlSpec s = ControlOf(tb::ControlKind::Slider, top, 72, top + 22, 272);
        s.hasID = true;
        s.id = ControlID{sigs[i], 1};
        s.minimum = 0;
        s.maximum = 65535;
        s.value = values[i];
        s.liveTracking = true;
        w.controls.push_back(s);
        tb::ControlSpec v = ControlOf(tb::ControlKind::StaticText, top + 2, 280, top + 20, 330);
        v.hasID = true;
        v.id = ControlID{kValue, i + 1};
        v.title = std::to_string(values[i]);
        w.controls.push_back(v);
    }
    tb::ControlSpec orig = ControlOf(tb::ControlKind::Swatch, 52, 344, 104, 420);
    orig.hasID = true;
    orig.id = ControlID{kOriginal, 1};
    w.controls.push_back(orig);
    tb::ControlSpec now = ControlOf(tb::ControlKind::Swatch, 104, 344, 156, 420);
    now.hasID = true;
    now.id = ControlID{kSwatch, 1};
    w.controls.push_back(now);

    tb::ControlSpec cancel = ControlOf(tb::ControlKind::PushButton, 188, 240, 210, 320);
    cancel.title = "Cancel";
    cancel.command = kHICommandCancel;
    cancel.isCancel = true;
    cancel.maximum = 1;
    w.controls.push_back(cancel);
    tb::ControlSpec ok = ControlOf(tb::ControlKind::PushButton, 188, 332, 210, 420);
    ok.title = "OK";
    ok.command = kHICommandOK;
    ok.isDefault = true;
    ok.maximum = 1;
    w.controls.push_back(ok);
    return w;
}

}  // namespace

OSErr NPickColor(NColorPickerInfo *theColorInfo) {
    if (!theColorInfo) return paramErr;
    const RGBColor start = theColorInfo->theColor.color.rgb;
    std::string prompt = tb::MacRomanToUtf8(theColorInfo->prompt + 1, theColorInfo->prompt[0]);
    WindowRef w = nullptr;
    OSStatus r = tb::MakeWindow(PickerWindow(prompt, start), &w);
    if (r != noErr) return OSErr(r);
    Find(w, kOriginal, 1)->swatch = start;
    Find(w, kSwatch, 1)->swatch = start;
    for (OSType sig : {kRed, kGreen, kBlue}) SetControlAction(Find(w, sig, 1), ChannelAction);
    tb::DrawWindow(w);
    Running run;
    run.window = w;
    EventTypeSpec theSpec = {kEventClassCommand, kEventCommandProcess};
    InstallEventHandler(GetWindowEventTarget(w), PickerCommands, 1, &theSpec, &run, nullptr);
    GrafPtr saved;
    GetPort(&saved);
    ShowWindow(w);
    SelectWindow(w);
    RunAppModalLoopForWindow(w);
    if (run.ok && tb::IsLiveWindow(w)) {
        RGBColor chosen = {UInt16(GetControl32BitValue(Find(w, kRed, 1))),
                           UInt16(GetControl32BitValue(Find(w, kGreen, 1))),
                           UInt16(GetControl32BitValue(Find(w, kBlue, 1)))};
        theColorInfo->theColor.color.rgb = chosen;
        theColorInfo->newColorChosen = true;
    } else {
        theColorInfo->newColorChosen = false;
    }
    DisposeWindow(w);
    if (IsValidPort(saved)) SetPort(saved);
    return noErr;
}
