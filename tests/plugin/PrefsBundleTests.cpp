// The preferences file as the plug-in's start-up reads and rewrites it, through the built bundle.
#include "Corruptions.h"
#include "PluginFixture.h"

#include <cstring>

namespace qmtest {
namespace {

using resbytes::Decode;
using resbytes::Encode;
using resbytes::Record;

// The expected record comes first. The checks are EXPECT, so one run reports every field that
// differs instead of stopping at the first.
void ExpectRecordsEqual(const Record &e, const Record &a)
{
    EXPECT_EQ(a.sizeInBytes, e.sizeInBytes);
    EXPECT_EQ(a.version, e.version);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(resbytes::Bits(a.startRel[i]), resbytes::Bits(e.startRel[i])) << "StartRel " << i;
        EXPECT_EQ(resbytes::Bits(a.endRel[i]), resbytes::Bits(e.endRel[i])) << "EndRel " << i;
    }
    for (int c = 0; c < 6; c++)
        for (int k = 0; k < 3; k++)
            EXPECT_EQ(a.colors[c][k], e.colors[c][k]) << "colour " << c + 1 << " channel " << k;
    for (int s = 0; s < 6; s++)
        EXPECT_EQ(a.sliders[s], e.sliders[s]) << "slider " << s + 1;
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(a.frameStartColor[k], e.frameStartColor[k]);
        EXPECT_EQ(a.frameEndColor[k], e.frameEndColor[k]);
    }
    EXPECT_EQ(a.mediaType, e.mediaType);
    EXPECT_EQ(a.keepProps, e.keepProps);
    EXPECT_EQ(a.method, e.method);
    EXPECT_EQ(a.misc, e.misc);
}

// Everything but the fields is zero: the padding bytes and the bytes behind the text.
void ExpectZeroFill(const std::vector<uint8_t> &bytes)
{
    // A fatal check, because the indexing below reaches byte 395 and would run past the end of a
    // shorter block.
    ASSERT_EQ(bytes.size(), 396u);
    EXPECT_EQ(bytes[135], 0);
    EXPECT_EQ(bytes[394], 0);
    EXPECT_EQ(bytes[395], 0);
    // Byte 138 holds the text's length and the text starts at 139. With the plug-in's own 37
    // characters the loop covers 176 to 393; a text of 255 would fill the field and leave nothing
    // to check.
    for (size_t i = 139 + bytes[138]; i < 394; i++)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
}

// Nothing is stored beforehand, so the file checked at the end can only come from the first call.
TEST_F(BundleTest, AFirstStartCreatesTheFileAndStoresTheDefaults)
{
    ASSERT_FALSE(FileExists(prefs_->PrefsFile()));
    SetUpPlugin();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(StoredRecord(&bytes));
    ASSERT_EQ(bytes.size(), 396u);
    ExpectRecordsEqual(DefaultRecord(), Decode(bytes));
    ExpectZeroFill(bytes);
}

TEST_F(BundleTest, AValidStoredRecordIsLoadedAndWrittenBackUnchanged)
{
    Record r;
    r.startRel[0] = 0.125, r.startRel[1] = 0.875, r.startRel[2] = 0.0625, r.startRel[3] = 0.75;
    r.endRel[0] = -0.5, r.endRel[1] = 2.5, r.endRel[2] = 0.3, r.endRel[3] = 0.4;
    // Gives each channel a value of its own, so swapped colours or channels would show: colour
    // index 2, channel 1 is 2107, and the largest, 5207, fits 16 bits.
    for (int c = 0; c < 6; c++)
        for (int k = 0; k < 3; k++)
            r.colors[c][k] = (uint16_t)(1000 * c + 100 * k + 7);
    int16_t sliders[6] = {55, -3, 100, 4, 5, 32767};
    std::memcpy(r.sliders, sliders, sizeof sliders);
    r.frameStartColor[0] = 1, r.frameStartColor[1] = 2, r.frameStartColor[2] = 3;
    r.frameEndColor[0] = 40000, r.frameEndColor[1] = 50000, r.frameEndColor[2] = 60000;
    r.mediaType = 3;
    r.keepProps = 1;
    r.method = 2;
    StoreRecord(r);
    SetUpPlugin();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(StoredRecord(&bytes));
    // Compares raw bytes, so padding counts too. It relies on r.misc keeping its default, since a
    // start replaces other text, as the next test shows.
    EXPECT_EQ(bytes, Encode(r));
}

TEST_F(BundleTest, ARecordWithAnyOtherTextIsAcceptedAndRewrittenWithOurs)
{
    Record r = DefaultRecord();
    r.sliders[0] = 88;
    r.method = 2;
    r.misc = "written by someone else";
    StoreRecord(r);
    SetUpPlugin();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(StoredRecord(&bytes));
    // Only the text may change; the slider of 88 and method 2 must survive, which shows that the
    // record was loaded and not replaced by the defaults.
    Record expected = r;
    expected.misc = "Config save for Norvix iMovie plug-in";
    ExpectRecordsEqual(expected, Decode(bytes));
    ExpectZeroFill(bytes);
}

