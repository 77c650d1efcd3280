/*
 * Plays the host that a plug-in under test talks to, and supplies the worlds, files and
 * preferences folder the tests need. FakeHost puts its callbacks into procs, and Params hands them
 * to the plug-in with the host itself as instance; the callbacks record in the host what they were
 * asked for and take their prepared results from it. Callbacks that get no instance find their
 * host through gActiveHost, so a host has to be alive while the plug-in runs. PluginBundle loads
 * the built bundle and finds its entry point. TempPrefsFolder redirects the preferences lookup
 * through the environment, so it has to exist before that lookup.
 */
#include "TestHost.h"

#include <Platform/Memory.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifndef QM_BUNDLE_DIR
#error "QM_BUNDLE_DIR must name the built bundle"
#endif

namespace qmtest {

namespace {
// CbNewPtrClear, CbDisposePtr and CbBlit are not given an instance and use this instead. The host
// built last wins.
FakeHost *gActiveHost = nullptr;
}

Pixel SourcePixel(int32_t frameIndex, int x, int y, int width, int height)
{
    (void)width;
    (void)height;
    Pixel p;
    // Alpha runs from 150 to 249 and the colours wrap modulo 256. Frame 1 at x 2, y 3 gives a 158,
    // r 34, g 54, b 50, so a wrong frame or position shows.
    p.a = (uint8_t)(150 + (x + 2 * y) % 100);
    p.r = (uint8_t)(x * 7 + y * 3 + frameIndex * 11);
    p.g = (uint8_t)(x * 5 + y * 9 + frameIndex * 17);
    p.b = (uint8_t)(x * 3 + y * 13 + frameIndex * 5);
    return p;
}

// Adding 127 before the division rounds to nearest. Opacity 255 gives src and 0 gives dst; src 200
// over dst 100 at 128 gives 38427 / 255, so 150.
uint8_t BlendByte(uint8_t src, uint8_t dst, int opacity)
{
    return (uint8_t)((src * opacity + dst * (255 - opacity) + 127) / 255);
}

Rect MakeRect(int16_t top, int16_t left, int16_t bottom, int16_t right)
{
    Rect r;
    r.Top = top;
    r.Left = left;
    r.Bottom = bottom;
    r.Right = right;
    return r;
}

Image ReadWorld(GWorldPtr world)
{
    Image image;
    Rect bounds;
    GetPortBounds(world, &bounds);
    image.width = bounds.Right - bounds.Left;
    image.height = bounds.Bottom - bounds.Top;
    image.pixels.resize((size_t)image.width * image.height);
    PixMapHandle pm = GetGWorldPixMap(world);
    const uint8_t *base = (const uint8_t *)GetPixBaseAddr(pm);
    // Rows can be longer than 4 * width, so each row is found through rowBytes and not by running
    // on from the last pixel.
    long rowBytes = GetPixRowBytes(pm);
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            const uint8_t *p = base + y * rowBytes + 4 * x;
            image.At(x, y) = Pixel{p[0], p[1], p[2], p[3]};
        }
    return image;
}

// The image's size drives the loops and is not checked against the world, so the world must be at
// least as large.
void WriteWorld(GWorldPtr world, const Image &image)
{
    PixMapHandle pm = GetGWorldPixMap(world);
    uint8_t *base = (uint8_t *)GetPixBaseAddr(pm);
    long rowBytes = GetPixRowBytes(pm);
    for (int y = 0; y < image.height; y++)
        for (int x = 0; x < image.width; x++) {
            uint8_t *p = base + y * rowBytes + 4 * x;
            const Pixel &s = image.At(x, y);
            p[0] = s.a, p[1] = s.r, p[2] = s.g, p[3] = s.b;
        }
}

GWorldPtr NewWorld(int width, int height, Pixel fill)
{
    GWorldPtr world = nullptr;
    Rect bounds = MakeRect(0, 0, (int16_t)height, (int16_t)width);
    if (NewGWorld(&world, 32, &bounds, nullptr, nullptr, 0) != noErr || world == nullptr)
        return nullptr;
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.assign((size_t)width * height, fill);
    WriteWorld(world, image);
    return world;
}

FakeHost::FakeHost()
{
    gActiveHost = this;
    procs.NewPtrClear = CbNewPtrClear;
    procs.DisposePtr = CbDisposePtr;
    procs.GetFrame = CbGetFrame;
    procs.ReleaseFrame = CbReleaseFrame;
    procs.Blit = CbBlit;
    procs.MixAudio = CbMixAudio;
    procs.GetFilterInfo = CbGetFilterInfo;
    procs.ReleaseFilterInfo = CbReleaseFilterInfo;
    std::memset(&info, 0, sizeof info);
    std::memset(&info2, 0, sizeof info2);
    std::memset(&info3, 0, sizeof info3);
}

