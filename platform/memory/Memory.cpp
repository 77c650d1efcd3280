// Memory Manager: pointers and handles that know their size.
//
// Every live block is kept in a registry, so that a null, freed or foreign pointer given to DisposePtr,
// GetPtrSize, DisposeHandle or GetHandleSize is recognised and refused without touching memory. One mutex
// guards the registry; the block operations themselves are a hash look-up and a malloc/free.
#include <Platform/Memory.h>

#include "memory/MemoryInternal.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

// A handle is the address of its master pointer; the record begins with it, so the handle and the
// record's address are the same.
struct HandleRec {
    Ptr master = nullptr;  // the data, never null while the handle lives
    Size size = 0;         // logical size
    Size capacity = 0;     // bytes allocated behind master (>= size, >= 1)
    SInt8 state = 0;       // kHandleLockedMask | kHandleResourceMask | purgeable (0x40)
};

constexpr SInt8 kHandlePurgeableMask = 0x40;
constexpr SInt8 kHandleStateBits = static_cast<SInt8>(kHandleLockedMask | kHandlePurgeableMask | kHandleResourceMask);

struct Registry {
    std::mutex lock;
    std::unordered_map<const void *, Size> ptrs;                          // data address -> size
    std::unordered_map<const void *, std::unique_ptr<HandleRec>> handles;  // handle -> record
};

Registry &registry() {
    // Never destroyed: blocks may be freed by other libraries' static destructors after ours ran.
    static Registry *r = new Registry;
    return *r;
}

thread_local OSErr gMemErr = noErr;

// Larger requests are refused outright (memFullErr): no machine has it, and some allocators (the
// sanitizers') end the process instead of failing for sizes that absurd.
constexpr Size kMaxBlockSize = Size(1) << 39;

void setErr(OSErr e) { gMemErr = e; }

// Zero-size blocks still get a real, distinct address.
size_t allocBytes(Size n) { return n > 0 ? static_cast<size_t>(n) : 1; }

Ptr allocPtr(Size byteCount, bool clear) {
    if (byteCount < 0) {
        setErr(paramErr);
        return nullptr;
    }
    if (byteCount > kMaxBlockSize) {
        setErr(memFullErr);
        return nullptr;
    }
    void *p = clear ? std::calloc(1, allocBytes(byteCount)) : std::malloc(allocBytes(byteCount));
    if (!p) {
        setErr(memFullErr);
        return nullptr;
    }
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.ptrs[p] = byteCount;
    }
    setErr(noErr);
    return static_cast<Ptr>(p);
}

Handle allocHandle(Size byteCount, bool clear) {
    if (byteCount < 0) {
        setErr(paramErr);
        return nullptr;
    }
    if (byteCount > kMaxBlockSize) {
        setErr(memFullErr);
        return nullptr;
    }
    auto rec = std::make_unique<HandleRec>();
    size_t n = allocBytes(byteCount);
    void *p = clear ? std::calloc(1, n) : std::malloc(n);
    if (!p) {
        setErr(memFullErr);
        return nullptr;
    }
    rec->master = static_cast<Ptr>(p);
    rec->size = byteCount;
    rec->capacity = static_cast<Size>(n);
    Handle h = &rec->master;
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        r.handles[h] = std::move(rec);
    }
    setErr(noErr);
    return h;
}

// Looks a handle up; the caller holds the registry lock. Sets MemError for null or unknown handles.
HandleRec *findHandleLocked(Registry &r, Handle h) {
    if (!h) {
        setErr(nilHandleErr);
        return nullptr;
    }
    auto it = r.handles.find(h);
    if (it == r.handles.end()) {
        setErr(memWZErr);
        return nullptr;
    }
    return it->second.get();
}

}  // namespace

extern "C" {

Ptr NewPtr(Size byteCount) { return allocPtr(byteCount, false); }

Ptr NewPtrClear(Size byteCount) { return allocPtr(byteCount, true); }

void DisposePtr(Ptr p) {
    if (!p) {
        setErr(nilHandleErr);
        return;
    }
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        auto it = r.ptrs.find(p);
        if (it == r.ptrs.end()) {
            setErr(memWZErr);
            return;
        }
        r.ptrs.erase(it);
    }
    std::free(p);
    setErr(noErr);
}

