// The plug-in's answers to the host, through the exported main of the built bundle.
#include "PluginFixture.h"

#include <Platform/Memory.h>
#include <Platform/Resources.h>

#include "HYPluginGlue.h"
#include "PluginDefines.h"

#include <climits>
#include <cstring>
#include <string>

namespace qmtest {
namespace {

// Plays the host to the built plug-in: a test fills a parameter block, sends it, then checks the
// result code, the block and what host_ recorded of callbacks and allocations. An effect runs from
// begin through frames to terminate, and clientData carries its record between those calls. Live
// pointers show leaks: one remains after set-up for the master configuration, and an open effect
// adds two, its record and its configuration copy. Rendered pixels are compared with an image
// worked out by the test side.
EffectData *DataOf(const HYPluginParams &p) { return (EffectData *)p.clientData; }

// ---- main's refusals and the one-time set-up ----

TEST_F(BundleTest, MainRefusesMissingBlockOldInterfacesAndMissingCallbacksWithoutSettingUp)
{
    // With no block at all there is nothing to read a version from, so this must be refused first.
    EXPECT_EQ(bundle_.Call(0, nullptr), kPluginBadParams);
    // 3 is the highest version refused and 4, used below, is accepted. The negative values would
    // pass if the field were compared as unsigned.
    for (SInt16 version : {3, 2, 0, -1, -32768}) {
        HYPluginParams p = Params(kPlugGetInfo);
        p.interfaceVersion = version;
        EXPECT_EQ(Call(p), kPluginAppIsTooOld) << "interface version " << version;
    }
    HYPluginParams noProcs = Params(kPlugGetInfo);
    noProcs.procs = nullptr;
    EXPECT_EQ(Call(noProcs), kPluginBadParams);
    // Checked after all the refused calls together: a refusal has to come before set-up, which
    // would allocate the master block and write the preferences file.
    EXPECT_TRUE(host_.allocations.empty()) << "a refused call allocated";
    EXPECT_FALSE(FileExists(prefs_->PrefsFile())) << "a refused call set the plug-in up";

    // The counterpart to the refusals: the same plug-in, called with an accepted version, does
    // allocate and does write the file. Without this the two checks above could pass for a plug-in
    // that never sets up.
    HYPluginParams p = Params(3);
    p.interfaceVersion = 4;
    EXPECT_EQ(Call(p), kPluginOK);
    EXPECT_EQ(host_.allocations.size(), 1u);
    EXPECT_TRUE(FileExists(prefs_->PrefsFile()));
}

class FirstCallTest : public BundleTest, public ::testing::WithParamInterface<int> {};

TEST_P(FirstCallTest, SetsTheEngineUpOnceWhateverTheSelector)
{
    HYPluginParams p = Params((HYPluginSelector)GetParam());
    EXPECT_EQ(Call(p), kPluginOK);
    ASSERT_EQ(host_.allocations.size(), 1u) << "the master configuration";
    // The size tells the master configuration apart from an effect's record, which would also be a
    // single allocation.
    EXPECT_EQ(host_.allocations[0], (Size)sizeof(PluginDataRec));
    EXPECT_EQ(host_.livePtrs.size(), 1u);
    std::vector<uint8_t> record;
    // Set-up leaves a stored record behind even though the test stored none beforehand.
    EXPECT_TRUE(StoredRecord(&record));

    // The second call uses a new block, so the plug-in must remember the set-up by itself and not
    // through anything in the block.
    HYPluginParams again = Params(3);
    EXPECT_EQ(Call(again), kPluginOK);
    EXPECT_EQ(host_.allocations.size(), 1u) << "set up a second time";
    EXPECT_TRUE(host_.getFrames.empty());
}

// Selectors that do no work of their own here (no effect begun): others, terminate, describe. The custom
// button (9) opens the modal dialog and has tests of its own.
INSTANTIATE_TEST_SUITE_P(Selectors, FirstCallTest, ::testing::Values(1, 3, 4, 7, 8, 10, 200, 255));

// ---- the description of the filter ----

// String list `id` of the bundle's resource file, read with the test's own reader.
std::vector<std::string> BundleStrings(int16_t id)
{
    std::vector<uint8_t> file;
    std::vector<std::string> strings;
    // A missing or unreadable file gives an empty list, as does a missing string list. Callers
    // therefore check the size before they index.
    if (!ReadFileBytes(std::string(QM_BUNDLE_DIR) + "/Contents/Resources/quillmarrow.rsrc", &file))
        return strings;
    std::vector<resbytes::Resource> resources;
    std::string why;
    if (!resbytes::Parse(file, &resources, &why))
        return strings;
    for (const auto &r : resources) {
        if (r.type != resbytes::Code("STR#") || r.id != id || r.data.size() < 2)
            continue;
        // The count is two big-endian bytes and the first string's length byte is at offset 2. For
        // the bytes 00 02 01 41 00, the loop reads "A" at offset 2, moves to 4, reads an empty
        // string there and stops after two.
        size_t count = (size_t)r.data[0] << 8 | r.data[1], at = 2;
        for (size_t i = 0; i < count && at < r.data.size(); i++) {
            size_t n = r.data[at];
            // A length byte that runs past the resource is cut at its end, so a damaged list gives
            // a short string and no read beyond the data.
            strings.emplace_back(r.data.begin() + (long)at + 1, r.data.begin() + (long)std::min(at + 1 + n, r.data.size()));
            at += 1 + n;
        }
    }
    return strings;
}

TEST_F(BundleTest, GetInfoDescribesTheFilterFromTheBundlesStringLists)
{
    // The records start full of a filler byte, so a field the plug-in forgets to set does not pass
    // for a zero. The flags and the frame count are then given real values because the plug-in
    // reads them.
    std::memset(&host_.info, 0x77, sizeof host_.info);
    host_.info.pluginFlags = 0x0004;
    std::memset(&host_.info2, 0x77, sizeof host_.info2);
    host_.info2.selectedFrames = 42;
    std::memset(&host_.info3, 0x77, sizeof host_.info3);
    HYPluginParams p = Params(kPlugGetInfo);
    ASSERT_EQ(Call(p), kPluginOK);

    EXPECT_EQ(host_.info.pluginType, kPluginFilterType);
    // The host's 0x0004 together with the two added groups makes 0x1384. Assigning the flags
    // instead of adding to them would lose the host's bit.
    EXPECT_EQ(host_.info.pluginFlags, 0x0004u | 0x0380u | 0x1000u) << "host's bits kept, ours added";
    // 42 is the selectedFrames value set above; takeFromClipAfter repeats it.
    EXPECT_EQ(host_.info.framesToBeRendered, 42);
    EXPECT_EQ(host_.info.takeFromClipBefore, 0);
    EXPECT_EQ(host_.info.takeFromClipAfter, 42);
    EXPECT_EQ(host_.info.minSpeedFrames, 0);
    EXPECT_EQ(host_.info.maxSpeedFrames, 0);
    EXPECT_FALSE(host_.info.mustTakeFromSingleClips);
    EXPECT_EQ(host_.info2.baseMemoryNeeded, 50000);

    std::vector<std::string> labels = BundleStrings(128), ends = BundleStrings(129);
    std::vector<std::string> button = BundleStrings(130), group = BundleStrings(17000);
    // The sizes are asserted because the loop below indexes these lists directly: three labels,
    // and two end labels for each of three sliders.
    ASSERT_GE(labels.size(), 3u) << "string list 128 of the bundle";
    ASSERT_GE(ends.size(), 6u) << "string list 129 of the bundle";
    ASSERT_GE(button.size(), 1u);
    ASSERT_GE(group.size(), 1u);
    for (int i = 0; i < 3; i++) {
        const HYPluginFilterSliderInfo &s = host_.info2.filterSliders[i];
        EXPECT_FLOAT_EQ(s.defaultValue, 0.5f);
        EXPECT_EQ(std::string(s.label), labels[i].substr(0, 127));
        // The end labels are stored in pairs, so slider 2 takes entries 4 and 5.
        EXPECT_EQ(std::string(s.minLabel), ends[2 * i].substr(0, 127));
        EXPECT_EQ(std::string(s.maxLabel), ends[2 * i + 1].substr(0, 127));
        // Two empty strings would compare equal above, so an empty label in the bundle is ruled
        // out separately.
        EXPECT_FALSE(labels[i].empty());
    }
    EXPECT_EQ(std::string(host_.info3.buttonTitle), button[0].substr(0, 31));
    EXPECT_EQ(std::string(host_.info2.group), group[0].substr(0, 127));
    EXPECT_FALSE(button[0].empty());

    // Defaults are set again on every description, whatever the host left there.
    for (auto &s : host_.info2.filterSliders)
        s.defaultValue = 0.1f;
    ASSERT_EQ(Call(p), kPluginOK);
    for (auto &s : host_.info2.filterSliders)
        EXPECT_FLOAT_EQ(s.defaultValue, 0.5f);
}

TEST_F(BundleTest, LongStringsAreCutAtTheFieldSizeLessOneWithANul)
{
    // Set-up must come before the test's own file is opened. The Resource Manager searches the
    // most recently opened file first, so a file opened later hides the bundle's lists of the same
    // IDs.
    SetUpPlugin();
    // String lists opened in front of the bundle's, with texts of every awkward length.
    std::string a200(200, 'a'), b127(127, 'b'), c128(128, 'c'), d255(255, 'd'), e40(40, 'e'), f126(126, 'f');
    std::vector<resbytes::Resource> lists(4);
    lists[0].type = lists[1].type = lists[2].type = lists[3].type = resbytes::Code("STR#");
    // The lengths sit on both sides of the limit of 127 characters: 126 and 127 fit whole, 128
    // loses one character, and 200 and 255 lose many. 255 is the longest a length byte can state,
    // and the empty string must come out empty.
    lists[0].id = 128, lists[0].data = resbytes::StringList({a200, b127, c128});
    lists[1].id = 129, lists[1].data = resbytes::StringList({"", "x", f126, b127, c128, d255});
    lists[2].id = 130, lists[2].data = resbytes::StringList({e40});
    lists[3].id = 17000, lists[3].data = resbytes::StringList({d255});
    std::string path = prefs_->path() + "/long-strings.rsrc";
    ASSERT_TRUE(WriteFileBytes(path, resbytes::Build(lists)));
    ResFileRefNum ref = PlatformOpenResFilePath(path.c_str(), fsRdPerm);
    ASSERT_NE(ref, kResFileNotOpened);

    // The canary bytes lie directly behind the record, so a copy that runs off its end changes
    // them.
    struct {
        HY3PluginGetInfo info;
        char canary[32];
    } button;
    std::memset(&button, 0x5A, sizeof button);
    HYPluginParams p = Params(kPlugGetInfo);
    p.getInfo3 = &button.info;
    ASSERT_EQ(Call(p), kPluginOK);
    // Closed before the checks, so that a failed check cannot leave the long lists in the search
    // chain.
    CloseResFile(ref);

    const auto &s = host_.info2.filterSliders;
    EXPECT_EQ(std::string(s[0].label), a200.substr(0, 127));
    EXPECT_EQ(std::string(s[1].label), b127);
    EXPECT_EQ(std::string(s[2].label), c128.substr(0, 127));
    EXPECT_EQ(std::string(s[0].minLabel), "");
    EXPECT_EQ(std::string(s[0].maxLabel), "x");
    EXPECT_EQ(std::string(s[1].minLabel), f126);
    EXPECT_EQ(std::string(s[1].maxLabel), b127);
    EXPECT_EQ(std::string(s[2].minLabel), c128.substr(0, 127));
    EXPECT_EQ(std::string(s[2].maxLabel), d255.substr(0, 127));
    // The 200 letters fill the field up to index 126, which leaves index 127 for the terminator.
    EXPECT_EQ(s[0].label[127], '\0');
    EXPECT_EQ(std::string(host_.info2.group), d255.substr(0, 127));
    EXPECT_EQ(std::string(button.info.buttonTitle), e40.substr(0, 31));
    // The filler is below 0x80, so the comparison holds whether char is signed or not.
    for (char c : button.canary)
        ASSERT_EQ(c, 0x5A) << "written past the button title";
}

// ---- begin and end of an effect ----

struct FadeClampCase {
    int32_t fadeIn, fadeOut, frameCount;
    int32_t expectIn, expectOut;
};
// GoogleTest picks this up for the parameter; without it a failing case would be shown as raw
// bytes.
void PrintTo(const FadeClampCase &c, std::ostream *os)
{
    *os << "fades " << c.fadeIn << "/" << c.fadeOut << " of " << c.frameCount;
}

class FadeClampTest : public BundleTest, public ::testing::WithParamInterface<FadeClampCase> {};

TEST_P(FadeClampTest, BeginKeepsTheHostsSettingsWithClampedFades)
{
    const FadeClampCase &c = GetParam();
    SetUpPlugin();
    host_.filterInfo = {{0.1f, 0.6f, 0.9f}, c.fadeIn, c.fadeOut};
    HYPluginParams p = Params(kPlugInitialize, 0, 0, c.frameCount);
    ASSERT_EQ(Call(p), kPluginOK);
    EffectData *data = DataOf(p);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->fadeInFrames, c.expectIn);
    EXPECT_EQ(data->fadeOutFrames, c.expectOut);
    EXPECT_FLOAT_EQ(data->sliderValues[0], 0.1f);
    EXPECT_FLOAT_EQ(data->sliderValues[1], 0.6f);
    EXPECT_FLOAT_EQ(data->sliderValues[2], 0.9f);
    EXPECT_EQ(data->effectSourceCount, 1);
    // The record's own frameCount is still 0 after begin, whatever clip length the block gave.
    EXPECT_EQ(data->frameCount, 0);
    EXPECT_EQ(data->effectGWorld, nullptr);
    ASSERT_NE(data->engineData, nullptr);
    // The effect owns a configuration of the same size as the master's, in a block of its own,
    // which is why terminate has two pointers to free.
    EXPECT_EQ(GetPtrSize(data->engineData), (Size)sizeof(PluginDataRec));
    ASSERT_EQ(host_.givenFilterInfos.size(), 1u);
    // What the host lent has to be given back, exactly once and as the same pointers.
    EXPECT_EQ(host_.releasedFilterInfos, host_.givenFilterInfos);

