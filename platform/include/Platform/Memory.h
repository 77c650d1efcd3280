// Memory Manager: non-relocatable blocks (pointers) and relocatable blocks (handles) that know their size.
// Every block is zero-filled when made with the *Clear calls; a null or unknown pointer is refused safely.
#ifndef PLATFORM_MEMORY_H
#define PLATFORM_MEMORY_H

#include <Platform/MacTypes.h>

PLATFORM_EXTERN_C_BEGIN

PLATFORM_API Ptr NewPtr(Size byteCount);
PLATFORM_API Ptr NewPtrClear(Size byteCount);
// Frees a block made by NewPtr/NewPtrClear. Null or a pointer that is not a live block: nothing happens,
// MemError() becomes memWZErr (or nilHandleErr for null).
PLATFORM_API void DisposePtr(Ptr p);
// Size of a live block; 0 (and MemError() memWZErr) for null or anything else.
PLATFORM_API Size GetPtrSize(Ptr p);

PLATFORM_API Handle NewHandle(Size byteCount);
PLATFORM_API Handle NewHandleClear(Size byteCount);
PLATFORM_API void DisposeHandle(Handle h);
PLATFORM_API Size GetHandleSize(Handle h);
PLATFORM_API void SetHandleSize(Handle h, Size newSize);
PLATFORM_API void HLock(Handle h);
PLATFORM_API void HUnlock(Handle h);
PLATFORM_API SInt8 HGetState(Handle h);
PLATFORM_API void HSetState(Handle h, SInt8 flags);
PLATFORM_API void MoveHHi(Handle h);
PLATFORM_API OSErr MemError(void);
// Copies byteCount bytes; overlapping ranges are allowed.
PLATFORM_API void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount);
PLATFORM_API void BlockMove(const void *srcPtr, void *destPtr, Size byteCount);

// Handle state bits returned by HGetState.
enum { kHandleIsLockedBit = 7, kHandleIsResourceBit = 5, kHandleLockedMask = 0x80, kHandleResourceMask = 0x20 };

// Platform diagnostics for tests: the number of live pointers and handles.
PLATFORM_API long PlatformLivePtrCount(void);
PLATFORM_API long PlatformLiveHandleCount(void);

PLATFORM_EXTERN_C_END

#endif
