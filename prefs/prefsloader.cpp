// The preferences file and the stored configuration record.
//
// The record is encoded byte by byte in little-endian order at the offsets below, so that every processor
// writes and reads the same 396-byte x86 form. The file is a resource file; the platform replaces it
// atomically on every write, so one UpdateResFile after removing the old record and adding the new one
// never leaves a file without a record behind.
#include "prefsloader.h"

#include <Platform/Files.h>
#include <Platform/Memory.h>
#include <Platform/Resources.h>

#include <stdio.h>
#include <string.h>

namespace {

enum {
    kOffSizeInBytes = 0,
    kOffVersion = 4,
    kOffStartRel = 8,
    kOffEndRel = 40,
    kOffColors = 72,
    kOffSliders = 108,
    kOffFrameStartColor = 120,
    kOffFrameEndColor = 126,
    kOffMediaType = 132,
    kOffKeepProps = 134,
    kOffMethod = 136,
    kOffMiscString = 138
};

const ResType kPrefResType = FOUR_CHAR_CODE('P', 'r', 'e', 'f');
const ResID kPrefResID = 1;
const OSType kPrefsFileType = FOUR_CHAR_CODE('P', 'r', 'e', 'f');
const OSType kPrefsCreator = FOUR_CHAR_CODE('n', 'r', 'v', 'x');
const char kPrefsFileName[] = cPrefsFileNameC;
const char kDamagedPrefsFileName[] = cProductCodeC "-Prefs.damaged";
const char kPrefResName[] = "Config Settings";
const char kMiscText[] = "Config save for Norvix iMovie plug-in";

void CToPascal(const char *text, Str255 out)
{
    size_t n = strlen(text);
    if (n > 255)
        n = 255;
    out[0] = (unsigned char)n;
    memcpy(out + 1, text, n);
}

void PutU16(UInt8 *p, UInt16 v)
{
    p[0] = (UInt8)(v & 0xFF);
    p[1] = (UInt8)(v >> 8);
}

void PutU32(UInt8 *p, UInt32 v)
{
    for (int i = 0; i < 4; i++)
        p[i] = (UInt8)(v >> (8 * i));
}

void PutDouble(UInt8 *p, double d)
{
    UInt64 bits;
    memcpy(&bits, &d, sizeof bits);
    for (int i = 0; i < 8; i++)
        p[i] = (UInt8)(bits >> (8 * i));
}

UInt16 GetU16(const UInt8 *p) { return (UInt16)(p[0] | (p[1] << 8)); }

UInt32 GetU32(const UInt8 *p)
{
    return (UInt32)p[0] | ((UInt32)p[1] << 8) | ((UInt32)p[2] << 16) | ((UInt32)p[3] << 24);
}

double GetDouble(const UInt8 *p)
{
    UInt64 bits = 0;
    for (int i = 0; i < 8; i++)
        bits |= (UInt64)p[i] << (8 * i);
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

void PutRel(UInt8 *p, const RelRect &r)
{
    PutDouble(p, r.Left);
    PutDouble(p + 8, r.Right);
    PutDouble(p + 16, r.Top);
    PutDouble(p + 24, r.Bottom);
}

RelRect GetRel(const UInt8 *p)
{
    RelRect r;
    r.Left = GetDouble(p);
    r.Right = GetDouble(p + 8);
    r.Top = GetDouble(p + 16);
    r.Bottom = GetDouble(p + 24);
    return r;
}

void PutColor(UInt8 *p, const RGBColor &c)
{
    PutU16(p, c.Red);
    PutU16(p + 2, c.Green);
    PutU16(p + 4, c.Blue);
}

RGBColor GetColor(const UInt8 *p)
{
    RGBColor c;
    c.Red = GetU16(p);
    c.Green = GetU16(p + 2);
    c.Blue = GetU16(p + 4);
    return c;
}

// Start-up's read and write-back, and every save, hold the file's lock between processes, so that no process
// writes back a record it read before another process's save landed. Holds nest and share one lock.
const SInt32 kPrefsLockWaitMs = 5000;
int lgLockDepth = 0;
SInt32 lgLockRef = -1;
OSErr lgLockErr = noErr;  // why the outermost hold failed, noErr while it holds
OSErr lgSaveErr = noErr;  // why the last save failed
Boolean lgSaveErrAtLock = false;  // ... and whether it was the lock file that failed
Boolean lgToldUnusable = false;

// A FIFO, device or folder where the file should be is never opened for reading: one line says so, once.
void TellUnusable(const FSSpec *theSpec)
{
    if (lgToldUnusable)
        return;
    lgToldUnusable = true;
    char path[kPlatformMaxPath];
    if (PlatformFSSpecGetPath(theSpec, path, sizeof path) != noErr)
        snprintf(path, sizeof path, "%s", kPrefsFileName);
    fprintf(stderr, "quillmarrow: the preferences file %s is not a regular file: it is left alone, and the "
                    "default settings are used and not saved\n", path);
}

// Opens the resources of the existing file theSpec as the current resource file; -1 on any error.
ResFileRefNum OpenPrefsFileAt(const FSSpec &theSpec, SInt8 permission)
{
    ResFileRefNum ref = FSpOpenResFile(&theSpec, permission);
    if (ref == kResFileNotOpened || ResError() != noErr) {
        lgSaveErr = ResError() != noErr ? ResError() : (OSErr)ioErr;
        if (lgSaveErr == notAFileErr)
            TellUnusable(&theSpec);
        if (ref != kResFileNotOpened)
            CloseResFile(ref);
        return kResFileNotOpened;
    }
    UseResFile(ref);
    return ref;
}

// Opens the existing preferences file's resources as the current resource file; -1 on any error.
ResFileRefNum OpenPrefsFile(SInt8 permission)
{
    FSSpec theSpec;
    OSErr fileErr = noErr;
    if (!FindPrefsFile(&theSpec, &fileErr) || fileErr != noErr) {
        lgSaveErr = fileErr;
        return kResFileNotOpened;
    }
    return OpenPrefsFileAt(theSpec, permission);
}

// Closes the preferences file and makes the resource file current before it current again.
void ClosePrefsFile(ResFileRefNum ref, ResFileRefNum previous)
{
    CloseResFile(ref);
    if (previous != kResFileNotOpened && previous != ref)
        UseResFile(previous);
}

// SaveConfig with the lock held.
Boolean SaveLocked(PluginDataPtr theConfig)
{
    ResFileRefNum previous = CurResFile();
    ResFileRefNum ref = OpenPrefsFile(fsRdWrPerm);
    if (ref == kResFileNotOpened)
        return false;
    // A file whose map says read-only is never written: say so rather than fail somewhere in the write.
    if (GetResFileAttrs(ref) & mapReadOnly) {
        ClosePrefsFile(ref, previous);
        lgSaveErr = wrPermErr;
        return false;
    }

    // The new record is made before anything in the file changes.
    Handle record = NewHandleClear(cConfigSaveSize);
    if (record == nullptr || !Config2Save(theConfig, (ConfigSaveH)record)) {
        if (record != nullptr)
            DisposeHandle(record);
        ClosePrefsFile(ref, previous);
        lgSaveErr = memFullErr;
        return false;
    }

    Handle old = Get1Resource(kPrefResType, kPrefResID);
    Str255 oldName;
    oldName[0] = 0;
    if (old != nullptr) {
        ResID oldID;
        ResType oldType;
        GetResInfo(old, &oldID, &oldType, oldName);
        // The file holds exactly this record already, in the form this build writes: nothing to write.
        Str255 ourName;
        CToPascal(kPrefResName, ourName);
        if (GetResAttrs(old) == 0 && GetHandleSize(old) == (Size)cConfigSaveSize &&
            memcmp(*old, *record, cConfigSaveSize) == 0 && memcmp(oldName, ourName, (size_t)ourName[0] + 1) == 0) {
            ReleaseResource(old);
            DisposeHandle(record);
            ClosePrefsFile(ref, previous);
            return true;
        }
        // Odd or protecting attributes on the stored record do not keep it from being replaced; the new one
        // has none.
        SetResAttrs(old, 0);
        RemoveResource(old);
        if (ResError() != noErr) {
            lgSaveErr = ResError();
            // Still a resource of the file: leave the file as it was.
            ReleaseResource(old);
            DisposeHandle(record);
            ClosePrefsFile(ref, previous);
            return false;
        }
    }

    Str255 name;
    CToPascal(kPrefResName, name);
    AddResource(record, kPrefResType, kPrefResID, name);
    if (ResError() != noErr) {
        lgSaveErr = ResError();
        DisposeHandle(record);
        // Put the old record back, so that closing the file does not write it without one.
        if (old != nullptr) {
            AddResource(old, kPrefResType, kPrefResID, oldName);
            if (ResError() != noErr)
                DisposeHandle(old);
        }
        ClosePrefsFile(ref, previous);
        return false;
    }
    if (old != nullptr)
        DisposeHandle(old);

    // One write holds both the removal and the new record; the platform replaces the file atomically.
    UpdateResFile(ref);
    Boolean written = ResError() == noErr;
    if (!written)
        lgSaveErr = ResError();
    ReleaseResource(record);
    ClosePrefsFile(ref, previous);
    return written;
}

}  // namespace

Boolean FindPrefsFile(FSSpec *theSpec, OSErr *fileErr)
{
    SInt16 vRefNum = 0;
    SInt32 dirID = 0;
    OSErr folderErr = FindFolder(kOnSystemDisk, kPreferencesFolderType, kDontCreateFolder, &vRefNum, &dirID);
    if (folderErr != noErr) {
        *fileErr = folderErr;
        return false;
    }
    Str255 name;
    CToPascal(kPrefsFileName, name);
    *fileErr = FSMakeFSSpec(vRefNum, dirID, name, theSpec);
    return *fileErr == noErr || *fileErr == fnfErr;
}

Boolean Config2Save(PluginDataPtr theConfig, ConfigSaveH theSaveConfig)
{
    if (theConfig == nullptr || theSaveConfig == nullptr || *theSaveConfig == nullptr)
        return false;
    if (GetHandleSize((Handle)theSaveConfig) < (Size)cConfigSaveSize)
        return false;

    SInt8 state = HGetState((Handle)theSaveConfig);
    HLock((Handle)theSaveConfig);
    UInt8 *p = (*theSaveConfig)->Bytes;
    memset(p, 0, cConfigSaveSize);
    PutU32(p + kOffSizeInBytes, cConfigSaveSize);
    PutU32(p + kOffVersion, cConfigSaveVersion);
    PutRel(p + kOffStartRel, theConfig->StartRel);
    PutRel(p + kOffEndRel, theConfig->EndRel);
    for (int i = 0; i < kNumColors; i++)
        PutColor(p + kOffColors + 6 * i, theConfig->Colors[i]);
    for (int i = 0; i < kNumSliders; i++)
        PutU16(p + kOffSliders + 2 * i, (UInt16)theConfig->Sliders[i]);
    PutColor(p + kOffFrameStartColor, theConfig->FrameStartColor);
    PutColor(p + kOffFrameEndColor, theConfig->FrameEndColor);
    PutU16(p + kOffMediaType, (UInt16)theConfig->MediaType);
    p[kOffKeepProps] = theConfig->KeepProps ? 1 : 0;
    PutU16(p + kOffMethod, (UInt16)theConfig->Method);
    size_t textLength = sizeof kMiscText - 1;
    p[kOffMiscString] = (UInt8)textLength;
    memcpy(p + kOffMiscString + 1, kMiscText, textLength);
    HSetState((Handle)theSaveConfig, state);
    return true;
}

Boolean Save2Config(PluginDataPtr theConfig, ConfigSaveH theSaveConfig)
{
    if (theConfig == nullptr || theSaveConfig == nullptr || *theSaveConfig == nullptr)
        return false;
    // A block shorter than the record cannot be read, whatever its size field claims.
    if (GetHandleSize((Handle)theSaveConfig) < (Size)cConfigSaveSize)
        return false;

    SInt8 state = HGetState((Handle)theSaveConfig);
    HLock((Handle)theSaveConfig);
    const UInt8 *p = (*theSaveConfig)->Bytes;
    Boolean accepted = GetU32(p + kOffSizeInBytes) == cConfigSaveSize && GetU32(p + kOffVersion) == cConfigSaveVersion;
    if (accepted) {
        theConfig->StartRel = GetRel(p + kOffStartRel);
        theConfig->EndRel = GetRel(p + kOffEndRel);
        for (int i = 0; i < kNumColors; i++)
            theConfig->Colors[i] = GetColor(p + kOffColors + 6 * i);
        for (int i = 0; i < kNumSliders; i++)
            theConfig->Sliders[i] = (SInt16)GetU16(p + kOffSliders + 2 * i);
        theConfig->FrameStartColor = GetColor(p + kOffFrameStartColor);
        theConfig->FrameEndColor = GetColor(p + kOffFrameEndColor);
        theConfig->MediaType = (SInt16)GetU16(p + kOffMediaType);
        theConfig->KeepProps = p[kOffKeepProps] != 0;
        theConfig->Method = (SInt16)GetU16(p + kOffMethod);
    }
    HSetState((Handle)theSaveConfig, state);
    return accepted;
}

static Boolean lgLockErrAtLock = false;  // the outermost hold failed at the lock file, not at finding the file

Boolean BeginPrefsUpdate(void)
{
    if (lgLockDepth++ > 0)
        return lgLockErr == noErr;
    FSSpec theSpec;
    OSErr fileErr = noErr;
    lgLockErrAtLock = false;
    if (!FindPrefsFile(&theSpec, &fileErr)) {
        lgLockErr = fileErr != noErr ? fileErr : (OSErr)fnfErr;
        return false;
    }
    lgLockErr = PlatformLockFile(&theSpec, kPrefsLockWaitMs, &lgLockRef);
    lgLockErrAtLock = lgLockErr != noErr;
    return lgLockErr == noErr;
}

// A save that could not have the lock fails for the lock's reason.
static void LockFailed(void)
{
    lgSaveErr = lgLockErr;
    lgSaveErrAtLock = lgLockErrAtLock;
}

void EndPrefsUpdate(void)
{
    if (lgLockDepth == 0 || --lgLockDepth > 0)
        return;
    PlatformUnlockFile(lgLockRef);
    lgLockRef = -1;
    lgLockErr = noErr;
}

Boolean SaveConfig(PluginDataPtr theConfig)
{
    if (theConfig == nullptr)
        return false;
    Boolean written = false;
    lgSaveErrAtLock = false;
    if (BeginPrefsUpdate())
        written = SaveLocked(theConfig);
    else
        LockFailed();
    EndPrefsUpdate();
    return written;
}

// Every field of theConfig that equals the one in theShown (the user left it as the dialog showed it) takes the
// value of theStored; the others keep the user's change. Fields are whole settings: a region, a slider, a colour.
static void TakeUnchanged(PluginDataPtr theConfig, const PluginDataRec *theShown, const PluginDataRec *theStored)
{
#define QM_TAKE_UNCHANGED(field)                                                   \
    if (memcmp(&theConfig->field, &theShown->field, sizeof theConfig->field) == 0) \
        theConfig->field = theStored->field;
    QM_TAKE_UNCHANGED(StartRel)
    QM_TAKE_UNCHANGED(EndRel)
    for (int i = 0; i < kNumSliders; i++)
        QM_TAKE_UNCHANGED(Sliders[i])
    for (int i = 0; i < kNumColors; i++)
        QM_TAKE_UNCHANGED(Colors[i])
    QM_TAKE_UNCHANGED(FrameStartColor)
    QM_TAKE_UNCHANGED(FrameEndColor)
    QM_TAKE_UNCHANGED(MediaType)
    QM_TAKE_UNCHANGED(Method)
    QM_TAKE_UNCHANGED(KeepProps)
#undef QM_TAKE_UNCHANGED
}

Boolean SaveConfigChanges(PluginDataPtr theConfig, const PluginDataRec *theShown)
{
    if (theConfig == nullptr)
        return false;
    if (theShown == nullptr)
        return SaveConfig(theConfig);
    Boolean written = false;
    lgSaveErrAtLock = false;
    if (BeginPrefsUpdate()) {
        // The record as the file holds it now, read under the same hold as the write: a save by another
        // program since the dialog opened (hyhost config set, another dialog) keeps what the user did not touch.
        PluginDataRec stored = *theConfig;
        if (ReadConfig(&stored))
            TakeUnchanged(theConfig, theShown, &stored);
        written = SaveLocked(theConfig);
    } else {
        LockFailed();
    }
    EndPrefsUpdate();
    return written;
}

void GetSaveFailureText(char *why, size_t whySize)
{
    if (why == nullptr || whySize == 0)
        return;
    FSSpec theSpec;
    OSErr fileErr = noErr;
    const Boolean found = FindPrefsFile(&theSpec, &fileErr);
    char number[64];
    if (lgSaveErrAtLock) {
        // The lock file is the problem, not the preferences file: name it, and say what to do.
        char lockPath[kPlatformMaxPath];
        if (!found || PlatformLockFilePath(&theSpec, lockPath, sizeof lockPath) != noErr)
            snprintf(lockPath, sizeof lockPath, "%s", "." cPrefsFileNameC ".lock");
        const char *text;
        switch (lgSaveErr) {
            case notAFileErr: text = "is not a regular file: remove the folder, link or FIFO that stands there"; break;
            case fBsyErr: text = "stayed held by another program for 5 seconds"; break;
            case permErr: text = "cannot be made: permission denied"; break;
            case wPrErr: text = "cannot be made: the disk is read-only"; break;
            case dskFulErr: text = "cannot be made: the disk is full"; break;
            default:
                snprintf(number, sizeof number, "cannot be made: input/output error (%d)", (int)lgSaveErr);
                text = number;
                break;
        }
        snprintf(why, whySize, "the lock file '%s' (made beside the preferences file while a program changes it) %s.",
                 lockPath, text);
        return;
    }
    const char *text;
    switch (lgSaveErr) {
        case permErr: text = "permission denied"; break;
        case wPrErr: text = "the disk is read-only"; break;
        case wrPermErr: text = "the preferences file is marked read-only"; break;
        case dskFulErr: text = "the disk is full"; break;
        case fBsyErr: text = "another program kept the preferences file busy"; break;
        case notAFileErr: text = "the preferences file is not a regular file"; break;
        case fnfErr: text = "there is no preferences file"; break;
        case dirNFErr: text = "there is no Preferences folder"; break;
        case mapReadErr:
        case eofErr: text = "the preferences file is damaged"; break;
        case memFullErr: text = "out of memory"; break;
        default:
            snprintf(number, sizeof number, "input/output error (%d)", (int)lgSaveErr);
            text = number;
            break;
    }
    char path[kPlatformMaxPath];
    if (found && PlatformFSSpecGetPath(&theSpec, path, sizeof path) == noErr)
        snprintf(why, whySize, "%s (%s).", text, path);
    else
        snprintf(why, whySize, "%s.", text);
}

void GetSaveFailure(Str255 why)
{
    char line[kPlatformMaxPath + 256];  // cut to a short string below
    GetSaveFailureText(line, sizeof line);
    CToPascal(line, why);
}

// The stored record of an open preferences file (the current resource file ref), which it closes.
static Boolean ReadOpenPrefsFile(ResFileRefNum ref, ResFileRefNum previous, PluginDataPtr theConfig)
{
    Handle record = Get1Resource(kPrefResType, kPrefResID);
    if (record == nullptr) {
        ClosePrefsFile(ref, previous);
        return false;
    }
    DetachResource(record);
    ClosePrefsFile(ref, previous);
    // The block is the caller's now, refused or accepted.
    Boolean accepted = Save2Config(theConfig, (ConfigSaveH)record);
    DisposeHandle(record);
    return accepted;
}

Boolean ReadConfig(PluginDataPtr theConfig)
{
    if (theConfig == nullptr)
        return false;
    ResFileRefNum previous = CurResFile();
    ResFileRefNum ref = OpenPrefsFile(fsRdPerm);
    if (ref == kResFileNotOpened)
        return false;
    return ReadOpenPrefsFile(ref, previous, theConfig);
}

Boolean ReadConfigFrom(const FSSpec *theSpec, PluginDataPtr theConfig)
{
    if (theSpec == nullptr || theConfig == nullptr)
        return false;
    ResFileRefNum previous = CurResFile();
    ResFileRefNum ref = OpenPrefsFileAt(*theSpec, fsRdPerm);
    if (ref == kResFileNotOpened)
        return false;
    return ReadOpenPrefsFile(ref, previous, theConfig);
}

PrefsFileState CheckPrefsFile(const FSSpec *theSpec, OSErr *why)
{
    OSErr ignored;
    if (why == nullptr)
        why = &ignored;
    *why = noErr;
    if (theSpec == nullptr)
        return kPrefsFileUnusable;
    const ResFileRefNum previous = CurResFile();
    const ResFileRefNum ref = FSpOpenResFile(theSpec, fsRdPerm);
    const OSErr openErr = ResError();
    *why = openErr;
    if (ref != kResFileNotOpened) {
        ClosePrefsFile(ref, previous);
        *why = noErr;
        return kPrefsFileReadable;
    }
    switch (openErr) {
        case fnfErr: return kPrefsFileMissing;
        case eofErr: return kPrefsFileEmpty;  // no bytes at all: no resource map yet
        case mapReadErr: return kPrefsFileDamaged;  // bytes that are no resource file, or far too many for one
        default: return kPrefsFileUnusable;
    }
}

namespace {

// Moves a damaged file aside under the first free name of "kelpo-Prefs.damaged", "kelpo-Prefs.damaged-2", ...:
// its bytes are kept, and no earlier set-aside copy is ever replaced. False when no name could be had.
Boolean SetDamagedFileAside(const FSSpec &theSpec, char *asideText, size_t asideSize)
{
    for (int n = 1; n <= 999; n++) {
        char name[64];
        if (n == 1)
            snprintf(name, sizeof name, "%s", kDamagedPrefsFileName);
        else
            snprintf(name, sizeof name, "%s-%d", kDamagedPrefsFileName, n);
        Str255 asideName;
        CToPascal(name, asideName);
        const OSErr err = FSpRename(&theSpec, asideName);
        if (err == noErr) {
            FSSpec aside;
            if (FSMakeFSSpec(theSpec.vRefNum, theSpec.parID, asideName, &aside) != noErr ||
                PlatformFSSpecGetPath(&aside, asideText, asideSize) != noErr)
                snprintf(asideText, asideSize, "%s", name);
            return true;
        }
        if (err != dupFNErr)
            return false;
    }
    return false;
}

}  // namespace

void CreatePrefsFileIfMissing(void)
{
    FSSpec theSpec;
    OSErr fileErr = noErr;
    if (!FindPrefsFile(&theSpec, &fileErr))
        return;
    if (fileErr == noErr) {
        OSErr why = noErr;
        switch (CheckPrefsFile(&theSpec, &why)) {
            case kPrefsFileReadable:
                return;
            case kPrefsFileMissing:
                break;  // gone meanwhile: made below
            case kPrefsFileEmpty:
                // Nothing in it to keep: it becomes the preferences file.
                if (FSpDelete(&theSpec) != noErr)
                    return;
                break;
            case kPrefsFileDamaged: {
                // A file that is no resource file at all could never take a saved record again: keep its bytes
                // beside it under another name and start a fresh one, so that the defaults and later saves
                // stick. The file is renamed, never read whole, however large it is.
                char path[kPlatformMaxPath], aside[kPlatformMaxPath];
                if (PlatformFSSpecGetPath(&theSpec, path, sizeof path) != noErr)
                    snprintf(path, sizeof path, "%s", kPrefsFileName);
                if (!SetDamagedFileAside(theSpec, aside, sizeof aside))
                    return;
                fprintf(stderr, "quillmarrow: the preferences file '%s' was damaged: it is kept as '%s', and a new one "
                                "with the default settings takes its place\n", path, aside);
                break;
            }
            default:
                if (why == notAFileErr)
                    TellUnusable(&theSpec);
                return;
        }
    }
    FSpCreateResFile(&theSpec, kPrefsCreator, kPrefsFileType, smSystemScript);
}
