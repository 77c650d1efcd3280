// Unit configdlghandler: the modal configuration dialog. Every change goes straight into the record and
// the preview is rendered again; OK keeps and saves the record, Cancel restores the copy taken on entry.
#include "configdlghandler.h"

#include <string.h>

#include "CarbonMacros.h"
#include "DataHandling.h"
#include "aboutWindow.h"
#include "clipCTRL.h"
#include "commonprocs.h"
#include "dlgUtils.h"
#include "lineEffect.h"
#include "prefsloader.h"
#include "relRects.h"
#include "sliderHandlers.h"

namespace {

// Runs one modal loop per window and repeats it for as long as the user switches the media type.
// SetupDialog binds the window's controls to gConfigWorkSpace and fills them from the record; from
// then on TheDialogHandler turns commands into changes of the record with a new preview, or into
// the end of the loop. lgItemHit carries the reason for that end back to DoConfig, which saves or
// restores. lgTheWindow must be set before Config2Dlg or StepFrame runs, since both write their
// texts to it.
WindowRef lgTheWindow = nullptr;
// The handlers set this before they quit the loop, because DoConfig decides by it as soon as the
// loop returns.
SInt16 lgItemHit = -1;

const OSType kClipSig = FOUR_CHAR_CODE('C', 'l', 'i', 'p');
const OSType kColorSig = FOUR_CHAR_CODE('C', 'o', 'l', 'r');
const OSType kColorLegendSig = FOUR_CHAR_CODE('C', 'L', 'g', 'd');
const OSType kRectSig = FOUR_CHAR_CODE('R', 'e', 'c', 't');
const OSType kMediaSig = FOUR_CHAR_CODE('M', 'e', 'd', 'i');
const OSType kMethodSig = FOUR_CHAR_CODE('M', 'e', 't', 'h');
const OSType kKeepSig = FOUR_CHAR_CODE('K', 'e', 'e', 'p');
const OSType kSliderLegendSig = FOUR_CHAR_CODE('L', 'g', 'n', 'd');

// Entry n - 1 belongs to colour n. A 1 shows the box and its legend, another value hides both; a
// hidden box is still set up and kept.
const int kUsesColor[kNumColors] = {cUsesColor1, cUsesColor2, cUsesColor3, cUsesColor4, cUsesColor5, cUsesColor6};

// Any media type other than 2 and 3 falls back to the NTSC window, so there is a name to open even
// for an unexpected value in the record.
const char *WindowNameFor(SInt16 mediaType)
{
    switch (mediaType) {
        case 2: return "configPAL";
        case 3: return "configHD";
        default: return "configNTSC";
    }
}

// The first byte of a Pascal string is its length. It must be 4, and padding counts: "ok" matches
// only with its two trailing blanks.
bool CommandIs(ConstStr255Param command, const char *code)
{
    return command[0] == 4 && memcmp(command + 1, code, 4) == 0;
}

// The bundle comes from a Get call and is not released; the URL comes from a Copy call and is
// released at the end, also when the file could not be opened.
void OpenManual(void)
{
    CFBundleRef bundle = CFBundleGetBundleWithIdentifier(CFSTR(cMyBundleIDC));
    if (!bundle) {
        Notify(QM_PSTR("Cannot Locate Bundle. Proceed with caution. Crash imminent"));
        return;
    }
    CFURLRef manual = CFBundleCopyResourceURL(bundle, CFSTR("manual"), CFSTR("pdf"), nullptr);
    if (!manual) {
        Notify(QM_PSTR("Cannot locate manual in bundle"));
        return;
    }
    FSRef ref;
    if (CFURLGetFSRef(manual, &ref)) {
        const OSStatus status = LSOpenFSRef(&ref, nullptr);
        if (status != noErr) {
            Str255 message;
            Str255 number;
            CopyPString(message, QM_PSTR("LSOpen failed with "));
            Num2Text(status, number);
            ConcatPString(message, number);
            Notify(message);
        }
    }
    CFRelease(manual);
}

// One frame forward (+1) or back (-1) within the clip.
void StepFrame(SInt32 step)
{
    ControlRef slider = gConfigWorkSpace.ClipSlider;
    if (!slider) return;
    SInt32 v = GetControl32BitValue(slider);
    // With MaxFrameIndex 9, a step forward from 9 and a step back from 0 do nothing.
    if (step > 0 ? v >= gConfigWorkSpace.MaxFrameIndex : v <= 0) return;
    v += step;
    if (!AccessRenderAndBlit(v)) return;  // not delivered: the counter stays on the frame shown
    SetControl32BitValue(slider, v);
    gConfigWorkSpace.CurrFrameIndex = v;
    SetFrameCounterText(lgTheWindow, v);
}

// The close box of the dialog window means Cancel.
OSStatus DialogCloseHandler(EventHandlerCallRef, EventRef, void *userData)
{
    // Returning noErr after this keeps the standard close handling from disposing the window;
    // DoConfig does that once the loop has ended.
    lgItemHit = 2;
    QuitAppModalLoopForWindow((WindowRef)userData);
    return noErr;
}

void ReleaseImage(CGImageRef image)
{
    if (image) CGImageRelease(image);
}

}  // namespace

