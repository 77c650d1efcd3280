// Basic scalar types, result codes and short strings shared by every manager of the platform.
#ifndef PLATFORM_MACTYPES_H
#define PLATFORM_MACTYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define PLATFORM_EXTERN_C_BEGIN extern "C" {
#define PLATFORM_EXTERN_C_END }
#else
#define PLATFORM_EXTERN_C_BEGIN
#define PLATFORM_EXTERN_C_END
#endif

#define PLATFORM_API __attribute__((visibility("default")))

typedef uint8_t UInt8;
typedef int8_t SInt8;
typedef uint16_t UInt16;
typedef int16_t SInt16;
typedef uint32_t UInt32;
typedef int32_t SInt32;
typedef uint64_t UInt64;
typedef int64_t SInt64;
typedef float Float32;
typedef double Float64;

typedef unsigned char Boolean;

typedef SInt16 OSErr;
typedef SInt32 OSStatus;
typedef UInt32 FourCharCode;
typedef FourCharCode OSType;
typedef FourCharCode ResType;
typedef SInt16 ScriptCode;
typedef long Size;

typedef char *Ptr;
typedef Ptr *Handle;
typedef void *LogicalAddress;

// Short strings: a length byte followed by at most 255 characters, Mac OS Roman.
typedef unsigned char Str255[256];
typedef unsigned char Str63[64];
typedef unsigned char Str31[32];
typedef unsigned char *StringPtr;
typedef const unsigned char *ConstStringPtr;
typedef const unsigned char *ConstStr255Param;
typedef const unsigned char *ConstStr63Param;

typedef struct Point {
    SInt16 V;
    SInt16 H;
} Point;

// Pixel rectangle, y growing downwards; inside means Top <= row < Bottom and Left <= column < Right.
typedef struct Rect {
    SInt16 Top;
    SInt16 Left;
    SInt16 Bottom;
    SInt16 Right;
} Rect;

typedef struct RGBColor {
    UInt16 Red;
    UInt16 Green;
    UInt16 Blue;
} RGBColor;

// Four-character code from a literal such as FOUR_CHAR_CODE('P','r','e','f'); most significant byte first.
#define FOUR_CHAR_CODE(a, b, c, d) \
    ((FourCharCode)(((UInt32)(UInt8)(a) << 24) | ((UInt32)(UInt8)(b) << 16) | ((UInt32)(UInt8)(c) << 8) | (UInt32)(UInt8)(d)))

enum {
    noErr = 0,
    paramErr = -50,
    eofErr = -39,
    fnfErr = -43,
    ioErr = -36,
    dirNFErr = -120,
    dupFNErr = -48,
    permErr = -54,
    dskFulErr = -34,
    wPrErr = -44,
    wrPermErr = -61,
    fBsyErr = -47,
    notAFileErr = -1302,
    memFullErr = -108,
    nilHandleErr = -109,
    memWZErr = -111,
    resNotFound = -192,
    resFNotFound = -193,
    addResFailed = -194,
    rmvResFailed = -196,
    resAttrErr = -198,
    mapReadErr = -199,
    eventNotHandledErr = -9874,
    eventLoopTimedOutErr = -9875,
    userCanceledErr = -128,
    coreFoundationUnknownErr = -4960,
    kLSApplicationNotFoundErr = -10814,
    kLSLaunchInProgressErr = -10818,
    kLSUnknownErr = -10810
};

#endif
