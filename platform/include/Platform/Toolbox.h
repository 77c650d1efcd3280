// The toolbox: Carbon events and their targets, windows made from nib files, modal loops, the Control
// Manager with standard and custom controls, mouse tracking, the colour picker and Launch Services.
//
// Windows appear on a display chosen by the platform (SDL2 on a desktop, headless otherwise; see
// HITOOLBOX_DISPLAY, HITOOLBOX_SCRIPT and HITOOLBOX_SNAPSHOTS in the platform's README of nib files).
// Every call runs on the thread that made the first window.
#ifndef PLATFORM_TOOLBOX_H
#define PLATFORM_TOOLBOX_H

#include <Platform/Alerts.h>
#include <Platform/CoreFoundation.h>
#include <Platform/Files.h>
#include <Platform/MacTypes.h>
#include <Platform/QuickDraw.h>
#include <Platform/ToolboxTypes.h>

PLATFORM_EXTERN_C_BEGIN

// ---------------------------------------------------------------------------------------------------
// Result codes of the toolbox.
enum {
    eventClassInvalidErr = -9860,
    eventClassIncorrectErr = -9864,
    eventHandlerAlreadyInstalledErr = -9866,
    eventInternalErr = -9868,
    eventKindIncorrectErr = -9869,
    eventParameterNotFoundErr = -9870,
    errControlDoesntSupportFocus = -30582,
    errUnknownControl = -30584,
    errInvalidWindowRef = -5600,
    errControlNotFound = -30599,  // GetControlByID: no control with that ID in the window
    errDataNotSupported = -30583, // SetControlData: the control kind has no such data
    errNotInModalLoop = -5601,    // QuitAppModalLoopForWindow for a window not in a modal loop
    // Nib files.
    kIBCarbonRuntimeCantFindNibFile = -10960,          // no such nib file in the bundle
    kIBCarbonRuntimeObjectNotOfRequestedType = -10961,
    kIBCarbonRuntimeCantFindObject = -10962,           // no window of that name in the nib
    kPlatformNibMalformedErr = -10964,                 // the file is no valid nib (see PlatformNibLastError)
    kPlatformNibClassNotRegisteredErr = -10965         // a control's custom class is not registered
};

// ---------------------------------------------------------------------------------------------------
// Events.
typedef struct OpaqueEventRef *EventRef;
typedef struct OpaqueEventHandlerRef *EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef *EventHandlerCallRef;
typedef struct OpaqueEventTargetRef *EventTargetRef;
typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent, void *inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;
typedef UInt32 EventParamName;
typedef UInt32 EventParamType;
typedef double EventTime;

typedef struct EventTypeSpec {
    UInt32 eventClass;
    UInt32 eventKind;
} EventTypeSpec;

enum {
    kEventClassMouse = 0x6D6F7573,     // 'mous'
    kEventClassKeyboard = 0x6B657962,  // 'keyb'
    kEventClassCommand = 0x636D6473,   // 'cmds'
    kEventClassControl = 0x636E746C,   // 'cntl'
    kEventClassWindow = 0x77696E64     // 'wind'
};

// kEventClassCommand: direct object an HICommand.
enum { kEventCommandProcess = 1 };

// kEventClassMouse: mouse location (window-local QD point), key modifiers.
enum { kEventMouseDown = 1, kEventMouseUp = 2, kEventMouseMoved = 5, kEventMouseDragged = 6 };

// kEventClassKeyboard: key code and character, key modifiers.
enum { kEventRawKeyDown = 1 };
enum {
    kPlatformKeyReturn = 36, kPlatformKeyTab = 48, kPlatformKeySpace = 49, kPlatformKeyDelete = 51, kPlatformKeyEscape = 53,
    kPlatformKeyLeft = 123, kPlatformKeyRight = 124, kPlatformKeyDown = 125, kPlatformKeyUp = 126
};

// kEventClassWindow: direct object the window.
enum { kEventWindowActivated = 5, kEventWindowDeactivated = 6, kEventWindowClose = 72 };

