// Core Foundation: reference-counted strings, URLs and bundles.
#ifndef PLATFORM_COREFOUNDATION_H
#define PLATFORM_COREFOUNDATION_H

#include <Platform/Files.h>
#include <Platform/MacTypes.h>

PLATFORM_EXTERN_C_BEGIN

typedef const void *CFTypeRef;
typedef const struct __CFString *CFStringRef;
typedef const struct __CFURL *CFURLRef;
typedef struct __CFBundle *CFBundleRef;
typedef const struct __CFAllocator *CFAllocatorRef;
typedef UInt32 CFStringEncoding;
typedef long CFIndex;
typedef CFIndex CFURLPathStyle;

#define kCFAllocatorDefault ((CFAllocatorRef)0)
enum { kCFStringEncodingMacRoman = 0, kCFStringEncodingUTF8 = 0x08000100, kCFStringEncodingASCII = 0x0600 };
enum { kCFURLPOSIXPathStyle = 0 };

PLATFORM_API CFTypeRef CFRetain(CFTypeRef cf);
PLATFORM_API void CFRelease(CFTypeRef cf);
PLATFORM_API CFIndex CFGetRetainCount(CFTypeRef cf);

PLATFORM_API CFStringRef CFStringCreateWithPascalString(CFAllocatorRef alloc, ConstStr255Param pStr,
                                                        CFStringEncoding encoding);
PLATFORM_API CFStringRef CFStringCreateWithCString(CFAllocatorRef alloc, const char *cStr, CFStringEncoding encoding);
PLATFORM_API CFIndex CFStringGetLength(CFStringRef s);
PLATFORM_API Boolean CFStringGetCString(CFStringRef s, char *buffer, CFIndex bufferSize, CFStringEncoding encoding);
PLATFORM_API Boolean CFStringGetPascalString(CFStringRef s, StringPtr buffer, CFIndex bufferSize,
                                             CFStringEncoding encoding);
// The string's text as UTF-8, valid as long as the string lives.
PLATFORM_API const char *PlatformCFStringUTF8(CFStringRef s);
// Constant strings: interned, never freed.
PLATFORM_API CFStringRef PlatformCFSTR(const char *utf8);
#define CFSTR(s) PlatformCFSTR("" s "")

PLATFORM_API CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef alloc, CFStringRef filePath,
                                                    CFURLPathStyle pathStyle, Boolean isDirectory);
PLATFORM_API CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle);
PLATFORM_API Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean resolveAgainstBase, UInt8 *buffer,
                                                      CFIndex maxBufLen);
// Fails when the file does not exist.
PLATFORM_API Boolean CFURLGetFSRef(CFURLRef url, FSRef *fsRef);

// A bundle is a folder NAME.plugin/Contents with Info.plist (CFBundleIdentifier, CFBundleExecutable),
// Linux/<executable> and Resources/. CFBundleCreate registers it with the process, so that
// CFBundleGetBundleWithIdentifier finds it; loading its executable also opens its resource files
// (Resources/*.rsrc) into the resource chain. Returns null for a folder that is no bundle.
PLATFORM_API CFBundleRef CFBundleCreate(CFAllocatorRef alloc, CFURLRef bundleURL);
PLATFORM_API CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID);
PLATFORM_API CFStringRef CFBundleGetIdentifier(CFBundleRef bundle);
PLATFORM_API CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle);
PLATFORM_API CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle);
// Resources/<name>.<type>, or Resources/<subDir>/<name>.<type>; null when absent.
PLATFORM_API CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                              CFStringRef subDirName);
// A string value of the bundle's Info.plist (CFBundleName, CFBundleShortVersionString ...), or null; the
// bundle keeps it (not released by the caller).
PLATFORM_API CFStringRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key);
PLATFORM_API Boolean CFBundleLoadExecutable(CFBundleRef bundle);
PLATFORM_API Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle);
PLATFORM_API void CFBundleUnloadExecutable(CFBundleRef bundle);
PLATFORM_API void *CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName);
// Why the last creation or load failed (an unreadable folder or Info.plist, dlerror text, a missing file),
// for the host's messages.
PLATFORM_API const char *PlatformBundleLastError(void);

PLATFORM_EXTERN_C_END

#endif
