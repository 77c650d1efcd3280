// Opens arbitrary bytes as a resource file and walks everything in it: every type, every resource with
// its info, attributes and name, every string of every string list. A file that opens is then changed
// and written, and what was written must open again with the same resources.
#include <Platform/Memory.h>
#include <Platform/Resources.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const ResType kStrList = FOUR_CHAR_CODE('S', 'T', 'R', '#');

char gFolder[64];  // plain storage: still there when the exit handler runs

void RemoveFolder() {
    unlink((std::string(gFolder) + "/input.rsrc").c_str());
    rmdir(gFolder);
}

std::string Folder() {
    if (!gFolder[0]) {
        std::snprintf(gFolder, sizeof gFolder, "%s/fuzz_resfile-XXXXXX", access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
        if (!mkdtemp(gFolder)) std::abort();
        std::atexit(RemoveFolder);
    }
    return gFolder;
}

struct Seen {
    ResType type;
    ResID id;
    std::string name;
    std::string data;
};

// Everything the current file holds, reached through the public calls only.
std::vector<Seen> Walk() {
    std::vector<Seen> seen;
    const SInt16 types = Count1Types();
    for (SInt16 t = 1; t <= types; ++t) {
        ResType type = 0;
        Get1IndType(&type, t);
        const SInt16 count = Count1Resources(type);
        for (SInt16 i = 1; i <= count; ++i) {
            Handle h = Get1IndResource(type, i);
            if (!h) std::abort();  // counted but not there
            ResID id = 0;
            ResType gotType = 0;
            Str255 name;
            GetResInfo(h, &id, &gotType, name);
            if (gotType != type || Get1Resource(type, id) != h) std::abort();
            (void)GetResAttrs(h);
            if (name[0] > 0) (void)Get1NamedResource(type, name);
            seen.push_back({type, id, std::string((const char *)name + 1, name[0]), std::string(*h, (size_t)GetHandleSize(h))});
            if (type == kStrList) {
                const Size size = GetHandleSize(h);
                const unsigned strings = size >= 2 ? ((unsigned char)(*h)[0] << 8 | (unsigned char)(*h)[1]) : 0;
                for (unsigned k = 0; k <= strings + 1 && k < 300; ++k) {
                    Str255 s;
                    GetIndString(s, id, (SInt16)k);
                }
            }
        }
    }
    return seen;
}

bool SameResources(std::vector<Seen> a, std::vector<Seen> b) {
    if (a.size() != b.size()) return false;
    for (const Seen &x : a) {
        bool found = false;
        for (const Seen &y : b)
            found = found || (x.type == y.type && x.id == y.id && x.name == y.name && x.data == y.data);
        if (!found) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = Folder() + "/input.rsrc";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);

    const long handlesBefore = PlatformLiveHandleCount();
    ResFileRefNum ref = PlatformOpenResFilePath(path.c_str(), fsRdWrPerm);
    if (ref == kResFileNotOpened) {
        if (ResError() == noErr) std::abort();  // a failure must say why
        return 0;
    }
    std::vector<Seen> before = Walk();

    // Change the file: drop the first resource, mark the next changed, add one, and write it out.
    if (!before.empty()) {
        Handle first = Get1Resource(before[0].type, before[0].id);
        RemoveResource(first);
        if (ResError() == noErr) {
            DisposeHandle(first);
            before.erase(before.begin());
        }
    }
    if (!before.empty()) ChangedResource(Get1Resource(before[0].type, before[0].id));
    Handle added = NewHandle(3);
    std::memcpy(*added, "new", 3);
    ResID newID = 0;
    while (Get1Resource(FOUR_CHAR_CODE('f', 'u', 'z', 'z'), newID)) ++newID;
    static const unsigned char kName[] = "\x04" "fuzz";
    AddResource(added, FOUR_CHAR_CODE('f', 'u', 'z', 'z'), newID, kName);
    if (ResError() == noErr) {
        before.push_back({FOUR_CHAR_CODE('f', 'u', 'z', 'z'), newID, "fuzz", "new"});
    } else {
        DisposeHandle(added);  // e.g. the map says read-only
    }
    CloseResFile(ref);
    if (PlatformLiveHandleCount() != handlesBefore) std::abort();  // closing disposes of every resource handle

    if (ResError() == noErr) {
        ref = PlatformOpenResFilePath(path.c_str(), fsRdPerm);
        if (ref == kResFileNotOpened) std::abort();  // what we wrote must open again
        if (!SameResources(before, Walk())) std::abort();
        CloseResFile(ref);
    }
    return 0;
}