// kEventClassControl: direct object the control. What each carries:
// - Hit: the control part, key modifiers. Sent when the button was released over a part; not handled,
//   the standard handling toggles a check box and sends the control's command.
// - HitTest: mouse location in; the handler sets the control part (0 none).
// - Draw: optional control part. Activate/Deactivate: the window came to the front or left it.
// - Track: mouse location at mouse-down, key modifiers, control part (from the hit test); the handler
//   may run its own loop with TrackMouseLocation and sets the part the mouse was released on (leaving
//   the part as given is fine). Not handled, the toolbox tracks by itself.
// - OwningWindowChanged: the control moved into another window.
enum {
    kEventControlHit = 1,
    kEventControlHitTest = 3,
    kEventControlDraw = 4,
    kEventControlActivate = 9,
    kEventControlDeactivate = 10,
    kEventControlTrack = 51,
    kEventControlOwningWindowChanged = 159,
    kEventControlInitialize = 1000,
    kEventControlDispose = 1001
};

enum {
    kEventParamDirectObject = 0x2D2D2D2D,  // '----'
    kEventParamControlPart = 0x63707274,   // 'cprt'
    kEventParamMouseLocation = 0x6D6C6F63, // 'mloc'
    kEventParamKeyModifiers = 0x6B6D6F64,  // 'kmod'
    kEventParamMouseButton = 0x6D62746E,   // 'mbtn'
    kEventParamKeyCode = 0x6B636F64,       // 'kcod'
    kEventParamKeyMacCharCodes = 0x6B636872, // 'kchr'
    kEventParamWindowRef = 0x77696E64,     // 'wind'
    kEventParamControlRef = 0x6374726C     // 'ctrl'
};

enum {
    typeHICommand = 0x68636D64,         // 'hcmd' HICommand
    typeControlRef = 0x6374726C,        // 'ctrl' ControlRef
    typeWindowRef = 0x77696E64,         // 'wind' WindowRef
    typeControlPartCode = 0x63707274,   // 'cprt' ControlPartCode (SInt16)
    typeQDPoint = 0x51447074,           // 'QDpt' Point
    typeUInt32 = 0x6D61676E,            // 'magn' UInt32 (key modifiers, key codes)
    typeSInt32 = 0x6C6F6E67,            // 'long'
    typeSInt16 = 0x73686F72,            // 'shor'
    typeBoolean = 0x626F6F6C,           // 'bool'
    typeChar = 0x54455854,              // 'TEXT'
    typeMouseButton = 0x6D62746E,       // 'mbtn' UInt16
    typeWildCard = 0x2A2A2A2A           // '****' any type, GetEventParameter only
};

// Key modifiers.
enum { shiftKey = 0x0200, optionKey = 0x0800, controlKey = 0x1000, cmdKey = 0x0100 };

typedef struct HICommand {
    UInt32 Attributes;
    UInt32 CommandID;
    struct {
        void *MenuRef;
        UInt16 MenuItemIndex;
    } Menu;
} HICommand;
enum { kHICommandFromMenu = 1, kHICommandFromControl = 2, kHICommandFromWindow = 4 };
enum {
    kHICommandOK = 0x6F6B2020,      // 'ok  '
    kHICommandCancel = 0x6E6F7421,  // 'not!'
    kHICommandOther = 0x6F746872    // 'othr'
};

PLATFORM_API EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine);
PLATFORM_API void DisposeEventHandlerUPP(EventHandlerUPP userUPP);

PLATFORM_API EventTargetRef GetApplicationEventTarget(void);
PLATFORM_API EventTargetRef GetWindowEventTarget(WindowRef inWindow);
PLATFORM_API EventTargetRef GetControlEventTarget(ControlRef inControl);

