// Ports and offscreen worlds: the registry of live ports, the current port, pixel states, the pen and
// colour state of ports, and regions as rectangle holders.
#include "quickdraw/GrafPortImpl.h"
#include "quickdraw/PixelMemory.h"

#include <Platform/Memory.h>

#include "memory/MemoryInternal.h"

#include <memory>
#include <mutex>
#include <unordered_map>

// A dummy device, so that GetGWorld hands back something SetGWorld accepts again.
struct GDeviceRec {
    int unused;
};

namespace {

GDeviceRec gMainDeviceRec;
// A GDHandle is a pointer to a pointer, so GetGWorld hands out the address of this variable and
// needs a static to point at.
GDeviceRec *gMainDevicePtr = &gMainDeviceRec;

constexpr UInt32 k32ARGBFormat = 0x00000020;  // 32 bits, alpha first
constexpr SInt16 kRGBDirect = 16;

// Owns the records of the live ports. The lock guards all of it, and the three maps must change
// together: a port left in byPixMap or byHandle after leaving ports would be handed out as a
// dangling pointer.
struct PortRegistry {
    std::mutex lock;
    std::unordered_map<GrafPtr, std::unique_ptr<GrafPortRec>> ports;
    std::unordered_map<const void *, GrafPtr> byPixMap;  // PixMap record address -> port
    std::unordered_map<PixMapHandle, GrafPtr> byHandle;
    GrafPtr current = nullptr;
    GrafPtr defaultPort = nullptr;
    // Counts only ports with isWorld set, so window ports and the default port do not show in
    // PlatformLiveGWorldCount.
    long worlds = 0;
};

PortRegistry &reg() {
    static PortRegistry *r = new PortRegistry;  // outlives static destructors that may dispose ports
    return *r;
}

// One value per thread, so QDError reports the calling thread's last result and needs no lock.
thread_local QDErr gQDErr = noErr;


// The whole 16-bit range: intersecting it with a port rectangle gives the port rectangle back,
// which means no clipping.
const Rect kWideOpen = {-32768, -32768, 32767, 32767};

// Four bytes a pixel, rounded up to a multiple of 16: width 5 needs 20 bytes, and (20 + 15) & ~15
// gives 32; width 4 stays at 16.
long rowBytesFor(long width) { return (width * 4 + 15) & ~15L; }

// Builds the record; pixels either owned (base null: allocate) or the caller's.
GrafPtr makePort(long width, long height, void *base, long rowBytes, bool isWorld, OSErr *outErr) {
    auto fail = [&](OSErr e) -> GrafPtr {
        if (outErr) *outErr = e;
        return nullptr;
    };
    // The size is judged while still in longs, before anything is allocated and before the casts
    // to SInt16 below could cut it short.
    if (!PlatformFrameSizeFits(width, height)) return fail(paramErr);
    void *owned = nullptr;
    size_t ownedBytes = 0;
    if (!base) {
        rowBytes = rowBytesFor(width);
        size_t bytes = 0;
        if (__builtin_mul_overflow(static_cast<size_t>(rowBytes), static_cast<size_t>(height), &bytes))
            return fail(memFullErr);
        owned = QDPixelAlloc(bytes);
        if (!owned) return fail(memFullErr);
        // QDPixelFree chooses between the C runtime and the mapped pool by size, so the count
        // given to QDPixelAlloc has to be kept and passed back unchanged.
        ownedBytes = bytes;
        base = owned;
    }
    Handle pmH = NewHandleClear(sizeof(PixMap));
    if (!pmH) {
        // For caller memory owned is null here and QDPixelFree returns at once, so the caller's
        // pixels are left alone.
        QDPixelFree(owned, ownedBytes);
        return fail(memFullErr);
    }
    auto pm = reinterpret_cast<PixMapHandle>(pmH);
    Rect bounds = {0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    PixMap &pmr = **pm;
    pmr.baseAddr = static_cast<Ptr>(base);
    pmr.rowBytes = static_cast<SInt32>(rowBytes);
    pmr.bounds = bounds;
    pmr.pixelType = kRGBDirect;
    pmr.pixelSize = 32;
    pmr.cmpCount = 3;
    pmr.cmpSize = 8;
    pmr.pixelFormat = k32ARGBFormat;

    auto rec = std::make_unique<GrafPortRec>();
    rec->portRect = bounds;
    rec->pixMap = pm;
    rec->pixelsState = 0;
    rec->foreColor = {0, 0, 0};
    rec->backColor = {0xFFFF, 0xFFFF, 0xFFFF};
    rec->penMode = patCopy;
    rec->penSize = {1, 1};
    rec->penLoc = {0, 0};
    rec->clipRect = kWideOpen;
    rec->owner = nullptr;
    rec->damageProc = nullptr;
    rec->damageContext = nullptr;
    rec->isWorld = isWorld;
    rec->ownedPixels = owned;
    rec->ownedBytes = ownedBytes;
    // Taken before the record moves into the map, since rec is null afterwards. The record stays
    // at this address, which serves as the port's identity.
    GrafPtr port = rec.get();

    PortRegistry &r = reg();
    // The lock is taken only once the port is complete, so allocation does not hold up other
    // threads and no lookup can find a half-built port.
    std::lock_guard<std::mutex> g(r.lock);
    // The key is the record's address, the same one GetPortBitMapForCopyBits returns, so the
    // record has to stay there until PlatformDisposePort erases the entry.
    r.byPixMap[*pm] = port;
    r.byHandle[pm] = port;
    r.ports[port] = std::move(rec);
    if (isWorld) ++r.worlds;
    if (outErr) *outErr = noErr;
    return port;
}

// The default port exists before anything asks for the current port.
void ensureDefault() {
    static std::once_flag once;
    // makePort takes the registry lock itself and the mutex is not recursive, so ensureDefault()
    // must be called before the caller locks, and this lambda locks only after makePort has
    // returned.
    std::call_once(once, [] {
        GrafPtr d = makePort(1, 1, nullptr, 0, false, nullptr);
        PortRegistry &r = reg();
        std::lock_guard<std::mutex> g(r.lock);
        r.defaultPort = d;
        if (!r.current) r.current = d;
    });
}

// Caller holds the lock and has called ensureDefault().
GrafPtr currentLocked(PortRegistry &r) {
    if (!r.current || !r.ports.count(r.current)) r.current = r.defaultPort;
    return r.current;
}

// The pointer is only compared as a key, never followed, so a stale or foreign pointer can be
// tested. Callers must do this before reading any field of the port.
bool isLiveLocked(PortRegistry &r, GrafPtr port) { return port && r.ports.count(port) != 0; }

RegionRec *regionOf(RgnHandle rgn) {
    Handle h = reinterpret_cast<Handle>(rgn);
    // Liveness comes first because the size query and the dereference below need a real handle.
    // Handles too small for a RegionRec are refused; larger ones pass.
    if (!PlatformIsLiveHandle(h) || GetHandleSize(h) < static_cast<Size>(sizeof(RegionRec))) return nullptr;
    return reinterpret_cast<RegionRec *>(*h);
}

}  // namespace

// ---- Services for the other managers ----

GrafPtr PlatformNewPort(SInt16 width, SInt16 height, OSErr *outErr) {
    return makePort(width, height, nullptr, 0, false, outErr);
}

GrafPtr PlatformNewPortOverPixels(void *base, long rowBytes, SInt16 width, SInt16 height) {
    // Width 10 needs rowBytes of at least 40, and 42 is refused as no multiple of 4. The height is
    // left to makePort's size check.
    if (!base || width <= 0 || rowBytes < 4L * width || rowBytes % 4 != 0) return nullptr;
    return makePort(width, height, base, rowBytes, false, nullptr);
}

void PlatformDisposePort(GrafPtr port) {
    // Declared outside the locked block so that the record outlives it: the handle and the pixels
    // are released from its fields after the lock is dropped.
    std::unique_ptr<GrafPortRec> rec;
    PortRegistry &r = reg();
    {
        std::lock_guard<std::mutex> g(r.lock);
        if (!isLiveLocked(r, port) || port == r.defaultPort) return;
        auto it = r.ports.find(port);
        rec = std::move(it->second);
        r.ports.erase(it);
        // Both keys come from the pixel map handle, so they are erased before DisposeHandle below;
        // afterwards *rec->pixMap could no longer be read.
        r.byPixMap.erase(*rec->pixMap);
        r.byHandle.erase(rec->pixMap);
        if (rec->isWorld) --r.worlds;
        if (r.current == port) r.current = r.defaultPort;
    }
    DisposeHandle(reinterpret_cast<Handle>(rec->pixMap));
    QDPixelFree(rec->ownedPixels, rec->ownedBytes);
}

GrafPtr PlatformPortOfPixMap(PixMapHandle pm) {
    if (!pm) return nullptr;
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byHandle.find(pm);
    return it == r.byHandle.end() ? nullptr : it->second;
}

GrafPtr PlatformPortOfBitMap(const BitMap *bits) {
    if (!bits) return nullptr;
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    // Matches by address alone. A BitMap the caller filled in itself is not found, even with equal
    // fields, and CopyBits then reads that BitMap directly.
    auto it = r.byPixMap.find(bits);
    return it == r.byPixMap.end() ? nullptr : it->second;
}

GrafPtr PlatformCurrentPort(void) {
    ensureDefault();
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    return currentLocked(r);
}

GrafPtr PlatformDefaultPort(void) {
    ensureDefault();
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    return r.defaultPort;
}

void PlatformSetPortDamageProc(GrafPtr port, PlatformPortDamageProc proc, void *context) {
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    if (!isLiveLocked(r, port)) return;
    port->damageProc = proc;
    port->damageContext = context;
}

void PlatformPortDamaged(GrafPtr port, const Rect *changed) {
    if (!port || !changed) return;
    PlatformPortDamageProc proc = nullptr;
    void *ctx = nullptr;
    Rect area;
    {
        PortRegistry &r = reg();
        std::lock_guard<std::mutex> g(r.lock);
        if (!isLiveLocked(r, port) || !port->damageProc) return;
        // The callback is skipped when the change lies wholly outside the port, so a damage
        // procedure does not see an empty rectangle.
        if (!SectRect(changed, &port->portRect, &area)) return;
        proc = port->damageProc;
        ctx = port->damageContext;
    }
    // Called without the lock: a display may well draw or read ports from it.
    proc(ctx, port, &area);
}

// Reads the port without a liveness check or lock: the caller must pass a live port, as canvasFor
// does with the current one.
bool PlatformPortDrawArea(GrafPtr port, Rect *area) { return SectRect(&port->portRect, &port->clipRect, area); }

// True means the handle is a region, not that it has an area: an empty region returns true, and as
// a CopyBits mask it then clips everything away.
bool PlatformRegionBounds(RgnHandle rgn, Rect *bounds) {
    RegionRec *rr = regionOf(rgn);
    if (!rr) {
        *bounds = Rect{0, 0, 0, 0};
        return false;
    }
    *bounds = rr->rgnBBox;
    return true;
}

// ---- Public calls ----

extern "C" {

QDErr NewGWorld(GWorldPtr *offscreenGWorld, SInt16 pixelDepth, const Rect *boundsRect, CTabHandle, GDHandle,
                GWorldFlags) {
    if (!offscreenGWorld) return gQDErr = paramErr;
    *offscreenGWorld = nullptr;
    if ((pixelDepth != 0 && pixelDepth != 32) || !boundsRect) return gQDErr = paramErr;
    // Widths in plain ints: a rectangle may span the whole 16-bit range.
    long width = long(boundsRect->Right) - long(boundsRect->Left);
    // Left -32768 to right 32767 gives 65535, more than an SInt16 holds. Only the size is used: a
    // rectangle from (10, 20) to (110, 220) makes a port of 100 by 200 starting at (0, 0).
    long height = long(boundsRect->Bottom) - long(boundsRect->Top);
    OSErr err = noErr;
    GrafPtr port = makePort(width, height, nullptr, 0, true, &err);
    if (!port) return gQDErr = err;
    *offscreenGWorld = port;
    return gQDErr = noErr;
}

void DisposeGWorld(GWorldPtr offscreenGWorld) {
    {
        PortRegistry &r = reg();
        std::lock_guard<std::mutex> g(r.lock);
        // Window ports and the default port are ignored here. The block ends before
        // PlatformDisposePort, which takes the same lock and would otherwise deadlock.
        if (!isLiveLocked(r, offscreenGWorld) || !offscreenGWorld->isWorld) return;
    }
    PlatformDisposePort(offscreenGWorld);
}

void GetGWorld(CGrafPtr *port, GDHandle *gdh) {
    if (port) *port = PlatformCurrentPort();
    if (gdh) *gdh = &gMainDevicePtr;
}

// An unknown or null port leaves the current one in place, so that drawing always has a live port.
void SetGWorld(CGrafPtr port, GDHandle) { SetPort(port); }

void SetPort(GrafPtr port) {
    ensureDefault();
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    if (isLiveLocked(r, port)) r.current = port;
}

void GetPort(GrafPtr *port) {
    if (port) *port = PlatformCurrentPort();
}

PixMapHandle GetGWorldPixMap(GWorldPtr offscreenGWorld) { return GetPortPixMap(offscreenGWorld); }

PixMapHandle GetPortPixMap(CGrafPtr port) {
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    return isLiveLocked(r, port) ? port->pixMap : nullptr;
}

const BitMap *GetPortBitMapForCopyBits(CGrafPtr port) {
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    if (!isLiveLocked(r, port)) return nullptr;
    // A PixMap begins with a BitMap's fields; CopyBits finds the port again from this address.
    return reinterpret_cast<const BitMap *>(*port->pixMap);
}

Rect *GetPortBounds(CGrafPtr port, Rect *rect) {
    if (!rect) return nullptr;
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    *rect = isLiveLocked(r, port) ? port->portRect : Rect{0, 0, 0, 0};
    return rect;
}

Boolean IsValidPort(CGrafPtr port) {
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    return isLiveLocked(r, port);
}

GWorldFlags GetPixelsState(PixMapHandle pm) {
    GrafPtr port = PlatformPortOfPixMap(pm);
    if (!port) {
        gQDErr = paramErr;
        return 0;
    }
    gQDErr = noErr;
    return port->pixelsState;
}

// Only the locked bit means something: pixels are never purged here.
void SetPixelsState(PixMapHandle pm, GWorldFlags state) {
    GrafPtr port = PlatformPortOfPixMap(pm);
    if (!port) {
        gQDErr = paramErr;
        return;
    }
    port->pixelsState = state & (pixelsLocked | pixelsPurgeable);
    gQDErr = noErr;
}

Boolean LockPixels(PixMapHandle pm) {
    GrafPtr port = PlatformPortOfPixMap(pm);
    if (!port) {
        gQDErr = paramErr;
        return false;
    }
    // A flag, not a count: one UnlockPixels undoes any number of LockPixels calls.
    port->pixelsState |= pixelsLocked;
    gQDErr = noErr;
    return true;
}

void UnlockPixels(PixMapHandle pm) {
    GrafPtr port = PlatformPortOfPixMap(pm);
    if (!port) {
        gQDErr = paramErr;
        return;
    }
    port->pixelsState &= ~GWorldFlags(pixelsLocked);
    gQDErr = noErr;
}

Ptr GetPixBaseAddr(PixMapHandle pm) {
    GrafPtr port = PlatformPortOfPixMap(pm);
    // Answers whether or not the pixels are locked, and leaves QDError as it was.
    return port ? (*port->pixMap)->baseAddr : nullptr;
}

long GetPixRowBytes(PixMapHandle pm) {
    GrafPtr port = PlatformPortOfPixMap(pm);
    return port ? (*port->pixMap)->rowBytes : 0;
}

// Reading does not clear the value; it stays until another call on this thread sets it.
QDErr QDError(void) { return gQDErr; }

long PlatformLiveGWorldCount(void) {
    PortRegistry &r = reg();
    std::lock_guard<std::mutex> g(r.lock);
    return r.worlds;
}

// ---- Colours, pen and clip of the current port ----

void RGBForeColor(const RGBColor *color) {
    // All 16 bits of each channel are kept, so GetForeColor returns them exactly; drawing uses the
    // high byte, 0x80FF painting as 0x80.
    if (color) PlatformCurrentPort()->foreColor = *color;
}

void RGBBackColor(const RGBColor *color) {
    if (color) PlatformCurrentPort()->backColor = *color;
}

void GetForeColor(RGBColor *color) {
    if (color) *color = PlatformCurrentPort()->foreColor;
}

void GetBackColor(RGBColor *color) {
    if (color) *color = PlatformCurrentPort()->backColor;
}

void PenMode(SInt16 mode) { PlatformCurrentPort()->penMode = mode; }

void PenSize(SInt16 width, SInt16 height) {
    // Point takes the vertical part first: PenSize(3, 2) stores {2, 3}. Negative sizes become 0,
    // with which frames and lines draw nothing, though LineTo still moves the pen.
    PlatformCurrentPort()->penSize = Point{static_cast<SInt16>(height < 0 ? 0 : height),
                                           static_cast<SInt16>(width < 0 ? 0 : width)};
}

void PenNormal(void) {
    GrafPtr port = PlatformCurrentPort();
    // Only size and mode are reset; pen location, colours and clip stay.
    port->penSize = Point{1, 1};
    port->penMode = patCopy;
}

void MoveTo(SInt16 h, SInt16 v) { PlatformCurrentPort()->penLoc = Point{v, h}; }

void ClipRect(const Rect *r) {
    // Stored as given, even when it reaches outside the port; each drawing intersects it with the
    // port rectangle.
    if (r) PlatformCurrentPort()->clipRect = *r;
}

void GetClip(RgnHandle rgn) { RectRgn(rgn, &PlatformCurrentPort()->clipRect); }

void SetClip(RgnHandle rgn) {
    Rect bounds;
    // A handle that is no region leaves the clip unchanged, while an empty region sets an empty
    // clip and so stops all drawing.
    if (PlatformRegionBounds(rgn, &bounds)) PlatformCurrentPort()->clipRect = bounds;
}

// ---- Regions ----

RgnHandle NewRgn(void) {
    // Cleared memory makes the new region empty, with a rectangle of (0, 0, 0, 0).
    Handle h = NewHandleClear(sizeof(RegionRec));
    if (!h) return nullptr;
    reinterpret_cast<RegionRec *>(*h)->rgnSize = static_cast<SInt16>(sizeof(RegionRec));
    return reinterpret_cast<RgnHandle>(h);
}

void DisposeRgn(RgnHandle rgn) {
    // Null and handles that are not live regions fail this test and are ignored.
    if (regionOf(rgn)) DisposeHandle(reinterpret_cast<Handle>(rgn));
}

// An empty rectangle gives the empty region (0, 0, 0, 0).
void RectRgn(RgnHandle rgn, const Rect *r) {
    RegionRec *rr = regionOf(rgn);
    if (!rr || !r) return;
    rr->rgnBBox = EmptyRect(r) ? Rect{0, 0, 0, 0} : *r;
}

}  // extern "C"
