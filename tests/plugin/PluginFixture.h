// Fixture for tests of the built bundle: a fresh Preferences folder, the bundle loaded as a host loads it,
// a host that records its callbacks and an output frame. Each test runs in a process of its own.
#ifndef QM_TESTS_PLUGINFIXTURE_H
#define QM_TESTS_PLUGINFIXTURE_H

#include <gtest/gtest.h>

#include <Platform/QuickDraw.h>

#include "ResFileBytes.h"
#include "TestHost.h"

#include <cmath>
#include <memory>
#include <optional>

namespace qmtest {

// What the threshold effect reads of a configuration.
struct EffectConfig {
    double rel[4] = {0, 1, 0, 1};  // Left, Right, Top, Bottom
    int sliders[3] = {17, 0, 0};
    uint16_t color[3] = {0, 0, 0};
    int method = 1;
};
inline void PrintTo(const EffectConfig &c, std::ostream *os)
{
    *os << "region " << c.rel[0] << "," << c.rel[1] << "," << c.rel[2] << "," << c.rel[3] << " sliders " << c.sliders[0]
        << "," << c.sliders[1] << "," << c.sliders[2] << " method " << c.method;
}

// The effect, computed here from its description: the region mapped onto the frame with truncation, each
// pixel of it replaced when its channels lie under trunc(slider x 2.55) (all of them for method 2, any
// otherwise).
inline Image ExpectedEffect(const Image &src, const EffectConfig &c)
{
    Image out = src;
    auto edge = [](int size, double rel) { return (int)std::trunc(size * rel); };
    int left = edge(src.width, c.rel[0]), right = edge(src.width, c.rel[1]);
    int top = edge(src.height, c.rel[2]), bottom = edge(src.height, c.rel[3]);
    int thr[3];
    for (int i = 0; i < 3; i++)
        thr[i] = (int)std::trunc(c.sliders[i] * 2.55);
    Pixel fg{255, (uint8_t)(c.color[0] >> 8), (uint8_t)(c.color[1] >> 8), (uint8_t)(c.color[2] >> 8)};
    for (int y = 0; y < src.height; y++)
        for (int x = 0; x < src.width; x++) {
            if (y < top || y >= bottom || x < left || x >= right)
                continue;
            const Pixel &p = src.At(x, y);
            bool r = p.r < thr[0], g = p.g < thr[1], b = p.b < thr[2];
            bool replace = c.method == 2 ? (r && g && b) : (r || g || b);
            if (replace)
                out.At(x, y) = fg;
        }
    return out;
}

inline Image SourceImage(int32_t index, int width, int height)
{
    Image image;
    image.width = width;
    image.height = height;
    image.pixels.resize((size_t)width * height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            image.At(x, y) = SourcePixel(index, x, y, width, height);
    return image;
}

// The host frame after one rendered frame: the effect at frameRect, and on a fade frame the untouched
// source drawn over it at the opacity.
inline Image ExpectedHostFrame(const Image &before, const Rect &frameRect, int32_t index, const EffectConfig &c,
                               std::optional<int> opacity)
{
    int w = frameRect.Right - frameRect.Left, h = frameRect.Bottom - frameRect.Top;
    Image src = SourceImage(index, w, h);
    Image fx = ExpectedEffect(src, c);
    Image out = before;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            Pixel p = fx.At(x, y);
            if (opacity) {
                const Pixel &s = src.At(x, y);
                p = Pixel{BlendByte(s.a, p.a, *opacity), BlendByte(s.r, p.r, *opacity), BlendByte(s.g, p.g, *opacity),
                          BlendByte(s.b, p.b, *opacity)};
            }
            out.At(frameRect.Left + x, frameRect.Top + y) = p;
        }
    return out;
}

// First differing pixel, for readable failures.
inline ::testing::AssertionResult SameImage(const Image &expected, const Image &actual)
{
    if (expected.width != actual.width || expected.height != actual.height)
        return ::testing::AssertionFailure() << "size " << actual.width << "x" << actual.height << ", expected "
                                             << expected.width << "x" << expected.height;
    for (int y = 0; y < expected.height; y++)
        for (int x = 0; x < expected.width; x++) {
            const Pixel &e = expected.At(x, y), &a = actual.At(x, y);
            if (!(e == a))
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << int(a.a) << "," << int(a.r) << "," << int(a.g)
                       << "," << int(a.b) << ", expected " << int(e.a) << "," << int(e.r) << "," << int(e.g) << ","
                       << int(e.b);
        }
    return ::testing::AssertionSuccess();
}

inline resbytes::Record RecordFor(const EffectConfig &c)
{
    resbytes::Record r;
    for (int i = 0; i < 4; i++)
        r.startRel[i] = c.rel[i];
    for (int i = 0; i < 3; i++)
        r.sliders[i] = (int16_t)c.sliders[i];
    for (int k = 0; k < 3; k++)
        r.colors[0][k] = c.color[k];
    r.method = (int16_t)c.method;
    return r;
}

// The record a first start stores: the reset configuration.
inline resbytes::Record DefaultRecord()
{
    resbytes::Record r;
    r.sliders[0] = 17;
    for (int k = 0; k < 3; k++)
        r.colors[1][k] = 65535;
    r.frameStartColor[0] = 65535;
    return r;
}

class BundleTest : public ::testing::Test {
protected:
    static constexpr int kHostWidth = 200, kHostHeight = 150;
    const Pixel kHostFill{255, 1, 2, 3};