// Handlers of one target run newest first; a handler returning eventNotHandledErr passes the event on
// (as CallNextEventHandler does), then to the target's standard handling, then, for command and
// keyboard events, to the next target: control -> its window -> the application.
PLATFORM_API OSStatus InstallEventHandler(EventTargetRef inTarget, EventHandlerUPP inHandler, UInt32 inNumTypes,
                                          const EventTypeSpec *inList, void *inUserData, EventHandlerRef *outRef);
PLATFORM_API OSStatus RemoveEventHandler(EventHandlerRef inHandlerRef);
// Adds (or removes) event types to an installed handler.
PLATFORM_API OSStatus AddEventTypesToHandler(EventHandlerRef inHandlerRef, UInt32 inNumTypes,
                                             const EventTypeSpec *inList);
PLATFORM_API OSStatus RemoveEventTypesFromHandler(EventHandlerRef inHandlerRef, UInt32 inNumTypes,
                                                  const EventTypeSpec *inList);
PLATFORM_API OSStatus CallNextEventHandler(EventHandlerCallRef inCallRef, EventRef inEvent);
#define InstallApplicationEventHandler(h, n, l, u, r) InstallEventHandler(GetApplicationEventTarget(), (h), (n), (l), (u), (r))
#define InstallWindowEventHandler(w, h, n, l, u, r) InstallEventHandler(GetWindowEventTarget(w), (h), (n), (l), (u), (r))
#define InstallControlEventHandler(c, h, n, l, u, r) InstallEventHandler(GetControlEventTarget(c), (h), (n), (l), (u), (r))

PLATFORM_API OSStatus CreateEvent(CFAllocatorRef inAllocator, UInt32 inClassID, UInt32 inKind, EventTime inWhen,
                                  UInt32 inAttributes, EventRef *outEvent);
PLATFORM_API EventRef RetainEvent(EventRef inEvent);
PLATFORM_API void ReleaseEvent(EventRef inEvent);
PLATFORM_API UInt32 GetEventClass(EventRef inEvent);
PLATFORM_API UInt32 GetEventKind(EventRef inEvent);
// eventParameterNotFoundErr when absent; paramErr when desiredType differs from the stored type (other
// than typeWildCard) or the buffer is too small (outActualSize then tells the size needed).
PLATFORM_API OSStatus GetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inDesiredType,
                                        EventParamType *outActualType, UInt32 inBufferSize, UInt32 *outActualSize,
                                        void *outData);
PLATFORM_API OSStatus SetEventParameter(EventRef inEvent, EventParamName inName, EventParamType inType,
                                        UInt32 inSize, const void *inDataPtr);
// Runs the target's handlers (and the chain described above); returns what the last handler returned.
PLATFORM_API OSStatus SendEventToEventTarget(EventRef inEvent, EventTargetRef inTarget);
// Sends a command event to the frontmost window's target (then the application).
PLATFORM_API OSStatus ProcessHICommand(const HICommand *inCommand);

// Mouse tracking inside a handler (a custom control's track): waits for the next mouse event and gives
// its location in inPort's local coordinates (the current port when null).
typedef UInt16 MouseTrackingResult;
enum {
    kMouseTrackingMouseDown = 1,
    kMouseTrackingMouseUp = 2,
    kMouseTrackingMouseExited = 3,
    kMouseTrackingMouseEntered = 4,
    kMouseTrackingMouseDragged = 5,
    kMouseTrackingKeyModifiersChanged = 6,
    kMouseTrackingUserCancelled = 7,
    kMouseTrackingTimedOut = 8,
    kMouseTrackingMouseMoved = 9
};
PLATFORM_API OSStatus TrackMouseLocation(GrafPtr inPort, Point *outPt, MouseTrackingResult *outResult);
// The key modifiers of the latest input event.
PLATFORM_API UInt32 GetCurrentEventKeyModifiers(void);
PLATFORM_API EventTime GetCurrentEventTime(void);

