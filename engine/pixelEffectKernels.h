// The threshold pass over raw pixel memory, with its scalar, SSE2 and AVX2 forms. Internal to the
// pixelEffect unit; tests and benchmarks use it to force each form.
#ifndef QUILLMARROW_PIXELEFFECTKERNELS_H
#define QUILLMARROW_PIXELEFFECTKERNELS_H

#include <Platform/MacTypes.h>

#include "PluginDefines.h"
#include "commonprocs.h"

// Where a pixel's channels lie in its four bytes. ARGB is the platform's buffers (PixRec); RGBA is the
// byte order of frames in the video tools that load filters (red first, alpha last).
enum { kPixelOrderARGB = 0, kPixelOrderRGBA = 1 };

// What one call tests: thresholds of red, green and blue (a channel byte is below when byte < threshold as
// signed integers), the method (2: all three below; anything else: any one below), the replacement's
// channel values, and the byte order of the pixels the pass reads and writes.
typedef struct PixelTestRec {
    SInt16 Red;
    SInt16 Green;
    SInt16 Blue;
    SInt16 Method;
    PixRec FGPixel;
    SInt16 Order;  // kPixelOrderARGB (0) or kPixelOrderRGBA
} PixelTestRec;

// Thresholds trunc(slider * 2.55) kept to 16 bits; FGPixel alpha 255 and the high bytes of Colors[0];
// the order ARGB.
void PixelTestFromConfig(PluginDataPtr TheConfig, PixelTestRec *TheTest);

// The pass: Height rows of Width pixels. Pixels inside ActiveRect (clipped here to the frame; it may be
// empty, inverted or outside) are tested and written; when CopyRest, the others are copied. SrcBase may
// equal DstBase (in place, same row bytes). Row bytes need not be multiples of 4.
void PixelEffectRows(const UInt8 *SrcBase, SInt32 SrcRowBytes, UInt8 *DstBase, SInt32 DstRowBytes, SInt32 Width,
                     SInt32 Height, Rect ActiveRect, Boolean CopyRest, const PixelTestRec *TheTest);

// Which form of the pass runs. Auto picks the widest form the processor has.
enum { kPixelPathAuto = 0, kPixelPathScalar = 1, kPixelPathSSE2 = 2, kPixelPathAVX2 = 3 };
// How the vector forms store: Auto streams (non-temporal stores) when the caller said the frames are
// fresh (PixelEffectSetFreshFrames) or when the frame's bytes exceed the last-level cache, where cached
// stores would only evict other data. Forcing a choice here overrides both.
enum { kPixelStoresAuto = 0, kPixelStoresCached = 1, kPixelStoresStreaming = 2 };

// Switches for tests and benchmarks; a path the processor lacks falls back to the widest it has.
void PixelEffectForcePath(SInt16 ThePath);
void PixelEffectForceStores(SInt16 TheStores);
Boolean PixelEffectPathAvailable(SInt16 ThePath);
// The form the next pass would use.
SInt16 PixelEffectCurrentPath(void);
// Bytes of the last-level cache of the processor the pass runs on (8 MiB when it cannot be read).
SInt64 PixelEffectCacheBytes(void);

#endif
