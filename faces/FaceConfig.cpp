// The faces' shared mapping of host values onto the configuration record, their configuration files and
// their pass over a host's frame.
#include "FaceConfig.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <Platform/Files.h>
#include <Platform/QuickDraw.h>

#include "DataHandling.h"
#include "SafeConvert.h"
#include "bandedPass.h"
#include "pixelEffect.h"
#include "pixelEffectKernels.h"
#include "prefsloader.h"
#include "relRects.h"

namespace {

// The platform's resource and file state is one per process: one reader at a time.
std::mutex gReadLock;

// A name for a message on one line: control characters written as \xNN.
std::string OneLine(const std::string &Text)
{
    std::string out;
    // The unsigned type keeps bytes from 0x80 up, such as those of UTF-8 names, out of the first
    // test; as signed chars they would be negative, count as below 0x20 and be escaped.
    for (unsigned char ch : Text) {
        if (ch < 0x20 || ch == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", ch);
            out += esc;
        } else
            out += (char)ch;
    }
    return out;
}

}  // namespace

PluginDataRec FaceFactoryConfig()
{
    PluginDataRec c;
    // Zeroing comes first, so that whatever ResetConfig leaves alone, padding included, has a
    // defined value.
    std::memset(&c, 0, sizeof c);
    ResetConfig(&c, true);
    return c;
}

SInt16 FaceWholePercent(double Percent)
{
    // Written as a negated comparison so that NaN, for which every ordering test is false, gives 0
    // too.
    if (!(Percent > 0.0))
        return 0;
    if (Percent >= 100.0)
        return 100;
    // Only values between 0 and 100 arrive here, so the cast cannot overflow. Halves round away
    // from zero: 16.5 becomes 17.
    return (SInt16)std::lround(Percent);
}

