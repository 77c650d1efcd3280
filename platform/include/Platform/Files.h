// File and Folder Managers: file specifications, file references and the special folders.
// Directory IDs are handed out by the platform for the folders it has been asked about.
#ifndef PLATFORM_FILES_H
#define PLATFORM_FILES_H

#include <Platform/MacTypes.h>

PLATFORM_EXTERN_C_BEGIN

typedef struct FSSpec {
    SInt16 vRefNum;
    SInt32 parID;
    Str63 name;  // Mac OS Roman
} FSSpec;

enum { kPlatformMaxPath = 4096 };

// A reference to an existing file system object.
typedef struct FSRef {
    char path[kPlatformMaxPath];  // UTF-8, absolute
} FSRef;

enum {
    kOnSystemDisk = -32768,
    kUserDomain = -32763,
    kCreateFolder = 1,
    kDontCreateFolder = 0,
    smSystemScript = -1,
    smRoman = 0
};
enum { kPreferencesFolderType = 0x70726566 /* 'pref' */ };

// Preferences folder: $XDG_CONFIG_HOME, else $HOME/.config; made (0700) when missing, whatever createFolder
// says, as that folder always exists on the system the callers expect. After
// PlatformSetPreferencesFile it is the stand-in folder that holds the chosen file instead.
PLATFORM_API OSErr FindFolder(SInt16 vRefNum, OSType folderType, Boolean createFolder, SInt16 *foundVRefNum,
                              SInt32 *foundDirID);
// Fills theSpec for fileName in the folder; fnfErr when the file does not exist (theSpec still usable to create it),
// dirNFErr when the folder is unknown, paramErr for a name holding '/' or NUL or being "." or "..".
PLATFORM_API OSErr FSMakeFSSpec(SInt16 vRefNum, SInt32 dirID, ConstStr255Param fileName, FSSpec *theSpec);
PLATFORM_API OSErr FSpDelete(const FSSpec *theSpec);
// Renames the file in its folder; dupFNErr when a file of the new name exists, fnfErr when theSpec is missing.
PLATFORM_API OSErr FSpRename(const FSSpec *theSpec, ConstStr255Param newName);

// Platform helpers: the UTF-8 path of an FSSpec; an FSSpec for a path (the folder gets a directory ID).
PLATFORM_API OSErr PlatformFSSpecGetPath(const FSSpec *theSpec, char *path, size_t pathSize);
PLATFORM_API OSErr PlatformFSSpecFromPath(const char *path, FSSpec *theSpec);
// For the rest of the process, the Preferences folder is the folder of path, in which the file called name
// (Mac OS Roman, given in UTF-8) is path itself, created there when missing like the real one; names made
// of name and a '.' suffix follow it (path + suffix). Other names are files of that folder. dirNFErr when
// path's folder does not exist, paramErr for an unusable name or path.
PLATFORM_API OSErr PlatformSetPreferencesFile(const char *name, const char *path);
PLATFORM_API OSErr FSPathMakeRef(const UInt8 *path, FSRef *ref, Boolean *isDirectory);

// An advisory lock between processes for a file that is replaced whole on every write: an exclusive flock on
// a hidden file beside the file's real path (symbolic links followed, so that every name of one file shares
// one lock), ".NAME.lock" (0600), or for a name too long for that the start of NAME and a hash of it. The lock
// file exists only while a process holds the lock: PlatformUnlockFile removes it. Waits at most timeoutMs
// milliseconds: fBsyErr when another process holds it that long; notAFileErr when something other than a
// regular file (a folder, a link, a FIFO) has the lock file's name. Release with PlatformUnlockFile.
PLATFORM_API OSErr PlatformLockFile(const FSSpec *theSpec, SInt32 timeoutMs, SInt32 *lockRef);
// The path of the lock file PlatformLockFile uses for theSpec (for messages).
PLATFORM_API OSErr PlatformLockFilePath(const FSSpec *theSpec, char *path, size_t pathSize);
PLATFORM_API void PlatformUnlockFile(SInt32 lockRef);

PLATFORM_EXTERN_C_END

#endif
