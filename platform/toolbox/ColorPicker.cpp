// The colour picker: the modal window "colorpicker" with one live slider a channel over 0..65535
// ("pRed", "pGrn", "pBlu", number 1), beside each a field for the channel's 0..255 (the same signature,
// number 2), a hex field #RRGGBB ("pHex" 1), the new colour's swatch beside the original's, OK and
// Cancel. Sliders, fields and swatch follow one another; a typed channel value v is v * 257 in 16 bits
// (0x12 gives 0x1212), and a field shows the high byte of its channel.
#include "ToolboxInternal.h"

#include <cctype>
#include <cstdlib>
#include <cstdio>
#include <string>

namespace {

// The sliders hold the colour being edited in full 16 bits; fields and swatch are views of it. A
// control's action finds its partners by ControlID, writes the sliders if text was typed, and
// calls Refresh to bring the rest into line. NPickColor builds the window from PickerWindow,
// attaches these actions, runs the modal loop, and reads the result from the sliders before
// disposing of the window.
constexpr OSType kRed = FOUR_CHAR_CODE('p', 'R', 'e', 'd');
constexpr OSType kGreen = FOUR_CHAR_CODE('p', 'G', 'r', 'n');
constexpr OSType kBlue = FOUR_CHAR_CODE('p', 'B', 'l', 'u');
constexpr OSType kHex = FOUR_CHAR_CODE('p', 'H', 'e', 'x');
constexpr OSType kSwatch = FOUR_CHAR_CODE('s', 'w', 'c', 'h');
constexpr OSType kOriginal = FOUR_CHAR_CODE('o', 'r', 'i', 'g');
constexpr OSType kPrompt = FOUR_CHAR_CODE('p', 'r', 'm', 't');
constexpr OSType kChannels[3] = {kRed, kGreen, kBlue};
// A channel's slider and field share a signature and differ in this number, which lets
// ChannelFieldAction get from a field to its slider.
constexpr SInt32 kSlider = 1, kField = 2;

// ok starts false, so a loop that ends without the OK command counts as cancelled.
struct Running {
    WindowRef window = nullptr;
    bool ok = false;
};

// c starts null so that a lookup that writes no control yields null, which SetFieldText and the
// swatch step in Refresh accept.
ControlRef Find(WindowRef w, OSType sig, SInt32 id) {
    ControlID cid = {sig, id};
    ControlRef c = nullptr;
    GetControlByID(w, &cid, &c);
    return c;
}

void SetFieldText(ControlRef field, const std::string &text) {
    // Equal text is skipped, which spares a redraw for the fields a change doesn't touch.
    if (!field || field->theSpec.title == text) return;
    field->theSpec.title = text;
    Draw1Control(field);
}

// Shows the sliders' colour in the swatch and in every field but `source`, the one being typed in.
void Refresh(WindowRef w, ControlRef source) {
    SInt32 v[3];
    for (int i = 0; i < 3; ++i) {
        v[i] = GetControl32BitValue(Find(w, kChannels[i], kSlider));
        ControlRef field = Find(w, kChannels[i], kField);
        // The field being typed in is left alone, or the text would be rewritten under the user's
        // hands. The shift keeps the high byte: 0x1234 shows as 18.
        if (field != source) SetFieldText(field, std::to_string(v[i] >> 8));
    }
    ControlRef hex = Find(w, kHex, 1);
    if (hex != source) {
        // Room for '#', six digits and the terminating zero; channels within 0..65535 give two
        // digits each.
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned(v[0] >> 8), unsigned(v[1] >> 8), unsigned(v[2] >> 8));
        SetFieldText(hex, text);
    }
    ControlRef s = Find(w, kSwatch, 1);
    if (!s) return;
    s->swatch = RGBColor{UInt16(v[0]), UInt16(v[1]), UInt16(v[2])};
    Draw1Control(s);
}

// The source passed is the slider itself, which matches no field, so all four fields are updated.
void ChannelAction(ControlRef c, ControlPartCode) { Refresh(GetControlOwner(c), c); }

// A channel field: its 0..255 (more is 255) sets the channel's slider.
void ChannelFieldAction(ControlRef field, ControlPartCode part) {
    WindowRef w = GetControlOwner(field);
    // A null source makes Refresh rewrite this field as well, replacing text left empty or
    // incomplete.
    if (part == kControlNoPart) {  // editing ended: the field shows its channel again
        Refresh(w, nullptr);
        return;
    }
    const std::string &text = field->theSpec.title;
    // An emptied field is a stage of typing, not a zero: the slider keeps its value.
    if (text.empty()) return;
    long n = std::strtol(text.c_str(), nullptr, 10);
    // Three digits can reach 999, so larger numbers are cut to 255 and the field is corrected at
    // once.
    if (n > 255) {
        n = 255;
        SetFieldText(field, "255");
    }
    ControlID id;
    GetControlID(field, &id);
    // Multiplying by 257 repeats the byte in both halves: 128 gives 0x8080 and 255 gives 65535,
    // the slider's maximum. Shifting right by 8 returns the typed number.
    SetControl32BitValue(Find(w, id.Signature, kSlider), SInt32(n * 257));
    Refresh(w, field);
}

