// The threshold pass over raw pixel memory: the scalar definition and its SSE2 and AVX2 forms, which
// give the same bytes. Bytes of a pixel in memory: alpha, red, green, blue, or red, green, blue, alpha
// (the test's Order); the vector forms see the order only in the lanes they are given.
#include "pixelEffectKernels.h"

#include "SafeConvert.h"
#include "pixelEffect.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#define QM_PIXEL_X86 1
#include <immintrin.h>
#endif

void PixelTestFromConfig(PluginDataPtr TheConfig, PixelTestRec *TheTest)
{
    TheTest->Red = SafeDouble2Short((double)TheConfig->Sliders[0] * 2.55);
    TheTest->Green = SafeDouble2Short((double)TheConfig->Sliders[1] * 2.55);
    TheTest->Blue = SafeDouble2Short((double)TheConfig->Sliders[2] * 2.55);
    TheTest->Method = TheConfig->Method;
    TheTest->FGPixel.Alpha = 255;
    TheTest->FGPixel.Red = (UInt8)(TheConfig->Colors[0].Red >> 8);
    TheTest->FGPixel.Green = (UInt8)(TheConfig->Colors[0].Green >> 8);
    TheTest->FGPixel.Blue = (UInt8)(TheConfig->Colors[0].Blue >> 8);
    TheTest->Order = kPixelOrderARGB;
}

// The byte offsets of alpha, red, green and blue within a pixel of the test's order, and the replacement
// pixel's four bytes laid out in that order.
typedef struct PixelLayout {
    int Alpha, Red, Green, Blue;
    UInt8 FG[4];
} PixelLayout;

static PixelLayout LayoutOf(const PixelTestRec *TheTest)
{
    PixelLayout l;
    if (TheTest->Order == kPixelOrderRGBA) {
        l.Red = 0, l.Green = 1, l.Blue = 2, l.Alpha = 3;
    } else {
        l.Alpha = 0, l.Red = 1, l.Green = 2, l.Blue = 3;
    }
    l.FG[l.Alpha] = TheTest->FGPixel.Alpha;
    l.FG[l.Red] = TheTest->FGPixel.Red;
    l.FG[l.Green] = TheTest->FGPixel.Green;
    l.FG[l.Blue] = TheTest->FGPixel.Blue;
    return l;
}

// ---- Choice of form ----

static SInt16 lgForcedPath = kPixelPathAuto;
static SInt16 lgForcedStores = kPixelStoresAuto;
static SInt64 lgCacheBytes = 0;
static thread_local Boolean lgFreshFrames = false;

Boolean PixelEffectSetFreshFrames(Boolean Fresh)
{
    Boolean previous = lgFreshFrames;
    lgFreshFrames = Fresh ? true : false;
    return previous;
}

Boolean PixelEffectPathAvailable(SInt16 ThePath)
{
    switch (ThePath) {
        case kPixelPathAuto:
        case kPixelPathScalar:
            return true;
#ifdef QM_PIXEL_X86
        case kPixelPathSSE2:
            return __builtin_cpu_supports("sse2") ? true : false;
        case kPixelPathAVX2:
            return __builtin_cpu_supports("avx2") ? true : false;
#endif
        default:
            return false;
    }
}

void PixelEffectForcePath(SInt16 ThePath)
{
    lgForcedPath = ThePath;
}

void PixelEffectForceStores(SInt16 TheStores)
{
    lgForcedStores = TheStores;
}

SInt16 PixelEffectCurrentPath(void)
{
    if (lgForcedPath != kPixelPathAuto && PixelEffectPathAvailable(lgForcedPath))
        return lgForcedPath;
    if (PixelEffectPathAvailable(kPixelPathAVX2))
        return kPixelPathAVX2;
    if (PixelEffectPathAvailable(kPixelPathSSE2))
        return kPixelPathSSE2;
    return kPixelPathScalar;
}

// "32768K", "8M" or a plain number of bytes; 0 when unreadable.
static SInt64 ReadCacheSizeFile(const char *ThePath)
{
    FILE *f = fopen(ThePath, "r");
    if (f == nullptr)
        return 0;
    char text[64] = {0};
    size_t got = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[got] = 0;
    char *end = nullptr;
    long long value = strtoll(text, &end, 10);
    if (end == text || value <= 0)
        return 0;
    if (*end == 'K' || *end == 'k')
        value *= 1024;
    else if (*end == 'M' || *end == 'm')
        value *= 1024 * 1024;
    return (SInt64)value;
}

