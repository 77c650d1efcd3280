// Resource Manager. Opening a file reads all of it and checks its map; the resources then live in memory
// and every write replaces the whole file atomically (a temporary file beside it, fsync, rename), so a
// failed or interrupted write leaves the old file as it was.
#include <Platform/Resources.h>

#include "files/FilesInternal.h"
#include "memory/MemoryInternal.h"
#include "resources/ResourceFile.h"

#include <Platform/TemporaryFile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

struct Resource {
    ResourceRecord record;  // record.data: the bytes last read from or written to the file
    Handle handle = nullptr;
};

struct OpenFile {
    ResFileRefNum refNum = 0;
    std::string path;  // canonical
    dev_t device = 0;
    ino_t inode = 0;
    bool writable = false;
    bool mapChanged = false;
    UInt16 mapAttributes = 0;
    std::vector<uint8_t> reserved;
    std::vector<Resource> resources;
};

// Where a file's type and creator are kept; best effort, as not every file system has user attributes.
const char kTypeAttribute[] = "user.hyplatform.filetype";
const char kCreatorAttribute[] = "user.hyplatform.creator";

constexpr off_t kMaxResourceFileSize = 256L << 20;

std::recursive_mutex gMutex;
std::vector<std::unique_ptr<OpenFile>> gChain;  // oldest first; searches go from the back
ResFileRefNum gCurrent = 0;
ResFileRefNum gLastRefNum = 2;  // 0 to 2 are the classic system numbers, never handed out
std::atomic<OSErr> gResError{noErr};

void SetError(OSErr err) { gResError.store(err, std::memory_order_relaxed); }

OpenFile *FindFile(ResFileRefNum refNum) {
    for (auto &f : gChain)
        if (f->refNum == refNum) return f.get();
    return nullptr;
}

size_t ChainIndex(ResFileRefNum refNum) {
    for (size_t i = 0; i < gChain.size(); ++i)
        if (gChain[i]->refNum == refNum) return i;
    return gChain.size();
}

bool HandleIsLive(Handle h) { return h && PlatformIsLiveHandle(h); }

// The resource whose handle is h, in any open file.
bool FindHandle(Handle h, OpenFile **file, Resource **resource) {
    if (!h) return false;
    for (auto &f : gChain) {
        for (auto &r : f->resources) {
            if (r.handle == h) {
                if (file) *file = f.get();
                if (resource) *resource = &r;
                return true;
            }
        }
    }
    return false;
}

Resource *FindResource(OpenFile *file, ResType type, ResID id) {
    for (auto &r : file->resources)
        if (r.record.type == type && r.record.id == id) return &r;
    return nullptr;
}

// The handle of a resource, made from its bytes the first time and the same handle afterwards.
Handle LoadResource(Resource *r) {
    if (r->handle && !HandleIsLive(r->handle)) r->handle = nullptr;  // disposed of behind our back
    if (r->handle) return r->handle;
    Handle h = NewHandle((Size)r->record.data.size());
    if (!h) {
        SetError(memFullErr);
        return nullptr;
    }
    if (!r->record.data.empty()) std::memcpy(*h, r->record.data.data(), r->record.data.size());
    PlatformSetHandleIsResource(h, true);
    r->handle = h;
    return h;
}

// The handle's bytes become the resource's stored bytes (for a change about to be written or to survive
// a detach).
void TakeHandleBytes(Resource *r) {
    if (!HandleIsLive(r->handle)) return;
    Size size = GetHandleSize(r->handle);
    const char *bytes = *r->handle;
    if (size > 0 && bytes)
        r->record.data.assign(bytes, bytes + size);
    else
        r->record.data.clear();
}

bool HasChanges(const OpenFile &f) {
    if (f.mapChanged) return true;
    for (const auto &r : f.resources)
        if (r.record.attributes & kResChanged) return true;
    return false;
}