// ---------------------------------------------------------------------------------------------------
// Nib files: our own XML format (resources/README.md).
typedef struct OpaqueIBNibRef *IBNibRef;
// Reads <bundle>/Contents/Resources/<inNibName>.nib. kIBCarbonRuntimeCantFindNibFile when the file is
// missing or unreadable, kPlatformNibMalformedErr when it is no valid nib.
PLATFORM_API OSStatus CreateNibReferenceWithCFBundle(CFBundleRef inBundle, CFStringRef inNibName,
                                                     IBNibRef *outNibRef);
// The same for a file path (the platform's own windows, tests).
PLATFORM_API OSStatus PlatformCreateNibReferenceFromFile(const char *path, IBNibRef *outNibRef);
// The same for XML text in memory.
PLATFORM_API OSStatus PlatformCreateNibReferenceFromText(const char *xml, size_t length, IBNibRef *outNibRef);
// kIBCarbonRuntimeCantFindObject when the nib has no window of that name, kPlatformNibClassNotRegisteredErr
// when a control's custom class is not registered. The window is made hidden.
PLATFORM_API OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef *outWindow);
PLATFORM_API void DisposeNibReference(IBNibRef inNibRef);
// Why the latest nib call failed, in words (file, line, what is wrong); "" after a success.
PLATFORM_API const char *PlatformNibLastError(void);

// ---------------------------------------------------------------------------------------------------
// Windows. Each has a 32-bit port of its content size, (0, 0) at the top-left of the content.
PLATFORM_API void ShowWindow(WindowRef inWindow);
PLATFORM_API void HideWindow(WindowRef inWindow);
PLATFORM_API Boolean IsWindowVisible(WindowRef inWindow);
// Brings the window to the front; it becomes the active window.
PLATFORM_API void SelectWindow(WindowRef inWindow);
// Removes the window's handlers and its controls' (Dispose events go to custom controls first); ends its
// modal loop if it is in one. Stale references are ignored by every call.
PLATFORM_API void DisposeWindow(WindowRef inWindow);
PLATFORM_API CGrafPtr GetWindowPort(WindowRef inWindow);
PLATFORM_API WindowRef GetWindowFromPort(CGrafPtr inPort);
PLATFORM_API Rect *GetWindowPortBounds(WindowRef inWindow, Rect *outBounds);
// Frontmost visible window, or null.
PLATFORM_API WindowRef FrontWindow(void);
PLATFORM_API WindowRef ActiveNonFloatingWindow(void);
PLATFORM_API OSStatus SetWindowTitleWithCFString(WindowRef inWindow, CFStringRef inString);
// Redraws the whole content (background and every visible control).
PLATFORM_API void DrawControls(WindowRef inWindow);

// Shows and selects the window if needed and handles input for it until QuitAppModalLoopForWindow.
// Loops nest to any depth; input goes only to the innermost (frontmost) modal window.
PLATFORM_API OSStatus RunAppModalLoopForWindow(WindowRef inWindow);
PLATFORM_API OSStatus QuitAppModalLoopForWindow(WindowRef inWindow);

// Appends lines to the headless display's input script (in the script language of the nib README), as
// if HITOOLBOX_SCRIPT had held them after its own lines: for tests that drive windows from inside the
// process. False, with a message on standard error, when a line is bad (nothing is appended then).
PLATFORM_API Boolean PlatformHeadlessScript(const char *lines);

// ---------------------------------------------------------------------------------------------------
// Controls.
typedef SInt16 ControlPartCode;
enum {
    kControlNoPart = 0,
    kControlButtonPart = 10,
    kControlCheckBoxPart = 11,
    kControlIndicatorPart = 129,  // a slider's thumb
    kControlTrackPart = 130,      // a slider's track outside the thumb
    kControlMenuPart = 2,         // a pop-up menu
    kControlEditTextPart = 5,     // a text field
    kControlDisabledPart = 254,
    kControlInactivePart = 255
};
enum { kControlEntireControl = 0 };
// Data tags for SetControlData/GetControlData.
enum { kControlStaticTextTextTag = 0x74657874 /* 'text' */, kControlEditTextTextTag = 0x74657874 };