SInt64 PixelEffectCacheBytes(void)
{
    if (lgCacheBytes > 0)
        return lgCacheBytes;
    // The cache that this processor's cores share, as the kernel describes it: on processors split into
    // core complexes this is the complex's own cache, which the process-wide figure overstates.
    SInt64 best = 0, bestLevel = 0;
    for (int index = 0; index < 10; index++) {
        char path[96];
        snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/level", index);
        SInt64 level = ReadCacheSizeFile(path);  // a small plain number
        if (level <= 0)
            continue;
        snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/type", index);
        char type[32] = {0};
        FILE *f = fopen(path, "r");
        if (f != nullptr) {
            size_t got = fread(type, 1, sizeof type - 1, f);
            fclose(f);
            type[got] = 0;
        }
        if (strncmp(type, "Instruction", 11) == 0)
            continue;
        snprintf(path, sizeof path, "/sys/devices/system/cpu/cpu0/cache/index%d/size", index);
        SInt64 size = ReadCacheSizeFile(path);
        if (size > 0 && level >= bestLevel) {
            bestLevel = level;
            best = size;
        }
    }
    if (best <= 0) {
#ifdef _SC_LEVEL3_CACHE_SIZE
        long l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
        if (l3 > 0)
            best = l3;
#endif
    }
    if (best <= 0)
        best = 8 * 1024 * 1024;
    lgCacheBytes = best;
    return best;
}

// ---- The scalar definition ----

static inline Boolean PixelIsReplaced(const UInt8 *ThePixel, const PixelTestRec *TheTest, const PixelLayout *L)
{
    Boolean redBelow = (SInt32)ThePixel[L->Red] < (SInt32)TheTest->Red;
    Boolean greenBelow = (SInt32)ThePixel[L->Green] < (SInt32)TheTest->Green;
    Boolean blueBelow = (SInt32)ThePixel[L->Blue] < (SInt32)TheTest->Blue;
    if (TheTest->Method == 2)
        return redBelow && greenBelow && blueBelow;
    return redBelow || greenBelow || blueBelow;
}

static void TestSpanScalar(const UInt8 *Src, UInt8 *Dst, SInt32 Count, const PixelTestRec *TheTest)
{
    const PixelLayout layout = LayoutOf(TheTest);
    for (SInt32 i = 0; i < Count; i++, Src += 4, Dst += 4) {
        UInt8 pixel[4];
        memcpy(pixel, Src, 4);  // whole word read before the write: in place is safe
        memcpy(Dst, PixelIsReplaced(pixel, TheTest, &layout) ? layout.FG : pixel, 4);
    }
}

// ---- Vector forms ----
//
// A channel byte b is below threshold t exactly when t >= 1 and b <= min(t - 1, 255). Each lane of the
// vectors below holds one byte of a pixel: Limit holds min(t - 1, 255) (0 when t <= 0) and Enable holds
// 0xFF for a channel whose threshold is at least 1, 0 for the others and for alpha. Then
// below = (min(b, Limit) == b) & Enable is the channel test for any 16-bit threshold.

typedef struct PixelLanes {
    UInt32 Limit;
    UInt32 Enable;
    UInt32 FG;
    UInt32 AlphaLane;
    Boolean All;
} PixelLanes;

static void LaneForThreshold(SInt16 Threshold, UInt8 *Limit, UInt8 *Enable)
{
    if (Threshold <= 0) {
        *Limit = 0;
        *Enable = 0;
    } else {
        *Limit = (UInt8)(Threshold >= 256 ? 255 : Threshold - 1);
        *Enable = 0xFF;
    }
}

static void MakeLanes(const PixelTestRec *TheTest, PixelLanes *TheLanes)
{
    const PixelLayout layout = LayoutOf(TheTest);
    UInt8 limit[4] = {0, 0, 0, 0}, enable[4] = {0, 0, 0, 0}, alpha[4] = {0, 0, 0, 0};
    limit[layout.Alpha] = 0xFF;
    alpha[layout.Alpha] = 0xFF;
    LaneForThreshold(TheTest->Red, &limit[layout.Red], &enable[layout.Red]);
    LaneForThreshold(TheTest->Green, &limit[layout.Green], &enable[layout.Green]);
    LaneForThreshold(TheTest->Blue, &limit[layout.Blue], &enable[layout.Blue]);
    memcpy(&TheLanes->Limit, limit, 4);
    memcpy(&TheLanes->Enable, enable, 4);
    memcpy(&TheLanes->FG, layout.FG, 4);
    memcpy(&TheLanes->AlphaLane, alpha, 4);
    TheLanes->All = TheTest->Method == 2;
}

#ifdef QM_PIXEL_X86

// How far ahead of its loads a streaming test asks for the source. The test's arithmetic between load
// and store keeps fewer loads in flight than a copy has, so the hardware's prefetching alone leaves the
// pass short of the memory's rate. A plain streaming copy needs no hint (measured, one slows it); the
// copied lines between a run's pieces take it all the same, so that the next piece's source is on its
// way. The hint runs on past the end of a span (into the next span of the frame, or harmlessly past the
// frame: a prefetch never faults), so short spans stay covered.
static const size_t kPrefetchAhead = 2048;