std::string DirectoryOf(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const std::vector<uint8_t> &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

// Writes bytes into a new temporary file for path (keeping an old file's owner and mode, else 0666 less the
// umask) and puts it in place: replacing the old file, or, with replace false, only where there is none
// (dupFNErr otherwise).
OSErr WriteAndPlace(const std::string &path, const std::vector<uint8_t> &bytes, const struct stat *keepMode,
                    const std::vector<std::pair<std::string, std::string>> &attributes, bool replace) {
    TemporaryFile temp;
    int error = temp.Create(path, 0666);
    if (error != 0) return OSErrFromErrno(error);
    const int fd = temp.Fd();
    if (!WriteAll(fd, bytes)) return OSErrFromErrno(errno);
    if (keepMode) {
        // Owner first (only possible for a privileged process; failure is fine), then the mode, which a
        // change of owner may have cleared bits of.
        if (fchown(fd, keepMode->st_uid, keepMode->st_gid) != 0) { /* keep the writer's ownership */ }
        fchmod(fd, keepMode->st_mode & 07777);
    }
    for (const auto &a : attributes) fsetxattr(fd, a.first.c_str(), a.second.data(), a.second.size(), 0);
    error = temp.Commit(replace);
    if (error == EEXIST && !replace) return dupFNErr;
    return error == 0 ? (OSErr)noErr : OSErrFromErrno(error);
}

std::vector<std::pair<std::string, std::string>> ReadTypeAttributes(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char *name : {kTypeAttribute, kCreatorAttribute}) {
        char value[16];
        ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
        if (n > 0) out.emplace_back(name, std::string(value, (size_t)n));
    }
    return out;
}

// Writes the whole file as it now is and clears its changed marks.
OSErr WriteFile(OpenFile *f) {
    ResourceFileImage image;
    image.mapAttributes = f->mapAttributes;
    image.reserved = f->reserved;
    std::vector<std::vector<uint8_t>> pending(f->resources.size());
    for (size_t i = 0; i < f->resources.size(); ++i) {
        Resource &r = f->resources[i];
        image.resources.push_back(r.record);
        if ((r.record.attributes & kResChanged) && HandleIsLive(r.handle)) {
            Size size = GetHandleSize(r.handle);
            const char *bytes = *r.handle;
            image.resources.back().data.assign(bytes, bytes + (size > 0 && bytes ? size : 0));
        }
    }
    std::vector<uint8_t> bytes;
    OSErr err = SerializeResourceFile(image, &bytes);
    if (err != noErr) return err;

    PlatformHoldForTest("HYPLATFORM_TEST_HOLD_WRITE");
    struct stat st;
    bool haveOld = stat(f->path.c_str(), &st) == 0;
    err = WriteAndPlace(f->path, bytes, haveOld ? &st : nullptr, ReadTypeAttributes(f->path), true);
    if (err != noErr) return err;

    struct stat now;
    if (stat(f->path.c_str(), &now) == 0) f->device = now.st_dev, f->inode = now.st_ino;
    for (size_t i = 0; i < f->resources.size(); ++i) {
        f->resources[i].record.data = std::move(image.resources[i].data);
        f->resources[i].record.attributes &= (UInt8)~kResChanged;
    }
    f->mapChanged = false;
    return noErr;
}

bool ReadWholeFile(int fd, std::vector<uint8_t> *out) {
    out->clear();
    uint8_t buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        out->insert(out->end(), buffer, buffer + n);
    }
}