// The hex field: six hex digits, '#' before them or not, set all three sliders.
void HexFieldAction(ControlRef field, ControlPartCode part) {
    WindowRef w = GetControlOwner(field);
    if (part == kControlNoPart) {
        Refresh(w, nullptr);
        return;
    }
    std::string digits = field->theSpec.title;
    if (!digits.empty() && digits[0] == '#') digits.erase(0, 1);
    // Partial input such as "#12AB" changes no slider until six digits are there.
    if (digits.size() != 6) return;
    // The field also accepts '#' in later places, and strtoul would stop there and return a
    // partial number, so each character is checked first. The cast matters because isxdigit is
    // undefined for negative char values.
    for (char ch : digits)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return;
    const unsigned long rgb = std::strtoul(digits.c_str(), nullptr, 16);
    // The shifts are 16, 8 and 0, so 12AB00 gives red 0x1212, green 0xABAB and blue 0.
    for (int i = 0; i < 3; ++i)
        SetControl32BitValue(Find(w, kChannels[i], kSlider), SInt32(((rgb >> (16 - 8 * i)) & 0xFF) * 257));
    Refresh(w, field);
}

// Both commands end the loop and only OK sets ok; other commands are left unhandled.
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

// Gives only the layout and starting values. The swatch colours and control actions are set by
// NPickColor once the window exists.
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
    const UInt16 values[3] = {c.Red, c.Green, c.Blue};
    for (int i = 0; i < 3; ++i) {
        // The channel rows start at 52, 86 and 120; the hex row below continues the same step at
        // 154.
        int top = 52 + i * 34;
        tb::ControlSpec label = ControlOf(tb::ControlKind::StaticText, top + 2, 20, top + 20, 70);
        label.title = names[i];
        w.controls.push_back(label);
        tb::ControlSpec s = ControlOf(tb::ControlKind::Slider, top, 72, top + 22, 262);
        s.hasID = true;
        s.id = ControlID{kChannels[i], kSlider};
        s.minimum = 0;
        s.maximum = 65535;
        // The slider gets the full 16-bit value while its field shows only the high byte, so
        // opening the picker does not round the colour.
        s.value = values[i];
        s.liveTracking = true;
        w.controls.push_back(s);
        tb::ControlSpec f = ControlOf(tb::ControlKind::EditText, top, 272, top + 22, 324);
        f.hasID = true;
        f.id = ControlID{kChannels[i], kField};
        f.title = std::to_string(values[i] >> 8);
        f.accept = "0123456789";
        f.maxLength = 3;
        w.controls.push_back(f);
    }
    {
        int top = 52 + 3 * 34;
        tb::ControlSpec label = ControlOf(tb::ControlKind::StaticText, top + 2, 20, top + 20, 70);
        label.title = "Hex";
        w.controls.push_back(label);
        tb::ControlSpec f = ControlOf(tb::ControlKind::EditText, top, 72, top + 22, 162);
        f.hasID = true;
        f.id = ControlID{kHex, 1};
        char text[8];
        std::snprintf(text, sizeof text, "#%02X%02X%02X", unsigned(c.Red >> 8), unsigned(c.Green >> 8), unsigned(c.Blue >> 8));
        f.title = text;
        f.accept = "#0123456789abcdefABCDEF";
        f.maxLength = 7;
        w.controls.push_back(f);
    }
    // The original's swatch ends at 104, where the new colour's begins, so the two touch and can
    // be compared directly.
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
    // The prompt is a Pascal string: byte 0 holds the length and the text starts at byte 1.
    std::string prompt = tb::MacRomanToUtf8(theColorInfo->prompt + 1, theColorInfo->prompt[0]);
    WindowRef w = nullptr;
    OSStatus r = tb::MakeWindow(PickerWindow(prompt, start), &w);
    if (r != noErr) return OSErr(r);
    Find(w, kOriginal, 1)->swatch = start;
    Find(w, kSwatch, 1)->swatch = start;
    // The loop relies on each channel having both a slider and a field under its signature.
    for (OSType sig : kChannels) {
        SetControlAction(Find(w, sig, kSlider), ChannelAction);
        SetControlAction(Find(w, sig, kField), ChannelFieldAction);
    }
    SetControlAction(Find(w, kHex, 1), HexFieldAction);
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
    // The sliders can be read only while the window exists, so this must come before
    // DisposeWindow. A channel left untouched returns exactly as it came: 0x1234 stays 0x1234,
    // though its field showed 18.
    if (run.ok && tb::IsLiveWindow(w)) {
        RGBColor chosen = {UInt16(GetControl32BitValue(Find(w, kRed, kSlider))),
                           UInt16(GetControl32BitValue(Find(w, kGreen, kSlider))),
                           UInt16(GetControl32BitValue(Find(w, kBlue, kSlider)))};
        theColorInfo->theColor.color.rgb = chosen;
        theColorInfo->newColorChosen = true;
    } else {
        // On cancel the caller's colour is not written; this flag is what tells the two outcomes
        // apart, as both return noErr.
        theColorInfo->newColorChosen = false;
    }
    DisposeWindow(w);
    if (IsValidPort(saved)) SetPort(saved);
    return noErr;
}