Size GetPtrSize(Ptr p) {
    if (!p) {
        setErr(nilHandleErr);
        return 0;
    }
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.ptrs.find(p);
    if (it == r.ptrs.end()) {
        setErr(memWZErr);
        return 0;
    }
    setErr(noErr);
    return it->second;
}

Handle NewHandle(Size byteCount) { return allocHandle(byteCount, false); }

Handle NewHandleClear(Size byteCount) { return allocHandle(byteCount, true); }

void DisposeHandle(Handle h) {
    std::unique_ptr<HandleRec> rec;
    Registry &r = registry();
    {
        std::lock_guard<std::mutex> g(r.lock);
        if (!findHandleLocked(r, h)) return;
        auto it = r.handles.find(h);
        rec = std::move(it->second);
        r.handles.erase(it);
    }
    std::free(rec->master);
    setErr(noErr);
}

Size GetHandleSize(Handle h) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    HandleRec *rec = findHandleLocked(r, h);
    if (!rec) return 0;
    setErr(noErr);
    return rec->size;
}

// Grows or shrinks the block; new bytes read as zero. A locked block keeps its address: it may shrink, or
// grow within what is already allocated behind it, otherwise the call fails with memFullErr and the
// handle is unchanged.
void SetHandleSize(Handle h, Size newSize) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    HandleRec *rec = findHandleLocked(r, h);
    if (!rec) return;
    if (newSize < 0) {
        setErr(paramErr);
        return;
    }
    if (newSize <= rec->capacity) {
        if (newSize > rec->size) std::memset(rec->master + rec->size, 0, static_cast<size_t>(newSize - rec->size));
        rec->size = newSize;
        setErr(noErr);
        return;
    }
    if ((rec->state & kHandleLockedMask) || newSize > kMaxBlockSize) {
        setErr(memFullErr);
        return;
    }
    void *p = std::realloc(rec->master, static_cast<size_t>(newSize));
    if (!p) {
        setErr(memFullErr);
        return;
    }
    rec->master = static_cast<Ptr>(p);
    std::memset(rec->master + rec->size, 0, static_cast<size_t>(newSize - rec->size));
    rec->size = newSize;
    rec->capacity = newSize;
    setErr(noErr);
}

void HLock(Handle h) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (HandleRec *rec = findHandleLocked(r, h)) {
        rec->state = static_cast<SInt8>(rec->state | kHandleLockedMask);
        setErr(noErr);
    }
}

void HUnlock(Handle h) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (HandleRec *rec = findHandleLocked(r, h)) {
        rec->state = static_cast<SInt8>(rec->state & ~kHandleLockedMask);
        setErr(noErr);
    }
}

SInt8 HGetState(Handle h) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    HandleRec *rec = findHandleLocked(r, h);
    if (!rec) return 0;
    setErr(noErr);
    return rec->state;
}

void HSetState(Handle h, SInt8 flags) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (HandleRec *rec = findHandleLocked(r, h)) {
        rec->state = static_cast<SInt8>(flags & kHandleStateBits);
        setErr(noErr);
    }
}

// Blocks never move on their own here, so there is nothing to move; the handle is still checked.
void MoveHHi(Handle h) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (findHandleLocked(r, h)) setErr(noErr);
}

OSErr MemError(void) { return gMemErr; }

void BlockMoveData(const void *srcPtr, void *destPtr, Size byteCount) {
    if (byteCount <= 0 || !srcPtr || !destPtr) return;
    std::memmove(destPtr, srcPtr, static_cast<size_t>(byteCount));
}

void BlockMove(const void *srcPtr, void *destPtr, Size byteCount) { BlockMoveData(srcPtr, destPtr, byteCount); }

long PlatformLivePtrCount(void) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    return static_cast<long>(r.ptrs.size());
}

long PlatformLiveHandleCount(void) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    return static_cast<long>(r.handles.size());
}

}  // extern "C"

void PlatformSetHandleIsResource(Handle h, bool isResource) {
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    if (HandleRec *rec = findHandleLocked(r, h)) {
        rec->state = static_cast<SInt8>(isResource ? (rec->state | kHandleResourceMask)
                                                   : (rec->state & ~kHandleResourceMask));
        setErr(noErr);
    }
}

bool PlatformIsLiveHandle(Handle h) {
    if (!h) return false;
    Registry &r = registry();
    std::lock_guard<std::mutex> g(r.lock);
    return r.handles.count(h) != 0;
}
