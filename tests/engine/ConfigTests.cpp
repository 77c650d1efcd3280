// Configuration blocks: reset, copies with their image references, set-up with the preferences file.
#include "EngineTestSupport.h"

#include <Platform/CoreGraphics.h>
#include <Platform/Memory.h>

#include <sys/stat.h>

#include <filesystem>

#include "DataHandling.h"
#include "engineFX.h"
#include "prefsloader.h"

namespace {

// Follows a PluginDataRec block through its life: allocation, reset, copying with its image
// references, access to its region and set-up from the preferences file. Leaks and double releases
// show as changes in PlatformLivePtrCount and PlatformCGImageLiveCount, which are read before and
// after the calls. Tests of the workspace functions point the global gConfigWorkSpace.TheConfig at
// a local record and clear it before that record goes out of scope. Calls that must stop the
// program run in the child process of a gtest death test, so what they change does not reach later
// tests.
CGImageRef MakeImage(int w, int h)
{
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 0x80);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef context = CGBitmapContextCreate(pixels.data(), w, h, 8, size_t(w) * 4, space,
                                                 kCGImageAlphaPremultipliedFirst);
    CGImageRef image = context ? CGBitmapContextCreateImage(context) : nullptr;
    if (context)
        CGContextRelease(context);
    if (space)
        CGColorSpaceRelease(space);
    return image;
}

void ExpectDefaults(const PluginDataRec &c)
{
    // RelRect lists left, right, top, bottom, so 0, 1, 0, 1 is the whole frame. Four numbers in
    // the order of a Rect would mean another region.
    const RelRect whole = {0, 1, 0, 1};
    EXPECT_EQ(memcmp(&c.StartRel, &whole, sizeof whole), 0);
    EXPECT_EQ(memcmp(&c.EndRel, &whole, sizeof whole), 0);
    const SInt16 sliders[kNumSliders] = {17, 0, 0, 0, 0, 0};
    for (int i = 0; i < kNumSliders; ++i)
        EXPECT_EQ(c.Sliders[i], sliders[i]) << "slider " << i + 1;
    for (int i = 0; i < kNumColors; ++i) {
        // The second colour is white, the others black.
        UInt16 v = i == 1 ? 65535 : 0;
        EXPECT_TRUE(c.Colors[i].Red == v && c.Colors[i].Green == v && c.Colors[i].Blue == v) << "colour " << i + 1;
    }
    EXPECT_TRUE(c.FrameStartColor.Red == 65535 && c.FrameStartColor.Green == 0 && c.FrameStartColor.Blue == 0);
    EXPECT_EQ(c.MediaType, 1);
    EXPECT_EQ(c.Method, 1);
    EXPECT_FALSE(c.KeepProps);
}

TEST(ResetConfig, SetsDefaultsAndKeepsImagesUnlessFull)
{
    PluginDataRec c;
    // The fill is not zero, so a field that the reset forgets keeps 0xA5 bytes and fails the
    // comparison instead of passing as a default of 0.
    memset(&c, 0xA5, sizeof c);
    CGImageRef original = (CGImageRef)0x1234, rendered = (CGImageRef)0x5678;  // never dereferenced
    c.TheOriginalImage = original;
    c.TheRendered = rendered;
    // Neither kind of reset touches FrameEndColor; the saved bytes are compared after both calls.
    RGBColor endColour = c.FrameEndColor;

    ResetConfig(&c, false);
    ExpectDefaults(c);
    EXPECT_EQ(c.TheOriginalImage, original);
    EXPECT_EQ(c.TheRendered, rendered);
    EXPECT_EQ(memcmp(&c.FrameEndColor, &endColour, sizeof endColour), 0);

    ResetConfig(&c, true);
    ExpectDefaults(c);
    EXPECT_EQ(c.TheOriginalImage, nullptr);
    EXPECT_EQ(c.TheRendered, nullptr);
    EXPECT_EQ(memcmp(&c.FrameEndColor, &endColour, sizeof endColour), 0);
}

TEST(ConfigBlocks, SizeNewDestroyAndMediaFormat)
{
    UInt32 size = 0;
    pGetConfigSize(&size);
    EXPECT_EQ(size, sizeof(PluginDataRec));

    long live = PlatformLivePtrCount();
    Ptr block = nullptr;
    pNewConfig(&block);
    ASSERT_NE(block, nullptr);
    // pCopyConfig compares the sizes of its two blocks, so a new block has to report exactly the
    // size of the record.
    EXPECT_EQ(GetPtrSize(block), (Size)sizeof(PluginDataRec));
    bool zero = true;
    for (size_t i = 0; i < sizeof(PluginDataRec); ++i)
        zero = zero && block[i] == 0;
    EXPECT_TRUE(zero);

    // Without a block the answer is 1, the same media type that ResetConfig sets.
    EXPECT_EQ(GetMediaFormat(nullptr), 1);
    EXPECT_EQ(GetMediaFormat(block), 0);  // zero fill: what the block holds, not a default
    ((PluginDataPtr)block)->MediaType = 3;
    EXPECT_EQ(GetMediaFormat(block), 3);

    pDestroyConfig(block);
    pDestroyConfig(nullptr);
    EXPECT_EQ(PlatformLivePtrCount(), live);
}