typedef struct ControlID {
    OSType Signature;
    SInt32 ID;
} ControlID;

typedef void (*ControlActionProcPtr)(ControlRef theControl, ControlPartCode partCode);
typedef ControlActionProcPtr ControlActionUPP;
PLATFORM_API ControlActionUPP NewControlActionUPP(ControlActionProcPtr userRoutine);
PLATFORM_API void DisposeControlActionUPP(ControlActionUPP userUPP);

// errControlNotFound (and *outControl null) when the window holds no such control.
PLATFORM_API OSStatus GetControlByID(WindowRef inWindow, const ControlID *inID, ControlRef *outControl);
PLATFORM_API OSStatus GetControlID(ControlRef inControl, ControlID *outID);
PLATFORM_API OSStatus GetControlCommandID(ControlRef inControl, UInt32 *outCommandID);
PLATFORM_API OSStatus SetControlCommandID(ControlRef inControl, UInt32 inCommandID);

// Values. Setting a value, minimum or maximum keeps value within [minimum, maximum], redraws the control
// when its value changed and never calls its action procedure. Minimum above maximum: the maximum is
// raised to the minimum.
PLATFORM_API SInt32 GetControl32BitValue(ControlRef theControl);
PLATFORM_API void SetControl32BitValue(ControlRef theControl, SInt32 newValue);
PLATFORM_API SInt32 GetControl32BitMinimum(ControlRef theControl);
PLATFORM_API void SetControl32BitMinimum(ControlRef theControl, SInt32 newMinimum);
PLATFORM_API SInt32 GetControl32BitMaximum(ControlRef theControl);
PLATFORM_API void SetControl32BitMaximum(ControlRef theControl, SInt32 newMaximum);
// 16-bit forms, the value saturated.
PLATFORM_API SInt16 GetControlValue(ControlRef theControl);
PLATFORM_API void SetControlValue(ControlRef theControl, SInt16 newValue);

PLATFORM_API void ShowControl(ControlRef inControl);
PLATFORM_API void HideControl(ControlRef inControl);
PLATFORM_API Boolean IsControlVisible(ControlRef inControl);
PLATFORM_API void EnableControl(ControlRef inControl);
PLATFORM_API void DisableControl(ControlRef inControl);
PLATFORM_API Boolean IsControlEnabled(ControlRef inControl);
PLATFORM_API Boolean IsControlActive(ControlRef inControl);
// 0 normally, the part pressed while the mouse is held in it, 254 disabled, 255 inactive (its window is
// not the active window).
PLATFORM_API UInt16 GetControlHilite(ControlRef inControl);
PLATFORM_API void HiliteControl(ControlRef inControl, ControlPartCode hiliteState);

// Tag "text" on a push button, check box, pop-up menu or static text sets its title or text (Mac OS
// Roman bytes, no terminator). Does not redraw (call Draw1Control).
PLATFORM_API OSErr SetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName, Size inSize,
                                  const void *inData);
PLATFORM_API OSErr GetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName,
                                  Size inBufferSize, void *inBuffer, Size *outActualSize);
PLATFORM_API OSErr GetControlDataSize(ControlRef inControl, ControlPartCode inPart, ResType inTagName,
                                      Size *outMaxSize);
PLATFORM_API void SetControlTitleWithCFString(ControlRef inControl, CFStringRef inString);

// Draws the control now (a custom control gets its Draw event); a hidden control draws nothing.
PLATFORM_API void Draw1Control(ControlRef theControl);
PLATFORM_API Rect *GetControlBounds(ControlRef inControl, Rect *outRect);
PLATFORM_API void SetControlBounds(ControlRef inControl, const Rect *inBounds);
PLATFORM_API WindowRef GetControlOwner(ControlRef inControl);
// Called while the user drags a live-tracking slider, after each change of its value.
PLATFORM_API void SetControlAction(ControlRef theControl, ControlActionUPP actionProc);
PLATFORM_API ControlActionUPP GetControlAction(ControlRef theControl);
PLATFORM_API void SetControlReference(ControlRef theControl, SInt32 data);
PLATFORM_API SInt32 GetControlReference(ControlRef theControl);
// Pop-up menus: the number of items.
PLATFORM_API UInt16 PlatformGetPopupItemCount(ControlRef inControl);