SInt16 ConfigDialogItemHit(void) { return lgItemHit; }

// Edits the caller's record in place. The result is false only when OK was chosen and the save
// failed; Cancel, and a window that cannot be opened, give true.
Boolean DoConfig(PluginDataPtr theConfig)
{
    Assert(theConfig, QM_PSTR("Nil theConfig on DoConfig"));
    // The backup holds its own references to the images, so that a Cancel after the images were renewed
    // brings back images that still exist.
    PluginDataRec TheBackup = *theConfig;
    if (TheBackup.TheOriginalImage) CGImageRetain(TheBackup.TheOriginalImage);
    if (TheBackup.TheRendered) CGImageRetain(TheBackup.TheRendered);

    // No image is retained for this copy: it serves only as the base that SaveConfigChanges
    // compares the record with.
    PluginDataRec TheShown = *theConfig;
    Boolean haveShown = false;

    static const EventTypeSpec kCommandEvents[] = {{kEventClassCommand, kEventCommandProcess}};
    static const EventTypeSpec kCloseEvents[] = {{kEventClassWindow, kEventWindowClose}};
    // Created once, outside the loop, since the same two handlers serve every window it opens;
    // they are released after the last window is gone.
    EventHandlerUPP commandHandler = NewEventHandlerUPP(TheDialogHandler);
    EventHandlerUPP closeHandler = NewEventHandlerUPP(DialogCloseHandler);

    do {
        lgItemHit = -1;
        // The name is looked up again on each pass. After a media change the record already holds
        // the new type, so the next pass opens the matching window.
        lgTheWindow = OpenNibWindowFromCFBundle(cMyBundleIDC, cMyPluginNameC, WindowNameFor(theConfig->MediaType));
        if (!lgTheWindow) {
            // Counts as Cancel, so the record goes back to the backup even if an earlier pass
            // changed it.
            lgItemHit = 2;
            break;
        }
        InstallWindowEventHandler(lgTheWindow, commandHandler, 1, kCommandEvents, lgTheWindow, nullptr);
        InstallWindowEventHandler(lgTheWindow, closeHandler, 1, kCloseEvents, lgTheWindow, nullptr);
        // Filled while still hidden, so the window appears with its values and preview in place.
        SetupDialog(lgTheWindow, theConfig);
        // What the user first sees, after the set-up snapped the region to the frame control's pixels: OK
        // writes back only what differs from this.
        if (!haveShown) {
            TheShown = *theConfig;
            haveShown = true;
        }
        ShowWindow(lgTheWindow);
        SetPort(GetWindowPort(lgTheWindow));
        SelectWindow(lgTheWindow);
        RunAppModalLoopForWindow(lgTheWindow);
        DisposeWindow(lgTheWindow);
        // The window's controls died with it, so these pointers are cleared before anything can
        // draw through them; SetupDialog sets them again on the next pass.
        lgTheWindow = nullptr;
        gConfigWorkSpace.TheWindow = nullptr;
        gConfigWorkSpace.TheFrameCtrl = nullptr;
        // A loop that ended without OK, Cancel or a media change (the window went away) counts as Cancel.
        if (lgItemHit != 0 && lgItemHit != 1) lgItemHit = 2;
    } while (lgItemHit != 1 && lgItemHit != 2);

    DisposeEventHandlerUPP(commandHandler);
    DisposeEventHandlerUPP(closeHandler);

    Boolean saved = true;
    if (lgItemHit == 1) {
        // The user's changes go over what the file holds now, so that a configuration another program saved
        // while the dialog was open survives the OK. The user's OK is lost with a save that fails: say so, and why.
        if (!SaveConfigChanges(theConfig, &TheShown)) {
            // The record is not rolled back here: the changes stay in memory although the file
            // lacks them.
            saved = false;
            Str255 why;
            GetSaveFailure(why);
            (void)StandardWarning(QM_PSTR("The settings could not be saved."), why, QM_PSTR("OK"), QM_PSTR(""));
        }
        // On OK the record keeps its present images, so only the extra references taken on entry
        // are given back.
        ReleaseImage(TheBackup.TheOriginalImage);
        ReleaseImage(TheBackup.TheRendered);
    } else {
        // An unchanged image has two references, the record's and the backup's, and one is
        // dropped. A renewed image belongs to the record alone and is released, while the backup's
        // reference to the old one passes to the record with the copy below. Either way one
        // reference per image remains.
        if (theConfig->TheOriginalImage != TheBackup.TheOriginalImage) ReleaseImage(theConfig->TheOriginalImage);
        else ReleaseImage(TheBackup.TheOriginalImage);
        if (theConfig->TheRendered != TheBackup.TheRendered) ReleaseImage(theConfig->TheRendered);
        else ReleaseImage(TheBackup.TheRendered);
        *theConfig = TheBackup;
    }
    return saved;
}

