// The preferences file "kelpo-Prefs" and its one stored configuration record.
#ifndef QUILLMARROW_PREFSLOADER_H
#define QUILLMARROW_PREFSLOADER_H

#include <Platform/Files.h>
#include <Platform/MacTypes.h>

#include "PluginDefines.h"

// The preferences file's name in the Preferences folder.
#define cPrefsFileNameC cProductCodeC "-Prefs"

enum {
    cConfigSaveVersion = 3,
    // The stored record in the little-endian (x86) form; the PowerPC form is 394 bytes, without the tail pad.
    cConfigSaveSize = 396
};

// The stored record exactly as it lies in the file: little-endian fields at fixed offsets, written and
// read field by field (see prefsloader.cpp), never as a dump of an in-memory struct.
typedef struct ConfigSaveRec {
    UInt8 Bytes[cConfigSaveSize];
} ConfigSaveRec;
typedef ConfigSaveRec *ConfigSavePtr;
typedef ConfigSavePtr *ConfigSaveH;

// True when a valid stored record was copied into theConfig (its image references stay as they were).
Boolean ReadConfig(PluginDataPtr theConfig);
// The same for the preferences file theSpec names, wherever it lies (a configuration saved elsewhere).
Boolean ReadConfigFrom(const FSSpec *theSpec, PluginDataPtr theConfig);
// True when the record was written, or when the file held exactly that record already. The file is not
// created here. Holds the file's lock between processes while it works.
Boolean SaveConfig(PluginDataPtr theConfig);
// The dialog's OK: what the user changed in theConfig since theShown (the record as the dialog first showed
// it) is written over the record the file holds at this moment, and every setting the user left alone is
// taken from the file, so that a save another program made while the dialog was open is not undone.
// theConfig then holds what was written. Without a valid stored record it is written whole. As SaveConfig.
Boolean SaveConfigChanges(PluginDataPtr theConfig, const PluginDataRec *theShown);
// Why the last SaveConfig that failed did, in words for the user (with the file's path, or the lock file's
// when the lock was the problem); GetSaveFailure cut to a short string for an alert.
void GetSaveFailureText(char *why, size_t whySize);
void GetSaveFailure(Str255 why);
// Holds the preferences file's lock between processes (nested calls share it) around a read and write-back
// that must see no other process's save in between; false when it could not be had (then SaveConfig fails
// until the matching EndPrefsUpdate). Every BeginPrefsUpdate is matched by one EndPrefsUpdate.
Boolean BeginPrefsUpdate(void);
void EndPrefsUpdate(void);
// The conversions between the configuration and the stored record; false for a missing or short block,
// and (Save2Config) for a record of another size or version, of which nothing is taken.
Boolean Config2Save(PluginDataPtr theConfig, ConfigSaveH theSaveConfig);
Boolean Save2Config(PluginDataPtr theConfig, ConfigSaveH theSaveConfig);
// The FSSpec of the preferences file in the Preferences folder, with FSMakeFSSpec's result in fileErr
// (fnfErr: the file is missing); false when the folder or the name cannot be used.
Boolean FindPrefsFile(FSSpec *theSpec, OSErr *fileErr);
// What the file theSpec names is, as a preferences file; the Resource Manager's result in why.
typedef enum PrefsFileState {
    kPrefsFileReadable,  // a resource file: the plug-in reads and writes it
    kPrefsFileMissing,
    kPrefsFileEmpty,     // a regular file without a byte: made into a preferences file in its place
    kPrefsFileDamaged,   // a regular file that is no resource file (or far too large for one)
    kPrefsFileUnusable   // anything else: no regular file, no permission, ...; left alone
} PrefsFileState;
PrefsFileState CheckPrefsFile(const FSSpec *theSpec, OSErr *why);
// Creates an empty preferences file (type 'Pref', creator 'nrvx') when there is none, or where an empty file
// stands. An existing file that is no resource file is set aside (renamed, its bytes kept, never read whole)
// as "kelpo-Prefs.damaged", or "kelpo-Prefs.damaged-2" and on when that is taken, with one line on standard
// error, and replaced by an empty one; any other existing file is left alone.
void CreatePrefsFileIfMissing(void);

#endif