// Gives each test two blocks from pNewConfig, of which only the source is reset; the destination
// stays zeroed, so a copy visibly changes it. Images are not released here: a test that makes some
// releases them itself and can compare with the count in images.
class CopyConfig : public ::testing::Test {
protected:
    Ptr source = nullptr, dest = nullptr;
    long images = 0;
    void SetUp() override
    {
        images = PlatformCGImageLiveCount();
        pNewConfig(&source);
        pNewConfig(&dest);
        ResetConfig((PluginDataPtr)source, true);
    }
    void TearDown() override
    {
        pDestroyConfig(source);
        pDestroyConfig(dest);
    }
    PluginDataPtr Src() { return (PluginDataPtr)source; }
    PluginDataPtr Dst() { return (PluginDataPtr)dest; }
};

TEST_F(CopyConfig, CopyOwnsItsRenderedImageAndDropsTheOriginal)
{
    CGImageRef rendered = MakeImage(32, 24), original = MakeImage(8, 8);
    ASSERT_NE(rendered, nullptr);
    ASSERT_NE(original, nullptr);
    Src()->TheRendered = rendered;
    Src()->TheOriginalImage = original;
    Src()->Sliders[2] = 55;
    Src()->StartRel = RelRect{0.1, 0.2, 0.3, 0.4};
    Src()->KeepProps = true;
    // Read after both images exist, so the one extra image expected below is the one the copy made
    // for itself.
    long before = PlatformCGImageLiveCount();

    pCopyConfig(source, dest);
    EXPECT_EQ(PlatformCGImageLiveCount(), before + 1);
    ASSERT_NE(Dst()->TheRendered, nullptr);
    EXPECT_NE(Dst()->TheRendered, rendered);
    EXPECT_EQ(CGImageGetWidth(Dst()->TheRendered), 32u);
    EXPECT_EQ(CGImageGetHeight(Dst()->TheRendered), 24u);
    EXPECT_EQ(Dst()->TheOriginalImage, nullptr);
    // Everything else is the source's.
    PluginDataRec expected = *Src();
    // The two image fields differ by design. They are set to the expected values first, so that
    // memcmp can check the rest of the record in one go.
    expected.TheRendered = Dst()->TheRendered;
    expected.TheOriginalImage = nullptr;
    EXPECT_EQ(memcmp(&expected, Dst(), sizeof expected), 0);

    // Giving up the copy releases its image, once; the source keeps its own.
    pUncopyConfig(dest);
    EXPECT_EQ(PlatformCGImageLiveCount(), before);
    EXPECT_EQ(Dst()->TheRendered, nullptr);
    // The first call has cleared TheRendered, which makes the second a no-op rather than a second
    // release.
    pUncopyConfig(dest);
    EXPECT_EQ(PlatformCGImageLiveCount(), before);
    EXPECT_EQ(CGImageGetWidth(Src()->TheRendered), 32u);

    // pUncopyConfig leaves the original image alone.
    Dst()->TheOriginalImage = original;
    pUncopyConfig(dest);
    EXPECT_EQ(PlatformCGImageLiveCount(), before);

    // Both blocks still hold addresses of these images when TearDown destroys them, so the test
    // relies on pDestroyConfig leaving image references alone.
    CGImageRelease(rendered);
    CGImageRelease(original);
    EXPECT_EQ(PlatformCGImageLiveCount(), images);
}

TEST_F(CopyConfig, WithoutImagesAndWithNilBlocks)
{
    Src()->Method = 2;
    pCopyConfig(source, dest);
    EXPECT_EQ(memcmp(Src(), Dst(), sizeof(PluginDataRec)), 0);
    EXPECT_EQ(PlatformCGImageLiveCount(), images);

    std::vector<char> before(dest, dest + sizeof(PluginDataRec));
    // Source and destination now differ in Method, so a copy made despite a nil argument would
    // show in the comparison.
    Src()->Method = 9;
    pCopyConfig(nullptr, dest);
    pCopyConfig(source, nullptr);
    pCopyConfig(nullptr, nullptr);
    EXPECT_EQ(memcmp(before.data(), dest, before.size()), 0);
    // A block copied onto itself stays as it is.
    pCopyConfig(source, source);
    EXPECT_EQ(Src()->Method, 9);
}