    void SetUp() override
    {
        static bool used = false;
        if (used)
            GTEST_SKIP() << "the plug-in is set up once per process: run each test in its own (ctest does)";
        used = true;
        prefs_ = std::make_unique<TempPrefsFolder>();
        std::string error;
        ASSERT_TRUE(bundle_.Load(&error)) << error;
        frame_ = NewWorld(kHostWidth, kHostHeight, kHostFill);
        ASSERT_NE(frame_, nullptr);
    }

    void TearDown() override
    {
        if (frame_)
            DisposeGWorld(frame_);
    }

    int Call(HYPluginParams &p, SInt32 which = 0) { return bundle_.Call(which, &p); }
    HYPluginParams Params(HYPluginSelector selector, int32_t startFrame = 0, int32_t renderFrame = 0,
                          int32_t frameCount = 100)
    {
        return host_.Params(selector, frame_, frameRect_, startFrame, renderFrame, frameCount);
    }
    // Stores a preferences file before the plug-in's first call.
    void StorePrefs(const std::vector<uint8_t> &fileBytes)
    {
        ASSERT_TRUE(WriteFileBytes(prefs_->PrefsFile(), fileBytes));
    }
    void StoreRecord(const resbytes::Record &r) { StorePrefs(resbytes::PrefsFile(resbytes::Encode(r))); }
    // The stored record, read back with the test's own reader.
    ::testing::AssertionResult StoredRecord(std::vector<uint8_t> *bytes)
    {
        std::vector<uint8_t> file;
        if (!ReadFileBytes(prefs_->PrefsFile(), &file))
            return ::testing::AssertionFailure() << "no preferences file";
        std::vector<resbytes::Resource> resources;
        std::string why;
        if (!resbytes::Parse(file, &resources, &why))
            return ::testing::AssertionFailure() << "unreadable preferences file: " << why;
        int found = 0;
        for (const auto &r : resources)
            if (r.type == resbytes::Code("Pref") && r.id == 1) {
                found++;
                *bytes = r.data;
                if (r.name != std::string("Config Settings"))
                    return ::testing::AssertionFailure() << "record named " << r.name.value_or("(none)");
            }
        if (found != 1)
            return ::testing::AssertionFailure() << found << " records 'Pref' 1";
        return ::testing::AssertionSuccess();
    }
    // Sets the plug-in up with a harmless first call.
    void SetUpPlugin()
    {
        HYPluginParams p = Params(3);
        ASSERT_EQ(Call(p), kPluginOK);
    }

    // Begins an effect with the given fades; the block returned asks for a frame.
    HYPluginParams Begin(int32_t fadeIn, int32_t fadeOut, int32_t startFrame, int32_t frameCount)
    {
        host_.filterInfo.fadeInFrames = fadeIn;
        host_.filterInfo.fadeOutFrames = fadeOut;
        HYPluginParams p = Params(kPlugInitialize, startFrame, 0, frameCount);
        EXPECT_EQ(Call(p), kPluginOK);
        p.selector = kPlugDoFrame;
        return p;
    }
    void End(HYPluginParams &p)
    {
        p.selector = kPlugTerminate;
        EXPECT_EQ(Call(p), kPluginOK);
    }

    std::unique_ptr<TempPrefsFolder> prefs_;
    PluginBundle bundle_;
    FakeHost host_;
    GWorldPtr frame_ = nullptr;
    Rect frameRect_ = MakeRect(10, 20, 130, 180);  // 160 x 120 inside the 200 x 150 host frame
};

}  // namespace qmtest

#endif