// The address to prefetch, reckoned as an integer: it may lie past the buffer.
static inline const char *Ahead(const UInt8 *At, size_t Extra)
{
    return (const char *)((uintptr_t)At + kPrefetchAhead + Extra);
}

// SSE2 is part of x86-64; the attribute lets a 32-bit build carry this form too.
#define QM_SSE2 __attribute__((target("sse2")))
#define QM_AVX2 __attribute__((target("avx2")))

// -- SSE2: four pixels a vector --

template <bool All>
QM_SSE2 static inline __m128i TestSSE2(__m128i px, __m128i limit, __m128i enable, __m128i fg, __m128i alpha)
{
    __m128i below = _mm_and_si128(_mm_cmpeq_epi8(_mm_min_epu8(px, limit), px), enable);
    if (All) {
        __m128i rep = _mm_cmpeq_epi32(_mm_or_si128(below, alpha), _mm_set1_epi32(-1));
        return _mm_or_si128(_mm_and_si128(rep, fg), _mm_andnot_si128(rep, px));
    }
    __m128i keep = _mm_cmpeq_epi32(below, _mm_setzero_si128());
    return _mm_or_si128(_mm_and_si128(keep, px), _mm_andnot_si128(keep, fg));
}

template <bool All>
QM_SSE2 static void TestSpanSSE2T(const UInt8 *Src, UInt8 *Dst, SInt32 Count, const PixelTestRec *TheTest,
                                  const PixelLanes *L)
{
    const __m128i limit = _mm_set1_epi32((int)L->Limit), enable = _mm_set1_epi32((int)L->Enable);
    const __m128i fg = _mm_set1_epi32((int)L->FG), alpha = _mm_set1_epi32((int)L->AlphaLane);
    SInt32 i = 0;
    for (; i + 8 <= Count; i += 8) {
        __m128i a = _mm_loadu_si128((const __m128i *)(Src + 4 * i));
        __m128i b = _mm_loadu_si128((const __m128i *)(Src + 4 * i + 16));
        _mm_storeu_si128((__m128i *)(Dst + 4 * i), TestSSE2<All>(a, limit, enable, fg, alpha));
        _mm_storeu_si128((__m128i *)(Dst + 4 * i + 16), TestSSE2<All>(b, limit, enable, fg, alpha));
    }
    for (; i + 4 <= Count; i += 4) {
        __m128i a = TestSSE2<All>(_mm_loadu_si128((const __m128i *)(Src + 4 * i)), limit, enable, fg, alpha);
        _mm_storeu_si128((__m128i *)(Dst + 4 * i), a);
    }
    TestSpanScalar(Src + 4 * i, Dst + 4 * i, Count - i, TheTest);
}

// The whole 64-byte lines of a span of Bytes bytes from Dst: how many bytes come before the first (Head,
// a multiple of 4 when Dst is 4-byte aligned) and how many bytes of whole lines follow (Body).
static inline void SplitLines(const UInt8 *Dst, size_t Bytes, size_t *Head, size_t *Body)
{
    size_t head = (size_t)((64 - ((uintptr_t)Dst & 63)) & 63);
    if (head >= Bytes) {
        *Head = Bytes;
        *Body = 0;
        return;
    }
    *Head = head;
    *Body = (Bytes - head) & ~(size_t)63;
}

template <bool All>
QM_SSE2 static void TestSpanSSE2Stream(const UInt8 *Src, UInt8 *Dst, SInt32 Count, const PixelTestRec *TheTest,
                                       const PixelLanes *L)
{
    size_t head, body;
    SplitLines(Dst, (size_t)Count * 4, &head, &body);
    TestSpanSSE2T<All>(Src, Dst, (SInt32)(head / 4), TheTest, L);
    Src += head;
    Dst += head;
    const __m128i limit = _mm_set1_epi32((int)L->Limit), enable = _mm_set1_epi32((int)L->Enable);
    const __m128i fg = _mm_set1_epi32((int)L->FG), alpha = _mm_set1_epi32((int)L->AlphaLane);
    size_t i = 0;
    for (; i < body; i += 64) {
        _mm_prefetch(Ahead(Src + i, 0), _MM_HINT_T0);
        __m128i a = _mm_loadu_si128((const __m128i *)(Src + i));
        __m128i b = _mm_loadu_si128((const __m128i *)(Src + i + 16));
        __m128i c = _mm_loadu_si128((const __m128i *)(Src + i + 32));
        __m128i d = _mm_loadu_si128((const __m128i *)(Src + i + 48));
        _mm_stream_si128((__m128i *)(Dst + i), TestSSE2<All>(a, limit, enable, fg, alpha));
        _mm_stream_si128((__m128i *)(Dst + i + 16), TestSSE2<All>(b, limit, enable, fg, alpha));
        _mm_stream_si128((__m128i *)(Dst + i + 32), TestSSE2<All>(c, limit, enable, fg, alpha));
        _mm_stream_si128((__m128i *)(Dst + i + 48), TestSSE2<All>(d, limit, enable, fg, alpha));
    }
    TestSpanSSE2T<All>(Src + body, Dst + body, Count - (SInt32)((head + body) / 4), TheTest, L);
}

