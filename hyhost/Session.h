// The host's side of the plug-in interface: the loaded bundle, the parameter block and the callbacks.
#ifndef HYHOST_SESSION_H
#define HYHOST_SESSION_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Platform/CoreFoundation.h>
#include <Platform/QuickDraw.h>

#include "Clip.h"
#include "Feeder.h"
#include "HYPlugin.h"

namespace hyhost {

// The bundle beside the program: ../Quillmarrow.plugin from the folder of /proc/self/exe.
std::string DefaultPluginPath();

// A plug-in bundle registered with the platform and loaded; HostError when it does not load or lacks `main`.
class PluginBundle {
public:
    explicit PluginBundle(const std::string &path);
    ~PluginBundle();
    PluginBundle(const PluginBundle &) = delete;
    PluginBundle &operator=(const PluginBundle &) = delete;
    HYPluginEntryProc Entry() const { return entry_; }
    const std::string &Path() const { return path_; }

private:
    std::string path_;
    CFBundleRef bundle_ = nullptr;
    HYPluginEntryProc entry_ = nullptr;
};

// "kPluginFailed (6)" and the like.
std::string ResultName(int result);

struct FilterSettings {
    int fadeIn = 0;
    int fadeOut = 0;
    float sliders[3] = {0.5f, 0.5f, 0.5f};
};

// One run of the plug-in over one clip: owns the output world, answers the callbacks, keeps track of every
// frame world it lends out, and collects the sound mixed for the frame being rendered.
class Session {
public:
    Session(PluginBundle &bundle, Clip &clip, int width, int height);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    HYPluginParams &Params() { return params_; }
    FilterSettings &Filter() { return filter_; }
    // Calls the plug-in's main with this selector; returns its result. Afterwards, frame worlds released by
    // the plug-in are taken back (or forgotten when the plug-in disposed of them).
    int Call(HYPluginSelector selector);
    // Host-side detail of the last callback that failed, for messages ("" when none).
    const std::string &LastCallbackError() const { return lastError_; }

    GWorldPtr OutputWorld() const { return output_; }
    uint8_t *OutputPixels(long *rowBytes) const;
    int Width() const { return width_; }
    int Height() const { return height_; }

    // Output frame index whose sound MixAudio fills from now on (the frame's sound span is cleared): from
    // its start to the next frame's, the last frame of the clip to the end of the sound.
    void BeginOutputFrame(int64_t index);
    // Presentation time of output frame index (the clip's time base, the first rendered frame at 0).
    int64_t OutputPts(int64_t index) const;
    void EndOutputFrame();
    const std::vector<float> &FrameAudio() const { return audio_; }
    int FrameAudioSamples() const;
    int Channels() const { return channels_; }

    // Counters for the trace and for checks.
    long LentWorlds() const { return static_cast<long>(held_.size()); }

private:
    struct Lent {
        GWorldPtr world;
        Ptr base;
        int64_t index;
        int width, height;
    };

    static Ptr CbNewPtrClear(Size size);
    static void CbDisposePtr(Ptr p);
    static HYPluginResult CbGetFrame(void *instance, SInt32 frameIndex, GWorldPtr *outFrame, SInt16 width, SInt16 height,
                                     HYRefDVQuality quality, SInt16 *outVolume, HYFrameCookie *outCookie);
    static HYPluginResult CbReleaseFrame(void *instance, HYFrameCookie cookie);
    static HYPluginResult CbBlit(PixMapHandle src, PixMapHandle dst, const Rect *srcRect, const Rect *dstRect, SInt16 opacity);
    static HYPluginResult CbMixAudio(void *instance, HYFrameCookie cookie, SInt32 level);
    static HYPluginResult CbGetFilterInfo(void *instance, HYPluginFilterInfo **outInfo);
    static HYPluginResult CbReleaseFilterInfo(void *instance, HYPluginFilterInfo *info);

    HYPluginResult GetFrame(SInt32 frameIndex, GWorldPtr *outFrame, int width, int height, HYRefDVQuality quality,
                            HYFrameCookie *outCookie);
    HYPluginResult ReleaseFrame(HYFrameCookie cookie);
    HYPluginResult MixAudio(HYFrameCookie cookie, SInt32 level);
    GWorldPtr TakeWorld(int width, int height, QDErr *err);
    void Sweep();
    bool StillOurs(const Lent &l) const;
    int64_t OutputSample(int64_t index) const;
    int64_t SoundOfFrame(int64_t clipFrame) const;

    PluginBundle &bundle_;
    Clip &clip_;
    int width_, height_;
    HYProcs procs_{};
    HYPluginParams params_{};
    HYPluginGetInfo info1_{};
    HY2PluginGetInfo info2_{};
    HY3PluginGetInfo info3_{};
    FilterSettings filter_;
    GWorldPtr output_ = nullptr;
    FrameFeeder feeder_;

    std::map<uintptr_t, Lent> held_;  // by cookie, until ReleaseFrame
    std::vector<Lent> released_;      // released, awaiting the end of the plug-in's call
    std::vector<Lent> spare_;         // taken back, ready to lend again
    uintptr_t nextCookie_ = 0;
    std::map<HYPluginFilterInfo *, std::unique_ptr<HYPluginFilterInfo>> filterInfos_;

    int channels_ = 0;
    int64_t outFrame_ = -1;
    std::vector<float> audio_;
    std::vector<float> scratch_;
    std::string lastError_;
};

// The output's description from the clip, for a render of frames [start, start + frames) at width x height:
// its timing, aspect, colours, and the input streams to copy over that part. Path, kind and sound are the
// caller's.
OutputSpec OutputSpecFor(const Clip &clip, int64_t start, int64_t frames, int width, int height);

// Callback trace: when HYHOST_TRACE names a file, every callback appends one line to it.
void Trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace hyhost

#endif