    // Only this copy of the block gets its clientData cleared. The pointer in p, and data with it,
    // refers to freed memory after the call and must not be used again.
    HYPluginParams end = p;
    end.selector = kPlugTerminate;
    EXPECT_EQ(Call(end), kPluginOK);
    EXPECT_EQ(end.clientData, nullptr);
    EXPECT_EQ(host_.livePtrs.size(), 1u) << "only the master configuration stays";
    EXPECT_EQ(host_.badDisposes, 0);
}

// When both fades are present, each is cut to half the clip, rounded down, even if their sum would
// fit: 10 and 3 of 15 frames become 7 and 3, since 15 / 2 is 7. A fade that stands alone may take
// the whole clip, so 20 and 0 become 15 and 0. In a clip of one frame half is 0, and both fades
// vanish.
INSTANTIATE_TEST_SUITE_P(
    Table, FadeClampTest,
    ::testing::Values(FadeClampCase{10, 10, 15, 7, 7}, FadeClampCase{20, 0, 15, 15, 0}, FadeClampCase{5, 0, 15, 5, 0},
                      FadeClampCase{0, 20, 15, 0, 15}, FadeClampCase{10, 3, 15, 7, 3}, FadeClampCase{7, 8, 15, 7, 7},
                      FadeClampCase{3, 3, 1, 0, 0}, FadeClampCase{0, 0, 100, 0, 0},
                      // Negative counts from the host mean no fade; a negative clip length none either.
                      FadeClampCase{-5, 10, 100, 0, 10}, FadeClampCase{10, -5, 100, 10, 0},
                      FadeClampCase{INT32_MIN, INT32_MIN, 100, 0, 0}, FadeClampCase{10, 10, -4, 0, 0},
                      FadeClampCase{25, 0, INT32_MIN, 0, 0},
                      FadeClampCase{INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX / 2, INT32_MAX / 2},
                      FadeClampCase{INT32_MAX, 0, INT32_MAX, INT32_MAX, 0}));

TEST_F(BundleTest, BeginPassesAFailingFilterInfoCodeAndKeepsTheRecordUntilTerminate)
{
    SetUpPlugin();
    host_.filterInfo = {{0.2f, 0.3f, 0.4f}, 4, 6};
    // The host reports an error yet still hands over its settings. The plug-in takes the fades
    // from them and passes the code on.
    host_.filterInfoResult = kPluginHostError;
    HYPluginParams p = Params(kPlugInitialize);
    EXPECT_EQ(Call(p), kPluginHostError);
    // A begin that fails this way leaves its record in the block, so terminate is still needed to
    // free it.
    ASSERT_NE(DataOf(p), nullptr);
    EXPECT_EQ(DataOf(p)->fadeInFrames, 4);
    EXPECT_EQ(DataOf(p)->fadeOutFrames, 6);

    // Without a record from the host the fades stay 0.
    HYPluginParams q = Params(kPlugInitialize);
    host_.giveFilterInfo = false;
    host_.filterInfoResult = kPluginOK;
    EXPECT_EQ(Call(q), kPluginOK);
    EXPECT_EQ(DataOf(q)->fadeInFrames, 0);
    EXPECT_EQ(DataOf(q)->fadeOutFrames, 0);

    // Both effects were begun and each has its own record, so both blocks must be terminated to
    // get back to the single master block.
    p.selector = q.selector = kPlugTerminate;
    EXPECT_EQ(Call(p), kPluginOK);
    EXPECT_EQ(Call(q), kPluginOK);
    EXPECT_EQ(host_.livePtrs.size(), 1u);
}

TEST_F(BundleTest, BeginWithoutMemoryReportsItAndKeepsNoRecord)
{
    SetUpPlugin();
    host_.failAllocations = true;
    HYPluginParams p = Params(kPlugInitialize);
    EXPECT_EQ(Call(p), kPluginOutOfMemory);
    EXPECT_EQ(p.clientData, nullptr);
    // The allocation comes before the request for settings, so a failure leaves nothing to hand
    // back to the host.
    EXPECT_EQ(host_.getFilterInfoCalls, 0);
}

// Out of memory never stops the host: the call that could not allocate says so, leaves nothing half made,
// and a later call succeeds once memory is back.
TEST_F(BundleTest, NoMemoryForTheMasterBlockFailsTheCallAndALaterCallSetsUp)
{
    // SetUpPlugin is left out on purpose, because the set-up inside the call is what has to fail.
    // Each pass tries it afresh, so a plug-in that marked itself as set up after the first failure
    // would give another result on the second.
    host_.failAllocations = true;
    for (HYPluginSelector selector : {kPlugGetInfo, kPlugInitialize, kPlugDoFrame, kPlugCustomButtonClick}) {
        HYPluginParams p = Params(selector);
        EXPECT_EQ(Call(p), kPluginOutOfMemory) << "selector " << selector;
        EXPECT_EQ(p.clientData, nullptr);
    }
    EXPECT_TRUE(host_.livePtrs.empty());
    EXPECT_EQ(host_.getFilterInfoCalls, 0);
    EXPECT_TRUE(host_.getFrames.empty());
    EXPECT_FALSE(FileExists(prefs_->PrefsFile())) << "set up without its master block";

    host_.failAllocations = false;
    // This begin is the first call with memory available, so it also does the set-up that failed
    // before. The clip starts at 7 and frame 3 is rendered, which makes source frame 10 below.
    HYPluginParams p = Begin(0, 0, 7, 100);
    p.renderFrame = 3;
    Image before = ReadWorld(frame_);
    ASSERT_EQ(Call(p), kPluginOK);
    EXPECT_TRUE(SameImage(ExpectedHostFrame(before, frameRect_, 10, EffectConfig{}, std::nullopt), ReadWorld(frame_)));
    End(p);
    EXPECT_EQ(host_.livePtrs.size(), 1u);
    std::vector<uint8_t> record;
    EXPECT_TRUE(StoredRecord(&record));
}

TEST_F(BundleTest, NoMemoryForAnEffectsCopyFailsTheBeginAndLeavesNothingHalfMade)
{
    SetUpPlugin();
    // A new record: its copy cannot be had, so the record goes again.
    host_.allocationsLeft = 1;
    HYPluginParams fresh = Params(kPlugInitialize);
    EXPECT_EQ(Call(fresh), kPluginOutOfMemory);
    EXPECT_EQ(fresh.clientData, nullptr);
    EXPECT_EQ(host_.livePtrs.size(), 1u) << "only the master block";
    EXPECT_EQ(host_.getFilterInfoCalls, 0);
    // The same inside a placeholder run, which draws nothing then.
    host_.allocationsLeft = 1;
    // A placeholder run begins an effect of its own, so the same single allocation makes it stop
    // at the same point, before a frame is fetched.
    HYPluginParams placeholder = Params(kPlugFilePlaceHolder);
    Image before = ReadWorld(frame_);
    EXPECT_EQ(Call(placeholder), kPluginOutOfMemory);
    EXPECT_TRUE(host_.getFrames.empty());
    EXPECT_TRUE(SameImage(before, ReadWorld(frame_)));
    EXPECT_EQ(host_.livePtrs.size(), 1u);

    // A reused record keeps the copy it had and renders with it.
    host_.allocationsLeft = -1;
    HYPluginParams p = Begin(0, 0, 7, 100);
    void *record = p.clientData;
    Ptr copy = DataOf(p)->engineData;
    // No allocation is granted now. A second begin on the open effect has to fail without giving
    // up the old copy first, or the record would be left pointing at nothing usable.
    host_.allocationsLeft = 0;
    p.selector = kPlugInitialize;
    EXPECT_EQ(Call(p), kPluginOutOfMemory);
    EXPECT_EQ(p.clientData, record);
    EXPECT_EQ(DataOf(p)->engineData, copy);
    EXPECT_EQ(host_.livePtrs.size(), 3u) << "master, the record, its copy";
    host_.allocationsLeft = -1;
    p.selector = kPlugDoFrame;
    p.renderFrame = 3;
    before = ReadWorld(frame_);
    ASSERT_EQ(Call(p), kPluginOK);
    // The same picture as from an effect that was never disturbed shows that the kept copy is
    // still intact.
    EXPECT_TRUE(SameImage(ExpectedHostFrame(before, frameRect_, 10, EffectConfig{}, std::nullopt), ReadWorld(frame_)));
    End(p);
    EXPECT_EQ(host_.livePtrs.size(), 1u);
    EXPECT_EQ(host_.badDisposes, 0);
}

TEST_F(BundleTest, BeginTwiceReusesTheRecordWithoutLeakingTheFirstCopy)
{
    SetUpPlugin();
    HYPluginParams p = Params(kPlugInitialize);
    ASSERT_EQ(Call(p), kPluginOK);
    void *first = p.clientData;
    // clientData still holds the first record here, which is how the plug-in knows to reuse it.
    // The copy from the first begin must not stay behind beside the new one.
    ASSERT_EQ(Call(p), kPluginOK);
    EXPECT_EQ(p.clientData, first);
    EXPECT_EQ(host_.livePtrs.size(), 3u) << "master, one EffectData, one configuration copy";
    p.selector = kPlugTerminate;
    EXPECT_EQ(Call(p), kPluginOK);
    EXPECT_EQ(host_.livePtrs.size(), 1u);
}

TEST_F(BundleTest, TerminateTwiceFindsNothingTheSecondTime)
{
    SetUpPlugin();
    HYPluginParams p = Params(kPlugInitialize);
    ASSERT_EQ(Call(p), kPluginOK);
    p.selector = kPlugTerminate;
    EXPECT_EQ(Call(p), kPluginOK);
    EXPECT_EQ(p.clientData, nullptr);
    // The first terminate cleared clientData, so the second sees a block without an effect and
    // must return without freeing anything.
    EXPECT_EQ(Call(p), kPluginOK);
    EXPECT_EQ(host_.livePtrs.size(), 1u);
    EXPECT_EQ(host_.badDisposes, 0);
}

// ---- rendering frames ----

class DriveTest : public BundleTest {};

struct FadeCase {
    int32_t fadeIn, fadeOut, frameCount, startFrame, renderFrame;
    int expectedOpacity;  // -1: no fade frame
};
void PrintTo(const FadeCase &c, std::ostream *os)
{
    *os << "fades " << c.fadeIn << "/" << c.fadeOut << " of " << c.frameCount << ", frame " << c.renderFrame;
}

class FadeOpacityTest : public DriveTest, public ::testing::WithParamInterface<FadeCase> {};

TEST_P(FadeOpacityTest, FadeFramesBlendTheUntouchedFrameAtTheirOpacity)
{
    const FadeCase &c = GetParam();
    SetUpPlugin();
    HYPluginParams p = Begin(c.fadeIn, c.fadeOut, c.startFrame, c.frameCount);
    p.renderFrame = c.renderFrame;
    Image before = ReadWorld(frame_);
    ASSERT_EQ(Call(p), kPluginOK);

    ASSERT_EQ(host_.getFrames.size(), 1u);
    // The host is asked for a frame counted from the clip's start, so start 10 with frame -3
    // fetches 7.
    EXPECT_EQ(host_.getFrames[0].index, c.startFrame + c.renderFrame);
    std::optional<int> opacity;
    // Without a fade the opacity stays unset, and the expected picture below is the plain effect.
    if (c.expectedOpacity < 0) {
        EXPECT_TRUE(host_.blits.empty()) << host_.blits.size() << " blits";
    } else {
        ASSERT_EQ(host_.blits.size(), 1u);
        EXPECT_EQ(host_.blits[0].opacity, c.expectedOpacity);
        EXPECT_TRUE(EqualRect(&host_.blits[0].dst, &frameRect_));
        // The source is the whole served frame, 120 lines by 160 columns, in the order top, left,
        // bottom, right. It is drawn into the part of the host's frame that frameRect_ names.
        Rect whole = MakeRect(0, 0, 120, 160);
        EXPECT_TRUE(EqualRect(&host_.blits[0].src, &whole));
        opacity = c.expectedOpacity;
    }
    EXPECT_TRUE(SameImage(ExpectedHostFrame(before, frameRect_, c.startFrame + c.renderFrame, EffectConfig{}, opacity),
                          ReadWorld(frame_)));
    ASSERT_EQ(host_.releases.size(), 1u);
    End(p);
}

// The opacity is that of the untouched frame laid over the effect, rounded down. With a fade-in of
// 10, frame 5 gives 255 x (1 - 5/10) = 127 and frame 10 has no fade left. With a fade-out of 10 in
// 100 frames, frame 90 is still the plain effect, and frame 95 gives 255 x 5/10 = 127. In the huge
// clip, the last frame is 4 of 5 into its fade-out: 204.
INSTANTIATE_TEST_SUITE_P(
    Table, FadeOpacityTest,
    ::testing::Values(FadeCase{10, 0, 100, 0, 0, 255}, FadeCase{10, 0, 100, 0, 5, 127}, FadeCase{10, 0, 100, 0, 9, 25},
                      FadeCase{10, 0, 100, 0, 10, -1}, FadeCase{0, 10, 100, 0, 90, -1},
                      FadeCase{0, 10, 100, 0, 91, 25}, FadeCase{0, 10, 100, 0, 95, 127},
                      FadeCase{0, 10, 100, 0, 99, 229}, FadeCase{0, 10, 100, 0, 100, 255},
                      FadeCase{0, 0, 100, 0, 0, -1}, FadeCase{0, 0, 100, 0, 99, -1},
                      // Past the clip's end without a fade-out: no division by zero, no fade.
                      FadeCase{10, 0, 100, 0, 150, -1},
                      // Past the end with a fade-out, and before the start with a fade-in: fully untouched.
                      FadeCase{0, 10, 100, 0, 130, 255}, FadeCase{10, 0, 100, 10, -3, 255},
                      // Negative counts from the host are no fades.
                      FadeCase{-5, -7, 100, 0, 0, -1}, FadeCase{-5, -7, 100, 0, 99, -1},
                      // Huge counts do not overflow.
                      FadeCase{5, 5, INT32_MAX, 0, INT32_MAX - 1, 204},
                      FadeCase{INT32_MAX, 0, INT32_MAX, 0, INT32_MAX / 2, 127}));

TEST_F(DriveTest, WithoutFadesNoFadeBufferIsMadeAndBlitIsNotCalled)
{
    SetUpPlugin();
    long worldsBefore = PlatformLiveGWorldCount();
    HYPluginParams plain = Begin(0, 0, 0, 100);
    plain.renderFrame = 0;
    ASSERT_EQ(Call(plain), kPluginOK);
    EXPECT_TRUE(host_.blits.empty());
    ASSERT_EQ(host_.mixes.size(), 1u);
    // The number of worlds was noted while the audio callback ran, which is when a fade buffer
    // made for this frame would still exist.
    EXPECT_EQ(host_.mixes[0].liveWorlds, worldsBefore + 1) << "only the host's served frame";
    End(plain);

    HYPluginParams fading = Begin(10, 0, 0, 100);
    ASSERT_EQ(Call(fading), kPluginOK);
    ASSERT_EQ(host_.mixes.size(), 2u);
    // The frame served to the first effect is still alive, so the count includes it along with the
    // new one and the copy.
    EXPECT_EQ(host_.mixes[1].liveWorlds, worldsBefore + 3) << "two served frames and the fade copy";
    End(fading);
    // Only the two served frames remain, so the fade copy was freed once the frame was done.
    EXPECT_EQ(PlatformLiveGWorldCount(), worldsBefore + 2) << "the plug-in kept a buffer";
}

struct QualityCase {
    bool proxy;
    int16_t height;
    HYRefDVQuality quality;
};
void PrintTo(const QualityCase &c, std::ostream *os) { *os << "proxy " << c.proxy << " height " << c.height; }

class QualityTest : public DriveTest, public ::testing::WithParamInterface<QualityCase> {};

TEST_P(QualityTest, ProxyRendersOfAtMost259LinesAskForLowQualityAndMixNoAudio)
{
    const QualityCase &c = GetParam();
    SetUpPlugin();
    frameRect_ = MakeRect(0, 0, c.height, 40);
    // The fixture's frame is replaced so that its size matches the new frameRect_, 40 columns by
    // the height of the case.
    DisposeGWorld(frame_);
    frame_ = NewWorld(40, c.height, kHostFill);
    HYPluginParams p = Begin(0, 0, 0, 100);
    p.proxyOnly = c.proxy;
    ASSERT_EQ(Call(p), kPluginOK);
    ASSERT_EQ(host_.getFrames.size(), 1u);
    EXPECT_EQ(host_.getFrames[0].quality, c.quality);
    EXPECT_EQ(host_.getFrames[0].height, c.height);
    EXPECT_EQ(host_.getFrames[0].width, 40);
    if (c.proxy) {
        EXPECT_TRUE(host_.mixes.empty());
    } else {
        ASSERT_EQ(host_.mixes.size(), 1u);
        EXPECT_EQ(host_.mixes[0].level, 256);
        // The audio is mixed from the same fetched frame, and so with the same cookie, as the
        // picture.
        EXPECT_EQ(host_.mixes[0].cookie, host_.getFrames[0].cookie);
    }
    ASSERT_EQ(host_.releases.size(), 1u);
    EXPECT_EQ(host_.releases[0], host_.getFrames[0].cookie);
    End(p);
}

// 259 and 260 lie on either side of the limit. The case of 259 lines without the proxy flag shows
// that a small frame alone does not lower the quality.
INSTANTIATE_TEST_SUITE_P(Table, QualityTest,
                         ::testing::Values(QualityCase{true, 259, kDVLowQuality}, QualityCase{true, 1, kDVLowQuality},
                                           QualityCase{true, 260, kDVHighQuality},
                                           QualityCase{false, 259, kDVHighQuality},
                                           QualityCase{false, 480, kDVHighQuality}));

TEST_F(DriveTest, ANegativeFrameIndexFetchesAndDrawsNothing)
{
    SetUpPlugin();
    HYPluginParams p = Begin(10, 10, 5, 100);
    // Start 5 plus frame -6 is source frame -1, the first index below zero. A negative renderFrame
    // alone is no reason to stop, as long as the sum stays at 0 or above.
    p.renderFrame = -6;
    Image before = ReadWorld(frame_);
    // Skipping the frame is not an error for the host, although nothing is fetched, drawn or
    // mixed.
    EXPECT_EQ(Call(p), kPluginOK);
    EXPECT_TRUE(host_.getFrames.empty());
    EXPECT_TRUE(host_.releases.empty());
    EXPECT_TRUE(host_.blits.empty());
    EXPECT_TRUE(host_.mixes.empty());
    EXPECT_TRUE(SameImage(before, ReadWorld(frame_)));
    End(p);
}

TEST_F(DriveTest, AFrameWithoutAnEffectIsRefused)
{
    SetUpPlugin();
    // No begin came before, so clientData holds no record to render with.
    HYPluginParams p = Params(kPlugDoFrame);
    EXPECT_EQ(Call(p), kPluginBadParams);
    EXPECT_TRUE(host_.getFrames.empty());
}

struct FailureCase {
    const char *name;
    // The codes the four callbacks are told to return, in the order in which the plug-in reaches
    // them.
    HYPluginResult getFrame, blit, mix, release;
    bool givesWorld;
    int32_t fadeIn;
    HYPluginResult expected;
    bool drawn;  // the effect reached the host's frame
    bool mixed;
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class CallbackFailureTest : public DriveTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CallbackFailureTest, CodesPassThroughAndTheFrameIsAlwaysReleased)
{
    const FailureCase &c = GetParam();
    SetUpPlugin();
    HYPluginParams p = Begin(c.fadeIn, 0, 0, 100);
    // Set after Begin, so the failures hit the frame itself and not the start of the effect.
    host_.getFrameResult = c.getFrame;
    host_.blitResult = c.blit;
    host_.mixResult = c.mix;
    host_.releaseResult = c.release;
    host_.getFrameGivesWorld = c.givesWorld;
    Image before = ReadWorld(frame_);
    long worlds = PlatformLiveGWorldCount();
    EXPECT_EQ(Call(p), c.expected);
    ASSERT_EQ(host_.getFrames.size(), 1u);
    // Released exactly once, also when fetching failed, and with the cookie of that very fetch.
    ASSERT_EQ(host_.releases.size(), 1u);
    EXPECT_EQ(host_.releases[0], host_.getFrames[0].cookie);
    EXPECT_EQ(host_.mixes.size(), c.mixed ? 1u : 0u);
    Image after = ReadWorld(frame_);
    if (!c.drawn)
        EXPECT_TRUE(SameImage(before, after));
    else
        EXPECT_FALSE(SameImage(before, after));
    // A served frame belongs to the host and stays alive here, so it is allowed for. Anything
    // above that would be a buffer of the plug-in's.
    EXPECT_EQ(PlatformLiveGWorldCount(), worlds + (host_.getFrames[0].world ? 1 : 0)) << "a buffer was kept";
    End(p);
}

// The first failure decides the result: when fetching and releasing both fail, the fetch's code
// comes back. A fetch that reports success but gives no world turns into kPluginFailed. The blit
// case needs a fade-in of 10, since without a fade there is no blit; the effect has already
// reached the frame by then, but the audio is skipped.
INSTANTIATE_TEST_SUITE_P(
    Table, CallbackFailureTest,
    ::testing::Values(
        FailureCase{"GetFrameFails", kPluginFrameUnavailable, kPluginOK, kPluginOK, kPluginOK, false, 0,
                    kPluginFrameUnavailable, false, false},
        FailureCase{"GetFrameFailsWithAWorld", kPluginFrameUnavailable, kPluginOK, kPluginOK, kPluginOK, true, 0,
                    kPluginFrameUnavailable, false, false},
        FailureCase{"GetFrameGivesNoWorld", kPluginOK, kPluginOK, kPluginOK, kPluginOK, false, 0, kPluginFailed, false,
                    false},
        FailureCase{"GetFrameAndReleaseFail", kPluginFrameUnavailable, kPluginOK, kPluginOK, kPluginHostError, false, 0,
                    kPluginFrameUnavailable, false, false},
        FailureCase{"BlitFails", kPluginOK, kPluginHostError, kPluginOK, kPluginOK, true, 10, kPluginHostError, true,
                    false},
        FailureCase{"MixAudioFails", kPluginOK, kPluginOK, kPluginHostError, kPluginOK, true, 0, kPluginHostError, true,
                    true},
        FailureCase{"ReleaseFails", kPluginOK, kPluginOK, kPluginOK, kPluginHostError, true, 0, kPluginHostError, true,
                    true}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

class RenderTest : public DriveTest, public ::testing::WithParamInterface<EffectConfig> {};

TEST_P(RenderTest, TheRenderedFrameIsTheStoredConfigurationsEffect)
{
    const EffectConfig &c = GetParam();
    // The record has to be stored before set-up, because the plug-in takes its configuration from
    // the preferences during that call.
    StoreRecord(RecordFor(c));
    SetUpPlugin();
    HYPluginParams p = Begin(0, 0, 7, 100);
    p.renderFrame = 3;
    Image before = ReadWorld(frame_);
    // The current port and device are noted so that the check after the call can show that
    // rendering put them back.
    CGrafPtr portBefore;
    GDHandle deviceBefore;
    GetGWorld(&portBefore, &deviceBefore);
    ASSERT_EQ(Call(p), kPluginOK);
    CGrafPtr portAfter;
    GDHandle deviceAfter;
    GetGWorld(&portAfter, &deviceAfter);
    EXPECT_EQ(portAfter, portBefore);
    EXPECT_EQ(deviceAfter, deviceBefore);
    ASSERT_EQ(host_.getFrames.size(), 1u);
    EXPECT_EQ(host_.getFrames[0].index, 10);
    EXPECT_EQ(host_.getFrames[0].width, 160);
    EXPECT_EQ(host_.getFrames[0].height, 120);
    EXPECT_TRUE(SameImage(ExpectedHostFrame(before, frameRect_, 10, c, std::nullopt), ReadWorld(frame_)));
    End(p);
}

// A frameRect covering the whole host frame: the result must be the same as inside a larger frame.
TEST_P(RenderTest, AWholeHostFrameGetsTheSameEffect)
{
    const EffectConfig &c = GetParam();
    StoreRecord(RecordFor(c));
    SetUpPlugin();
    // A frame of exactly 160 by 120 leaves no border, so the plug-in may draw into it directly.
    // The result must not depend on which way it takes.
    DisposeGWorld(frame_);
    frame_ = NewWorld(160, 120, kHostFill);
    frameRect_ = MakeRect(0, 0, 120, 160);
    // Both values are run because a fade adds a copy of the untouched frame and a blit to the
    // work.
    for (int32_t fadeIn : {0, 10}) {
        HYPluginParams p = Begin(fadeIn, 0, 7, 100);
        p.renderFrame = 3;
        Image before = ReadWorld(frame_);
        ASSERT_EQ(Call(p), kPluginOK);
        std::optional<int> opacity;
        if (fadeIn)
            opacity = 178;  // 255 x (1 - 3/10)
        EXPECT_TRUE(SameImage(ExpectedHostFrame(before, frameRect_, 10, c, opacity), ReadWorld(frame_)))
            << "fade-in " << fadeIn;
        End(p);
    }
}

EffectConfig Config(double l, double r, double t, double b, int s1, int s2, int s3, uint16_t cr, uint16_t cg,
                    uint16_t cb, int method)
{
    // Fields not named here keep the defaults of EffectConfig.
    EffectConfig c;
    c.rel[0] = l, c.rel[1] = r, c.rel[2] = t, c.rel[3] = b;
    c.sliders[0] = s1, c.sliders[1] = s2, c.sliders[2] = s3;
    c.color[0] = cr, c.color[1] = cg, c.color[2] = cb;
    c.method = method;
    return c;
}

// The first case is the default configuration. The others go beyond ordinary settings on purpose:
// region values below 0 and above 1, a pair of equal edges, a pair in reversed order, and a method
// number of 7 beside 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Configs, RenderTest,
    ::testing::Values(EffectConfig{}, Config(0.25, 0.75, 0.2, 0.9, 40, 60, 30, 65535, 32768, 255, 1),
                      Config(0.25, 0.75, 0.2, 0.9, 40, 60, 30, 65535, 32768, 255, 2),
                      Config(0, 1, 0, 1, 100, 100, 100, 0, 65535, 0, 2),
                      Config(-0.5, 1.5, -1, 0.5, 50, 20, 70, 4660, 22136, 39612, 7),
                      Config(0.5, 0.5, 0, 1, 100, 100, 100, 0, 0, 0, 1),
                      Config(0.8, 0.2, 0, 1, 100, 100, 100, 0, 0, 0, 1)));

TEST_F(DriveTest, AStoredRegionOfNonFiniteValuesRendersWithinTheFrame)
{
    resbytes::Record r = RecordFor(Config(0, 1, 0, 1, 100, 100, 100, 65535, 0, 0, 1));
    // None of these can be turned into a pixel position directly: converting NaN, an infinity or
    // 1e300 to an integer is undefined in C++. They have to be brought into range before the
    // conversion.
    r.startRel[0] = std::nan("");
    r.startRel[1] = HUGE_VAL;
    r.startRel[2] = -HUGE_VAL;
    r.startRel[3] = 1e300;
    StoreRecord(r);
    SetUpPlugin();
    HYPluginParams p = Begin(0, 0, 0, 100);
    Image before = ReadWorld(frame_);
    ASSERT_EQ(Call(p), kPluginOK);
    Image after = ReadWorld(frame_);
    for (int y = 0; y < kHostHeight; y++)
        for (int x = 0; x < kHostWidth; x++) {
            // Right and bottom edges are exclusive. Pixels inside are left unchecked, since only
            // the border around frameRect_ has a known right answer here.
            bool inside = y >= frameRect_.Top && y < frameRect_.Bottom && x >= frameRect_.Left && x < frameRect_.Right;
            if (!inside) {
                ASSERT_TRUE(after.At(x, y) == before.At(x, y)) << "drawn outside frameRect at " << x << "," << y;
            }
        }
    End(p);
}

// ---- placeholder frames ----

// The pixel and handle states of the host's buffers, and the current port, are the host's again after
// every way a frame is rendered: through the work buffer or straight into the frame, with or without a
// fade, and as a placeholder.
struct BufferStates {
    // Two separate states are kept, because the pixels of a world and the handle of its pixel map
    // are locked independently.
    GWorldFlags pixels;
    SInt8 handle;
};
BufferStates StatesOf(GWorldPtr world)
{
    PixMapHandle pm = GetGWorldPixMap(world);
    return BufferStates{GetPixelsState(pm), HGetState((Handle)pm)};
}

TEST_F(DriveTest, EveryFramePathGivesBackTheHostsPortAndLockStates)
{
    SetUpPlugin();
    GWorldPtr other = NewWorld(8, 8, kHostFill);
    ASSERT_NE(other, nullptr);
    // A port that is neither the host's frame nor a buffer of the plug-in is made current, so
    // leaving any of those behind as the port would show.
    SetGWorld(other, nullptr);
    const BufferStates frameBefore = StatesOf(frame_);
    // The state of a world nobody has drawn with serves as the measure for the source frames,
    // which are made anew during each call.
    const GWorldFlags freshPixels = StatesOf(other).pixels;
    // Two frame layouts, two fades and two selectors give eight runs, and the states are checked
    // after each one.
    for (bool wholeFrame : {false, true})
        for (int32_t fadeIn : {0, 10})
            for (HYPluginSelector selector : {kPlugDoFrame, kPlugFilePlaceHolder}) {
                SCOPED_TRACE(::testing::Message() << (wholeFrame ? "whole" : "part of the") << " frame, fade-in "
                                                  << fadeIn << ", selector " << (int)selector);
                frameRect_ = wholeFrame ? MakeRect(0, 0, kHostHeight, kHostWidth) : MakeRect(10, 20, 130, 180);
                // Cleared in each pass, so that the count and the index 0 below refer to this
                // run's frame.
                host_.getFrames.clear();
                HYPluginParams p = Begin(fadeIn, 0, 0, 100);
                p.renderFrame = 3;
                // The placeholder is sent with an effect open in the block, so it also runs beside
                // a record that is not its own.
                p.selector = selector;
                ASSERT_EQ(Call(p), kPluginOK);
                CGrafPtr port = nullptr;
                GDHandle device = nullptr;
                GetGWorld(&port, &device);
                EXPECT_EQ(port, other);
                const BufferStates frameAfter = StatesOf(frame_);
                EXPECT_EQ(frameAfter.pixels, frameBefore.pixels);
                EXPECT_EQ(frameAfter.handle, frameBefore.handle);
                ASSERT_EQ(host_.getFrames.size(), 1u);
                EXPECT_EQ(StatesOf(host_.getFrames[0].world).pixels, freshPixels) << "the source was left locked";
                p.selector = kPlugTerminate;
                EXPECT_EQ(Call(p), kPluginOK);
            }
    DisposeGWorld(other);
}

TEST_F(BundleTest, APlaceholderDrawsTheBestThumbFrameAndLeavesNothingBehind)
{
    SetUpPlugin();
    // Added to the clip's start of 30, the offset gives source frame 42. The renderFrame of 3 in
    // the block plays no part.
    host_.info.bestThumbOffset = 12;
    HYPluginParams p = Params(kPlugFilePlaceHolder, 30, 3, 100);
    Image before = ReadWorld(frame_);
    ASSERT_EQ(Call(p), kPluginOK);
    ASSERT_EQ(host_.getFrames.size(), 1u);
    EXPECT_EQ(host_.getFrames[0].index, 42);
    EXPECT_TRUE(SameImage(ExpectedHostFrame(before, frameRect_, 42, EffectConfig{}, std::nullopt), ReadWorld(frame_)));
    // The record made for this one frame is gone again, and the host never sees a pointer to it.
    EXPECT_EQ(p.clientData, nullptr);
    EXPECT_EQ(p.renderFrame, 3) << "the host's block changed";
    EXPECT_EQ(p.selector, kPlugFilePlaceHolder);
    EXPECT_EQ(host_.releases.size(), 1u);
    EXPECT_EQ(host_.livePtrs.size(), 1u);
}

TEST_F(BundleTest, APlaceholderUsesTheHostsFadeSettings)
{
    SetUpPlugin();
    host_.info.bestThumbOffset = 12;
    // Frame 12 of a fade-in of 20 leaves 255 x (1 - 12/20) = 102 for the untouched frame.
    host_.filterInfo.fadeInFrames = 20;
    HYPluginParams p = Params(kPlugFilePlaceHolder, 0, 0, 100);
    ASSERT_EQ(Call(p), kPluginOK);
    ASSERT_EQ(host_.blits.size(), 1u);
    EXPECT_EQ(host_.blits[0].opacity, 102);
}

TEST_F(BundleTest, APlaceholderLeavesTheHostsOwnEffectUntouched)
{
    SetUpPlugin();
    host_.filterInfo.fadeInFrames = 4;
    HYPluginParams effect = Params(kPlugInitialize);
    ASSERT_EQ(Call(effect), kPluginOK);
    ASSERT_NE(effect.clientData, nullptr);
    // A copy of the whole record, so that a change to any field, including the pointer to its
    // configuration, is noticed afterwards.
    EffectData snapshot = *DataOf(effect);

    // The copied block carries the open effect's clientData. The placeholder must work with a
    // record of its own and hand this pointer back as it was.
    HYPluginParams placeholder = effect;
    placeholder.selector = kPlugFilePlaceHolder;
    host_.info.bestThumbOffset = 2;
    ASSERT_EQ(Call(placeholder), kPluginOK);
    EXPECT_EQ(placeholder.clientData, effect.clientData);
    EXPECT_EQ(std::memcmp(&snapshot, DataOf(effect), sizeof snapshot), 0) << "the host's EffectData changed";
    EXPECT_EQ(host_.badDisposes, 0);
    EXPECT_EQ(host_.livePtrs.size(), 3u) << "master, the host's EffectData and its copy";

    // The host's effect still renders and ends normally.
    effect.selector = kPlugDoFrame;
    EXPECT_EQ(Call(effect), kPluginOK);
    effect.selector = kPlugTerminate;
    EXPECT_EQ(Call(effect), kPluginOK);
    EXPECT_EQ(host_.livePtrs.size(), 1u);
}

TEST_F(BundleTest, APlaceholderWhoseBeginFailsReturnsItsCodeAndDrawsNothing)
{
    SetUpPlugin();
    host_.filterInfoResult = kPluginHostError;
    HYPluginParams p = Params(kPlugFilePlaceHolder);
    Image before = ReadWorld(frame_);
    EXPECT_EQ(Call(p), kPluginHostError);
    EXPECT_TRUE(host_.getFrames.empty());
    EXPECT_TRUE(SameImage(before, ReadWorld(frame_)));
    // An ordinary begin keeps its record when the host's settings fail, for terminate to free. The
    // host sends no terminate for a placeholder, so the run has to free it itself.
    EXPECT_EQ(host_.livePtrs.size(), 1u) << "the failed run's record leaked";

    host_.filterInfoResult = kPluginOK;
    // The second way a begin can fail: the settings would succeed now, but there is no memory for
    // the record.
    host_.failAllocations = true;
    EXPECT_EQ(Call(p), kPluginOutOfMemory);
    EXPECT_TRUE(host_.getFrames.empty());
}

}  // namespace
}  // namespace qmtest