QM_SSE2 static void StreamCopySSE2(const UInt8 *Src, UInt8 *Dst, size_t Bytes)
{
    size_t head, body;
    SplitLines(Dst, Bytes, &head, &body);
    memcpy(Dst, Src, head);
    Src += head;
    Dst += head;
    for (size_t i = 0; i < body; i += 64) {
        __m128i a = _mm_loadu_si128((const __m128i *)(Src + i));
        __m128i b = _mm_loadu_si128((const __m128i *)(Src + i + 16));
        __m128i c = _mm_loadu_si128((const __m128i *)(Src + i + 32));
        __m128i d = _mm_loadu_si128((const __m128i *)(Src + i + 48));
        _mm_stream_si128((__m128i *)(Dst + i), a);
        _mm_stream_si128((__m128i *)(Dst + i + 16), b);
        _mm_stream_si128((__m128i *)(Dst + i + 32), c);
        _mm_stream_si128((__m128i *)(Dst + i + 48), d);
    }
    memcpy(Dst + body, Src + body, Bytes - head - body);
}

// -- AVX2: eight pixels a vector --

template <bool All>
QM_AVX2 static inline __m256i TestAVX2(__m256i px, __m256i limit, __m256i enable,
                                                                __m256i fg, __m256i alpha)
{
    __m256i below = _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_min_epu8(px, limit), px), enable);
    if (All) {
        __m256i rep = _mm256_cmpeq_epi32(_mm256_or_si256(below, alpha), _mm256_set1_epi32(-1));
        return _mm256_blendv_epi8(px, fg, rep);
    }
    __m256i keep = _mm256_cmpeq_epi32(below, _mm256_setzero_si256());
    return _mm256_blendv_epi8(fg, px, keep);
}

template <bool All>
QM_AVX2 static void TestSpanAVX2T(const UInt8 *Src, UInt8 *Dst, SInt32 Count, const PixelTestRec *TheTest,
                                  const PixelLanes *L)
{
    const __m256i limit = _mm256_set1_epi32((int)L->Limit), enable = _mm256_set1_epi32((int)L->Enable);
    const __m256i fg = _mm256_set1_epi32((int)L->FG), alpha = _mm256_set1_epi32((int)L->AlphaLane);
    SInt32 i = 0;
    for (; i + 16 <= Count; i += 16) {
        __m256i a = _mm256_loadu_si256((const __m256i *)(Src + 4 * i));
        __m256i b = _mm256_loadu_si256((const __m256i *)(Src + 4 * i + 32));
        _mm256_storeu_si256((__m256i *)(Dst + 4 * i), TestAVX2<All>(a, limit, enable, fg, alpha));
        _mm256_storeu_si256((__m256i *)(Dst + 4 * i + 32), TestAVX2<All>(b, limit, enable, fg, alpha));
    }
    for (; i + 8 <= Count; i += 8) {
        __m256i a = TestAVX2<All>(_mm256_loadu_si256((const __m256i *)(Src + 4 * i)), limit, enable, fg, alpha);
        _mm256_storeu_si256((__m256i *)(Dst + 4 * i), a);
    }
    TestSpanScalar(Src + 4 * i, Dst + 4 * i, Count - i, TheTest);
}

