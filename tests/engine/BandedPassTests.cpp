// The banded pass: rows shared out among the pool's threads give the bytes of one pass on one thread, for
// every form, store and region, in place and not; many callers at once share one bounded pool.
#include "EngineTestSupport.h"

#include <dirent.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "bandedPass.h"
#include "pixelEffectKernels.h"

namespace {

class BandedPass : public ::testing::Test {
protected:
    void SetUp() override { BandedPassSetBandBytes(4096); }  // many bands, even in small frames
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

PixelTestRec MakeTest(SInt16 Method, SInt16 Order)
{
    PixelTestRec t;
    t.Red = 120, t.Green = 90, t.Blue = 200, t.Method = Method;
    t.FGPixel.Alpha = 255, t.FGPixel.Red = 1, t.FGPixel.Green = 2, t.FGPixel.Blue = 3;
    t.Order = Order;
    return t;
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
    const Rect regions[] = {MakeRect(0, 0, 600, 600),      MakeRect(17, 3, 300, 201),  MakeRect(-40, -9, 31, 70),
                            MakeRect(250, 100, 251, 101),  MakeRect(300, 50, 100, 60), MakeRect(-30000, 200, 32000, 32000),
                            MakeRect(600, 0, 700, 10)};
    const SInt16 paths[] = {kPixelPathScalar, kPixelPathSSE2, kPixelPathAVX2};
    const SInt16 stores[] = {kPixelStoresCached, kPixelStoresStreaming};
    struct Shape {
        SInt32 width, height, padding;
    } shapes[] = {{333, 517, 0}, {64, 300, 0}, {201, 129, 12}, {7, 1000, 4}};
    for (SInt16 path : paths) {
        if (!PixelEffectPathAvailable(path))
            continue;
        PixelEffectForcePath(path);
        for (SInt16 store : stores) {
            PixelEffectForceStores(store);
            for (const Shape &s : shapes)
                for (const Rect &r : regions)
                    for (SInt16 method : {1, 2})
                        for (bool inPlace : {false, true}) {
                            SCOPED_TRACE(::testing::Message() << "path " << path << " stores " << store << " " << s.width << "x"
                                                              << s.height << " pad " << s.padding << " region " << r.Top << ","
                                                              << r.Left << "," << r.Bottom << "," << r.Right << " method "
                                                              << method << (inPlace ? " in place" : ""));
                            const SInt32 row = s.width * 4 + s.padding;
                            const size_t bytes = (size_t)row * s.height;
                            const std::vector<UInt8> src = Noise(bytes, (unsigned)(s.width + r.Top));
                            const PixelTestRec t = MakeTest(method, method == 2 ? kPixelOrderRGBA : kPixelOrderARGB);
                            std::vector<UInt8> one = inPlace ? src : Noise(bytes, 5), many = one;
                            PixelEffectRows(inPlace ? one.data() : src.data(), row, one.data(), row, s.width, s.height, r, true, &t);
                            PixelEffectRowsBanded(inPlace ? many.data() : src.data(), row, many.data(), row, s.width, s.height, r,
                                                  true, &t);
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
    const SInt32 w = 257, h = 301, row = w * 4;
    const size_t bytes = (size_t)row * h;
    std::atomic<int> wrong{0}, most{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 12; c++)
        callers.emplace_back([&, c] {
            const std::vector<UInt8> src = Noise(bytes, 100u + c);
            const PixelTestRec t = MakeTest(1 + c % 2, kPixelOrderRGBA);
            const Rect region = MakeRect(c * 7, c * 3, h - c * 5, w - c);
            std::vector<UInt8> want(bytes), got(bytes);
            PixelEffectRows(src.data(), row, want.data(), row, w, h, region, true, &t);
            for (int i = 0; i < 30; i++) {
                std::fill(got.begin(), got.end(), (UInt8)i);
                PixelEffectRowsBanded(src.data(), row, got.data(), row, w, h, region, true, &t);
                wrong += got != want;
                int n = CountThreads(), m = most;
                while (n > m && !most.compare_exchange_weak(m, n)) {
                }
            }
        });
    for (std::thread &t : callers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_LE(most.load() - before - 12, BandThreads() - 1);
    EXPECT_GE(BandThreads(), 1);
    EXPECT_LE(BandThreads(), 8);
}
