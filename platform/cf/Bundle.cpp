// Bundles: folders NAME.plugin/Contents with Info.plist, Linux/<executable> and Resources/.
// Every bundle created is kept in a process registry for the life of the process (the registry holds one
// reference), so that the same folder always gives the same bundle and lookups by identifier find it.
#include "cf/CFInternal.h"

#include <Platform/Resources.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <string>
#include <sys/stat.h>
#include <vector>

// A bundle is known by its path and filled once, in CFBundleCreate. Afterwards only infoStrings,
// library and resourceFiles change, and the functions that change them hold gBundleMutex.
struct __CFBundle : platform::CFObject {
    __CFBundle() : CFObject(platform::CFKind::Bundle) {}
    ~__CFBundle() override {
        CFRelease(identifier);
        for (auto &entry : infoStrings) CFRelease(entry.second);
    }
    std::string path;  // canonical path of the bundle folder
    CFStringRef identifier = nullptr;
    // Empty when Info.plist names no executable or names one that is not a plain file name;
    // CFBundleLoadExecutable then refuses the bundle.
    std::string executable;
    std::map<std::string, std::string> info;  // the string values of Info.plist
    std::map<std::string, CFStringRef> infoStrings;  // those asked for, as strings the bundle owns
    // The dlopen handle, non-null exactly while the bundle counts as loaded. It is set as the last
    // step of a successful load and cleared on unload.
    void *library = nullptr;
    std::vector<ResFileRefNum> resourceFiles;  // opened by CFBundleLoadExecutable
};

namespace platform {
namespace {

// Guards the registry, the last error and what changes in each bundle. Recursive because
// CFBundleGetFunctionPointerForName calls CFBundleLoadExecutable with the lock held, and because
// dlopen runs the library's initialisers on this same thread, which may call back into these
// functions.
std::recursive_mutex gBundleMutex;
std::vector<__CFBundle *> *gBundles = new std::vector<__CFBundle *>();  // never destroyed: lives with the process
// The reason for the latest recorded failure, shared by all bundles and threads. Only a load that
// really opens a library clears it, so it means something only right after a call has failed.
std::string *gLastError = new std::string();

__CFBundle *AsBundle(CFBundleRef b) { return static_cast<__CFBundle *>(AsObject(b, CFKind::Bundle)); }

// stat follows symbolic links, so a link to a regular file counts as one, while a folder or a
// dangling link does not.
bool IsRegularFile(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The strings of the top-level dict of an XML property list; false with the reason in *why.
bool ReadInfoPlist(const std::string &path, std::map<std::string, std::string> *strings, std::string *why) {
    // Checked before parsing so that a missing file is reported with the system's own reason and a
    // folder is told apart from a malformed list.
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        *why = path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *why = path + ": not a file";
        return false;
    }
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
    if (parsed.status == pugi::status_file_not_found || parsed.status == pugi::status_io_error) {
        // pugixml only says that it could not read; the system says why.
        FILE *f = std::fopen(path.c_str(), "rb");
        *why = path + ": " + (f ? "cannot be read" : std::strerror(errno));
        if (f) std::fclose(f);
        return false;
    }
    if (!parsed) {
        *why = path + ": not a property list (" + parsed.description() + ")";
        return false;
    }
    pugi::xml_node dict = doc.child("plist").child("dict");
    if (!dict) {
        *why = path + ": not a property list (no plist dict)";
        return false;
    }
    for (pugi::xml_node key = dict.child("key"); key; key = key.next_sibling("key")) {
        // In a property list a key and its value are neighbouring siblings, so the value is
        // whatever element follows the key. Values other than strings are passed over: with key A
        // followed by true and key B followed by the string x, only B = x is stored. If a key is
        // repeated, the later string replaces the earlier one.
        pugi::xml_node value = key.next_sibling();
        if (!value || std::string(value.name()) != "string") continue;
        (*strings)[key.child_value()] = value.child_value();
    }
    return true;
}

// A single file-name component: not empty, no '/', not "." or "..".
bool IsPlainName(const std::string &name) {
    // An embedded null is refused because the system calls take C strings and would see only the
    // part before it, a different name from the one checked here.
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != ".." &&
           name.find('\0') == std::string::npos;
}

// A relative folder path of plain components.
bool IsPlainSubfolder(const std::string &path) {
    if (path.empty() || path[0] == '/') return false;
    size_t start = 0;
    // Runs up to and including start == size, so a trailing slash yields one last empty part.
    // Empty parts are let through, since the system treats repeated slashes as one: "a//b/" passes
    // as a, empty, b, empty, while "a/../b" stops at "..".
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty() && !IsPlainName(part)) return false;
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return true;
}

void CloseBundleResources(__CFBundle *bundle) {
    for (ResFileRefNum ref : bundle->resourceFiles) CloseResFile(ref);
    // Emptied so that a later load starts from a clean list and no file is closed twice.
    bundle->resourceFiles.clear();
}

}  // namespace
}  // namespace platform