// Streaming: every 64-byte line of the target that the span covers whole is written with non-temporal
// stores, two lines an iteration, so that no target line is read for ownership; the partial lines at the
// ends (shared with the span before or after) take cached stores, so that no line is split between a
// streaming and a cached write. The source is prefetched ahead of the loads.
template <bool All>
QM_AVX2 static void TestSpanAVX2Stream(const UInt8 *Src, UInt8 *Dst, SInt32 Count, const PixelTestRec *TheTest,
                                       const PixelLanes *L)
{
    size_t head, body;
    SplitLines(Dst, (size_t)Count * 4, &head, &body);
    TestSpanAVX2T<All>(Src, Dst, (SInt32)(head / 4), TheTest, L);
    Src += head;
    Dst += head;
    const __m256i limit = _mm256_set1_epi32((int)L->Limit), enable = _mm256_set1_epi32((int)L->Enable);
    const __m256i fg = _mm256_set1_epi32((int)L->FG), alpha = _mm256_set1_epi32((int)L->AlphaLane);
    size_t i = 0;
    for (; i + 128 <= body; i += 128) {
        _mm_prefetch(Ahead(Src + i, 0), _MM_HINT_T0);
        _mm_prefetch(Ahead(Src + i, 64), _MM_HINT_T0);
        __m256i a = _mm256_loadu_si256((const __m256i *)(Src + i));
        __m256i b = _mm256_loadu_si256((const __m256i *)(Src + i + 32));
        __m256i c = _mm256_loadu_si256((const __m256i *)(Src + i + 64));
        __m256i d = _mm256_loadu_si256((const __m256i *)(Src + i + 96));
        _mm256_stream_si256((__m256i *)(Dst + i), TestAVX2<All>(a, limit, enable, fg, alpha));
        _mm256_stream_si256((__m256i *)(Dst + i + 32), TestAVX2<All>(b, limit, enable, fg, alpha));
        _mm256_stream_si256((__m256i *)(Dst + i + 64), TestAVX2<All>(c, limit, enable, fg, alpha));
        _mm256_stream_si256((__m256i *)(Dst + i + 96), TestAVX2<All>(d, limit, enable, fg, alpha));
    }
    if (i < body) {  // one line left
        __m256i a = _mm256_loadu_si256((const __m256i *)(Src + i));
        __m256i b = _mm256_loadu_si256((const __m256i *)(Src + i + 32));
        _mm256_stream_si256((__m256i *)(Dst + i), TestAVX2<All>(a, limit, enable, fg, alpha));
        _mm256_stream_si256((__m256i *)(Dst + i + 32), TestAVX2<All>(b, limit, enable, fg, alpha));
    }
    TestSpanAVX2T<All>(Src + body, Dst + body, Count - (SInt32)((head + body) / 4), TheTest, L);
}

// The parts outside the region in the pass's own loop: short copies between region rows cost less than
// calls of the library copy, which also picks string moves that do badly on memory not yet cached.
QM_AVX2 static void CachedCopyAVX2(const UInt8 *Src, UInt8 *Dst, size_t Bytes)
{
    size_t i = 0;
    for (; i + 128 <= Bytes; i += 128) {
        __m256i a = _mm256_loadu_si256((const __m256i *)(Src + i));
        __m256i b = _mm256_loadu_si256((const __m256i *)(Src + i + 32));
        __m256i c = _mm256_loadu_si256((const __m256i *)(Src + i + 64));
        __m256i d = _mm256_loadu_si256((const __m256i *)(Src + i + 96));
        _mm256_storeu_si256((__m256i *)(Dst + i), a);
        _mm256_storeu_si256((__m256i *)(Dst + i + 32), b);
        _mm256_storeu_si256((__m256i *)(Dst + i + 64), c);
        _mm256_storeu_si256((__m256i *)(Dst + i + 96), d);
    }
    for (; i + 32 <= Bytes; i += 32)
        _mm256_storeu_si256((__m256i *)(Dst + i), _mm256_loadu_si256((const __m256i *)(Src + i)));
    memcpy(Dst + i, Src + i, Bytes - i);
}

QM_AVX2 static void StreamCopyAVX2(const UInt8 *Src, UInt8 *Dst, size_t Bytes)
{
    size_t head, body;
    SplitLines(Dst, Bytes, &head, &body);
    memcpy(Dst, Src, head);
    Src += head;
    Dst += head;
    size_t i = 0;
    for (; i + 128 <= body; i += 128) {
        __m256i a = _mm256_loadu_si256((const __m256i *)(Src + i));
        __m256i b = _mm256_loadu_si256((const __m256i *)(Src + i + 32));
        __m256i c = _mm256_loadu_si256((const __m256i *)(Src + i + 64));
        __m256i d = _mm256_loadu_si256((const __m256i *)(Src + i + 96));
        _mm256_stream_si256((__m256i *)(Dst + i), a);
        _mm256_stream_si256((__m256i *)(Dst + i + 32), b);
        _mm256_stream_si256((__m256i *)(Dst + i + 64), c);
        _mm256_stream_si256((__m256i *)(Dst + i + 96), d);
    }
    if (i < body) {
        __m256i a = _mm256_loadu_si256((const __m256i *)(Src + i));
        __m256i b = _mm256_loadu_si256((const __m256i *)(Src + i + 32));
        _mm256_stream_si256((__m256i *)(Dst + i), a);
        _mm256_stream_si256((__m256i *)(Dst + i + 32), b);
    }
    memcpy(Dst + body, Src + body, Bytes - head - body);
}

// -- One pass over a run's lines, the region's pieces tested and the rest copied --

// The region's pieces in a run, as byte offsets from its start: Count pieces of Len bytes, the first at
// First and each Step (at least Len, and at least 1) after the one before.
typedef struct RegionRun {
    size_t First, Step, Len, Count;
} RegionRun;

