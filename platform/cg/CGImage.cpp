// Immutable, reference-counted images. A copy is a new image object sharing the same pixel store, so that
// counting live images sees every reference holder separately while copying stays cheap.
#include "CGInternal.h"

#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {
std::atomic<long> gLiveImages{0};

// Live images by their 32-bit value. Values count up from 1 and skip 0 and values still in use when they
// wrap, so a stale value never finds a newer image before four billion images have been made.
struct Registry {
    std::mutex lock;
    std::unordered_map<SInt32, CGImage *> byID;
    UInt32 next = 1;
};
Registry &TheRegistry() {
    static Registry *r = new Registry;  // outlives images released by other static destructors
    return *r;
}

bool Register(CGImage *image) {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    for (;;) {
        SInt32 id = (SInt32)r.next++;
        if (id == 0 || r.byID.count(id)) continue;
        try {
            r.byID.emplace(id, image);
        } catch (const std::bad_alloc &) {
            return false;
        }
        image->id = id;
        return true;
    }
}

void Unregister(CGImage *image) {
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    r.byID.erase(image->id);
}

CGImageRef NewImage(std::shared_ptr<const CGPixels> pixels) {
    CGImage *image = new (std::nothrow) CGImage;
    if (!image) return nullptr;
    image->pixels = std::move(pixels);
    if (!Register(image)) {
        delete image;
        return nullptr;
    }
    gLiveImages.fetch_add(1, std::memory_order_relaxed);
    return image;
}
}  // namespace

CGImageRef PlatformCGImageFromRows(const uint8_t *data, size_t width, size_t height, size_t bytesPerRow) {
    if (!data || width == 0 || height == 0 || width > kCGMaxSide || height > kCGMaxSide) return nullptr;
    if (bytesPerRow < width * 4) return nullptr;
    std::shared_ptr<CGPixels> pixels;
    try {
        pixels = std::make_shared<CGPixels>();
        pixels->words.resize(width * height);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    pixels->width = width;
    pixels->height = height;
    uint8_t *out = reinterpret_cast<uint8_t *>(pixels->words.data());
    for (size_t y = 0; y < height; ++y) std::memcpy(out + y * width * 4, data + y * bytesPerRow, width * 4);
    return NewImage(std::move(pixels));
}

extern "C" {

CGImageRef CGImageRetain(CGImageRef image) {
    if (image) image->refs.fetch_add(1, std::memory_order_relaxed);
    return image;
}

void CGImageRelease(CGImageRef image) {
    if (!image) return;
    if (image->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Unregister(image);
        delete image;
        gLiveImages.fetch_sub(1, std::memory_order_relaxed);
    }
}

CGImageRef CGImageCreateCopy(CGImageRef image) {
    if (!image) return nullptr;
    return NewImage(image->pixels);
}

size_t CGImageGetWidth(CGImageRef image) { return image ? image->pixels->width : 0; }

size_t CGImageGetHeight(CGImageRef image) { return image ? image->pixels->height : 0; }

SInt32 PlatformCGImageGetID(CGImageRef image) { return image ? image->id : 0; }

CGImageRef PlatformCGImageForID(SInt32 value) {
    if (value == 0) return nullptr;
    Registry &r = TheRegistry();
    std::lock_guard<std::mutex> g(r.lock);
    auto it = r.byID.find(value);
    return it == r.byID.end() ? nullptr : it->second;
}

long PlatformCGImageLiveCount(void) { return gLiveImages.load(std::memory_order_relaxed); }

CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    CGRect r;
    r.Origin.X = x;
    r.Origin.Y = y;
    r.Size.Width = width;
    r.Size.Height = height;
    return r;
}

}  // extern "C"
