/*
 * Loads the plug-in bundle and runs its entry point, serving the callbacks through which it gets
 * frames, mixes sound, blits and reads its filter settings. Call passes the parameter block to the
 * plug-in, which calls back into the static Cb functions; these find the session by the instance
 * pointer, forward to its methods and turn failures into result codes, with the reason in
 * lastError_. A fetched frame's world moves from held_ to released_ to spare_, where a later fetch
 * can take it again. Sound is mixed only between BeginOutputFrame and EndOutputFrame.
 * OutputSpecFor separately derives the output's format and source times from the clip.
 */
#include "Session.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include <Platform/Memory.h>

#include "Blit.h"
#include "Error.h"
#include "FrameSize.h"

extern "C" {
#include <libavutil/mathematics.h>
}

namespace hyhost {

// ---- trace ----

namespace {

FILE *TraceFile() {
    // The variable is read once, at the first trace; a file that cannot be opened turns tracing
    // off for the whole run. Opening for append keeps the traces of earlier runs.
    static FILE *file = [] {
        const char *path = std::getenv("HYHOST_TRACE");
        return path && *path ? std::fopen(path, "a") : nullptr;
    }();
    return file;
}

}  // namespace

void Trace(const char *fmt, ...) {
    FILE *f = TraceFile();
    if (!f) return;
    va_list ap;
    va_start(ap, fmt);
    std::vfprintf(f, fmt, ap);
    va_end(ap);
    std::fputc('\n', f);
    // Flushed line by line, so that the trace is complete up to the last call if the plug-in
    // brings the process down.
    std::fflush(f);
}

// ---- bundle ----

std::string DefaultPluginPath() {
    char exe[PATH_MAX];
    // readlink does not terminate the string, so one byte is kept back for the zero added below.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return "Quillmarrow.plugin";
    exe[n] = 0;
    std::string dir(exe);
    dir = dir.substr(0, dir.rfind('/'));
    // Installed: PREFIX/bin/hyhost and PREFIX/lib/quillmarrow/Quillmarrow.plugin; in the build tree the bundle
    // is beside the program's folder.
    char real[PATH_MAX];
    for (const char *relative : {"/../lib/quillmarrow/Quillmarrow.plugin", "/../Quillmarrow.plugin"}) {
        const std::string candidate = dir + relative;
        // realpath succeeds only for a path that exists, so it both tests the candidate and
        // removes the ".." from it.
        if (realpath(candidate.c_str(), real)) return real;
    }
    // Neither place has the bundle: the path is returned all the same, so that an attempt to load
    // it has a place to name.
    return dir + "/../Quillmarrow.plugin";
}

PluginBundle::PluginBundle(const std::string &path) : path_(path) {
    struct stat sb;
    if (stat(path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode))
        throw HostError("no plug-in bundle at '" + path + "'" + (errno == ENOENT ? "" : std::string(": ") + std::strerror(errno)));
    char real[PATH_MAX];
    // The bundle is opened by its absolute path where that can be resolved, else by the path as
    // given.
    const std::string abs = realpath(path.c_str(), real) ? std::string(real) : path;
    CFStringRef s = CFStringCreateWithCString(kCFAllocatorDefault, abs.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = s ? CFURLCreateWithFileSystemPath(kCFAllocatorDefault, s, kCFURLPOSIXPathStyle, true) : nullptr;
    if (s) CFRelease(s);
    if (!url) throw HostError("cannot load plug-in bundle '" + path + "': bad path");
    bundle_ = CFBundleCreate(kCFAllocatorDefault, url);
    CFRelease(url);
    auto why = [] {
        const char *e = PlatformBundleLastError();
        return e && *e ? std::string(": ") + e : std::string();
    };
    if (!bundle_) throw HostError("cannot load plug-in bundle '" + path + "'" + why());
    if (!CFBundleLoadExecutable(bundle_)) {
        std::string msg = "cannot load plug-in bundle '" + path + "'" + why();
        // A constructor that throws gets no destructor call, so the bundle is released here. The
        // message is built first, while the loader's last error is still the one for this failure.
        CFRelease(bundle_);
        bundle_ = nullptr;
        throw HostError(msg);
    }
    entry_ = reinterpret_cast<HYPluginEntryProc>(CFBundleGetFunctionPointerForName(bundle_, CFSTR("main")));
    if (!entry_) {
        CFRelease(bundle_);
        bundle_ = nullptr;
        throw HostError("plug-in bundle '" + path + "' has no entry point 'main'");
    }
}

// The executable stays loaded until the process ends: the plug-in's globals and the blocks it keeps live as
// long as it is loaded.
PluginBundle::~PluginBundle() {
    if (bundle_) CFRelease(bundle_);
}

std::string ResultName(int result) {
    const char *name = nullptr;
    switch (result) {
    case kPluginOK: name = "kPluginOK"; break;
    case kPluginBadParams: name = "kPluginBadParams"; break;
    case kPluginOutOfMemory: name = "kPluginOutOfMemory"; break;
    case kPluginFailed: name = "kPluginFailed"; break;
    case kPluginAppIsTooOld: name = "kPluginAppIsTooOld"; break;
    case kPluginFrameUnavailable: name = "kPluginFrameUnavailable"; break;
    case kPluginHostError: name = "kPluginHostError"; break;
    default: name = "an unknown result"; break;
    }
    // The number is added even for a known name, and for an unknown result it is all there is to
    // go by.
    return std::string(name) + " (" + std::to_string(result) + ")";
}

// ---- session ----

Session::Session(PluginBundle &bundle, Clip &clip, int width, int height)
    : bundle_(bundle), clip_(clip), width_(width), height_(height), feeder_(clip) {
    // The plug-in reaches the host only through this table. The entries are static functions;
    // those that need the session get it back as the instance pointer set in params_ below.
    procs_.NewPtrClear = &Session::CbNewPtrClear;
    procs_.DisposePtr = &Session::CbDisposePtr;
    procs_.GetFrame = &Session::CbGetFrame;
    procs_.ReleaseFrame = &Session::CbReleaseFrame;
    procs_.Blit = &Session::CbBlit;
    procs_.MixAudio = &Session::CbMixAudio;
    procs_.GetFilterInfo = &Session::CbGetFilterInfo;
    procs_.ReleaseFilterInfo = &Session::CbReleaseFilterInfo;

    // Checked before the sizes are narrowed to SInt16 for the Rect, whose fields are in the order
    // top, left, bottom, right.
    RequireFrameSize(width, height, "the output frame");
    Rect r{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    QDErr err = NewGWorld(&output_, 32, &r, nullptr, nullptr, 0);
    if (err != noErr || !output_) throw HostError("cannot make the output frame of " + std::to_string(width) + "x" +
                                                   std::to_string(height) + " (QuickDraw error " + std::to_string(err) + ")");
    long rb = 0;
    uint8_t *px = OutputPixels(&rb);
    // The output starts as opaque black: alpha 255 in the first byte, then R, G and B at 0. Each
    // row is found through the row bytes, which can be more than 4 * width.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t *p = px + y * rb + 4 * x;
            p[0] = 255;
            p[1] = p[2] = p[3] = 0;
        }

    // The block points into this very object: procs_, the three info records and the session
    // itself. The session must therefore stay at its address for as long as the plug-in can be
    // called.
    params_.interfaceVersion = 4;
    params_.instance = this;
    params_.procs = &procs_;
    params_.getInfo = &info1_;
    params_.getInfo2 = &info2_;
    params_.getInfo3 = &info3_;
    params_.frameRect = r;
    params_.frame = output_;
    params_.clientData = nullptr;
    const ClipInfo &ci = clip.Info();
    // Zero channels is the mark for no sound, which BeginOutputFrame, FrameAudioSamples and
    // MixAudio test.
    channels_ = ci.hasAudio ? ci.channels : 0;
}

Session::~Session() {
    // The released worlds go first, to the spares or away. Frames that the plug-in never released
    // are disposed of next, unless it has disposed of them itself.
    Sweep();
    for (auto &kv : held_)
        if (StillOurs(kv.second)) DisposeGWorld(kv.second.world);
    for (const Lent &l : spare_) DisposeGWorld(l.world);
    if (output_ && IsValidPort(output_)) DisposeGWorld(output_);
}

uint8_t *Session::OutputPixels(long *rowBytes) const {
    PixMapHandle pm = GetGWorldPixMap(output_);
    // The pixels are left locked, so that the address stays good after the return.
    LockPixels(pm);
    *rowBytes = GetPixRowBytes(pm);
    return reinterpret_cast<uint8_t *>(GetPixBaseAddr(pm));
}

int Session::Call(HYPluginSelector selector) {
    params_.selector = selector;
    // Cleared before the entry, so that a message found afterwards comes from this call's
    // callbacks.
    lastError_.clear();
    const int r = bundle_.Entry()(static_cast<SInt32>(selector), &params_);
    // Only now is the plug-in done with the worlds it released during the call. Until it returned
    // it could still dispose of one, and reusing or freeing that world earlier would clash with
    // it.
    Sweep();
    Trace("main selector=%d -> %d", selector, r);
    return r;
}

// Sample of the clip's sound where the rendered frame starts; the end of the render for index frameCount.
// The last frame of the clip plays until the sound ends, so that the sound is kept whole.
int64_t Session::OutputSample(int64_t index) const { return SoundOfFrame(params_.startFrame + index); }

// The sound of clip frame i runs from SoundOfFrame(i) to SoundOfFrame(i + 1): the first frame's takes in what
// plays before it, the last frame's runs to the end of the track.
int64_t Session::SoundOfFrame(int64_t clipFrame) const {
    const ClipInfo &ci = clip_.Info();
    // At or past the end of the clip the answer is the end of the sound, so the last frame's range
    // takes in sound that outlasts the picture.
    if (clipFrame >= ci.frameCount) return ci.endSample;
    // firstSample is negative when the track starts before the picture; a track that starts later
    // still counts from 0.
    if (clipFrame <= 0) return std::min<int64_t>(0, ci.firstSample);
    // Limited to the track's end: a frame that starts after the sound is over gets an empty range.
    return std::min(ci.endSample, clip_.FirstSampleOfFrame(clipFrame));
}

int64_t Session::OutputPts(int64_t index) const {
    // Counted from the first rendered frame, whose time is thus 0, in the clip's time base. Taking
    // the difference of clip times keeps uneven frame spacing.
    return clip_.FramePts(params_.startFrame + index) - clip_.FramePts(params_.startFrame);
}

void Session::BeginOutputFrame(int64_t index) {
    // An index of 0 or more is what lets MixAudio record.
    outFrame_ = index;
    if (channels_ == 0) {
        audio_.clear();
        return;
    }
    // The length is the distance to the next frame's start, so neighbouring frames meet without
    // gap or overlap even when their lengths differ by a sample.
    const int64_t n = std::max<int64_t>(0, OutputSample(index + 1) - OutputSample(index));
    // Interleaved and silent, since MixAudio adds to it: 1920 samples of stereo make 3840 zeros.
    audio_.assign(static_cast<size_t>(n) * channels_, 0.0f);
}

// The mixed sound stays in audio_ until the next BeginOutputFrame; only further mixing stops.
void Session::EndOutputFrame() { outFrame_ = -1; }

int Session::FrameAudioSamples() const { return channels_ ? static_cast<int>(audio_.size() / channels_) : 0; }

// A world this host made is still ours when the platform still knows it and its pixels are where they were;
// otherwise the plug-in has disposed of it.
bool Session::StillOurs(const Lent &l) const {
    // The port is tested first, because the pix map of a world that is gone must not be looked at.
    if (!IsValidPort(l.world)) return false;
    return GetPixBaseAddr(GetGWorldPixMap(l.world)) == l.base;
}

void Session::Sweep() {
    for (const Lent &l : released_) {
        if (!StillOurs(l)) {
            // Only the record is dropped here; disposing of the world again would free it twice.
            Trace("world of frame %lld was disposed of by the plug-in", static_cast<long long>(l.index));
            continue;
        }
        // At most two worlds are kept for reuse, which bounds the memory held between calls.
        if (spare_.size() < 2) {
            spare_.push_back(l);
        } else {
            DisposeGWorld(l.world);
        }
    }
    released_.clear();
}

GWorldPtr Session::TakeWorld(int width, int height, QDErr *err) {
    *err = noErr;
    // Only an exact match of size will do. The world still holds the pixels of its earlier frame.
    for (size_t i = 0; i < spare_.size(); ++i)
        if (spare_[i].width == width && spare_[i].height == height) {
            GWorldPtr w = spare_[i].world;
            spare_.erase(spare_.begin() + static_cast<long>(i));
            return w;
        }
    Rect r{0, 0, static_cast<SInt16>(height), static_cast<SInt16>(width)};
    GWorldPtr w = nullptr;
    *err = NewGWorld(&w, 32, &r, nullptr, nullptr, 0);
    if (*err != noErr) return nullptr;
    return w;
}

HYPluginResult Session::GetFrame(SInt32 frameIndex, GWorldPtr *outFrame, int width, int height, HYRefDVQuality quality,
                                 HYFrameCookie *outCookie) {
    // This covers negative indexes too. The reason goes into lastError_, as the result code alone
    // does not say which frame was wanted.
    if (frameIndex < 0 || frameIndex >= clip_.Info().frameCount) {
        lastError_ = "the plug-in asked for frame " + std::to_string(frameIndex) + ", outside the clip of " +
                     std::to_string(clip_.Info().frameCount) + " frames";
        return kPluginFrameUnavailable;
    }
    if (!PlatformFrameSizeFits(width, height)) {
        lastError_ = "the plug-in asked for a frame of " + std::to_string(width) + "x" + std::to_string(height);
        return kPluginBadParams;
    }
    QDErr err = noErr;
    GWorldPtr world = TakeWorld(width, height, &err);
    if (!world) {
        lastError_ = "no memory for a frame of " + std::to_string(width) + "x" + std::to_string(height);
        // A failure other than a full memory is reported as the host's own error.
        return err == memFullErr ? kPluginOutOfMemory : kPluginHostError;
    }
    PixMapHandle pm = GetGWorldPixMap(world);
    // The lock state is saved and put back on both ways out, so that the plug-in gets the world as
    // it was before the fetch.
    const GWorldFlags state = GetPixelsState(pm);
    LockPixels(pm);
    Ptr base = GetPixBaseAddr(pm);
    try {
        // Any quality other than kDVLowQuality is fetched as high.
        feeder_.Fetch(frameIndex, width, height, quality != kDVLowQuality, reinterpret_cast<uint8_t *>(base), GetPixRowBytes(pm));
    } catch (...) {
        SetPixelsState(pm, state);
        // The world is not in held_ yet, so nothing else would free it. The exception goes on to
        // CbGetFrame, which turns it into a result code.
        DisposeGWorld(world);
        throw;
    }
    SetPixelsState(pm, state);
    // Counted up before use, so the first cookie is 1 and none is 0, the value that ReleaseFrame
    // takes for no frame.
    const uintptr_t cookie = ++nextCookie_;
    // The pixel address is kept with the world, because StillOurs compares it later to find out
    // whether the plug-in has disposed of the world.
    held_[cookie] = Lent{world, base, frameIndex, width, height};
    *outFrame = world;
    *outCookie = reinterpret_cast<HYFrameCookie>(cookie);
    return kPluginOK;
}

HYPluginResult Session::ReleaseFrame(HYFrameCookie cookie) {
    if (!cookie) return kPluginOK;  // a fetch that failed gave no cookie; releasing it is harmless
    auto it = held_.find(reinterpret_cast<uintptr_t>(cookie));
    // A frame released twice ends here as well, since the first release took its cookie out of
    // held_.
    if (it == held_.end()) {
        lastError_ = "the plug-in released a frame it does not hold";
        return kPluginBadParams;
    }
    // Only set aside: the world stays intact until Sweep runs after the plug-in has returned.
    released_.push_back(it->second);
    held_.erase(it);
    return kPluginOK;
}

HYPluginResult Session::MixAudio(HYFrameCookie cookie, SInt32 level) {
    auto it = held_.find(reinterpret_cast<uintptr_t>(cookie));
    if (it == held_.end()) {
        lastError_ = "the plug-in mixed the sound of a frame it does not hold";
        return kPluginBadParams;
    }
    if (outFrame_ < 0 || channels_ == 0) return kPluginOK;  // nothing is being recorded
    const int n = FrameAudioSamples();
    scratch_.resize(audio_.size());
    // The sound starts where the held frame's does but has the length of the output frame, which
    // need not be the same frame. Two frames mixed in a transition therefore line up sample by
    // sample.
    clip_.Audio(SoundOfFrame(it->second.index), n, scratch_.data());
    // Level 256 is full volume, the value CbGetFrame hands out; 128 halves the sound.
    const float gain = static_cast<float>(level) / 256.0f;
    // Added to what is there, so several frames can be mixed into one. The sum is not limited here
    // and can go beyond 1.
    for (size_t i = 0; i < audio_.size(); ++i) audio_[i] += scratch_[i] * gain;
    return kPluginOK;
}

OutputSpec OutputSpecFor(const Clip &clip, int64_t start, int64_t frames, int width, int height) {
    const ClipInfo &ci = clip.Info();
    OutputSpec o;
    o.width = width;
    o.height = height;
    o.fps = ci.fps;
    o.timeBase = ci.timeBase;
    o.colour = ci.colour;
    // Fields stay fields only at the picture's own height and orientation.
    o.fieldOrder = height == ci.height && ci.rotation == 0 ? ci.fieldOrder : ci.fieldOrder == AV_FIELD_UNKNOWN ? AV_FIELD_UNKNOWN : AV_FIELD_PROGRESSIVE;
    o.sampleRate = ci.sampleRate;
    o.channels = ci.channels;
    o.layout = ci.layout;
    o.soundBits = ci.soundBits;
    // A picture scaled to another shape keeps the shape it is shown at.
    o.sampleAspect = ci.sampleAspect;
    // The pixel shape is multiplied by the old width over the new and the new height over the old.
    // For 720x576 at 16:15 scaled to 768x576, 16 * 720 to 15 * 768 reduces to 1:1. The products
    // are made in 64 bits, as they can outgrow an int.
    if (ci.sampleAspect.num > 0 && (width != ci.width || height != ci.height))
        av_reduce(&o.sampleAspect.num, &o.sampleAspect.den, static_cast<int64_t>(ci.sampleAspect.num) * ci.width * height,
                  static_cast<int64_t>(ci.sampleAspect.den) * ci.height * width, INT32_MAX);
    // The sound from the start of the clip begins before the first picture when the track does.
    o.audioStart = start == 0 ? std::min<int64_t>(0, ci.firstSample) : 0;
    o.source = ci.streams;
    // Without a source path the times below are left as the clip gave them.
    if (!o.source.path.empty()) {
        const double tb = av_q2d(ci.timeBase);
        // fromSeconds comes in as the clip's zero point in the source, so it is saved before being
        // overwritten; the times that follow are offsets from it.
        const double zero = o.source.fromSeconds;
        o.source.fromSeconds = zero + clip.FramePts(start) * tb;
        o.source.fromFirstFrame = clip.FramePts(start) * tb;
        // Without sound this is the zero point itself, which cannot win against the picture's end
        // below.
        const double soundEnd = ci.sampleRate > 0 ? zero + static_cast<double>(ci.endSample) / ci.sampleRate : zero;
        // Frames 50 to 149 of a longer clip at an even 25 fps, counted from 0, run from 2 to 6
        // seconds: the end is the start of the first frame left out.
        if (start + frames < ci.frameCount) {
            o.source.toSeconds = zero + clip.FramePts(start + frames) * tb;
        } else {
            // To the end of the clip: past the last frame by a frame, or to the end of the sound.
            const double frame = ci.fps.num > 0 ? static_cast<double>(ci.fps.den) / ci.fps.num : 0.04;
            // A last picture that ends at 12.0 seconds with sound up to 12.5 gives 12.5. The time
            // of the last frame is used because there is no frame after it to ask; without a frame
            // rate it is taken to last 0.04 seconds.
            o.source.toSeconds = std::max(zero + clip.FramePts(ci.frameCount - 1) * tb + frame, soundEnd);
        }
    }
    return o;
}

// ---- callbacks: no exception ever crosses into the plug-in ----

Ptr Session::CbNewPtrClear(Size size) {
    Ptr p = ::NewPtrClear(size);
    Trace("NewPtrClear size=%ld -> %s", static_cast<long>(size), p ? "block" : "null");
    return p;
}

void Session::CbDisposePtr(Ptr p) {
    Trace("DisposePtr");
    ::DisposePtr(p);
}

HYPluginResult Session::CbGetFrame(void *instance, SInt32 frameIndex, GWorldPtr *outFrame, SInt16 width, SInt16 height,
                                   HYRefDVQuality quality, SInt16 *outVolume, HYFrameCookie *outCookie) {
    // The results are set before anything can fail, so a failed fetch leaves a null frame and a
    // null cookie, which CbReleaseFrame accepts.
    if (outFrame) *outFrame = nullptr;
    if (outCookie) *outCookie = nullptr;
    if (outVolume) *outVolume = 256;
    HYPluginResult r;
    auto *s = static_cast<Session *>(instance);
    // The volume is optional, the frame and the cookie are not.
    if (!s || !outFrame || !outCookie) {
        r = kPluginBadParams;
    } else {
        try {
            r = s->GetFrame(frameIndex, outFrame, width, height, quality, outCookie);
        } catch (const std::exception &e) {
            // Kept in the session until the next Call clears it, because the plug-in can be given
            // only a number.
            s->lastError_ = e.what();
            r = kPluginFrameUnavailable;
        }
    }
    Trace("GetFrame index=%d size=%dx%d quality=%s -> %d", frameIndex, width, height,
          quality == kDVLowQuality ? "low" : "high", r);
    return r;
}

HYPluginResult Session::CbReleaseFrame(void *instance, HYFrameCookie cookie) {
    auto *s = static_cast<Session *>(instance);
    HYPluginResult r = s ? s->ReleaseFrame(cookie) : HYPluginResult(kPluginBadParams);
    Trace("ReleaseFrame -> %d", r);
    return r;
}

HYPluginResult Session::CbBlit(PixMapHandle src, PixMapHandle dst, const Rect *srcRect, const Rect *dstRect, SInt16 opacity) {
    HYPluginResult r = kPluginOK;
    // Each handle is tested along with the pointer it holds. This callback gets no instance, so a
    // refusal shows only in its result and the trace.
    if (!src || !*src || !dst || !*dst || !srcRect || !dstRect) {
        r = kPluginBadParams;
    } else {
        PixelPlane s{reinterpret_cast<uint8_t *>(GetPixBaseAddr(src)), GetPixRowBytes(src), (*src)->bounds};
        PixelPlane d{reinterpret_cast<uint8_t *>(GetPixBaseAddr(dst)), GetPixRowBytes(dst), (*dst)->bounds};
        BlitPlanes(s, d, *srcRect, *dstRect, opacity);
    }
    // Rectangles can be null here after a refusal, and are then traced as zeros.
    Trace("Blit src=%d,%d,%d,%d dst=%d,%d,%d,%d opacity=%d -> %d", srcRect ? srcRect->Left : 0, srcRect ? srcRect->Top : 0,
          srcRect ? srcRect->Right : 0, srcRect ? srcRect->Bottom : 0, dstRect ? dstRect->Left : 0, dstRect ? dstRect->Top : 0,
          dstRect ? dstRect->Right : 0, dstRect ? dstRect->Bottom : 0, opacity, r);
    return r;
}

HYPluginResult Session::CbMixAudio(void *instance, HYFrameCookie cookie, SInt32 level) {
    auto *s = static_cast<Session *>(instance);
    HYPluginResult r;
    if (!s) {
        r = kPluginBadParams;
    } else {
        try {
            r = s->MixAudio(cookie, level);
        } catch (const std::exception &e) {
            s->lastError_ = e.what();
            // A failure to read the sound is the host's error, where a failed fetch counts as an
            // unavailable frame.
            r = kPluginHostError;
        }
    }
    Trace("MixAudio level=%d -> %d", level, r);
    return r;
}

HYPluginResult Session::CbGetFilterInfo(void *instance, HYPluginFilterInfo **outInfo) {
    auto *s = static_cast<Session *>(instance);
    if (outInfo) *outInfo = nullptr;
    HYPluginResult r = kPluginOK;
    if (!s || !outInfo) {
        r = kPluginBadParams;
    } else {
        // A copy of the settings as they are now. The session owns it in filterInfos_, under its
        // address, and the plug-in only borrows the pointer until it releases it or the session
        // ends.
        auto info = std::make_unique<HYPluginFilterInfo>();
        for (int i = 0; i < 3; ++i) info->sliderValues[i] = s->filter_.sliders[i];
        info->fadeInFrames = s->filter_.fadeIn;
        info->fadeOutFrames = s->filter_.fadeOut;
        *outInfo = info.get();
        s->filterInfos_[info.get()] = std::move(info);
    }
    Trace("GetFilterInfo -> %d", r);
    return r;
}

HYPluginResult Session::CbReleaseFilterInfo(void *instance, HYPluginFilterInfo *info) {
    auto *s = static_cast<Session *>(instance);
    HYPluginResult r = kPluginOK;
    // The pointer serves only as a key and is never followed, so an unknown or already released
    // one erases nothing and is answered with kPluginBadParams.
    if (!s || !s->filterInfos_.erase(info)) r = kPluginBadParams;
    Trace("ReleaseFilterInfo -> %d", r);
    return r;
}

}  // namespace hyhost
