// Unit aboutWindow.
#include "aboutWindow.h"

#include "CarbonMacros.h"
#include "PluginDefines.h"
#include "commonprocs.h"

#include <string.h>

// Runs the About window as a modal dialog. ShowAbout opens it from the nib, installs
// AboutDialogHandler, fills in the two texts and then blocks in the modal loop. The handler ends
// that loop on either closing command, and only then does ShowAbout dispose of the window and put
// the drawing port back.
static WindowPtr lgTheWindow = NULL;

// Spaces and case count: "ok  " matches only with both trailing spaces. TheName must have at least
// four characters.
static bool SameCode(ConstStr255Param TheCode, const char *TheName)
{
    return TheCode[0] == 4 && memcmp(&TheCode[1], TheName, 4) == 0;
}

OSStatus AboutDialogHandler(EventHandlerCallRef NextHandler, EventRef TheEvent, void *UserData)
{
    (void)NextHandler;
    // Any other command keeps this result, which lets the event pass on to further handlers.
    OSStatus Result = eventNotHandledErr;
    HICommand TheCommand;
    // If the parameter cannot be read, the command code stays 0 and matches neither name.
    memset(&TheCommand, 0, sizeof TheCommand);
    GetEventParameter(TheEvent, kEventParamDirectObject, typeHICommand, NULL, sizeof TheCommand, NULL, &TheCommand);
    Str255 TheCode;
    CommandID2Str(TheCommand.CommandID, TheCode);
    if (SameCode(TheCode, "ok  ") || SameCode(TheCode, "not!")) {
        Result = noErr;
        // This only makes RunAppModalLoopForWindow return; the window itself is disposed of in
        // ShowAbout.
        QuitAppModalLoopForWindow((WindowRef)UserData);
    }
    return Result;
}

void ShowAbout(void)
{
    CGrafPtr SavedPort;
    GDHandle SavedDevice;
    GetGWorld(&SavedPort, &SavedDevice);

    lgTheWindow = OpenNibWindowFromCFBundle(cMyBundleIDC, "about", "about");
    if (lgTheWindow == NULL)
        return;

    EventTypeSpec TheCommands = {kEventClassCommand, kEventCommandProcess};
    // The window goes along as user data because the handler needs it to name the loop it quits.
    InstallWindowEventHandler(lgTheWindow, NewEventHandlerUPP(AboutDialogHandler), 1, &TheCommands, lgTheWindow, NULL);

    Str255 Version;
    CString2PString(Version, "Version ");
    ConcatPString(Version, cPlugVersion);
    SimpleSetControlText(lgTheWindow, FOUR_CHAR_CODE('P', 'l', 'u', 'g'), 1, cMyClearName);
    SimpleSetControlText(lgTheWindow, FOUR_CHAR_CODE('V', 'e', 'r', 's'), 1, Version);

    ShowWindow(lgTheWindow);
    SelectWindow(lgTheWindow);
    RunAppModalLoopForWindow(lgTheWindow);

    DisposeWindow(lgTheWindow);
    lgTheWindow = NULL;
    SetGWorld(SavedPort, SavedDevice);
}