// Whether the file's 16-byte header puts its data and its map inside the file's size (read with pread, so
// the file position stays at the start).
bool HeaderFitsFile(int fd, uint64_t size) {
    uint8_t h[16];
    size_t got = 0;
    while (got < sizeof h) {
        const ssize_t n = pread(fd, h + got, sizeof h - got, (off_t)got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += (size_t)n;
    }
    if (got < sizeof h) return false;
    auto be32 = [&](int at) {
        return (uint64_t)h[at] << 24 | (uint64_t)h[at + 1] << 16 | (uint64_t)h[at + 2] << 8 | (uint64_t)h[at + 3];
    };
    return be32(0) + be32(8) <= size && be32(4) + be32(12) <= size;
}

ResFileRefNum NextRefNum() {
    for (int tries = 0; tries < 0x7FFF; ++tries) {
        gLastRefNum = gLastRefNum >= 0x7FFF ? 3 : (ResFileRefNum)(gLastRefNum + 1);
        if (!FindFile(gLastRefNum)) return gLastRefNum;
    }
    return kResFileNotOpened;
}

ResFileRefNum OpenPath(const std::string &givenPath, SInt8 permission) {
    char *resolved = realpath(givenPath.c_str(), nullptr);
    if (!resolved) {
        SetError(OSErrFromErrno(errno));
        return kResFileNotOpened;
    }
    std::string path = resolved;
    std::free(resolved);

    // Non-blocking, so that a FIFO put where a file should be cannot hold the process; only a regular file
    // is read.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        SetError(OSErrFromErrno(errno));
        return kResFileNotOpened;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        SetError(notAFileErr);
        return kResFileNotOpened;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // A file already open keeps its reference number and becomes current.
    for (auto &f : gChain) {
        if (f->device == st.st_dev && f->inode == st.st_ino) {
            close(fd);
            gCurrent = f->refNum;
            SetError(noErr);
            return f->refNum;
        }
    }
    // An empty file has no resource map yet (as a file without a resource fork). Everything else is read into
    // memory, so a file this large is no resource file anyone meant to open: it counts as damaged, found so
    // without reading it.
    if (st.st_size == 0 || st.st_size > kMaxResourceFileSize) {
        close(fd);
        SetError(st.st_size == 0 ? eofErr : mapReadErr);
        return kResFileNotOpened;
    }
    bool canWrite = access(path.c_str(), W_OK) == 0;
    if ((permission == fsWrPerm || permission == fsRdWrPerm) && !canWrite) {
        close(fd);
        SetError(permErr);
        return kResFileNotOpened;
    }

    // A header whose areas do not lie inside the file is damage found before the rest is read.
    if (!HeaderFitsFile(fd, (uint64_t)st.st_size)) {
        close(fd);
        SetError(mapReadErr);
        return kResFileNotOpened;
    }

    std::vector<uint8_t> bytes;
    bool readOk;
    try {
        readOk = ReadWholeFile(fd, &bytes);
    } catch (const std::bad_alloc &) {
        close(fd);
        SetError(memFullErr);
        return kResFileNotOpened;
    }
    int readError = errno;
    close(fd);
    if (!readOk) {
        SetError(OSErrFromErrno(readError));
        return kResFileNotOpened;
    }
    ResourceFileImage image;
    OSErr err;
    try {
        err = ParseResourceFile(bytes.data(), bytes.size(), &image);
    } catch (const std::bad_alloc &) {
        err = memFullErr;
    }
    // Bytes too few for a header are a damaged file like any other; eofErr is kept for an empty one.
    if (err == eofErr) err = mapReadErr;
    if (err != noErr) {
        SetError(err);
        return kResFileNotOpened;
    }

    ResFileRefNum refNum = NextRefNum();
    if (refNum == kResFileNotOpened) {
        SetError(ioErr);
        return kResFileNotOpened;
    }
    auto file = std::make_unique<OpenFile>();
    file->refNum = refNum;
    file->path = path;
    file->device = st.st_dev;
    file->inode = st.st_ino;
    file->writable = permission != fsRdPerm && canWrite && !(image.mapAttributes & kMapReadOnly);
    file->mapAttributes = image.mapAttributes;
    file->reserved = std::move(image.reserved);
    // Attributes are kept as the file holds them, so that a file only read is seen as it is. Bits the format
    // leaves undefined are dropped when the file is written: a writable file holding them is written again
    // when it closes, so that no strict reader is left a file it rejects.
    if (image.undefinedAttributes && file->writable) file->mapChanged = true;
    for (auto &record : image.resources) {
        Resource r;
        r.record = std::move(record);
        file->resources.push_back(std::move(r));
    }
    gChain.push_back(std::move(file));
    gCurrent = refNum;
    SetError(noErr);
    return refNum;
}

void ReleaseHandle(Resource *r) {
    if (HandleIsLive(r->handle)) {
        PlatformSetHandleIsResource(r->handle, false);
        DisposeHandle(r->handle);
    }
    r->handle = nullptr;
}

bool NamesEqual(const std::string &a, const unsigned char *pascal) {
    if (a.size() != pascal[0]) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = (unsigned char)a[i], y = pascal[i + 1];
        if (x >= 'a' && x <= 'z') x = (unsigned char)(x - 32);
        if (y >= 'a' && y <= 'z') y = (unsigned char)(y - 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace
}  // namespace platform

using namespace platform;

void FSpCreateResFile(const FSSpec *theSpec, OSType creator, OSType fileType, ScriptCode) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    std::string path;
    OSErr err = SpecToPath(theSpec, &path);
    if (err != noErr) return SetError(err);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) return SetError(dupFNErr);
    struct stat dirStat;
    if (stat(DirectoryOf(path).c_str(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)) return SetError(dirNFErr);

    std::vector<uint8_t> bytes;
    err = SerializeResourceFile(ResourceFileImage(), &bytes);
    if (err != noErr) return SetError(err);
    auto code = [](OSType v) {
        char c[4] = {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
        return std::string(c, 4);
    };
    // Never replaces a file that appeared meanwhile.
    err = WriteAndPlace(path, bytes, nullptr, {{kTypeAttribute, code(fileType)}, {kCreatorAttribute, code(creator)}},
                        false);
    if (err != noErr) return SetError(err);
    SetError(noErr);
}

ResFileRefNum FSpOpenResFile(const FSSpec *theSpec, SInt8 permission) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    std::string path;
    OSErr err = SpecToPath(theSpec, &path);
    if (err != noErr) {
        SetError(err);
        return kResFileNotOpened;
    }
    return OpenPath(path, permission);
}

ResFileRefNum PlatformOpenResFilePath(const char *path, SInt8 permission) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (!path || !path[0]) {
        SetError(paramErr);
        return kResFileNotOpened;
    }
    return OpenPath(path, permission);
}