static inline bool RunInside(const RegionRun *R, size_t At)
{
    if (R->Count == 0 || At < R->First)
        return false;
    size_t d = At - R->First, k = d / R->Step;
    return k < R->Count && d - k * R->Step < R->Len;
}

// The pixels of a run's bytes [From, To) one at a time, with cached stores.
static void RunEdgePixels(const UInt8 *Src, UInt8 *Dst, size_t From, size_t To, const RegionRun *R,
                          const PixelTestRec *TheTest)
{
    for (size_t at = From; at < To; at += 4) {
        if (RunInside(R, at))
            TestSpanScalar(Src + at, Dst + at, 1, TheTest);
        else
            memcpy(Dst + at, Src + at, 4);
    }
}

// Lanes of the pixels whose bits are set in Inside, Base the bit of the vector's first pixel.
QM_SSE2 static inline __m128i InsideLanesSSE2(UInt32 Inside, int Base)
{
    const __m128i bits = _mm_setr_epi32(1 << Base, 2 << Base, 4 << Base, 8 << Base);
    return _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32((int)Inside), bits), bits);
}

template <bool All>
QM_SSE2 static inline __m128i MaskedSSE2(__m128i px, __m128i limit, __m128i enable, __m128i fg, __m128i alpha,
                                         __m128i inside)
{
    __m128i tested = TestSSE2<All>(px, limit, enable, fg, alpha);
    return _mm_or_si128(_mm_and_si128(inside, tested), _mm_andnot_si128(inside, px));
}

#define QM_RUN_NAME StreamRunSSE2
#define QM_RUN_TARGET QM_SSE2
#define QM_RUN_CONSTS(L)                                                                                  \
    const __m128i limit = _mm_set1_epi32((int)(L)->Limit), enable = _mm_set1_epi32((int)(L)->Enable);   \
    const __m128i fg = _mm_set1_epi32((int)(L)->FG), alpha = _mm_set1_epi32((int)(L)->AlphaLane)
#define QM_RUN_COPY_LINE(S, D)                                                                            \
    do {                                                                                                  \
        __m128i a_ = _mm_loadu_si128((const __m128i *)(S)), b_ = _mm_loadu_si128((const __m128i *)(S) + 1); \
        __m128i c_ = _mm_loadu_si128((const __m128i *)(S) + 2), d_ = _mm_loadu_si128((const __m128i *)(S) + 3); \
        _mm_stream_si128((__m128i *)(D), a_);                                                             \
        _mm_stream_si128((__m128i *)(D) + 1, b_);                                                         \
        _mm_stream_si128((__m128i *)(D) + 2, c_);                                                         \
        _mm_stream_si128((__m128i *)(D) + 3, d_);                                                         \
    } while (0)
#define QM_RUN_TEST_LINE(S, D)                                                                            \
    do {                                                                                                  \
        for (int v_ = 0; v_ < 4; v_++)                                                                    \
            _mm_stream_si128((__m128i *)(D) + v_,                                                         \
                             TestSSE2<All>(_mm_loadu_si128((const __m128i *)(S) + v_), limit, enable, fg, alpha)); \
    } while (0)
#define QM_RUN_MASK_LINE(S, D, INSIDE)                                                                    \
    do {                                                                                                  \
        for (int v_ = 0; v_ < 4; v_++)                                                                    \
            _mm_stream_si128((__m128i *)(D) + v_,                                                         \
                             MaskedSSE2<All>(_mm_loadu_si128((const __m128i *)(S) + v_), limit, enable, fg, \
                                             alpha, InsideLanesSSE2(INSIDE, 4 * v_)));                    \
    } while (0)
#include "pixelEffectStreamRun.inc"
#undef QM_RUN_NAME
#undef QM_RUN_TARGET
#undef QM_RUN_CONSTS
#undef QM_RUN_COPY_LINE
#undef QM_RUN_TEST_LINE
#undef QM_RUN_MASK_LINE

QM_AVX2 static inline __m256i InsideLanesAVX2(UInt32 Inside, int Base)
{
    const __m256i bits = _mm256_sllv_epi32(_mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128), _mm256_set1_epi32(Base));
    return _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32((int)Inside), bits), bits);
}

#define QM_RUN_NAME StreamRunAVX2
#define QM_RUN_TARGET QM_AVX2
#define QM_RUN_CONSTS(L)                                                                                  \
    const __m256i limit = _mm256_set1_epi32((int)(L)->Limit), enable = _mm256_set1_epi32((int)(L)->Enable); \
    const __m256i fg = _mm256_set1_epi32((int)(L)->FG), alpha = _mm256_set1_epi32((int)(L)->AlphaLane)
#define QM_RUN_COPY_LINE(S, D)                                                                            \
    do {                                                                                                  \
        __m256i a_ = _mm256_loadu_si256((const __m256i *)(S));                                            \
        __m256i b_ = _mm256_loadu_si256((const __m256i *)(S) + 1);                                        \
        _mm256_stream_si256((__m256i *)(D), a_);                                                          \
        _mm256_stream_si256((__m256i *)(D) + 1, b_);                                                      \
    } while (0)
