// Memory Manager services for the other managers of the platform (not for the plug-in).
#ifndef PLATFORM_MEMORY_INTERNAL_H
#define PLATFORM_MEMORY_INTERNAL_H

#include <Platform/Memory.h>

// Marks a live handle as a resource (HGetState then reports kHandleResourceMask) or not.
void PlatformSetHandleIsResource(Handle h, bool isResource);
// True when h is a live handle made by the Memory Manager.
bool PlatformIsLiveHandle(Handle h);

#endif