void UseResFile(ResFileRefNum refNum) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    if (!FindFile(refNum)) return SetError(resFNotFound);
    gCurrent = refNum;
    SetError(noErr);
}

ResFileRefNum CurResFile(void) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    SetError(noErr);
    return gCurrent;
}

ResFileRefNum HomeResFile(Handle theResource) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f;
    if (!FindHandle(theResource, &f, nullptr)) {
        SetError(resNotFound);
        return kResFileNotOpened;
    }
    SetError(noErr);
    return f->refNum;
}

OSErr ResError(void) { return gResError.load(std::memory_order_relaxed); }

void UpdateResFile(ResFileRefNum refNum) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f = FindFile(refNum);
    if (!f) return SetError(resFNotFound);
    if (!f->writable || !HasChanges(*f)) return SetError(noErr);
    SetError(WriteFile(f));
}

void CloseResFile(ResFileRefNum refNum) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    size_t index = ChainIndex(refNum);
    if (index == gChain.size()) return SetError(resFNotFound);
    OpenFile *f = gChain[index].get();
    OSErr err = noErr;
    if (f->writable && HasChanges(*f)) err = WriteFile(f);
    for (auto &r : f->resources) ReleaseHandle(&r);
    gChain.erase(gChain.begin() + (std::ptrdiff_t)index);
    if (gCurrent == refNum) {
        if (gChain.empty())
            gCurrent = 0;
        else
            gCurrent = gChain[index > 0 ? index - 1 : gChain.size() - 1]->refNum;
    }
    SetError(err);
}

Handle Get1Resource(ResType theType, ResID theID) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f = FindFile(gCurrent);
    Resource *r = f ? FindResource(f, theType, theID) : nullptr;
    if (!r) {
        SetError(resNotFound);
        return nullptr;
    }
    SetError(noErr);
    return LoadResource(r);
}

