// The preferences unit on its own: ReadConfig, SaveConfig, the record conversions and the file's creation.
#include <gtest/gtest.h>

#include <Platform/Memory.h>
#include <Platform/Resources.h>

#include "Corruptions.h"
#include "ResFileBytes.h"
#include "TestHost.h"
#include "prefsloader.h"

#include <cmath>
#include <cstring>

namespace qmtest {
namespace {

using resbytes::Code;

// The reset configuration, filled here field by field.
PluginDataRec Defaults()
{
    PluginDataRec c;
    // The assignments that follow name only the non-zero fields, so this clear has to come first:
    // Colors[0] and Colors[2] onwards, Sliders[1] onwards, FrameEndColor, KeepProps and both image
    // references get their zero here.
    std::memset(&c, 0, sizeof c);
    c.StartRel = RelRect{0, 1, 0, 1};
    c.EndRel = RelRect{0, 1, 0, 1};
    c.Colors[1] = RGBColor{65535, 65535, 65535};
    c.Sliders[0] = 17;
    c.FrameStartColor = RGBColor{65535, 0, 0};
    c.MediaType = 1;
    c.Method = 1;
    return c;
}

// The two image references count as well, so a test that plants its own values in them has to even
// them out before it compares.
bool SameBytes(const PluginDataRec &a, const PluginDataRec &b)
{
    // Field by field (padding of the struct is not part of the configuration); doubles by their bits.
    auto rel = [](const RelRect &x, const RelRect &y) { return std::memcmp(&x, &y, sizeof x) == 0; };
    auto col = [](const RGBColor &x, const RGBColor &y) {
        return x.Red == y.Red && x.Green == y.Green && x.Blue == y.Blue;
    };
    if (!rel(a.StartRel, b.StartRel) || !rel(a.EndRel, b.EndRel))
        return false;
    for (int i = 0; i < kNumSliders; i++)
        if (a.Sliders[i] != b.Sliders[i])
            return false;
    for (int i = 0; i < kNumColors; i++)
        if (!col(a.Colors[i], b.Colors[i]))
            return false;
    return col(a.FrameStartColor, b.FrameStartColor) && col(a.FrameEndColor, b.FrameEndColor) &&
           a.MediaType == b.MediaType && a.Method == b.Method && a.KeepProps == b.KeepProps &&
           a.TheOriginalImage == b.TheOriginalImage && a.TheRendered == b.TheRendered;
}

// googletest builds a new fixture for each test, so each starts with its own preferences folder.
// The helpers look at the file through resbytes and not through ReadConfig, so a mistake shared by
// ReadConfig and SaveConfig still shows.
class PrefsTest : public ::testing::Test {
protected:
    // The checks are EXPECT and not ASSERT because a fatal assertion needs a function that returns
    // void.
    std::vector<resbytes::Resource> FileResources()
    {
        std::vector<uint8_t> file;
        std::vector<resbytes::Resource> resources;
        std::string why;
        EXPECT_TRUE(ReadFileBytes(folder_.PrefsFile(), &file));
        EXPECT_TRUE(resbytes::Parse(file, &resources, &why)) << why;
        return resources;
    }
    // A missing record is reported as a failure and gives an empty vector, so a caller has to
    // check the size before it indexes the bytes.
    std::vector<uint8_t> StoredBytes()
    {
        for (const auto &r : FileResources())
            if (r.type == Code("Pref") && r.id == 1)
                return r.data;
        ADD_FAILURE() << "no record 'Pref' 1";
        return {};
    }

