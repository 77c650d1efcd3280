// Unit PluginDefines: the program globals of the dialog and the build constants' short strings.
#include "PluginDefines.h"

PluginDataPtr gTheConfig = nullptr;
PluginWorkSpace gConfigWorkSpace;

// Short strings: a length byte in front of the text (the array also ends with the literal's NUL).
constexpr unsigned char cMyPluginName[] = "\x0b" cMyPluginNameC;
constexpr unsigned char cMyClearName[] = "\x0b" cMyClearNameC;
constexpr unsigned char cMyBundleID[] = "\x1f" cMyBundleIDC;
constexpr unsigned char cProductCode[] = "\x05" cProductCodeC;
#if defined(__powerpc__) || defined(__ppc__) || defined(__PPC__)
constexpr unsigned char cPlugVersion[] = "\x15" cPlugVersionC;
#elif defined(__i386__) || defined(__x86_64__)
constexpr unsigned char cPlugVersion[] = "\x16" cPlugVersionC;
#else
constexpr unsigned char cPlugVersion[] = "\x11" cPlugVersionC;
#endif

#define QM_CHECK_PSTRING(name) static_assert(name[0] == sizeof(name) - 2, "length byte of " #name)
QM_CHECK_PSTRING(cMyPluginName);
QM_CHECK_PSTRING(cMyClearName);
QM_CHECK_PSTRING(cMyBundleID);
QM_CHECK_PSTRING(cProductCode);
QM_CHECK_PSTRING(cPlugVersion);