#define QM_RUN_TEST_LINE(S, D)                                                                            \
    do {                                                                                                  \
        __m256i a_ = _mm256_loadu_si256((const __m256i *)(S));                                            \
        __m256i b_ = _mm256_loadu_si256((const __m256i *)(S) + 1);                                        \
        _mm256_stream_si256((__m256i *)(D), TestAVX2<All>(a_, limit, enable, fg, alpha));                 \
        _mm256_stream_si256((__m256i *)(D) + 1, TestAVX2<All>(b_, limit, enable, fg, alpha));             \
    } while (0)
#define QM_RUN_MASK_LINE(S, D, INSIDE)                                                                    \
    do {                                                                                                  \
        __m256i a_ = _mm256_loadu_si256((const __m256i *)(S));                                            \
        __m256i b_ = _mm256_loadu_si256((const __m256i *)(S) + 1);                                        \
        __m256i ta_ = TestAVX2<All>(a_, limit, enable, fg, alpha), tb_ = TestAVX2<All>(b_, limit, enable, fg, alpha); \
        _mm256_stream_si256((__m256i *)(D), _mm256_blendv_epi8(a_, ta_, InsideLanesAVX2(INSIDE, 0)));      \
        _mm256_stream_si256((__m256i *)(D) + 1, _mm256_blendv_epi8(b_, tb_, InsideLanesAVX2(INSIDE, 8)));  \
    } while (0)
#include "pixelEffectStreamRun.inc"
#undef QM_RUN_NAME
#undef QM_RUN_TARGET
#undef QM_RUN_CONSTS
#undef QM_RUN_COPY_LINE
#undef QM_RUN_TEST_LINE
#undef QM_RUN_MASK_LINE

#endif  // QM_PIXEL_X86

// ---- The pass ----

typedef void (*TestSpanProc)(const UInt8 *Src, UInt8 *Dst, SInt32 Count, const PixelTestRec *TheTest,
                             const PixelLanes *L);
typedef void (*CopySpanProc)(const UInt8 *Src, UInt8 *Dst, size_t Bytes);

static void TestSpanScalarProc(const UInt8 *Src, UInt8 *Dst, SInt32 Count, const PixelTestRec *TheTest,
                               const PixelLanes *)
{
    TestSpanScalar(Src, Dst, Count, TheTest);
}

static void CopySpanPlain(const UInt8 *Src, UInt8 *Dst, size_t Bytes)
{
    memcpy(Dst, Src, Bytes);
}

static SInt32 Clamp32(SInt32 Value, SInt32 Low, SInt32 High)
{
    return Value < Low ? Low : (Value > High ? High : Value);
}