// Custom control classes. A nib control naming the class identifier is driven by the handler for the
// event kinds it was registered with (besides any handler installed on the control itself).
typedef struct OpaqueToolboxObjectClassRef *ToolboxObjectClassRef;
// paramErr when the identifier is already registered or an argument is missing.
PLATFORM_API OSStatus RegisterToolboxObjectClass(CFStringRef inClassID, ToolboxObjectClassRef inBaseClass,
                                                 UInt32 inNumEvents, const EventTypeSpec *inEventList,
                                                 EventHandlerUPP inEventHandler, void *inEventHandlerData,
                                                 ToolboxObjectClassRef *outClassRef);
// Controls of the class that still exist keep working with the handler until they are disposed of.
PLATFORM_API OSStatus UnregisterToolboxObjectClass(ToolboxObjectClassRef inClassRef);

// ---------------------------------------------------------------------------------------------------
// The colour picker.
typedef struct CMProfile **CMProfileHandle;
typedef union CMColor {
    RGBColor rgb;
    UInt16 raw[4];
} CMColor;
typedef struct NPMColor {
    CMProfileHandle profile;
    CMColor color;
} NPMColor;
typedef struct PickerMenuItemInfo {
    SInt16 editMenuID;
    SInt16 cutItem;
    SInt16 copyItem;
    SInt16 pasteItem;
    SInt16 clearItem;
    SInt16 undoItem;
} PickerMenuItemInfo;
typedef Boolean (*UserEventProcPtr)(void *event);
typedef void (*NColorChangedProcPtr)(SInt32 userData, NPMColor *newColor);
typedef SInt16 DialogPlacementSpec;
enum { kAtSpecifiedOrigin = 0, kDeepestColorScreen = 1, kCenterOnMainScreen = 2 };
enum {
    kColorPickerDialogIsMoveable = 1,
    kColorPickerDialogIsModal = 2,
    kColorPickerCanModifyPalette = 4,
    kColorPickerCanAnimatePalette = 8,
    kColorPickerAppIsColorSyncAware = 16,
    kColorPickerInSystemDialog = 32,
    kColorPickerInApplDialog = 64,
    kColorPickerInPickerDialog = 128
};
typedef struct NColorPickerInfo {
    NPMColor theColor;
    CMProfileHandle dstProfile;
    UInt32 flags;
    DialogPlacementSpec placeWhere;
    Point dialogOrigin;
    OSType pickerType;
    UserEventProcPtr eventProc;
    NColorChangedProcPtr colorProc;
    SInt32 colorProcData;
    Str255 prompt;
    PickerMenuItemInfo mInfo;
    Boolean newColorChosen;
    SInt8 reserved;
} NColorPickerInfo;
// Runs the modal window "colorpicker" (sliders ("pRed",1), ("pGrn",1), ("pBlu",1) over 0..65535, a
// swatch, OK and Cancel). Returns noErr; OK sets theColor.color.rgb and newColorChosen true, Cancel
// leaves both alone (newColorChosen false). paramErr for a null record.
PLATFORM_API OSErr NPickColor(NColorPickerInfo *theColorInfo);

// ---------------------------------------------------------------------------------------------------
// Launch Services: opens the file with the desktop's default application (xdg-open, started without a
// shell). noErr when xdg-open reported success; fnfErr for a missing file; kLSApplicationNotFoundErr
// when xdg-open or an application for the file is missing; kLSUnknownErr for any other failure.
PLATFORM_API OSStatus LSOpenFSRef(const FSRef *inRef, FSRef *outLaunchedRef);

PLATFORM_EXTERN_C_END

#endif