// sizeInBytes and version are what the record claims about itself; blockSize is how many bytes of
// it are really stored.
struct RefusedCase {
    const char *name;
    uint32_t sizeInBytes, version;
    size_t blockSize;
};
void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class RefusedRecordTest : public BundleTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedRecordTest, IsReplacedByTheDefaultsAtTheNextStart)
{
    const RefusedCase &c = GetParam();
    Record r = DefaultRecord();
    r.sizeInBytes = c.sizeInBytes;
    r.version = c.version;
    r.sliders[0] = 90;  // would show if any field were taken
    r.mediaType = 2;
    r.keepProps = 1;
    StorePrefs(resbytes::PrefsFile(Encode(r, c.blockSize)));
    SetUpPlugin();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(StoredRecord(&bytes));
    ExpectRecordsEqual(DefaultRecord(), Decode(bytes));
}

// Traced for BigEndianForm: 394 is 0x0000018A, and its bytes 00 00 01 8A read in little-endian
// order give 0x8A010000; version 3 becomes 0x03000000 the same way. The lambda's result becomes
// part of the test name, so row names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRecordTest,
    ::testing::Values(RefusedCase{"PowerPCSize", 394, 3, 396}, RefusedCase{"Version2", 396, 2, 396},
                      RefusedCase{"Version4", 396, 4, 396}, RefusedCase{"SizeZero", 0, 3, 396},
                      // The PowerPC build's record read in this byte order: size and version are other numbers.
                      RefusedCase{"BigEndianForm", 0x8A010000u, 0x03000000u, 394},
                      // A block shorter than its size field claims is not read past its end.
                      RefusedCase{"ShortBlock", 396, 3, 200}, RefusedCase{"OneByteShort", 396, 3, 395}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

// Damaged files: the plug-in starts on the defaults and renders with them. A file that is no resource file
// is kept beside under another name and replaced by one holding the defaults, so later saves stick.
class DamagedFileTest : public BundleTest, public ::testing::WithParamInterface<Corruption> {};

TEST_P(DamagedFileTest, StartsOnTheDefaults)
{
    const Corruption &c = GetParam();
    StorePrefs(c.bytes);
    SetUpPlugin();
    std::vector<uint8_t> after;
    ASSERT_TRUE(ReadFileBytes(prefs_->PrefsFile(), &after));
    std::vector<uint8_t> aside;
    // Setting the file aside is optional here, as not every corruption has to lead to it, but a
    // copy that exists must match the damaged input byte for byte.
    if (ReadFileBytes(prefs_->PrefsFile() + ".damaged", &aside)) {
        EXPECT_EQ(aside, c.bytes);
    }
    // A file left exactly as it was is accepted too; the rendering below then shows which settings
    // are in use.
    if (after != c.bytes) {
        // A rewritten or replaced file holds the defaults.
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(StoredRecord(&bytes));
        ExpectRecordsEqual(DefaultRecord(), Decode(bytes));
    }
    HYPluginParams p = Begin(0, 0, 0, 100);
    // Taken before the frame is drawn, because the expected image keeps these pixels outside
    // frameRect_.
    Image before = ReadWorld(frame_);
    ASSERT_EQ(Call(p), kPluginOK);
    // The default slider of 17 gives a threshold of trunc(43.35) = 43 and the other two give 0, so
    // with method 1 exactly the pixels with red below 43 turn black. Both fades are 0, hence no
    // opacity.
    EXPECT_TRUE(SameImage(ExpectedHostFrame(before, frameRect_, 0, EffectConfig{}, std::nullopt), ReadWorld(frame_)));
    End(p);
}

TEST_F(BundleTest, AFileThatIsNoResourceFileIsSetAsideAndReplacedByTheDefaults)
{
    const std::string text = "this is not a resource file, but someone's notes\n";
    const std::vector<uint8_t> junk(text.begin(), text.end());
    StorePrefs(junk);
    SetUpPlugin();
    std::vector<uint8_t> aside;
    // Here the copy is required, unlike in the table test above.
    ASSERT_TRUE(ReadFileBytes(prefs_->PrefsFile() + ".damaged", &aside));
    EXPECT_EQ(aside, junk);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(StoredRecord(&bytes));
    ExpectRecordsEqual(DefaultRecord(), Decode(bytes));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedFileTest, ::testing::ValuesIn(Corruptions()),
                         [](const ::testing::TestParamInfo<Corruption> &info) { return info.param.name; });

}  // namespace
}  // namespace qmtest