void PixelEffectRows(const UInt8 *SrcBase, SInt32 SrcRowBytes, UInt8 *DstBase, SInt32 DstRowBytes, SInt32 Width,
                     SInt32 Height, Rect ActiveRect, Boolean CopyRest, const PixelTestRec *TheTest)
{
    if (SrcBase == nullptr || DstBase == nullptr || TheTest == nullptr || Width <= 0 || Height <= 0)
        return;

    // The region, clipped to the frame once; an inverted or outside region becomes empty.
    SInt32 left = Clamp32(ActiveRect.Left, 0, Width), right = Clamp32(ActiveRect.Right, 0, Width);
    SInt32 top = Clamp32(ActiveRect.Top, 0, Height), bottom = Clamp32(ActiveRect.Bottom, 0, Height);
    if (right <= left || bottom <= top) {
        left = right = 0;
        top = bottom = 0;
    }

    const Boolean inPlace = SrcBase == DstBase && SrcRowBytes == DstRowBytes;
    const SInt16 path = PixelEffectCurrentPath();
    Boolean stream = false;
    if (path != kPixelPathScalar) {
        if (lgForcedStores == kPixelStoresStreaming)
            stream = true;
        else if (lgForcedStores == kPixelStoresAuto) {
            // A frame fresh from the host streams; otherwise only a frame too large to stay in the
            // cache does, where cached stores would only evict other data.
            SInt64 frameBytes = (SInt64)Width * Height * 4;
            stream = lgFreshFrames || frameBytes * (inPlace ? 1 : 2) > PixelEffectCacheBytes();
        }
    }
    // Streaming stores need whole pixels on 4-byte boundaries to reach an aligned address.
    if (stream && (((uintptr_t)DstBase & 3) != 0 || (DstRowBytes & 3) != 0))
        stream = false;

    PixelLanes lanes;
    MakeLanes(TheTest, &lanes);
    TestSpanProc testSpan = TestSpanScalarProc;
    CopySpanProc copySpan = CopySpanPlain;
#ifdef QM_PIXEL_X86
    if (path == kPixelPathAVX2) {
        if (stream) {
            testSpan = lanes.All ? TestSpanAVX2Stream<true> : TestSpanAVX2Stream<false>;
            copySpan = StreamCopyAVX2;
        } else {
            testSpan = lanes.All ? TestSpanAVX2T<true> : TestSpanAVX2T<false>;
            copySpan = CachedCopyAVX2;
        }
    } else if (path == kPixelPathSSE2) {
        if (stream) {
            testSpan = lanes.All ? TestSpanSSE2Stream<true> : TestSpanSSE2Stream<false>;
            copySpan = StreamCopySSE2;
        } else
            testSpan = lanes.All ? TestSpanSSE2T<true> : TestSpanSSE2T<false>;
    }
#endif

    const Boolean copyOutside = CopyRest && !inPlace;
    const size_t widthBytes = (size_t)Width * 4;
#ifdef QM_PIXEL_X86
    if (stream && copyOutside) {
        // Every target byte is written: each run (the whole frame when its rows are packed, else a row)
        // is one pass over its lines, so that only the run's two ends are partial lines.
        typedef void (*StreamRunProc)(const UInt8 *, UInt8 *, size_t, const RegionRun *, const PixelTestRec *,
                                      const PixelLanes *);
        StreamRunProc run = path == kPixelPathAVX2 ? (lanes.All ? StreamRunAVX2<true> : StreamRunAVX2<false>)
                                                   : (lanes.All ? StreamRunSSE2<true> : StreamRunSSE2<false>);
        const size_t pieceBytes = (size_t)(right - left) * 4, rows = (size_t)(bottom - top);
        if (SrcRowBytes == DstRowBytes && (size_t)SrcRowBytes == widthBytes) {
            RegionRun r = {(size_t)top * widthBytes + (size_t)left * 4, widthBytes, pieceBytes, rows};
            if (pieceBytes == widthBytes)  // as wide as the frame: one piece
                r = RegionRun{(size_t)top * widthBytes, pieceBytes * rows, pieceBytes * rows, rows > 0 ? (size_t)1 : 0};
            run(SrcBase, DstBase, widthBytes * (size_t)Height, &r, TheTest, &lanes);
        } else {
            const UInt8 *src = SrcBase;
            UInt8 *dst = DstBase;
            for (SInt32 row = 0; row < Height; row++, src += SrcRowBytes, dst += DstRowBytes) {
                RegionRun r = {(size_t)left * 4, pieceBytes > 0 ? pieceBytes : 1, pieceBytes,
                               (row >= top && row < bottom) ? (size_t)1 : 0};
                run(src, dst, widthBytes, &r, TheTest, &lanes);
            }
        }
        _mm_sfence();  // streaming stores are weakly ordered: make them visible before returning
        return;
    }
#endif
    if (SrcRowBytes == DstRowBytes && (size_t)SrcRowBytes == widthBytes) {
        // Rows without padding: the frame is one run of pixels, so that what lies between the region's
        // pieces of two rows (the right part of one, the left part of the next) is one copy, and a region
        // as wide as the frame is one test.
        const size_t total = widthBytes * (size_t)Height;
        size_t copied = 0;  // bytes before this offset are done
        for (SInt32 row = top; row < bottom; row++) {
            size_t start = (size_t)row * widthBytes + (size_t)left * 4;
            size_t count = (size_t)(right - left);
            if (left == 0 && right == Width) {
                count *= (size_t)(bottom - top);
                row = bottom - 1;
            }
            if (copyOutside && start > copied)
                copySpan(SrcBase + copied, DstBase + copied, start - copied);
            testSpan(SrcBase + start, DstBase + start, (SInt32)count, TheTest, &lanes);
            copied = start + count * 4;
        }
        if (copyOutside && total > copied)
            copySpan(SrcBase + copied, DstBase + copied, total - copied);
    } else {
        const UInt8 *src = SrcBase;
        UInt8 *dst = DstBase;
        for (SInt32 row = 0; row < Height; row++, src += SrcRowBytes, dst += DstRowBytes) {
            if (row < top || row >= bottom) {
                if (copyOutside)
                    copySpan(src, dst, widthBytes);
                continue;
            }
            if (copyOutside && left > 0)
                copySpan(src, dst, (size_t)left * 4);
            testSpan(src + (size_t)left * 4, dst + (size_t)left * 4, right - left, TheTest, &lanes);
            if (copyOutside && right < Width)
                copySpan(src + (size_t)right * 4, dst + (size_t)right * 4, (size_t)(Width - right) * 4);
        }
    }
#ifdef QM_PIXEL_X86
    if (stream)
        _mm_sfence();  // streaming stores are weakly ordered: make them visible before returning
#endif
}
