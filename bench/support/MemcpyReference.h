// The memcpy that benchmarks compare against, timed in the same run.
#ifndef BENCH_SUPPORT_MEMCPYREFERENCE_H
#define BENCH_SUPPORT_MEMCPYREFERENCE_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

// Mean time in nanoseconds of one memcpy of `bytes` between two warm buffers.
inline double TimeMemcpyNs(size_t bytes)
{
    std::vector<char> a(bytes, 1), b(bytes, 2);
    const int reps = 200;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < reps; i++) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / reps;
}

#endif