Handle GetResource(ResType theType, ResID theID) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    size_t start = ChainIndex(gCurrent);
    if (start < gChain.size()) {
        for (size_t i = start + 1; i-- > 0;) {
            if (Resource *r = FindResource(gChain[i].get(), theType, theID)) {
                SetError(noErr);
                return LoadResource(r);
            }
        }
    }
    SetError(resNotFound);
    return nullptr;
}

Handle Get1NamedResource(ResType theType, ConstStr255Param name) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f = FindFile(gCurrent);
    if (f && name) {
        for (auto &r : f->resources) {
            if (r.record.type == theType && r.record.hasName && NamesEqual(r.record.name, name)) {
                SetError(noErr);
                return LoadResource(&r);
            }
        }
    }
    SetError(resNotFound);
    return nullptr;
}

SInt16 Count1Resources(ResType theType) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f = FindFile(gCurrent);
    SetError(noErr);
    if (!f) return 0;
    long count = std::count_if(f->resources.begin(), f->resources.end(),
                               [&](const Resource &r) { return r.record.type == theType; });
    return (SInt16)std::min<long>(count, 0x7FFF);
}

namespace {
std::vector<ResType> TypesOf(const OpenFile *f) {
    std::vector<ResType> types;
    if (f)
        for (const auto &r : f->resources)
            if (std::find(types.begin(), types.end(), r.record.type) == types.end()) types.push_back(r.record.type);
    return types;
}
}  // namespace

SInt16 Count1Types(void) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    SetError(noErr);
    return (SInt16)std::min<size_t>(TypesOf(FindFile(gCurrent)).size(), 0x7FFF);
}

void Get1IndType(ResType *theType, SInt16 index) {
    if (!theType) return SetError(paramErr);
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    const std::vector<ResType> types = TypesOf(FindFile(gCurrent));
    if (index < 1 || (size_t)index > types.size()) {
        *theType = 0;
        return SetError(resNotFound);
    }
    *theType = types[(size_t)index - 1];
    SetError(noErr);
}

Handle Get1IndResource(ResType theType, SInt16 index) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f = FindFile(gCurrent);
    if (f && index >= 1) {
        SInt16 seen = 0;
        for (auto &r : f->resources) {
            if (r.record.type == theType && ++seen == index) {
                SetError(noErr);
                return LoadResource(&r);
            }
        }
    }
    SetError(resNotFound);
    return nullptr;
}

void GetResInfo(Handle theResource, ResID *theID, ResType *theType, Str255 name) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    Resource *r;
    if (!FindHandle(theResource, nullptr, &r)) return SetError(resNotFound);
    if (theID) *theID = r->record.id;
    if (theType) *theType = r->record.type;
    if (name) {
        name[0] = r->record.hasName ? (unsigned char)r->record.name.size() : 0;
        if (r->record.hasName) std::memcpy(name + 1, r->record.name.data(), r->record.name.size());
    }
    SetError(noErr);
}

SInt16 GetResFileAttrs(ResFileRefNum refNum) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f = FindFile(refNum);
    if (!f) {
        SetError(resFNotFound);
        return 0;
    }
    SetError(noErr);
    return (SInt16)f->mapAttributes;
}

SInt16 GetResAttrs(Handle theResource) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    Resource *r;
    if (!FindHandle(theResource, nullptr, &r)) {
        SetError(resNotFound);
        return 0;
    }
    SetError(noErr);
    return r->record.attributes;
}

void SetResAttrs(Handle theResource, SInt16 attrs) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f;
    Resource *r;
    if (!FindHandle(theResource, &f, &r)) return SetError(resNotFound);
    r->record.attributes = (UInt8)((r->record.attributes & kResChanged) | ((UInt8)attrs & kResAttributesOnDisk));
    if (f->writable) f->mapChanged = true;
    SetError(noErr);
}