// The order matters: window and frame control go into the workspace first, colours and sliders are
// bound next, and only then can Config2Dlg fill them and the region be fitted to the frame.
void SetupDialog(WindowRef theWindow, PluginDataPtr theConfig)
{
    Assert(theWindow, QM_PSTR("Nil Window in SetupDialog"));
    Assert(theConfig, QM_PSTR("Nil theConfig in SetupDialog"));
    gConfigWorkSpace.TheWindow = theWindow;
    lgTheWindow = theWindow;  // the window Config2Dlg and the frame steps write to
    gConfigWorkSpace.TheFrameCtrl = SimpleGetControlByID(theWindow, kClipSig, 1);
    Assert(gConfigWorkSpace.TheFrameCtrl, QM_PSTR("Cannot acces Clip 1 CTRL"));
    SetupColors(theWindow, theConfig);
    SetupSliders(theWindow);
    SimpleHideControl(theWindow, kRectSig, 1);
    SimpleHideControl(theWindow, kRectSig, 2);
    SimpleSetControlValueByID(theWindow, kMediaSig, 1, theConfig->MediaType);
    Config2Dlg(gConfigWorkSpace.TheConfig);
    // Converts the region to pixels of the frame control and back, and with KeepProps on also fits
    // it to the frame's proportions. It can change the record, so DoConfig takes its comparison
    // copy after this.
    CalcAndKeepImageProps();
    RenderLineArt(gConfigWorkSpace.TheConfig);
    ReRenderAndBlit();
}

// Binds the colour boxes, numbered from 1, to the record's array, which counts from 0. A missing
// box is reported by its own number.
void SetupColors(WindowRef theWindow, PluginDataPtr theConfig)
{
    static const char *const kMissing[kNumColors] = {
        "Cannot allocate color1 in SetupDialog", "Cannot allocate color2 in SetupDialog",
        "Cannot allocate color3 in SetupDialog", "Cannot allocate color4 in SetupDialog",
        "Cannot allocate color5 in SetupDialog", "Cannot allocate color6 in SetupDialog"};
    for (SInt16 n = 1; n <= kNumColors; n++) {
        ControlRef c = SimpleGetControlByID(theWindow, kColorSig, n);
        Str255 message;
        CString2PString(message, kMissing[n - 1]);
        Assert(c, message);
        // The range comes before the value, since a control holds its value within its limits:
        // pure red, 0xFF0000, would be cut down by a smaller maximum.
        SetControl32BitMinimum(c, 0);
        SetControl32BitMaximum(c, 0xFFFFFF);
        SetControl32BitValue(c, RGBColor2LongInt(theConfig->Colors[n - 1]));
        if (kUsesColor[n - 1] == 1) {
            ShowControl(c);
            SimpleShowControl(theWindow, kColorLegendSig, n);
        } else {
            HideControl(c);
            SimpleHideControl(theWindow, kColorLegendSig, n);
        }
        // Kept so that Config2Dlg can refresh the box without searching the window again.
        gConfigWorkSpace.Colors[n - 1] = c;
    }
}

