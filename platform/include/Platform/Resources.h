// Resource Manager: resource files in the classic on-disk resource-file format, kept in ordinary files,
// opened into a chain searched newest first. Writes replace the file atomically.
#ifndef PLATFORM_RESOURCES_H
#define PLATFORM_RESOURCES_H

#include <Platform/Files.h>
#include <Platform/MacTypes.h>

PLATFORM_EXTERN_C_BEGIN

typedef SInt16 ResID;
typedef SInt16 ResFileRefNum;

enum { fsCurPerm = 0, fsRdPerm = 1, fsWrPerm = 2, fsRdWrPerm = 3 };
enum { kResFileNotOpened = -1 };
// A resource file's map attribute: the file is never written.
enum { mapReadOnly = 128 };

// Creates an empty resource file; ResError() dupFNErr when it exists already.
PLATFORM_API void FSpCreateResFile(const FSSpec *theSpec, OSType creator, OSType fileType, ScriptCode scriptTag);
// Opens the file's resources and makes it the current resource file; -1 on failure (see ResError()).
PLATFORM_API ResFileRefNum FSpOpenResFile(const FSSpec *theSpec, SInt8 permission);
PLATFORM_API ResFileRefNum PlatformOpenResFilePath(const char *path, SInt8 permission);
PLATFORM_API void UseResFile(ResFileRefNum refNum);
PLATFORM_API ResFileRefNum CurResFile(void);
PLATFORM_API ResFileRefNum HomeResFile(Handle theResource);
PLATFORM_API OSErr ResError(void);
// Writes the file's changes if any, closes it; the next file of the chain becomes current.
PLATFORM_API void CloseResFile(ResFileRefNum refNum);
PLATFORM_API void UpdateResFile(ResFileRefNum refNum);

// Current file only / the whole chain from the current file down.
PLATFORM_API Handle Get1Resource(ResType theType, ResID theID);
PLATFORM_API Handle GetResource(ResType theType, ResID theID);
PLATFORM_API Handle Get1NamedResource(ResType theType, ConstStr255Param name);
PLATFORM_API SInt16 Count1Resources(ResType theType);
// The resource types of the current file: how many, and type `index` (from 1); 0 when absent.
PLATFORM_API SInt16 Count1Types(void);
PLATFORM_API void Get1IndType(ResType *theType, SInt16 index);
PLATFORM_API Handle Get1IndResource(ResType theType, SInt16 index);
PLATFORM_API void GetResInfo(Handle theResource, ResID *theID, ResType *theType, Str255 name);
PLATFORM_API SInt16 GetResAttrs(Handle theResource);
// The open file's map attributes (mapReadOnly ...); 0 with resFNotFound for a file that is not open.
PLATFORM_API SInt16 GetResFileAttrs(ResFileRefNum refNum);
// Sets the resource's attributes (the defined bits: system heap, purgeable, locked, protected, preload); they
// reach the file with its next write. resNotFound for a handle that is no resource.
PLATFORM_API void SetResAttrs(Handle theResource, SInt16 attrs);
// The handle stops being a resource and belongs to the caller.
PLATFORM_API void DetachResource(Handle theResource);
// Removes the resource from its file (written at the next update); the handle belongs to the caller.
PLATFORM_API void RemoveResource(Handle theResource);
// Adds theData to the current file; the handle becomes a resource of that file.
PLATFORM_API void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name);
PLATFORM_API void ChangedResource(Handle theResource);
PLATFORM_API void WriteResource(Handle theResource);
// Frees a resource handle (not a detached one).
PLATFORM_API void ReleaseResource(Handle theResource);

// String lists ('STR#'): string `index` (from 1) of list strListID in the open chain; empty when absent.
PLATFORM_API void GetIndString(Str255 theString, SInt16 strListID, SInt16 index);

PLATFORM_EXTERN_C_END

#endif
