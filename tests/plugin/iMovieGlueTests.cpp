// GetFrameIntoGW: the frame fetch into a buffer of the caller's (the dialog's frame slider).
#include <gtest/gtest.h>

#include <Platform/QuickDraw.h>

#include "TestHost.h"
#include "iMovieGlue.h"

namespace qmtest {
namespace {

// Runs GetFrameIntoGW against a fake host and checks three things: what the host was asked for,
// what was released, and which pixels reached the caller's buffer. Every test gets a fresh 64x48
// target filled with 9s and parameters whose startFrame is 20. The function reaches the host
// through the callbacks in the parameter block, and these log into host_. A test therefore sets
// the host's answers before the call and reads the logs afterwards.
class GetFrameIntoGWTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        target_ = NewWorld(64, 48, Pixel{9, 9, 9, 9});
        ASSERT_NE(target_, nullptr);
        frame_ = NewWorld(8, 8, Pixel{0, 0, 0, 0});
        params_ = host_.Params(kPlugCustomButtonClick, frame_, MakeRect(0, 0, 8, 8), 20, 0, 100);
    }
    void TearDown() override
    {
        DisposeGWorld(target_);
        DisposeGWorld(frame_);
    }

    FakeHost host_;
    GWorldPtr target_ = nullptr, frame_ = nullptr;
    HYPluginParams params_;
};

TEST_F(GetFrameIntoGWTest, FetchesTheFrameAtTheBuffersSizeAndKeepsTheHostsBuffer)
{
    // Taken after SetUp has made its two worlds, so any later difference comes from the call under
    // test.
    long worlds = PlatformLiveGWorldCount();
    EXPECT_EQ(GetFrameIntoGW(target_, &params_, 5, 0), kPluginOK);
    ASSERT_EQ(host_.getFrames.size(), 1u);
    const GetFrameCall &call = host_.getFrames[0];
    // The index is relative to the clip: startFrame 20 plus 5 asks the host for frame 25.
    EXPECT_EQ(call.index, 25);
    EXPECT_EQ(call.width, 64);
    EXPECT_EQ(call.height, 48);
    EXPECT_EQ(call.quality, kDVHighQuality);
    ASSERT_EQ(host_.releases.size(), 1u);
    EXPECT_EQ(host_.releases[0], call.cookie);
    EXPECT_EQ(PlatformLiveGWorldCount(), worlds + 1) << "disposeAfterUse 0 must leave the host's buffer alone";

    Image got = ReadWorld(target_);
    for (int y = 0; y < 48; y++)
        for (int x = 0; x < 64; x++)
            ASSERT_TRUE(got.At(x, y) == SourcePixel(25, x, y, 64, 48)) << x << "," << y;
}

TEST_F(GetFrameIntoGWTest, DisposesOfTheHostsBufferAfterReleaseWhenAsked)
{
    long worlds = PlatformLiveGWorldCount();
    EXPECT_EQ(GetFrameIntoGW(target_, &params_, 0, 1), kPluginOK);
    ASSERT_EQ(host_.getFrames.size(), 1u);
    // The call has already disposed of this world, so the host must drop it from its own list or
    // it would dispose of it a second time at the end.
    host_.Disown(host_.getFrames[0].world);
    EXPECT_EQ(host_.releases.size(), 1u);
    EXPECT_EQ(PlatformLiveGWorldCount(), worlds);
}

TEST_F(GetFrameIntoGWTest, ANegativeIndexFetchesNothing)
{
    Image before = ReadWorld(target_);
    // 20 + (-21) is -1, the first sum below zero.
    EXPECT_EQ(GetFrameIntoGW(target_, &params_, -21, 1), -1);
    // INT32_MIN plus -1 would wrap round to INT32_MAX, which a sign check on the wrapped sum would
    // let through.
    params_.startFrame = INT32_MIN;
    EXPECT_EQ(GetFrameIntoGW(target_, &params_, -1, 1), -1) << "the sum wrapped";
    EXPECT_TRUE(host_.getFrames.empty());
    EXPECT_TRUE(host_.releases.empty());
    Image after = ReadWorld(target_);
    EXPECT_TRUE(after.pixels == before.pixels);
}

TEST_F(GetFrameIntoGWTest, AFailedFetchPassesItsCodeAndLeavesTheBuffer)
{
    host_.getFrameResult = kPluginFrameUnavailable;
    host_.getFrameGivesWorld = false;
    Image before = ReadWorld(target_);
    EXPECT_EQ(GetFrameIntoGW(target_, &params_, 3, 1), kPluginFrameUnavailable);
    EXPECT_TRUE(host_.releases.empty());
    EXPECT_TRUE(ReadWorld(target_).pixels == before.pixels);

    // Now the fetch succeeds and only the release fails; the release's code must still come back
    // to the caller.
    host_.getFrameResult = kPluginOK;
    host_.getFrameGivesWorld = true;
    host_.releaseResult = kPluginHostError;
    EXPECT_EQ(GetFrameIntoGW(target_, &params_, 3, 0), kPluginHostError);
}

TEST_F(GetFrameIntoGWTest, ProxyFetchesOfSmallBuffersAskForLowQuality)
{
    struct {
        bool proxy;
        int16_t height;
        // 259 and 260 sit on either side of the height limit for proxies. The third case shows
        // that a small buffer alone doesn't lower the quality.
        HYRefDVQuality quality;
    } cases[] = {{true, 259, kDVLowQuality}, {true, 260, kDVHighQuality}, {false, 100, kDVHighQuality}};
    for (const auto &c : cases) {
        GWorldPtr world = NewWorld(10, c.height, Pixel{0, 0, 0, 0});
        params_.proxyOnly = c.proxy;
        // Without this, getFrames[0] would still be the first case's call.
        host_.getFrames.clear();
        EXPECT_EQ(GetFrameIntoGW(world, &params_, 0, 0), kPluginOK);
        ASSERT_EQ(host_.getFrames.size(), 1u);
        EXPECT_EQ(host_.getFrames[0].quality, c.quality) << "proxy " << c.proxy << " height " << c.height;
        DisposeGWorld(world);
    }
}

}  // namespace
}  // namespace qmtest