FakeHost::~FakeHost()
{
    for (GWorldPtr w : frames_)
        DisposeGWorld(w);
    if (gActiveHost == this)
        gActiveHost = nullptr;
}

// Takes a world off the destructor's list, so a caller can dispose of it without a second disposal
// later. An unknown world changes nothing.
void FakeHost::Disown(GWorldPtr world)
{
    for (auto it = frames_.begin(); it != frames_.end(); ++it)
        if (*it == world) {
            frames_.erase(it);
            return;
        }
}

// The result points into this host, at procs and the info records, so it must not outlive it.
HYPluginParams FakeHost::Params(HYPluginSelector selector, GWorldPtr frame, Rect frameRect, int32_t startFrame,
                                int32_t renderFrame, int32_t frameCount)
{
    HYPluginParams p;
    std::memset(&p, 0, sizeof p);
    p.interfaceVersion = 5;
    p.instance = this;
    p.selector = selector;
    p.procs = &procs;
    p.getInfo = &info;
    p.startFrame = startFrame;
    p.renderFrame = renderFrame;
    p.frameCount = frameCount;
    p.proxyOnly = false;
    p.frameRect = frameRect;
    p.frame = frame;
    p.clientData = nullptr;
    p.getInfo2 = &info2;
    p.getInfo3 = &info3;
    return p;
}

Ptr FakeHost::CbNewPtrClear(Size size)
{
    FakeHost *host = gActiveHost;
    if (host)
        host->allocations.push_back(size);
    if (host && host->failAllocations)
        return nullptr;
    // allocationsLeft at 0 refuses, above 0 counts down, and below 0 sets no limit: a value of 2
    // allows two requests and refuses the third. Refused requests are in allocations too.
    if (host && host->allocationsLeft == 0)
        return nullptr;
    if (host && host->allocationsLeft > 0)
        host->allocationsLeft--;
    Ptr p = NewPtrClear(size);
    if (host && p)
        host->livePtrs.insert(p);
    return p;
}

void FakeHost::CbDisposePtr(Ptr p)
{
    FakeHost *host = gActiveHost;
    if (host) {
        if (host->livePtrs.erase(p) == 0) {
            host->badDisposes++;
            return;  // never free what this host did not give
        }
    }
    DisposePtr(p);
}

HYPluginResult FakeHost::CbGetFrame(void *instance, SInt32 index, GWorldPtr *out, SInt16 w, SInt16 h,
                                    HYRefDVQuality q, SInt16 *volume, HYFrameCookie *cookie)
{
    FakeHost *host = (FakeHost *)instance;
    // The cookie is a running number dressed as a pointer, so it must not be dereferenced; it lets
    // a release be matched to its frame.
    GetFrameCall call{index, w, h, q, nullptr, (HYFrameCookie)(intptr_t)host->nextCookie_++};
    *cookie = call.cookie;
    if (volume)
        *volume = 256;
    *out = nullptr;
    if (host->getFrameGivesWorld && w > 0 && h > 0) {
        GWorldPtr world = NewWorld(w, h, Pixel{0, 0, 0, 0});
        if (world) {
            Image image = ReadWorld(world);
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    image.At(x, y) = SourcePixel(index, x, y, w, h);
            WriteWorld(world, image);
            // The host keeps the world until its own destructor, because CbReleaseFrame logs the
            // cookie and disposes of nothing.
            host->frames_.push_back(world);
            *out = world;
            call.world = world;
        }
    }
    host->getFrames.push_back(call);
    return host->getFrameResult;
}

HYPluginResult FakeHost::CbReleaseFrame(void *instance, HYFrameCookie cookie)
{
    FakeHost *host = (FakeHost *)instance;
    host->releases.push_back(cookie);
    return host->releaseResult;
}