// Copies the record to the controls, never the other way, and ends with a new preview. Controls
// that were not bound are skipped.
void Config2Dlg(PluginDataPtr theConfig)
{
    for (int n = 0; n < kNumColors; n++)
        if (gConfigWorkSpace.Colors[n]) SetControl32BitValue(gConfigWorkSpace.Colors[n], RGBColor2LongInt(theConfig->Colors[n]));
    for (SInt16 n = 1; n <= kNumSliders; n++) {
        if (gConfigWorkSpace.Sliders[n - 1]) SetControl32BitValue(gConfigWorkSpace.Sliders[n - 1], theConfig->Sliders[n - 1]);
        Str255 text;
        // The legend is the number with a percent sign, so a slider at 40 reads "40%".
        Num2Text(theConfig->Sliders[n - 1], text);
        ConcatPString(text, QM_PSTR("%"));
        SimpleSetControlText(lgTheWindow, kSliderLegendSig, n, text);
    }
    SimpleSetControlValueByID(lgTheWindow, kMethodSig, 1, theConfig->Method);
    // The check box shows the record's setting, also after a reset turned it off.
    SimpleSetControlValueByID(lgTheWindow, kKeepSig, 1, theConfig->KeepProps ? 1 : 0);
    ReRenderAndBlit();
}

// Each branch reads the control's new value, stores it in the record and renders. Commands not
// known here return eventNotHandledErr, which leaves them to other handlers.
OSStatus TheDialogHandler(EventHandlerCallRef nextHandler, EventRef theEvent, void *userData)
{
    (void)nextHandler;
    HICommand command;
    memset(&command, 0, sizeof(command));
    if (GetEventParameter(theEvent, kEventParamDirectObject, typeHICommand, nullptr, sizeof(command), nullptr,
                          &command) != noErr)
        return eventNotHandledErr;
    Str255 code;
    CommandID2Str(command.CommandID, code);
    // Cleared for every command, so that only OK, Cancel or a media change leaves a result that
    // ends the dialog.
    lgItemHit = -1;

    PluginDataPtr theConfig = gConfigWorkSpace.TheConfig;
    // The controls read are those of the window the handler was installed on.
    WindowRef theWindow = userData ? (WindowRef)userData : lgTheWindow;

    if (CommandIs(code, "ok  ")) {
        lgItemHit = 1;
        QuitAppModalLoopForWindow(theWindow);
    } else if (CommandIs(code, "not!")) {
        lgItemHit = 2;
        QuitAppModalLoopForWindow(theWindow);
    } else if (CommandIs(code, "Info")) {
        ShowAbout();
    } else if (code[0] == 4 && memcmp(code + 1, "Col", 3) == 0 && code[4] >= '1' && code[4] <= '6') {
        // "Col3" gives n = 3, which reads box 3 and writes Colors[2]. The check for '1' to '6'
        // above keeps the index inside the array.
        const SInt16 n = (SInt16)(code[4] - '0');
        theConfig->Colors[n - 1] = LongInt2RGBColor(SimpleGetControlValueByID(theWindow, kColorSig, n));
        ReRenderAndBlit();
    } else if (CommandIs(code, "Adva")) {
        StepFrame(+1);
    } else if (CommandIs(code, "Revi")) {
        StepFrame(-1);
    } else if (CommandIs(code, "Rset")) {
        // The open window was chosen by media type, so a reset must not change it; the saved value
        // is put back before the controls are filled.
        const SInt16 mediaSave = theConfig->MediaType;
        ResetConfig(theConfig, false);
        theConfig->MediaType = mediaSave;
        Config2Dlg(theConfig);
        RenderLineArt(theConfig);
        ReRenderAndBlit();
    } else if (CommandIs(code, "Medi")) {
        const SInt16 prevType = theConfig->MediaType;
        // Only the low 16 bits of the control's value are kept, as the record's field is a SInt16.
        theConfig->MediaType = (SInt16)(UInt16)(SimpleGetControlValueByID(theWindow, kMediaSig, 1) & 0xFFFF);
        // Choosing the type already set leaves the window open. A real change ends the loop with
        // 0, which makes DoConfig open the other window on the same record.
        if (theConfig->MediaType != prevType) {
            lgItemHit = 0;
            QuitAppModalLoopForWindow(theWindow);
        }
    } else if (CommandIs(code, "Sall")) {
        RelRect whole;
        InitRelRect(&whole);
        PutCurrentRel(whole);
        ReRenderAndBlit();
    } else if (CommandIs(code, "Help")) {
        OpenManual();
    } else if (CommandIs(code, "Keep")) {
        theConfig->KeepProps = SimpleGetControlValueByID(theWindow, kKeepSig, 1) == 1;
        // Must follow the assignment above, because the fitting reads KeepProps from the record.
        // Turning the option off does not bring back the earlier shape.
        CalcAndKeepImageProps();
        ReRenderAndBlit();
    } else if (CommandIs(code, "Meth")) {
        theConfig->Method = (SInt16)(UInt16)(SimpleGetControlValueByID(theWindow, kMethodSig, 1) & 0xFFFF);
        ReRenderAndBlit();
    } else {
        return eventNotHandledErr;
    }
    return noErr;
}
