// The one header every Core Foundation object of the platform starts with.
#ifndef PLATFORM_CF_CFINTERNAL_H
#define PLATFORM_CF_CFINTERNAL_H

#include <Platform/CoreFoundation.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace platform {

enum class CFKind : uint32_t { String = 0x43465354 /* CFST */, URL = 0x43465552, Bundle = 0x43464244 };

struct CFObject {
    explicit CFObject(CFKind k) : kind(k) {}
    virtual ~CFObject() = default;
    CFKind kind;
    std::atomic<long> refCount{1};
    bool immortal = false;  // constant strings: retain and release do nothing
};

// The object behind cf when it is of that kind, else null.
CFObject *AsObject(CFTypeRef cf, CFKind kind);

CFURLRef NewURLForPath(const std::string &path, bool isDirectory);
const std::string *URLPath(CFURLRef url);        // null when url is no URL
const std::string *StringText(CFStringRef s);    // null when s is no string
CFStringRef NewStringFromUTF8(const std::string &utf8);  // null for invalid UTF-8

}  // namespace platform

#endif