void DetachResource(Handle theResource) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    Resource *r;
    if (!FindHandle(theResource, nullptr, &r)) return SetError(resNotFound);
    // A change not yet written stays in the file's copy, so detaching does not lose it.
    if (r->record.attributes & kResChanged) TakeHandleBytes(r);
    if (HandleIsLive(r->handle)) PlatformSetHandleIsResource(r->handle, false);
    r->handle = nullptr;
    SetError(noErr);
}

void RemoveResource(Handle theResource) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f;
    Resource *r;
    if (!FindHandle(theResource, &f, &r)) return SetError(rmvResFailed);
    if (!f->writable || (r->record.attributes & kResProtected)) return SetError(rmvResFailed);
    if (HandleIsLive(r->handle)) PlatformSetHandleIsResource(r->handle, false);
    f->resources.erase(f->resources.begin() + (r - f->resources.data()));
    f->mapChanged = true;
    SetError(noErr);
}

void AddResource(Handle theData, ResType theType, ResID theID, ConstStr255Param name) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f = FindFile(gCurrent);
    if (!f || !f->writable || !HandleIsLive(theData) || FindHandle(theData, nullptr, nullptr) ||
        FindResource(f, theType, theID))
        return SetError(addResFailed);
    Resource r;
    r.record.type = theType;
    r.record.id = theID;
    if (name) {
        r.record.hasName = true;
        r.record.name.assign(reinterpret_cast<const char *>(name + 1), name[0]);
    }
    r.record.attributes = kResChanged;
    r.handle = theData;
    f->resources.push_back(std::move(r));
    f->mapChanged = true;
    PlatformSetHandleIsResource(theData, true);
    SetError(noErr);
}

void ChangedResource(Handle theResource) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f;
    Resource *r;
    if (!FindHandle(theResource, &f, &r)) return SetError(resNotFound);
    if (r->record.attributes & kResProtected) return SetError(resAttrErr);
    if (!f->writable) return SetError(permErr);
    r->record.attributes |= kResChanged;
    SetError(noErr);
}

void WriteResource(Handle theResource) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    OpenFile *f;
    Resource *r;
    if (!FindHandle(theResource, &f, &r)) return SetError(resNotFound);
    if (!(r->record.attributes & kResChanged) || !f->writable) return SetError(noErr);
    // Files are only ever written whole, so the map's pending changes go out with the data.
    SetError(WriteFile(f));
}

void ReleaseResource(Handle theResource) {
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    Resource *r;
    if (!FindHandle(theResource, nullptr, &r)) return SetError(resNotFound);
    // Releasing a changed resource would throw the change away.
    if (r->record.attributes & kResChanged) return SetError(resAttrErr);
    ReleaseHandle(r);
    SetError(noErr);
}

void GetIndString(Str255 theString, SInt16 strListID, SInt16 index) {
    if (!theString) return;
    theString[0] = 0;
    std::lock_guard<std::recursive_mutex> lock(gMutex);
    Resource *found = nullptr;
    size_t start = ChainIndex(gCurrent);
    if (start < gChain.size()) {
        for (size_t i = start + 1; i-- > 0 && !found;)
            found = FindResource(gChain[i].get(), FOUR_CHAR_CODE('S', 'T', 'R', '#'), strListID);
    }
    if (!found) return SetError(resNotFound);
    const uint8_t *bytes = found->record.data.data();
    size_t size = found->record.data.size();
    if (HandleIsLive(found->handle)) {
        bytes = reinterpret_cast<const uint8_t *>(*found->handle);
        size = bytes ? (size_t)std::max<Size>(GetHandleSize(found->handle), 0) : 0;
    }
    SetError(resNotFound);
    if (size < 2 || index < 1) return;
    const size_t count = ((size_t)bytes[0] << 8) | bytes[1];
    if ((size_t)index > count) return;
    size_t at = 2;
    for (SInt16 i = 1;; ++i) {
        if (at >= size || size - at - 1 < bytes[at]) return;  // malformed list
        if (i == index) {
            std::memcpy(theString, bytes + at, (size_t)bytes[at] + 1);
            break;
        }
        at += (size_t)bytes[at] + 1;
    }
    SetError(noErr);
}