UInt16 FaceChannel16(double Fraction)
{
    double v = Fraction * 65535.0;
    if (!(v > 0.0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    // For example 0.5 gives 32767.5, which rounds to 32768 (0x8000), so the high byte is 128.
    return (UInt16)std::lround(v);
}

double FaceFractionOfPixels(double Pixels, double Size)
{
    if (!(Size > 0.0) || !(Pixels == Pixels))
        return 0.0;
    double fraction = Pixels / Size;
    // An infinite quotient has no neighbour worth stepping to, and an edge this far out saturates
    // in Rel2Rect anyway, so neither is adjusted.
    if (!std::isfinite(fraction) || std::fabs(Pixels) >= 2147483647.0)
        return fraction;
    // The edge Rel2Rect makes at this size is trunc(Size x fraction); the quotient's rounding can leave that
    // product a step short of a whole Pixels (1 / 49 x 49 is 0.99999999999999989). Two steps cover it.
    const double want = std::trunc(Pixels);
    // Each turn moves the fraction to the adjacent double, upward when the product truncates too
    // low and downward otherwise. For 1 of 49 the product truncates to 0, so the fraction goes up;
    // for -1 of 49 it also truncates to 0, which is above -1, so it goes down. The bound ends the
    // loop even if no step matches.
    for (int i = 0; i < 4 && std::trunc(Size * fraction) != want; i++)
        fraction = std::nextafter(fraction, std::trunc(Size * fraction) < want ? HUGE_VAL : -HUGE_VAL);
    return fraction;
}

PluginDataRec FaceConfigFromValues(const FaceValues &Values)
{
    // Fields for which a face has no value keep their factory setting.
    PluginDataRec c = FaceFactoryConfig();
    for (int i = 0; i < 3; i++)
        c.Sliders[i] = FaceWholePercent(Values.Percent[i]);
    c.Colors[0].Red = FaceChannel16(Values.Colour[0]);
    c.Colors[0].Green = FaceChannel16(Values.Colour[1]);
    c.Colors[0].Blue = FaceChannel16(Values.Colour[2]);
    c.Method = Values.AllChannels ? 2 : 1;
    // Taken without clamping: fractions outside 0 to 1 are legal, since Rel2Rect saturates and the
    // pass clips to the frame.
    c.StartRel = Values.Region;
    return c;
}

bool FaceFileStamp::operator==(const FaceFileStamp &Other) const
{
    // Device and inode reveal a file replaced by another of the same size and time. Two stamps of
    // a missing file are equal, as both hold the defaults.
    return Exists == Other.Exists && Device == Other.Device && Inode == Other.Inode && Size == Other.Size &&
           ModifiedNs == Other.ModifiedNs;
}

std::string FaceFilePath(const FaceFileName &Name)
{
    if (!Name.Saved)
        return Name.Path;
    // The mutex is not recursive, so a caller must not hold it already; FaceReadConfigFile calls
    // this before taking it.
    std::lock_guard<std::mutex> hold(gReadLock);
    FSSpec theSpec;
    OSErr fileErr = noErr;
    char found[kPlatformMaxPath];
    if (!FindPrefsFile(&theSpec, &fileErr) || PlatformFSSpecGetPath(&theSpec, found, sizeof found) != noErr)
        return std::string();
    return found;
}

FaceFileStamp FaceStampFile(const std::string &Path)
{
    FaceFileStamp stamp;
    struct stat st;
    // Any failure of stat, not just a missing file, gives the default stamp with Exists false.
    if (Path.empty() || stat(Path.c_str(), &st) != 0)
        return stamp;
    stamp.Exists = true;
    stamp.Device = st.st_dev;
    stamp.Inode = st.st_ino;
    stamp.Size = st.st_size;
    stamp.ModifiedNs = (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    return stamp;
}

PluginDataRec FaceReadConfigFile(const FaceFileName &Name, std::string *Message)
{
    PluginDataRec c = FaceFactoryConfig();
    std::string path = FaceFilePath(Name);
    const char *why = nullptr;
    std::string reason;
    struct stat st;
    if (path.empty())
        why = Name.Saved ? "there is no Preferences folder (set HOME or XDG_CONFIG_HOME)" : "no file is named";
    else if (stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a folder in the path is really a file, which for the user is the same
        // as not found.
        if (errno == ENOENT || errno == ENOTDIR)
            why = "not found";
        else {
            // Copied because a later strerror call may overwrite its buffer; why points into this
            // string, which therefore lives until the message is built.
            reason = std::strerror(errno);
            why = reason.c_str();
        }
    } else if (!S_ISREG(st.st_mode))
        why = "it is not a regular file";
    else {
        std::lock_guard<std::mutex> hold(gReadLock);
        FSSpec theSpec;
        if (PlatformFSSpecFromPath(path.c_str(), &theSpec) != noErr)
            why = "its name is not one a preferences file can have (at most 63 characters, no colon)";
        else if (!ReadConfigFrom(&theSpec, &c)) {
            c = FaceFactoryConfig();  // nothing of a refused record is taken
            why = "it holds no configuration of this version";
        }
    }
    // A null Message is allowed. On success the string is emptied, so old text cannot pass for a
    // new failure.
    if (Message != nullptr) {
        Message->clear();
        if (why != nullptr)
            *Message = "the configuration file '" + OneLine(path.empty() ? Name.Path : path) + "' cannot be used (" +
                       why + "); the factory configuration is used";
    }
    return c;
}

bool FaceFrameFits(long Width, long Height, std::string *Message)
{
    // Here Message keeps its previous text, unlike in FaceReadConfigFile, which clears it.
    if (PlatformFrameSizeFits(Width, Height))
        return true;
    if (Message != nullptr) {
        char line[160];
        std::snprintf(line, sizeof line, "a frame of %ldx%ld pixels is not one the filter takes (1 to %d a side); "
                      "it passes unchanged", Width, Height, (int)kPlatformMaxWorldSide);
        *Message = line;
    }
    return false;
}

void FaceRenderRows(const PluginDataRec &Config, const UInt8 *Src, UInt8 *Dst, long RowBytes, long Width,
                    long Height, long FirstRow, long Rows, bool Fresh)
{
    if (Src == nullptr || Dst == nullptr || !PlatformFrameSizeFits(Width, Height) || FirstRow < 0 || Rows <= 0 ||
        FirstRow + Rows > Height)
        return;
    // A copy, because PixelTestFromConfig takes a pointer to a non-const record.
    PluginDataRec config = Config;
    // The region in the whole frame, as the plug-in's pass makes it for a host's frame; then its part in
    // this band, in the band's own rows (so that every value fits the 16-bit fields).
    const Rect frame = {0, 0, (SInt16)Height, (SInt16)Width};
    const Rect active = Rel2Rect(config.StartRel, frame);
    // With Height 100 and a region from 0.25 to 0.75, active covers rows 25 to 74. The band of 20
    // rows from row 60 gets top 60 and bottom 75, hence its own rows 0 to 14.
    const long top = std::max<long>(active.Top, FirstRow), bottom = std::min<long>(active.Bottom, FirstRow + Rows);
    // Stays empty when the region misses this band; the pass then only copies the rows.
    Rect band = {0, 0, 0, 0};
    if (top < bottom && active.Left < active.Right) {
        band.Top = (SInt16)(top - FirstRow);
        band.Bottom = (SInt16)(bottom - FirstRow);
        band.Left = active.Left;
        band.Right = active.Right;
    }
    PixelTestRec test;
    PixelTestFromConfig(&config, &test);
    // Must follow PixelTestFromConfig, which sets the order to ARGB.
    test.Order = kPixelOrderRGBA;
    // The earlier setting is kept and put back after the pass, so that this frame's choice does
    // not carry over to later passes.
    const Boolean wasFresh = PixelEffectSetFreshFrames(Fresh);
    PixelEffectRows(Src + FirstRow * RowBytes, (SInt32)RowBytes, Dst + FirstRow * RowBytes, (SInt32)RowBytes,
                    (SInt32)Width, (SInt32)Rows, band, true, &test);
    PixelEffectSetFreshFrames(wasFresh);
}

namespace {

// What the bands of one frame share, read-only to them. It borrows its pointers and owns nothing,
// so the configuration and both buffers must outlive the last band.
struct FaceBands {
    const PluginDataRec *Config;
    const UInt8 *Src;
    UInt8 *Dst;
    long RowBytes, Width, Height;
    bool Fresh;
};

void RenderBand(void *Context, SInt32 FirstRow, SInt32 Rows)
{
    const FaceBands *b = static_cast<const FaceBands *>(Context);
    // Passes the whole frame's size and base pointers along with the band's rows, as
    // FaceRenderRows does the offsets and the region itself.
    FaceRenderRows(*b->Config, b->Src, b->Dst, b->RowBytes, b->Width, b->Height, FirstRow, Rows, b->Fresh);
}

}  // namespace

void FaceRenderBanded(const PluginDataRec &Config, const UInt8 *Src, UInt8 *Dst, long RowBytes, long Width,
                      long Height, bool Fresh)
{
    // Checked before any band starts, which also makes the narrowing of Height below fit.
    if (Src == nullptr || Dst == nullptr || !PlatformFrameSizeFits(Width, Height))
        return;
    FaceBands bands = {&Config, Src, Dst, RowBytes, Width, Height, Fresh};
    // The second argument is the pixel bytes of one row, without any padding in RowBytes. The
    // record is on this stack frame, so it is valid only until this function returns.
    RunInBands((SInt32)Height, (SInt64)Width * 4, RenderBand, &bands);
}
