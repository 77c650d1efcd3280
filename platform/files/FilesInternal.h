// File Manager services for the other managers of the platform.
#ifndef PLATFORM_FILES_INTERNAL_H
#define PLATFORM_FILES_INTERNAL_H

#include <Platform/Files.h>

#include <string>

namespace platform {

// The volume reference number of the one volume the platform knows (the file system root).
constexpr SInt16 kPlatformVolumeRef = -1;

// The UTF-8 path of an FSSpec, after the same checks FSMakeFSSpec makes of the name.
OSErr SpecToPath(const FSSpec *theSpec, std::string *path);
// The lock file of an FSSpec's file: beside its real path (links followed), named for it.
OSErr LockPathFor(const FSSpec *theSpec, std::string *lockPath);
// A result code for a failed POSIX call.
OSErr OSErrFromErrno(int error);

}  // namespace platform

#endif