TEST(CopyConfigDeath, BlocksOfDifferentSizesStop)
{
    Ptr source = nullptr;
    pNewConfig(&source);
    Ptr bigger = NewPtrClear(sizeof(PluginDataRec) + 4);
    // The pattern spans two lines of output: the rest of the title line, the line break, then
    // leading spaces before the explanation.
    EXPECT_EXIT(pCopyConfig(source, bigger), ::testing::ExitedWithCode(1),
                "Non-Matching Blocks[^\n]*\n *The Size of Source and Dest do not match");
    // Equal sizes too small for a record would be written past their end.
    Ptr a = NewPtrClear(8), b = NewPtrClear(8);
    EXPECT_EXIT(pCopyConfig(a, b), ::testing::ExitedWithCode(1), "Non-Matching Blocks");
    PluginDataRec onStack1, onStack2;  // not Memory Manager blocks: their sizes are unknown
    EXPECT_EXIT(pCopyConfig((Ptr)&onStack1, (Ptr)&onStack2), ::testing::ExitedWithCode(1), "Non-Matching Blocks");
}

TEST(ConfigDeath, NilBlocksStopWithTheirMessages)
{
    // The lambdas capture nothing and so convert to plain function pointers, which lets one table
    // hold all the calls.
    struct Case {
        void (*call)();
        const char *message;
    } cases[] = {
        {[] { InitMyPlugIn(nullptr); }, "Assertion failed in: Unable to allocate new data structure\n"},
        {[] { InitPluginData(nullptr); }, "Assertion failed in: Nil theConfig on InitPluginData"},
        {[] { pUncopyConfig(nullptr); }, "Assertion failed in: Nil data in pUncopyConfig"},
        {[] { gConfigWorkSpace.TheConfig = nullptr; (void)GetCurrentRel(); }, "Assertion failed in: "},
    };
    for (const Case &c : cases)
        EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(1), c.message);
}

TEST(CurrentRel, ReadsAndWritesTheStartRegionOfTheWorkspace)
{
    PluginDataRec c = MakeConfig(17, 0, 0, 1);
    gConfigWorkSpace.TheConfig = &c;
    // Two edges lie outside 0 to 1 on purpose: the region is stored as given, not clipped to the
    // frame.
    RelRect r = {0.25, 0.5, -0.125, 2};
    PutCurrentRel(r);
    EXPECT_EQ(memcmp(&c.StartRel, &r, sizeof r), 0);
    EXPECT_EQ(c.EndRel.Right, 1.0);
    RelRect got = GetCurrentRel();
    EXPECT_EQ(memcmp(&got, &r, sizeof r), 0);
    gConfigWorkSpace.TheConfig = nullptr;
}

TEST(InitMyPlugIn, FirstStartGivesDefaultsAndStoresThem)
{
    // This has to come before the engine starts, because it redirects HOME and XDG_CONFIG_HOME;
    // otherwise the test would work on the user's own preferences.
    std::string folder = UseTempPrefsFolder();
    ASSERT_FALSE(folder.empty());
    Ptr block = nullptr;
    pNewConfig(&block);
    InitEngine();
    InitMyPlugIn(block);
    ExpectDefaults(*(PluginDataPtr)block);
    EXPECT_EQ(((PluginDataPtr)block)->TheRendered, nullptr);
    struct stat st;
    EXPECT_EQ(stat((folder + "/" cProductCodeC "-Prefs").c_str(), &st), 0) << "preferences file in " << folder;

    // What is stored comes back over the defaults at the next start.
    PluginDataPtr config = (PluginDataPtr)block;
    config->Sliders[1] = 66;
    config->Method = 2;
    config->StartRel = RelRect{0.125, 0.75, 0.25, 0.5};
    ASSERT_TRUE(SaveConfig(config));
    // A new zeroed block stands in for the next start, so the values checked below cannot be left
    // over from the first block.
    Ptr next = nullptr;
    pNewConfig(&next);
    InitMyPlugIn(next);
    PluginDataPtr again = (PluginDataPtr)next;
    EXPECT_EQ(again->Sliders[0], 17);
    EXPECT_EQ(again->Sliders[1], 66);
    EXPECT_EQ(again->Method, 2);
    // 0.125 and 0.75 are exact in binary, which allows a comparison without tolerance.
    EXPECT_EQ(again->StartRel.Left, 0.125);
    EXPECT_EQ(again->StartRel.Right, 0.75);
    pDestroyConfig(block);
    pDestroyConfig(next);
    std::filesystem::remove_all(folder);
}

}  // namespace