HYPluginResult FakeHost::CbBlit(PixMapHandle src, PixMapHandle dst, const Rect *srcRect, const Rect *dstRect,
                                SInt16 opacity)
{
    FakeHost *host = gActiveHost;
    host->blits.push_back(BlitCall{*srcRect, *dstRect, opacity});
    if (host->blitResult != kPluginOK)
        return host->blitResult;
    const uint8_t *sBase = (const uint8_t *)GetPixBaseAddr(src);
    uint8_t *dBase = (uint8_t *)GetPixBaseAddr(dst);
    long sRow = GetPixRowBytes(src), dRow = GetPixRowBytes(dst);
    Rect sBounds = (*src)->bounds, dBounds = (*dst)->bounds;
    int sw = srcRect->Right - srcRect->Left, sh = srcRect->Bottom - srcRect->Top;
    int dw = dstRect->Right - dstRect->Left, dh = dstRect->Bottom - dstRect->Top;
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return kPluginOK;
    for (int dy = dstRect->Top; dy < dstRect->Bottom; dy++) {
        if (dy < dBounds.Top || dy >= dBounds.Bottom)
            continue;
        // Nearest-neighbour scaling: two source rows over four destination rows give offsets 0, 0,
        // 1, 1.
        int sy = srcRect->Top + (dy - dstRect->Top) * sh / dh;
        if (sy < sBounds.Top || sy >= sBounds.Bottom)
            continue;
        for (int dx = dstRect->Left; dx < dstRect->Right; dx++) {
            if (dx < dBounds.Left || dx >= dBounds.Right)
                continue;
            int sx = srcRect->Left + (dx - dstRect->Left) * sw / dw;
            if (sx < sBounds.Left || sx >= sBounds.Right)
                continue;
            const uint8_t *s = sBase + (sy - sBounds.Top) * sRow + 4 * (sx - sBounds.Left);
            uint8_t *d = dBase + (dy - dBounds.Top) * dRow + 4 * (dx - dBounds.Left);
            for (int k = 0; k < 4; k++)
                d[k] = BlendByte(s[k], d[k], opacity);
        }
    }
    return kPluginOK;
}

HYPluginResult FakeHost::CbMixAudio(void *instance, HYFrameCookie cookie, SInt32 level)
{
    FakeHost *host = (FakeHost *)instance;
    // The number of live worlds is taken at the moment of the call, so a test can tell how many
    // still existed then.
    host->mixes.push_back(MixAudioCall{cookie, level, PlatformLiveGWorldCount()});
    return host->mixResult;
}

HYPluginResult FakeHost::CbGetFilterInfo(void *instance, HYPluginFilterInfo **out)
{
    FakeHost *host = (FakeHost *)instance;
    host->getFilterInfoCalls++;
    *out = nullptr;
    if (host->giveFilterInfo) {
        // Allocated directly and not through CbNewPtrClear, so it appears in neither allocations
        // nor livePtrs and must come back through CbReleaseFilterInfo.
        HYPluginFilterInfo *record = (HYPluginFilterInfo *)NewPtrClear(sizeof(HYPluginFilterInfo));
        *record = host->filterInfo;
        host->givenFilterInfos.push_back(record);
        *out = record;
    }
    return host->filterInfoResult;
}

HYPluginResult FakeHost::CbReleaseFilterInfo(void *instance, HYPluginFilterInfo *info)
{
    FakeHost *host = (FakeHost *)instance;
    host->releasedFilterInfos.push_back(info);
    DisposePtr((Ptr)info);
    return kPluginOK;
}

bool PluginBundle::Load(std::string *error)
{
    CFStringRef path = CFStringCreateWithCString(kCFAllocatorDefault, QM_BUNDLE_DIR, kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(kCFAllocatorDefault, path, kCFURLPOSIXPathStyle, true);
    CFRelease(path);
    bundle_ = url ? CFBundleCreate(kCFAllocatorDefault, url) : nullptr;
    if (url)
        CFRelease(url);
    if (!bundle_ || !CFBundleLoadExecutable(bundle_)) {
        const char *why = PlatformBundleLastError();
        *error = std::string("cannot load ") + QM_BUNDLE_DIR + ": " + (why ? why : "?");
        return false;
    }
    main_ = (HYPluginEntryProc)CFBundleGetFunctionPointerForName(bundle_, CFSTR("main"));
    if (!main_) {
        *error = "the bundle exports no main";
        return false;
    }
    return true;
}

TempPrefsFolder::TempPrefsFolder()
{
    // mkdtemp writes the chosen name into this array, so it has to be writable and not a string
    // literal.
    char pattern[] = "/tmp/qm-plugin-test-XXXXXX";
    const char *made = mkdtemp(pattern);
    path_ = made ? made : "/tmp";
    setenv("XDG_CONFIG_HOME", path_.c_str(), 1);
    // Both variables are set, so a lookup that falls back to HOME stays inside the folder too.
    setenv("HOME", path_.c_str(), 1);
}

TempPrefsFolder::~TempPrefsFolder()
{
    std::error_code ignored;
    // /tmp is the fallback when no folder could be made, and must not be deleted.
    if (path_ != "/tmp")
        std::filesystem::remove_all(path_, ignored);
}

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}

bool FileExists(const std::string &path)
{
    struct stat st;
    // stat follows links, so a folder or a link to a device counts as existing and a dangling link
    // does not.
    return stat(path.c_str(), &st) == 0;
}

}  // namespace qmtest
