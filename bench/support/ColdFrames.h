// What the benchmarks of a pass over cold frames share: the clock, the cache figure a pool must exceed to be
// cold, and the floor for any pass that reads a cold frame and writes another.
#ifndef BENCH_SUPPORT_COLDFRAMES_H
#define BENCH_SUPPORT_COLDFRAMES_H

#include <stdint.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <immintrin.h>

#include <algorithm>
#include <cstddef>

inline double Now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// The largest cache figure the system gives (at least `atLeast`), so that a pool twice its size is cold on
// any reading.
inline size_t LargestCacheFigure(size_t atLeast)
{
    long l3 = 0;
#ifdef _SC_LEVEL3_CACHE_SIZE
    l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
#endif
    return std::max<size_t>(size_t(std::max(l3, 0L)), atLeast);
}

// A copy with streaming stores (64-byte lines, no read of the target), timed in place of the pass.
__attribute__((target("avx2"))) inline void StreamingCopy(const uint8_t *src, uint8_t *dst, size_t bytes)
{
    size_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 64));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 96));
        _mm256_stream_si256(reinterpret_cast<__m256i *>(dst + i), a);
        _mm256_stream_si256(reinterpret_cast<__m256i *>(dst + i + 32), b);
        _mm256_stream_si256(reinterpret_cast<__m256i *>(dst + i + 64), c);
        _mm256_stream_si256(reinterpret_cast<__m256i *>(dst + i + 96), d);
    }
    _mm_sfence();
    memcpy(dst + i, src + i, bytes - i);
}

#endif
