// Reference-counted strings and URLs. Strings keep their text as UTF-8; Mac OS Roman and ASCII are
// converted at the edges.
#include "cf/CFInternal.h"

#include "cf/MacRoman.h"

#include <climits>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>

// Holds text that must already be valid UTF-8, since the constructor counts length with a decoder
// that stops at the first malformed sequence. Members are initialized in declaration order, so
// utf8 has to stay above length: text has been moved away by then and the count reads utf8.
struct __CFString : platform::CFObject {
    explicit __CFString(std::string text)
        : CFObject(platform::CFKind::String), utf8(std::move(text)), length(platform::UTF16Length(utf8)) {}
    std::string utf8;
    // UTF-16 code units, not bytes: "é" takes two bytes in utf8 but counts 1, while a character
    // past U+FFFF takes four bytes and counts 2.
    CFIndex length;
};

struct __CFURL : platform::CFObject {
    __CFURL(std::string p, bool dir) : CFObject(platform::CFKind::URL), path(std::move(p)), isDirectory(dir) {}
    std::string path;  // absolute POSIX path, no trailing slash except for "/"
    bool isDirectory;
};

namespace platform {

// The kind is read through the CFObject base before anything is cast further, so cf must be null
// or point to a live object that begins with CFObject. An object of another kind gives null, which
// lets the callers treat a wrong type like a missing argument.
CFObject *AsObject(CFTypeRef cf, CFKind kind) {
    if (!cf) return nullptr;
    auto *object = static_cast<CFObject *>(const_cast<void *>(cf));
    return object->kind == kind ? object : nullptr;
}

namespace {

const __CFString *AsString(CFStringRef s) { return static_cast<const __CFString *>(AsObject(s, CFKind::String)); }
const __CFURL *AsURL(CFURLRef u) { return static_cast<const __CFURL *>(AsObject(u, CFKind::URL)); }

bool KnownEncoding(CFStringEncoding e) {
    return e == kCFStringEncodingMacRoman || e == kCFStringEncodingUTF8 || e == kCFStringEncodingASCII;
}

// Text in the given encoding to UTF-8; false when it is not valid in that encoding.
bool Decode(const char *bytes, size_t length, CFStringEncoding encoding, std::string *utf8) {
    switch (encoding) {
        case kCFStringEncodingMacRoman:
            *utf8 = MacRomanToUTF8(reinterpret_cast<const unsigned char *>(bytes), length);
            return true;
        case kCFStringEncodingUTF8:
            if (!IsValidUTF8(bytes, length)) return false;
            utf8->assign(bytes, length);
            return true;
        case kCFStringEncodingASCII:
            for (size_t i = 0; i < length; ++i)
                if ((unsigned char)bytes[i] > 0x7F) return false;
            utf8->assign(bytes, length);
            return true;
        default: return false;
    }
}

// The reverse of Decode, for text already known to be valid UTF-8. It returns false rather than
// substituting a character the encoding lacks, and out is then left as it was.
bool Encode(const std::string &utf8, CFStringEncoding encoding, std::string *out) {
    switch (encoding) {
        case kCFStringEncodingMacRoman: return UTF8ToMacRoman(utf8, out);
        case kCFStringEncodingUTF8: *out = utf8; return true;
        case kCFStringEncodingASCII:
            for (unsigned char c : utf8)
                if (c > 0x7F) return false;
            *out = utf8;
            return true;
        default: return false;
    }
}

CFStringRef NewString(std::string utf8) { return new __CFString(std::move(utf8)); }

// Makes a relative path absolute against the current directory, then collapses runs of slashes and
// drops trailing ones. With "/tmp" as current directory, "a//b/" becomes "/tmp/a//b/" and then
// "/tmp/a/b". The components "." and ".." are kept, and symbolic links are not resolved.
std::string NormalPath(std::string path) {
    if (path.empty()) return path;
    if (path[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd)) path = std::string(cwd) + (std::strcmp(cwd, "/") == 0 ? "" : "/") + path;
    }
    std::string out;
    // A slash is skipped only when the output already ends in one. The size test in the next loop
    // keeps the last character, so "///" ends as "/" and not as an empty path.
    for (char c : path)
        if (!(c == '/' && !out.empty() && out.back() == '/')) out.push_back(c);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

}  // namespace
}  // namespace platform

using namespace platform;

CFTypeRef CFRetain(CFTypeRef cf) {
    if (!cf) return cf;
    auto *object = static_cast<CFObject *>(const_cast<void *>(cf));
    if (!object->immortal) object->refCount.fetch_add(1, std::memory_order_relaxed);
    return cf;
}