using namespace platform;

// Gives the caller one reference to release, whether the bundle is new or already registered. Each
// failure after the URL check leaves its reason in gLastError.
CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    const std::string *urlPath = URLPath(bundleURL);
    if (!urlPath) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(gBundleMutex);
    // Links and ".." are resolved so that two spellings of one folder compare equal in the
    // registry. realpath also fails when the folder does not exist, and allocates the result,
    // which is freed below.
    char *resolved = realpath(urlPath->c_str(), nullptr);
    if (!resolved) {
        *gLastError = *urlPath + ": " + std::strerror(errno);
        return nullptr;
    }
    std::string path = resolved;
    std::free(resolved);

    // A folder already registered is returned as it stands: its Info.plist is not read again, so
    // later edits to that file are not seen by this process.
    for (__CFBundle *b : *gBundles) {
        if (b->path == path) {
            CFRetain(b);
            return b;
        }
    }
    struct stat st;
    if (stat((path + "/Contents").c_str(), &st) != 0) {
        *gLastError = path + "/Contents: " + std::strerror(errno);
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode)) {
        *gLastError = path + "/Contents: not a folder";
        return nullptr;
    }
    std::map<std::string, std::string> info;
    if (!ReadInfoPlist(path + "/Contents/Info.plist", &info, gLastError)) return nullptr;
    const std::string identifier = info["CFBundleIdentifier"], executable = info["CFBundleExecutable"];
    auto *bundle = new __CFBundle();
    bundle->path = path;
    bundle->identifier = identifier.empty() ? nullptr : NewStringFromUTF8(identifier);
    // Holding only a plain name keeps the paths built from it inside Contents/Linux; "../x" is
    // stored as empty, the same as no executable at all.
    bundle->executable = IsPlainName(executable) ? executable : "";
    bundle->info = std::move(info);
    gBundles->push_back(bundle);  // the registry's reference
    CFRetain(bundle);             // the caller's
    return bundle;
}

// The bundle returned is not retained for the caller; the registry's reference keeps it alive.
// With two copies sharing an identifier, the loaded one is returned, and if neither is loaded, the
// one created first.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
    const std::string *wanted = StringText(bundleID);
    if (!wanted) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(gBundleMutex);
    __CFBundle *first = nullptr;
    for (__CFBundle *b : *gBundles) {
        const std::string *id = StringText(b->identifier);
        if (!id || *id != *wanted) continue;
        if (b->library) return b;  // a loaded bundle wins over others with the same identifier
        if (!first) first = b;
    }
    return first;
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    __CFBundle *b = AsBundle(bundle);
    return b ? b->identifier : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    __CFBundle *b = AsBundle(bundle);
    return b ? NewURLForPath(b->path, true) : nullptr;
}

// Only builds the path; whether the file is there is checked when the bundle is loaded.
CFURLRef CFBundleCopyExecutableURL(CFBundleRef bundle) {
    __CFBundle *b = AsBundle(bundle);
    if (!b || b->executable.empty()) return nullptr;
    return NewURLForPath(b->path + "/Contents/Linux/" + b->executable, false);
}

// Looks in exactly one folder, Resources or the given subfolder of it, and returns null when
// nothing is there. Name "icon" with type "png" or ".png" and subfolder "art" gives
// Contents/Resources/art/icon.png. Name, type and subfolder are each checked so that the path
// cannot climb out of Resources.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
    __CFBundle *b = AsBundle(bundle);
    const std::string *name = StringText(resourceName);
    if (!b || !name || !IsPlainName(*name)) return nullptr;
    std::string file = *name;
    if (const std::string *type = StringText(resourceType); type && !type->empty()) {
        if (type->find('/') != std::string::npos || type->find('\0') != std::string::npos) return nullptr;
        file += (type->front() == '.' ? "" : ".") + *type;
        if (!IsPlainName(file)) return nullptr;
    }
    std::string folder = b->path + "/Contents/Resources";
    if (const std::string *sub = StringText(subDirName); sub && !sub->empty()) {
        if (!IsPlainSubfolder(*sub)) return nullptr;
        folder += "/" + *sub;
    }
    std::string path = folder + "/" + file;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return nullptr;
    return NewURLForPath(path, S_ISDIR(st.st_mode));
}

CFStringRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    __CFBundle *b = AsBundle(bundle);
    const std::string *name = StringText(key);
    if (!b || !name) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(gBundleMutex);
    auto it = b->info.find(*name);
    if (it == b->info.end()) return nullptr;
    // Made once and kept by the bundle, as the real dictionary keeps its values: the caller does not release it.
    auto made = b->infoStrings.find(*name);
    if (made != b->infoStrings.end()) return made->second;
    CFStringRef value = NewStringFromUTF8(it->second);
    if (value) b->infoStrings[*name] = value;
    return value;
}

// Opens the resource files, then the library. A failure at either step closes the resource files
// opened so far, so the bundle is left as it was and the load can be tried again.
Boolean CFBundleLoadExecutable(CFBundleRef bundle) {
    __CFBundle *b = AsBundle(bundle);
    std::lock_guard<std::recursive_mutex> lock(gBundleMutex);
    if (!b) {
        *gLastError = "not a bundle";
        return false;
    }
    // Loads are not counted: a repeated load changes nothing, and a single unload undoes them all.
    if (b->library) return true;
    if (b->executable.empty()) {
        *gLastError = b->path + "/Contents/Info.plist: no CFBundleExecutable";
        return false;
    }
    const std::string exePath = b->path + "/Contents/Linux/" + b->executable;
    if (!IsRegularFile(exePath)) {
        *gLastError = exePath + ": no such file";
        return false;
    }

    // The bundle's resource files join the chain first, so that the code finds its strings from the start.
    std::vector<std::string> rsrcFiles;
    const std::string resources = b->path + "/Contents/Resources";
    if (DIR *dir = opendir(resources.c_str())) {
        while (dirent *entry = readdir(dir)) {
            std::string name = entry->d_name;
            // The size test asks for at least one character before the suffix, so a file named
            // just ".rsrc" is left out.
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".rsrc") == 0 &&
                IsRegularFile(resources + "/" + name))
                rsrcFiles.push_back(resources + "/" + name);
        }
        closedir(dir);
    }
    // readdir returns entries in no particular order; sorting makes the files open in the same
    // order on every run and machine.
    std::sort(rsrcFiles.begin(), rsrcFiles.end());
    for (const std::string &file : rsrcFiles) {
        ResFileRefNum ref = PlatformOpenResFilePath(file.c_str(), fsRdPerm);
        if (ref == kResFileNotOpened) {
            *gLastError = file + ": not a readable resource file (error " + std::to_string(ResError()) + ")";
            CloseBundleResources(b);
            return false;
        }
        b->resourceFiles.push_back(ref);
    }

    // Discards any older error, so that the text read after a failure belongs to this dlopen.
    dlerror();
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of at the first call
    // into the code. RTLD_LOCAL keeps the library's symbols out of the lookups of libraries loaded
    // later, so plug-ins may export the same entry names.
    void *library = dlopen(exePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char *why = dlerror();
        *gLastError = why ? why : exePath + ": cannot be loaded";
        CloseBundleResources(b);
        return false;
    }
    b->library = library;
    gLastError->clear();
    return true;
}

Boolean CFBundleIsExecutableLoaded(CFBundleRef bundle) {
    __CFBundle *b = AsBundle(bundle);
    std::lock_guard<std::recursive_mutex> lock(gBundleMutex);
    return b && b->library;
}

// The reverse of loading: the library goes first, so its resource files are still open while its
// finalisers run. Function pointers obtained from the bundle must not be used afterwards.
void CFBundleUnloadExecutable(CFBundleRef bundle) {
    __CFBundle *b = AsBundle(bundle);
    std::lock_guard<std::recursive_mutex> lock(gBundleMutex);
    if (!b || !b->library) return;
    dlclose(b->library);
    b->library = nullptr;
    CloseBundleResources(b);
}

void *CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
    __CFBundle *b = AsBundle(bundle);
    const std::string *name = StringText(functionName);
    if (!b || !name) return nullptr;
    std::lock_guard<std::recursive_mutex> lock(gBundleMutex);
    // As on the real platform, asking for a function loads the code when it is not loaded yet.
    if (!b->library && !CFBundleLoadExecutable(bundle)) return nullptr;
    dlerror();
    void *symbol = dlsym(b->library, name->c_str());
    if (!symbol) {
        const char *why = dlerror();
        *gLastError = why ? why : *name + ": no such function";
    }
    return symbol;
}

// The pointer leads into the shared string and is good only until another bundle call changes it;
// copy the text to keep it.
const char *PlatformBundleLastError(void) {
    std::lock_guard<std::recursive_mutex> lock(gBundleMutex);
    return gLastError->c_str();
}