    TempPrefsFolder folder_;
};

// Walks through the file's life in order: absent, created but empty, holding a record. Each step
// relies on the one before, since SaveConfig reports false and makes no file until
// CreatePrefsFileIfMissing has run.
TEST_F(PrefsTest, WithoutAFileNothingIsReadOrWrittenUntilItIsCreated)
{
    PluginDataRec c = Defaults();
    EXPECT_FALSE(ReadConfig(&c));
    EXPECT_FALSE(SaveConfig(&c));
    EXPECT_FALSE(FileExists(folder_.PrefsFile())) << "SaveConfig made the file";
    EXPECT_TRUE(SameBytes(c, Defaults()));

    CreatePrefsFileIfMissing();
    ASSERT_TRUE(FileExists(folder_.PrefsFile()));
    EXPECT_TRUE(FileResources().empty());
    EXPECT_FALSE(ReadConfig(&c)) << "an empty file holds no record";
    EXPECT_TRUE(SaveConfig(&c));
    EXPECT_TRUE(ReadConfig(&c));

    // An existing file is left alone.
    std::vector<uint8_t> before, after;
    ASSERT_TRUE(ReadFileBytes(folder_.PrefsFile(), &before));
    CreatePrefsFileIfMissing();
    ASSERT_TRUE(ReadFileBytes(folder_.PrefsFile(), &after));
    EXPECT_EQ(before, after);
}

TEST_F(PrefsTest, AMissingPreferencesFolderIsMadeSoThatSavesStick)
{
    // Two levels are missing, so making only the last folder would not be enough. The path lies
    // inside folder_, whose destructor therefore removes it too.
    std::string missing = folder_.path() + "/not-there/either";
    setenv("XDG_CONFIG_HOME", missing.c_str(), 1);
    CreatePrefsFileIfMissing();
    PluginDataRec c = Defaults();
    c.Sliders[0] = 61;
    EXPECT_TRUE(SaveConfig(&c));
    PluginDataRec back = Defaults();
    EXPECT_TRUE(ReadConfig(&back));
    EXPECT_EQ(back.Sliders[0], 61);
    struct stat st;
    ASSERT_EQ(stat(missing.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PrefsTest, NullArgumentsAndShortBlocksAreRefused)
{
    PluginDataRec c = Defaults();
    EXPECT_FALSE(ReadConfig(nullptr));
    EXPECT_FALSE(SaveConfig(nullptr));
    Handle h = NewHandleClear(cConfigSaveSize);
    EXPECT_FALSE(Config2Save(nullptr, (ConfigSaveH)h));
    EXPECT_FALSE(Config2Save(&c, nullptr));
    EXPECT_FALSE(Save2Config(nullptr, (ConfigSaveH)h));
    EXPECT_FALSE(Save2Config(&c, nullptr));
    ASSERT_TRUE(Config2Save(&c, (ConfigSaveH)h));
    EXPECT_TRUE(Save2Config(&c, (ConfigSaveH)h));
    DisposeHandle(h);

    // One byte below cConfigSaveSize is the largest block that must still be refused, in both
    // directions.
    Handle small = NewHandleClear(cConfigSaveSize - 1);
    EXPECT_FALSE(Config2Save(&c, (ConfigSaveH)small));
    EXPECT_FALSE(Save2Config(&c, (ConfigSaveH)small));
    DisposeHandle(small);
}

// Saves a configuration with varied values and reads the raw bytes back at fixed offsets. A field
// that moved, a changed byte order or inserted padding shows up even if ReadConfig and SaveConfig
// agree with each other.
TEST_F(PrefsTest, TheRecordLiesAtTheDocumentedOffsetsInLittleEndianOrder)
{
    CreatePrefsFileIfMissing();
    PluginDataRec c = Defaults();
    c.StartRel = RelRect{0.1, 0.9, 0.2, 0.8};
    c.EndRel = RelRect{-1.5, 3.25, 1e-300, -0.0};
    for (int i = 0; i < kNumColors; i++)
        c.Colors[i] = RGBColor{(UInt16)(0x0102 * (i + 1)), (UInt16)(0xA0B0 + i), (UInt16)(0xFFFF - i)};
    SInt16 sliders[6] = {-32768, -1, 0, 1, 255, 32767};
    std::memcpy(c.Sliders, sliders, sizeof sliders);
    c.FrameStartColor = RGBColor{0x1234, 0x5678, 0x9ABC};
    c.FrameEndColor = RGBColor{0xDEF0, 0x0FED, 0xCBA9};
    c.MediaType = -2;
    c.KeepProps = true;
    c.Method = 0x0302;
    ASSERT_TRUE(SaveConfig(&c));

    std::vector<uint8_t> b = StoredBytes();
    ASSERT_EQ(b.size(), 396u);
    auto le = [&](size_t at, int n) { return resbytes::GetLE(b, at, n); };
    EXPECT_EQ(le(0, 4), 396u);
    EXPECT_EQ(le(4, 4), 3u);
    double start[4] = {0.1, 0.9, 0.2, 0.8}, end[4] = {-1.5, 3.25, 1e-300, -0.0};
    // Each rectangle is four 8-byte doubles, so the first fills bytes 8 to 39 and the second 40 to
    // 71. Bits are compared because -0.0 == 0.0 would hide a lost sign.
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(le(8 + 8 * i, 8), resbytes::Bits(start[i]));
        EXPECT_EQ(le(40 + 8 * i, 8), resbytes::Bits(end[i]));
    }
    // Six colours of three 2-byte channels run from 72 to 107, then six 2-byte sliders from 108 to
    // 119. The cast restores the sign: stored 0x8000 reads back as -32768.
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(le(72 + 6 * i, 2), 0x0102u * (i + 1));
        EXPECT_EQ(le(72 + 6 * i + 2, 2), 0xA0B0u + i);
        EXPECT_EQ(le(72 + 6 * i + 4, 2), 0xFFFFu - i);
        EXPECT_EQ((int16_t)le(108 + 2 * i, 2), sliders[i]);
    }
    EXPECT_EQ(le(120, 2), 0x1234u);
    EXPECT_EQ(le(122, 2), 0x5678u);
    EXPECT_EQ(le(124, 2), 0x9ABCu);
    EXPECT_EQ(le(126, 2), 0xDEF0u);
    EXPECT_EQ(le(128, 2), 0x0FEDu);
    EXPECT_EQ(le(130, 2), 0xCBA9u);
    EXPECT_EQ((int16_t)le(132, 2), -2);
    EXPECT_EQ(b[134], 1);
    EXPECT_EQ(b[135], 0);
    EXPECT_EQ(le(136, 2), 0x0302u);
    const char text[] = "Config save for Norvix iMovie plug-in";
    ASSERT_EQ(b[138], 37);
    EXPECT_EQ(std::string(b.begin() + 139, b.begin() + 176), text);
    // The unused rest of the record has to be zero, not whatever memory held before.
    for (size_t i = 176; i < 396; i++)
        ASSERT_EQ(b[i], 0) << "byte " << i;

    for (const auto &r : FileResources()) {
        if (r.type == Code("Pref") && r.id == 1) {
            EXPECT_EQ(r.name, std::string("Config Settings"));
        }
    }
}

TEST_F(PrefsTest, SavingTwiceLeavesOneRecordAndTheFilesOtherResources)
{
    resbytes::Resource other;
    other.type = Code("TEXT");
    other.id = 5;
    other.name = "someone else's";
    other.data = {1, 2, 3, 4, 5};
    resbytes::Resource otherPref;  // same type, other ID
    otherPref.type = Code("Pref");
    otherPref.id = 2;
    otherPref.data = {9, 9};
    ASSERT_TRUE(WriteFileBytes(folder_.PrefsFile(), resbytes::Build({other, otherPref})));

    PluginDataRec c = Defaults();
    ASSERT_TRUE(SaveConfig(&c));
    c.Sliders[0] = 44;
    ASSERT_TRUE(SaveConfig(&c));

    // Both flags start false, so a resource that vanished fails the test just like one that
    // changed. A second save that added a record instead of replacing the first would make the
    // count 2.
    int records = 0;
    bool keptOther = false, keptOtherPref = false;
    for (const auto &r : FileResources()) {
        if (r.type == Code("Pref") && r.id == 1) {
            records++;
            EXPECT_EQ(resbytes::Decode(r.data).sliders[0], 44);
        }
        if (r.type == other.type && r.id == other.id)
            keptOther = r.data == other.data && r.name == other.name;
        if (r.type == otherPref.type && r.id == otherPref.id)
            keptOtherPref = r.data == otherPref.data;
    }
    EXPECT_EQ(records, 1);
    EXPECT_TRUE(keptOther);
    EXPECT_TRUE(keptOtherPref);
}

class RoundTripTest : public PrefsTest, public ::testing::WithParamInterface<int> {};

PluginDataRec RoundTripConfig(int which)
{
    PluginDataRec c = Defaults();
    switch (which) {
    case 0:
        break;
    case 1:
        c.KeepProps = true;
        c.MediaType = 3;
        c.Method = 2;
        c.StartRel = RelRect{0.25, 0.75, 0.5, 1};
        c.Colors[0] = RGBColor{65535, 32768, 255};
        c.FrameEndColor = RGBColor{1, 2, 3};
        break;
    case 2:  // values outside any sensible range are stored as they are
        // NaN, the infinities, -0.0 and, below, the smallest subnormal double 5e-324 are values
        // that clamping or rounding on the way to the file could alter; SameBytes can compare them
        // because it looks at the bits.
        c.StartRel = RelRect{std::nan(""), HUGE_VAL, -HUGE_VAL, -0.0};
        c.EndRel = RelRect{1e308, -1e-308, 5e-324, 2};
        c.MediaType = -32768;
        c.Method = 32767;
        c.Sliders[0] = -100;
        c.Sliders[5] = 999;
        break;
    }
    return c;
}

TEST_P(RoundTripTest, EveryStoredFieldSurvivesASaveAndARead)
{
    CreatePrefsFileIfMissing();
    PluginDataRec saved = RoundTripConfig(GetParam());
    ASSERT_TRUE(SaveConfig(&saved));
    PluginDataRec read = Defaults();
    // The image references of the configuration in memory are not stored and not touched by a read.
    read.TheOriginalImage = (CGImageRef)(uintptr_t)0x1000;
    read.TheRendered = (CGImageRef)(uintptr_t)0x2000;
    long handles = PlatformLiveHandleCount();
    ASSERT_TRUE(ReadConfig(&read));
    EXPECT_EQ(PlatformLiveHandleCount(), handles) << "ReadConfig kept the block it read";
    EXPECT_EQ(read.TheOriginalImage, (CGImageRef)(uintptr_t)0x1000);
    EXPECT_EQ(read.TheRendered, (CGImageRef)(uintptr_t)0x2000);
    // SameBytes compares the references too, so the markers have to give way to the saved values
    // before the final check.
    read.TheOriginalImage = saved.TheOriginalImage;
    read.TheRendered = saved.TheRendered;
    EXPECT_TRUE(SameBytes(saved, read));
}

INSTANTIATE_TEST_SUITE_P(Configs, RoundTripTest, ::testing::Values(0, 1, 2));

// sizeInBytes and version are what the record claims about itself, while blockSize is how many
// bytes the resource really has; the cases vary them independently.
struct RecordCase {
    const char *name;
    uint32_t sizeInBytes, version;
    size_t blockSize;
    std::string misc;
    bool accepted;
};
void PrintTo(const RecordCase &c, std::ostream *os) { *os << c.name; }

class StoredRecordTest : public PrefsTest, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(StoredRecordTest, IsTakenWholeOrNotAtAll)
{
    const RecordCase &c = GetParam();
    resbytes::Record r;
    r.sizeInBytes = c.sizeInBytes;
    r.version = c.version;
    r.sliders[0] = 61;
    r.method = 2;
    r.keepProps = 1;
    r.misc = c.misc;
    // Encode cuts or extends the block to blockSize without touching the claimed size, so a record
    // can say 396 and hold only 395 bytes. The values 61, 2 and true all differ from Defaults, so
    // a partly taken record is seen.
    ASSERT_TRUE(WriteFileBytes(folder_.PrefsFile(), resbytes::PrefsFile(resbytes::Encode(r, c.blockSize))));
    PluginDataRec config = Defaults();
    long handles = PlatformLiveHandleCount();
    EXPECT_EQ(ReadConfig(&config), c.accepted);
    EXPECT_EQ(PlatformLiveHandleCount(), handles) << "the block read was kept";
    if (c.accepted) {
        EXPECT_EQ(config.Sliders[0], 61);
        EXPECT_EQ(config.Method, 2);
        EXPECT_TRUE(config.KeepProps);
    } else {
        EXPECT_TRUE(SameBytes(config, Defaults())) << "a field was taken from a refused record";
    }
}

// A record is accepted when it claims size 396 and version 3 and its block has at least 396 bytes;
// the text plays no part. BigEndianForm holds the numbers as a little-endian reader sees
// big-endian fields: 394 is 0x0000018A, whose reversed bytes read 0x8A010000, and 3 becomes
// 0x03000000.
INSTANTIATE_TEST_SUITE_P(
    Table, StoredRecordTest,
    ::testing::Values(RecordCase{"Valid", 396, 3, 396, "Config save for Norvix iMovie plug-in", true},
                      RecordCase{"OtherText", 396, 3, 396, "anything at all", true},
                      RecordCase{"NoText", 396, 3, 396, "", true},
                      RecordCase{"LongerBlock", 396, 3, 400, "x", true},
                      RecordCase{"PowerPCSize", 394, 3, 396, "x", false},
                      RecordCase{"Version2", 396, 2, 396, "x", false},
                      RecordCase{"BigEndianForm", 0x8A010000u, 0x03000000u, 394, "x", false},
                      RecordCase{"ShortBlock", 396, 3, 8, "x", false},
                      RecordCase{"OneByteShort", 396, 3, 395, "x", false}),
    [](const ::testing::TestParamInfo<RecordCase> &info) { return std::string(info.param.name); });

TEST_F(PrefsTest, AnEmptyRecordBlockIsRefused)
{
    // The resource exists here but has a length of zero, unlike a newly created file, which holds
    // no resource at all.
    ASSERT_TRUE(WriteFileBytes(folder_.PrefsFile(), resbytes::PrefsFile({})));
    PluginDataRec c = Defaults();
    EXPECT_FALSE(ReadConfig(&c));
    EXPECT_TRUE(SameBytes(c, Defaults()));
}

class CorruptFileTest : public PrefsTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(CorruptFileTest, ReadsNothingAndDoesNotFail)
{
    const Corruption &c = GetParam();
    ASSERT_TRUE(WriteFileBytes(folder_.PrefsFile(), c.bytes));
    PluginDataRec config = Defaults();
    long handles = PlatformLiveHandleCount();
    EXPECT_FALSE(ReadConfig(&config));
    EXPECT_TRUE(SameBytes(config, Defaults()));
    EXPECT_EQ(PlatformLiveHandleCount(), handles);
    // SaveConfig may have to open the preferences file, so the current resource file is noted
    // first; it has to be the same afterwards whether the save worked or not.
    ResFileRefNum current = CurResFile();
    (void)SaveConfig(&config);  // may or may not manage; must not crash or lose the current file
    EXPECT_EQ(CurResFile(), current);
}

INSTANTIATE_TEST_SUITE_P(Table, CorruptFileTest, ::testing::ValuesIn(Corruptions()),
                         [](const ::testing::TestParamInfo<Corruption> &info) { return info.param.name; });

// Gives the corruption cases their meaning: the undamaged file is read, so a refusal there comes
// from the damage. The values 77 and 2 differ from the 17 and 1 in Defaults.
TEST_F(PrefsTest, TheValidFileBehindTheCorruptionsIsRead)
{
    ASSERT_TRUE(WriteFileBytes(folder_.PrefsFile(), ValidPrefsFile()));
    PluginDataRec config = Defaults();
    ASSERT_TRUE(ReadConfig(&config));
    EXPECT_EQ(config.Sliders[0], 77);
    EXPECT_EQ(config.MediaType, 2);
}

}  // namespace
}  // namespace qmtest
