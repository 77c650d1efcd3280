// The banded pass: rows shared out among the pool's threads give the bytes of one pass on one thread (the
// faces' pass, in bands and whole), for every form, store and region, in place and not; many callers at
// once share one bounded pool.
#include "EngineTestSupport.h"

#include <dirent.h>

#include <atomic>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "DataHandling.h"
#include "FaceConfig.h"
#include "bandedPass.h"
#include "pixelEffectKernels.h"

namespace {

// Renders seeded noise twice, once with a single FaceRenderRows call over the full height and once
// with FaceRenderBanded, and demands equal buffers. A separate test calls RunInBands directly and
// counts how often each row is handed out. The last one starts twelve callers together, checks
// each result against that caller's own reference and samples the thread count of the process
// meanwhile. The fixture shrinks the band size before every test and puts the settings back
// afterwards.
class BandedPass : public ::testing::Test {
protected:
    void SetUp() override { BandedPassSetBandBytes(4096); }  // many bands, even in small frames
    // gtest calls TearDown after a failed ASSERT too, so a test that returns early does not hand
    // its forced path or stores to the next one.
    void TearDown() override
    {
        BandedPassSetBandBytes(0);
        PixelEffectForcePath(kPixelPathAuto);
        PixelEffectForceStores(kPixelStoresAuto);
    }
};

std::vector<UInt8> Noise(size_t Bytes, unsigned Seed)
{
    std::mt19937 rng(Seed);
    std::vector<UInt8> v(Bytes);
    for (UInt8 &b : v)
        b = (UInt8)rng();
    return v;
}

// A configuration with the given region (fractions of the frame) and method; thresholds that split noise.
PluginDataRec MakeConfig(double Left, double Top, double Right, double Bottom, SInt16 Method)
{
    PluginDataRec c;
    // ResetConfig leaves FrameEndColor as it finds it, so the record is zeroed first to have no
    // undefined bytes.
    memset(&c, 0, sizeof c);
    ResetConfig(&c, true);
    // A slider times 2.55, truncated, is the threshold: 119, 89 and 198. On even noise method 1
    // then replaces about 92% of the pixels and method 2 about 12%, so both outcomes occur in
    // either.
    c.Sliders[0] = 47, c.Sliders[1] = 35, c.Sliders[2] = 78;
    c.Colors[0].Red = 0x1200, c.Colors[0].Green = 0xAB00, c.Colors[0].Blue = 0x0100;
    c.Method = Method;
    c.StartRel.Left = Left, c.StartRel.Top = Top, c.StartRel.Right = Right, c.StartRel.Bottom = Bottom;
    return c;
}

int CountThreads()
{
    int n = 0;
    if (DIR *d = opendir("/proc/self/task")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

}  // namespace

TEST_F(BandedPass, EveryRowOnceWhateverTheHeight)
{
    for (SInt32 height : {1, 15, 16, 17, 100, 517, 4099}) {
        // The counters are atomic because bands may run on several threads. A row left out shows
        // as 0, a row in two bands as 2.
        std::vector<std::atomic<int>> seen(height);
        RunInBands(height, 4096, [](void *Context, SInt32 First, SInt32 Rows) {
            auto *s = static_cast<std::vector<std::atomic<int>> *>(Context);
            for (SInt32 r = First; r < First + Rows; r++)
                (*s)[r]++;
        }, &seen);
        for (SInt32 r = 0; r < height; r++)
            ASSERT_EQ(seen[r].load(), 1) << "row " << r << " of " << height;
    }
}

TEST_F(BandedPass, SameBytesAsOnePassForEveryFormStoreAndRegion)
{
    // Edges here are left, top, right, bottom. The fourth region is about one pixel of a 333 x 517
    // frame, the fifth has its left edge beyond its right, and the last starts at the bottom edge.
    // In the sixth, 60 times a height of 1000 is 60000, more than a signed 16-bit coordinate
    // holds.
    const double regions[][4] = {{0, 0, 1, 1},        {0.1, 0.03, 0.7, 0.6}, {-0.2, -0.1, 0.3, 0.2}, {0.5, 0.5, 0.503, 0.502},
                                 {0.6, 0.2, 0.3, 0.9}, {0, -50, 1, 60},      {0, 1, 1, 1.5}};
    const SInt16 paths[] = {kPixelPathScalar, kPixelPathSSE2, kPixelPathAVX2};
    const SInt16 stores[] = {kPixelStoresCached, kPixelStoresStreaming};
    struct Shape {
        long width, height;
    } shapes[] = {{333, 517}, {64, 300}, {201, 129}, {7, 1000}};
    for (SInt16 path : paths) {
        if (!PixelEffectPathAvailable(path))
            continue;
        PixelEffectForcePath(path);
        for (SInt16 store : stores) {
            PixelEffectForceStores(store);
            for (const Shape &s : shapes)
                for (const auto &r : regions)
                    for (SInt16 method : {1, 2})
                        for (bool inPlace : {false, true}) {
                            SCOPED_TRACE(::testing::Message() << "path " << path << " stores " << store << " " << s.width << "x"
                                                              << s.height << " region " << r[0] << "," << r[1] << "," << r[2] << ","
                                                              << r[3] << " method " << method << (inPlace ? " in place" : ""));
                            const long row = s.width * 4;
                            const size_t bytes = (size_t)row * s.height;
                            const std::vector<UInt8> src = Noise(bytes, (unsigned)(s.width * 31 + method));
                            const PluginDataRec c = MakeConfig(r[0], r[1], r[2], r[3], method);
                            // Both targets start with the same bytes, so a difference afterwards
                            // can come only from the two passes.
                            std::vector<UInt8> one = inPlace ? src : Noise(bytes, 5), many = one;
                            FaceRenderRows(c, inPlace ? one.data() : src.data(), one.data(), row, s.width, s.height, 0, s.height,
                                           store == kPixelStoresStreaming);
                            FaceRenderBanded(c, inPlace ? many.data() : src.data(), many.data(), row, s.width, s.height,
                                             store == kPixelStoresStreaming);
                            ASSERT_TRUE(one == many);
                        }
        }
    }
}

// MLT runs a filter a track, each on threads of its own: twelve callers at once each get their own frames
// right, and the pool they share has at most BandThreads() - 1 threads.
TEST_F(BandedPass, ManyCallersAtOnceShareOneBoundedPool)
{
    const int before = CountThreads();
    const long w = 257, h = 301, row = w * 4;
    const size_t bytes = (size_t)row * h;
    std::atomic<int> wrong{0}, most{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 12; c++)
        callers.emplace_back([&, c] {
            const std::vector<UInt8> src = Noise(bytes, 100u + c);
            const PluginDataRec config = MakeConfig(c * 0.02, c * 0.03, 1 - c * 0.01, 1 - c * 0.04, (SInt16)(1 + c % 2));
            std::vector<UInt8> want(bytes), got(bytes);
            FaceRenderRows(config, src.data(), want.data(), row, w, h, 0, h, true);
            for (int i = 0; i < 30; i++) {
                // A new fill each round keeps the right bytes of the round before from hiding rows
                // that were not written.
                std::fill(got.begin(), got.end(), (UInt8)i);
                FaceRenderBanded(config, src.data(), got.data(), row, w, h, true);
                wrong += got != want;
                int n = CountThreads(), m = most;
                // Raises the shared maximum without a lock: when another caller changed it first,
                // the failed exchange loads the new value into m and the test is repeated.
                while (n > m && !most.compare_exchange_weak(m, n)) {
                }
            }
        });
    for (std::thread &t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    // Threads that existed before and the twelve callers are taken off; what remains is the pool's
    // growth. With 1 thread before and BandThreads() at 8, the peak may be 20.
    EXPECT_LE(most.load() - before - 12, BandThreads() - 1);
    EXPECT_GE(BandThreads(), 1);
    EXPECT_LE(BandThreads(), 8);
}
