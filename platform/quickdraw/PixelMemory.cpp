#include "quickdraw/PixelMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// Buffers from this size on are mapped directly (fresh mappings read as zero without a clear) and may
// be pooled; smaller ones come from the C runtime, which recycles them cheaply already.
constexpr size_t kMappedFrom = 1u << 20;
// Mapped buffers start on a 2 MiB boundary and take whole 2 MiB steps, offered to the kernel for huge
// pages: a frame then needs a few TLB entries instead of one for every 4 KiB, and a pass streaming through
// a frame fresh from memory does not stop for a page walk every 4 KiB. Where the kernel has no huge pages
// the advice is ignored and the buffer behaves as any mapping (only the pages touched are backed).
constexpr size_t kHugePage = size_t(2) << 20;
// The pool: a few buffers, a byte cap (four 3840 x 2160 frames fit).
constexpr size_t kPoolMaxBuffers = 4;
constexpr size_t kPoolMaxBytes = size_t(160) << 20;

struct Pool {
    std::mutex lock;
    struct Entry {
        void *p;
        size_t bytes;
    };
    std::vector<Entry> entries;  // oldest first
    size_t total = 0;
};

Pool &pool() {
    static Pool *p = new Pool;  // outlives static destructors that may still free ports
    return *p;
}

void *takeFromPool(size_t bytes) {
    Pool &pl = pool();
    std::lock_guard<std::mutex> g(pl.lock);
    for (size_t i = pl.entries.size(); i-- > 0;) {
        if (pl.entries[i].bytes == bytes) {
            void *p = pl.entries[i].p;
            pl.entries.erase(pl.entries.begin() + static_cast<std::ptrdiff_t>(i));
            pl.total -= bytes;
            return p;
        }
    }
    return nullptr;
}

// The length of the mapping behind a buffer of this many bytes; 0 when it cannot be represented.
size_t mappedLength(size_t bytes) {
    if (bytes > SIZE_MAX - kHugePage) return 0;
    return (bytes + kHugePage - 1) & ~(kHugePage - 1);
}

void *mapPixels(size_t bytes) {
    const size_t length = mappedLength(bytes);
    if (length == 0 || length > SIZE_MAX - kHugePage) return nullptr;
    // Reserve one huge page more than needed, then give back what lies before and after the aligned part.
    const size_t reserved = length + kHugePage;
    void *raw = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) & ~uintptr_t(kHugePage - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const size_t after = (start + reserved) - (aligned + length);
    if (after > 0) munmap(reinterpret_cast<void *>(aligned + length), after);
    void *p = reinterpret_cast<void *>(aligned);
#ifdef MADV_HUGEPAGE
    (void)madvise(p, length, MADV_HUGEPAGE);  // advice only: a kernel without huge pages refuses it
#endif
    return p;
}

void unmapPixels(void *p, size_t bytes) {
    munmap(p, mappedLength(bytes));
}

}  // namespace

void *QDPixelAlloc(size_t bytes) {
    if (bytes == 0) bytes = 64;
    if (bytes < kMappedFrom) {
        void *p = nullptr;
        size_t rounded = (bytes + 63) & ~size_t(63);
        if (rounded < bytes || posix_memalign(&p, 64, rounded) != 0) return nullptr;
        std::memset(p, 0, rounded);
        return p;
    }
    if (void *p = takeFromPool(bytes)) {
        // A reused buffer holds the last world's pixels: new worlds must read as zero.
        std::memset(p, 0, bytes);
        return p;
    }
    return mapPixels(bytes);
}

void QDPixelFree(void *p, size_t bytes) {
    if (!p) return;
    if (bytes == 0) bytes = 64;
    if (bytes < kMappedFrom) {
        std::free(p);
        return;
    }
    std::vector<Pool::Entry> evicted;
    if (bytes <= kPoolMaxBytes) {
        Pool &pl = pool();
        std::lock_guard<std::mutex> g(pl.lock);
        // The newest buffer is the likeliest to be asked for again: make room by evicting the oldest.
        while (!pl.entries.empty() &&
               (pl.entries.size() >= kPoolMaxBuffers || pl.total + bytes > kPoolMaxBytes)) {
            evicted.push_back(pl.entries.front());
            pl.total -= pl.entries.front().bytes;
            pl.entries.erase(pl.entries.begin());
        }
        pl.entries.push_back({p, bytes});
        pl.total += bytes;
        p = nullptr;
    }
    for (const Pool::Entry &e : evicted) unmapPixels(e.p, e.bytes);
    if (p) unmapPixels(p, bytes);
}
