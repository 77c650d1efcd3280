// What the plug-in's start-up does to the preferences file it finds, through the built bundle: the file it
// leaves is valid in the classic format, an unchanged record is not rewritten, and a FIFO, device or folder
// in the file's place is never opened for reading.
#include "PluginFixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace qmtest {
namespace {

using resbytes::Record;

bool StrictlyValid(const std::vector<uint8_t> &file, std::vector<resbytes::Resource> *resources, std::string *why)
{
    if (!resbytes::Parse(file, resources, why))
        return false;
    for (const resbytes::Resource &r : *resources)
        if (r.attributes & ~0x7D) {  // system heap, purgeable, locked, protected, preload, compressed: nothing else on disk
            *why = "undefined attribute bits " + std::to_string(r.attributes);
            return false;
        }
    return true;
}

class AttributeTest : public BundleTest, public ::testing::WithParamInterface<int> {};

TEST_P(AttributeTest, TheWriteBackLeavesAValidFileAndKeepsTheRecord)
{
    Record stored = DefaultRecord();
    stored.sliders[0] = 55;
    stored.method = 2;
    resbytes::Resource pref, other;
    pref.type = resbytes::Code("Pref");
    pref.id = 1;
    pref.name = "Config Settings";
    pref.data = resbytes::Encode(stored);
    pref.attributes = (uint8_t)GetParam();
    other.type = resbytes::Code("TEXT");
    other.id = 5;
    other.data = {'k', 'e', 'e', 'p'};
    other.attributes = 0xFF;
    StorePrefs(resbytes::Build({pref, other}));
    SetUpPlugin();

    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadFileBytes(prefs_->PrefsFile(), &file));
    std::vector<resbytes::Resource> resources;
    std::string why;
    ASSERT_TRUE(StrictlyValid(file, &resources, &why)) << why;
    ASSERT_EQ(resources.size(), 2u);
    for (const resbytes::Resource &r : resources) {
        if (r.type == resbytes::Code("Pref")) {
            EXPECT_EQ(r.attributes, 0);
            EXPECT_EQ(r.data, resbytes::Encode(stored)) << "the stored record was loaded and written back";
        } else {
            EXPECT_EQ(r.data, other.data);
            EXPECT_EQ(r.attributes, 0x7D) << "the other resource keeps its defined attributes";
        }
    }
}

// Every bit outside the defined set, protection, compression, and all at once; and a record stored cleanly
// already, which needs no write of its own while the other resource's undefined bits still must not stay on disk.
INSTANTIATE_TEST_SUITE_P(Bytes, AttributeTest, ::testing::Values(0xFF, 0x80, 0x02, 0x01, 0x08, 0x7C, 0x00));

TEST_F(BundleTest, AFileThatHoldsThatRecordAlreadyIsNotRewritten)
{
    StoreRecord(DefaultRecord());
    struct stat before, after;
    ASSERT_EQ(stat(prefs_->PrefsFile().c_str(), &before), 0);
    SetUpPlugin();
    ASSERT_EQ(stat(prefs_->PrefsFile().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file was replaced";
}

class SpecialFileTest : public BundleTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(SpecialFileTest, IsLeftAloneAndTheDefaultsAreUsed)
{
    const std::string kind = GetParam(), path = prefs_->PrefsFile();
    if (kind == "fifo")
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    else if (kind == "folder")
        ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    else
        ASSERT_EQ(symlink("/dev/null", path.c_str()), 0);
    struct stat before;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);

    ::testing::internal::CaptureStderr();
    SetUpPlugin();  // a FIFO opened for reading would wait here for ever
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not a regular file"), std::string::npos) << err;
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    struct stat after;
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_FALSE(FileExists(path + ".damaged"));

    // The effect renders with the defaults.
    HYPluginParams p = Begin(0, 0, 0, 100);
    Image frameBefore = ReadWorld(frame_);
    ASSERT_EQ(Call(p), kPluginOK);
    EXPECT_TRUE(SameImage(ExpectedHostFrame(frameBefore, frameRect_, 0, EffectConfig{}, std::nullopt), ReadWorld(frame_)));
    End(p);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SpecialFileTest, ::testing::Values("fifo", "folder", "device"));

}  // namespace
}  // namespace qmtest
