// What the filter's faces in other hosts (the frei0r module, the MLT filter) share: their hosts' values
// mapped onto the plug-in's configuration record, the configuration read from a file they name, and the
// pass over a host's frame of R, G, B, A bytes. Every face calls these, so that one configuration gives
// the same pixels in every host.
#ifndef QUILLMARROW_FACECONFIG_H
#define QUILLMARROW_FACECONFIG_H

#include <sys/types.h>

#include <string>

#include <Platform/MacTypes.h>

#include "PluginDefines.h"

// The configuration the plug-in starts with when nothing is saved: red 17 %, black, the whole frame.
PluginDataRec FaceFactoryConfig();

// The dialog's slider: the whole percent from 0 to 100 nearest to Percent (NaN: 0).
SInt16 FaceWholePercent(double Percent);
// A channel of 0 to 1 as the record's 16-bit channel: round(Fraction x 65535), clamped (NaN: 0). A byte
// b given as b / 255 is stored as b x 257, whose high byte, the one that reaches the frames, is b.
UInt16 FaceChannel16(double Fraction);
// An edge at Pixels (possibly fractional) of a side of Size pixels, as the fraction of the side that the
// region's mapping (Rel2Rect: trunc(size x fraction)) turns back into trunc(Pixels) at that size: Pixels /
// Size moved by the least step where the quotient's rounding would lose the pixel. NaN or a Size that is
// not positive gives 0.
double FaceFractionOfPixels(double Pixels, double Size);

// A face's own values: thresholds in percent, the colour in fractions of full, the method, the region in
// fractions of the frame (left, top, right, bottom).
struct FaceValues {
    double Percent[3] = {17.0, 0.0, 0.0};
    double Colour[3] = {0.0, 0.0, 0.0};
    bool AllChannels = false;
    RelRect Region = {0.0, 1.0, 0.0, 1.0};  // Left, Right, Top, Bottom: the whole frame
};
PluginDataRec FaceConfigFromValues(const FaceValues &Values);

// Which file a face names: the one saved by the dialog (OK) or `hyhost config`, or a preferences file at
// a path (relative ones against the working folder).
struct FaceFileName {
    bool Saved = false;
    std::string Path;
};
// What a file was when it was read, to tell whether it has changed since.
struct FaceFileStamp {
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    long long ModifiedNs = 0;
    bool operator==(const FaceFileStamp &Other) const;
    bool operator!=(const FaceFileStamp &Other) const { return !(*this == Other); }
};
// The path a name stands for (the saved file's own path for Saved; empty when there is no Preferences
// folder) and its stamp now.
std::string FaceFilePath(const FaceFileName &Name);
FaceFileStamp FaceStampFile(const std::string &Path);
// The configuration the file holds, read with the plug-in's own reader (one reader at a time in the
// process). A file that cannot be used gives the factory configuration, true in *Refused and the reason in
// one line for the user in *Message ("the configuration file '...' cannot be used (not found); the factory
// configuration is used"), without a prefix or a line end; else *Message is empty.
PluginDataRec FaceReadConfigFile(const FaceFileName &Name, std::string *Message);

// Whether a host's frame of Width x Height pixels is one the filter takes; when not, *Message says so in
// one line (the frame passes unchanged).
bool FaceFrameFits(long Width, long Height, std::string *Message);

// The filter on rows FirstRow to FirstRow + Rows - 1 of a frame of Width x Height pixels (bytes R, G, B, A)
// under Config: the region is the whole frame's, so that bands of one frame rendered apart, on any threads,
// give exactly the pixels of one pass. Src may equal Dst (in place). Fresh: the frame comes from the host's
// decoder and goes on to the host, so the pass writes with streaming stores (see PixelEffectSetFreshFrames).
void FaceRenderRows(const PluginDataRec &Config, const UInt8 *Src, UInt8 *Dst, long RowBytes, long Width,
                    long Height, long FirstRow, long Rows, bool Fresh);
// The same on the whole frame, in bands on the module's pool of threads (RunInBands) when the frame is
// large enough to be worth it, for a host that calls on one thread of its own.
void FaceRenderBanded(const PluginDataRec &Config, const UInt8 *Src, UInt8 *Dst, long RowBytes, long Width,
                      long Height, bool Fresh);

#endif