// Gives up one reference and deletes the object with the last. The virtual destructor of CFObject
// lets this work without knowing the kind.
void CFRelease(CFTypeRef cf) {
    if (!cf) return;
    auto *object = static_cast<CFObject *>(const_cast<void *>(cf));
    if (object->immortal) return;
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // Acquire-release order makes the other threads' earlier use of the object visible before it
    // is destroyed; CFRetain needs no such order because its caller already holds a reference.
    if (object->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
}

CFIndex CFGetRetainCount(CFTypeRef cf) {
    if (!cf) return 0;
    auto *object = static_cast<const CFObject *>(cf);
    return object->immortal ? LONG_MAX : object->refCount.load(std::memory_order_relaxed);
}

// The first byte is the length and the text follows without a terminator, so a zero length gives
// an empty string, and zero bytes inside the text are kept.
CFStringRef CFStringCreateWithPascalString(CFAllocatorRef, ConstStr255Param pStr, CFStringEncoding encoding) {
    if (!pStr) return nullptr;
    std::string utf8;
    if (!Decode(reinterpret_cast<const char *>(pStr + 1), pStr[0], encoding, &utf8)) return nullptr;
    return NewString(std::move(utf8));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef, const char *cStr, CFStringEncoding encoding) {
    if (!cStr) return nullptr;
    std::string utf8;
    if (!Decode(cStr, std::strlen(cStr), encoding, &utf8)) return nullptr;
    return NewString(std::move(utf8));
}

CFIndex CFStringGetLength(CFStringRef s) {
    const __CFString *string = AsString(s);
    return string ? string->length : 0;
}

// The buffer is emptied before anything can fail, so with a usable buffer the caller finds a
// terminated string even after false. Nothing is truncated: "abc" needs a bufferSize of 4.
Boolean CFStringGetCString(CFStringRef s, char *buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!buffer || bufferSize <= 0) return false;
    buffer[0] = 0;
    const __CFString *string = AsString(s);
    std::string out;
    if (!string || !KnownEncoding(encoding) || !Encode(string->utf8, encoding, &out)) return false;
    // Text with an embedded zero is refused because a C caller would see it end early.
    if (out.find('\0') != std::string::npos || (CFIndex)out.size() >= bufferSize) return false;
    std::memcpy(buffer, out.c_str(), out.size() + 1);
    return true;
}

// Sizes are measured after encoding, so the limit of 255 applies to encoded bytes, not characters.
// The length byte needs room too: "abc" fits a bufferSize of 4 and fails with 3.
Boolean CFStringGetPascalString(CFStringRef s, StringPtr buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    if (!buffer || bufferSize <= 0) return false;
    buffer[0] = 0;
    const __CFString *string = AsString(s);
    std::string out;
    if (!string || !KnownEncoding(encoding) || !Encode(string->utf8, encoding, &out)) return false;
    if (out.size() > 255 || (CFIndex)out.size() + 1 > bufferSize) return false;
    buffer[0] = (unsigned char)out.size();
    std::memcpy(buffer + 1, out.data(), out.size());
    return true;
}

// The pointer leads into the string object, so it is valid only while the caller keeps that object
// alive.
const char *PlatformCFStringUTF8(CFStringRef s) {
    const __CFString *string = AsString(s);
    return string ? string->utf8.c_str() : nullptr;
}

// Equal text gives the same pointer on each call. These strings are immortal, so callers need not
// balance the result with CFRelease.
CFStringRef PlatformCFSTR(const char *utf8) {
    if (!utf8 || !IsValidUTF8(utf8, std::strlen(utf8))) return nullptr;
    static std::mutex mutex;
    // Never destroyed: constant strings may be used by other libraries' destructors at exit.
    static auto *interned = new std::unordered_map<std::string, __CFString *>();
    // The lock covers both the search and the insertion; otherwise two threads could each create
    // an object for the same text.
    std::lock_guard<std::mutex> lock(mutex);
    auto found = interned->find(utf8);
    if (found != interned->end()) return found->second;
    auto *string = new __CFString(utf8);
    string->immortal = true;
    interned->emplace(utf8, string);
    return string;
}

// The path is made absolute now, so a later change of the current directory does not affect the
// URL. The directory flag is stored as given, without looking at the disk.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
    const __CFString *path = AsString(filePath);
    if (!path || path->utf8.empty() || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
    // Other functions here hand the path out as a C string, which an embedded zero would cut
    // short.
    if (path->utf8.find('\0') != std::string::npos) return nullptr;
    return new __CFURL(NormalPath(path->utf8), isDirectory != 0);
}

// Returns a new string with a reference count of 1, which the caller must release.
CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle) {
    const __CFURL *u = AsURL(url);
    if (!u || pathStyle != kCFURLPOSIXPathStyle) return nullptr;
    return NewString(u->path);
}

// The unnamed flag is ignored. A path of 4 bytes needs a maxBufLen of 5 for the terminator; on
// failure the buffer is left untouched.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8 *buffer, CFIndex maxBufLen) {
    const __CFURL *u = AsURL(url);
    if (!u || !buffer || maxBufLen <= 0 || (CFIndex)u->path.size() >= maxBufLen) return false;
    std::memcpy(buffer, u->path.c_str(), u->path.size() + 1);
    return true;
}

Boolean CFURLGetFSRef(CFURLRef url, FSRef *fsRef) {
    const __CFURL *u = AsURL(url);
    if (!u || !fsRef) return false;
    return FSPathMakeRef(reinterpret_cast<const UInt8 *>(u->path.c_str()), fsRef, nullptr) == noErr;
}

// Used by the bundle code: a new URL for a path known to be absolute.
namespace platform {
CFURLRef NewURLForPath(const std::string &path, bool isDirectory) { return new __CFURL(NormalPath(path), isDirectory); }
// The result points into the URL and lasts no longer than the URL does.
const std::string *URLPath(CFURLRef url) {
    const __CFURL *u = AsURL(url);
    return u ? &u->path : nullptr;
}
const std::string *StringText(CFStringRef s) {
    const __CFString *string = AsString(s);
    return string ? &string->utf8 : nullptr;
}
// Validation comes first because NewString itself checks nothing.
CFStringRef NewStringFromUTF8(const std::string &utf8) { return IsValidUTF8(utf8.data(), utf8.size()) ? NewString(utf8) : nullptr; }
}  // namespace platform
