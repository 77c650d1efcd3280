// A small host for tests: serves generated frames through the host callbacks, records every callback it
// receives, allocates through the platform's Memory Manager and loads the built plug-in bundle.
#ifndef QM_TESTS_TESTHOST_H
#define QM_TESTS_TESTHOST_H

#include <Platform/CoreFoundation.h>
#include <Platform/MacTypes.h>
#include <Platform/QuickDraw.h>

#include "HYPlugin.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qmtest {

// One pixel, bytes in memory order.
struct Pixel {
    uint8_t a, r, g, b;
    bool operator==(const Pixel &o) const { return a == o.a && r == o.r && g == o.g && b == o.b; }
};

// The pixel (x, y) of the clip's frame frameIndex at width x height: varied values on both sides of any
// threshold, different for every frame.
Pixel SourcePixel(int32_t frameIndex, int x, int y, int width, int height);

// The host's blend, also used by tests to predict it: src over dst at opacity 0..255.
uint8_t BlendByte(uint8_t src, uint8_t dst, int opacity);

// Pixels of a world, row by row (width x height of its bounds).
struct Image {
    int width = 0, height = 0;
    std::vector<Pixel> pixels;
    Pixel &At(int x, int y) { return pixels[(size_t)y * width + x]; }
    const Pixel &At(int x, int y) const { return pixels[(size_t)y * width + x]; }
};
Image ReadWorld(GWorldPtr world);
void WriteWorld(GWorldPtr world, const Image &image);
GWorldPtr NewWorld(int width, int height, Pixel fill);

struct GetFrameCall {
    int32_t index;
    int16_t width, height;
    HYRefDVQuality quality;
    GWorldPtr world;
    HYFrameCookie cookie;
};
struct BlitCall {
    Rect src, dst;
    int16_t opacity;
};
struct MixAudioCall {
    HYFrameCookie cookie;
    int32_t level;
    long liveWorlds;  // offscreen worlds alive while the plug-in mixes audio
};

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost &) = delete;
    FakeHost &operator=(const FakeHost &) = delete;

    // What the host answers.
    HYPluginFilterInfo filterInfo = {{0.25f, 0.5f, 0.75f}, 0, 0};
    bool giveFilterInfo = true;
    HYPluginResult filterInfoResult = kPluginOK;
    HYPluginResult getFrameResult = kPluginOK;
    bool getFrameGivesWorld = true;
    HYPluginResult releaseResult = kPluginOK;
    HYPluginResult blitResult = kPluginOK;
    HYPluginResult mixResult = kPluginOK;
    bool failAllocations = false;
    int allocationsLeft = -1;  // when 0 or more: that many more NewPtrClear calls succeed, then all fail

    // What the host received.
    std::vector<GetFrameCall> getFrames;
    std::vector<HYFrameCookie> releases;
    std::vector<BlitCall> blits;
    std::vector<MixAudioCall> mixes;
    int getFilterInfoCalls = 0;
    std::vector<HYPluginFilterInfo *> releasedFilterInfos;
    std::vector<HYPluginFilterInfo *> givenFilterInfos;
    std::vector<Size> allocations;  // sizes asked of NewPtrClear
    std::set<Ptr> livePtrs;         // blocks the plug-in holds from the host
    int badDisposes = 0;            // DisposePtr of something the host did not give

    HYProcs procs;
    HYPluginGetInfo info;
    HY2PluginGetInfo info2;
    HY3PluginGetInfo info3;

    // A parameter block for this host, drawing into `frame` at frameRect.
    HYPluginParams Params(HYPluginSelector selector, GWorldPtr frame, Rect frameRect, int32_t startFrame = 0,
                          int32_t renderFrame = 0, int32_t frameCount = 100);

    // Frames the host made for GetFrame; the host disposes of them at the end unless told it no longer owns one.
    void Disown(GWorldPtr world);

private:
    std::vector<GWorldPtr> frames_;
    int nextCookie_ = 1;

    static Ptr CbNewPtrClear(Size size);
    static void CbDisposePtr(Ptr p);
    static HYPluginResult CbGetFrame(void *instance, SInt32 index, GWorldPtr *out, SInt16 w, SInt16 h,
                                     HYRefDVQuality q, SInt16 *volume, HYFrameCookie *cookie);
    static HYPluginResult CbReleaseFrame(void *instance, HYFrameCookie cookie);
    static HYPluginResult CbBlit(PixMapHandle src, PixMapHandle dst, const Rect *srcRect, const Rect *dstRect,
                                 SInt16 opacity);
    static HYPluginResult CbMixAudio(void *instance, HYFrameCookie cookie, SInt32 level);
    static HYPluginResult CbGetFilterInfo(void *instance, HYPluginFilterInfo **out);
    static HYPluginResult CbReleaseFilterInfo(void *instance, HYPluginFilterInfo *info);
};

// The built bundle Quillmarrow.plugin, registered and loaded as a host loads it; its `main`.
class PluginBundle {
public:
    bool Load(std::string *error);
    int Call(SInt32 which, HYPluginParams *params) const { return main_(which, params); }
    CFBundleRef bundle() const { return bundle_; }

private:
    CFBundleRef bundle_ = nullptr;
    HYPluginEntryProc main_ = nullptr;
};

// A fresh temporary folder used as the Preferences folder (XDG_CONFIG_HOME and HOME), removed at the end.
class TempPrefsFolder {
public:
    TempPrefsFolder();
    ~TempPrefsFolder();
    const std::string &path() const { return path_; }
    std::string PrefsFile() const { return path_ + "/kelpo-Prefs"; }

private:
    std::string path_;
};

bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes);
bool WriteFileBytes(const std::string &path, const std::vector<uint8_t> &bytes);
bool FileExists(const std::string &path);

Rect MakeRect(int16_t top, int16_t left, int16_t bottom, int16_t right);

}  // namespace qmtest

#endif
