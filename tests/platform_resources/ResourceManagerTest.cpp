// The Resource Manager's calls: the chain of open files, resource handles and who owns them, writing
// changes atomically, string lists, and the string lists the bundle ships.
#include "ResTestSupport.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

using namespace restest;

const ResType kPref = FOUR_CHAR_CODE('P', 'r', 'e', 'f');
const ResType kSTRList = FOUR_CHAR_CODE('S', 'T', 'R', '#');

std::string StrList(const std::vector<std::string> &strings) {
    std::string out;
    out.push_back((char)(strings.size() >> 8));
    out.push_back((char)strings.size());
    for (const std::string &s : strings) out += Pascal(s);
    return out;
}

std::string IndString(SInt16 list, SInt16 index) {
    Str255 s;
    std::memset(s, 0xEE, sizeof s);
    GetIndString(s, list, index);
    return std::string((const char *)s + 1, s[0]);
}

class ResourceManagerTest : public TempFolder {
protected:
    // A file holding the given resources, written and closed.
    void MakeFile(const std::string &name, const std::vector<std::tuple<ResType, ResID, std::string>> &resources) {
        ResFileRefNum ref = NewFile(name);
        for (const auto &[type, id, data] : resources) AddResource(HandleWith(data), type, id, nullptr);
        CloseResFile(ref);
        ASSERT_EQ(ResError(), noErr);
    }
};

TEST_F(ResourceManagerTest, OpeningErrors) {
    FSSpec missing = SpecOf("missing");
    EXPECT_EQ(FSpOpenResFile(&missing, fsRdWrPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), fnfErr);
    EXPECT_EQ(PlatformOpenResFilePath(PathOf("missing").c_str(), fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), fnfErr);
    EXPECT_EQ(PlatformOpenResFilePath(nullptr, fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), paramErr);
    std::filesystem::create_directory(PathOf("folder"));
    EXPECT_EQ(PlatformOpenResFilePath(PathOf("folder").c_str(), fsRdPerm), kResFileNotOpened);
    EXPECT_NE(ResError(), noErr);
    EXPECT_EQ(CurResFile(), 0);

    // An absurdly large file is damaged, found so before it is read (sparse, so the test costs no disk); so
    // is a large one whose header puts its map past its end. An empty one has no map yet.
    WriteFile(PathOf("huge"), {});
    ASSERT_EQ(truncate(PathOf("huge").c_str(), 257L << 20), 0);
    EXPECT_EQ(PlatformOpenResFilePath(PathOf("huge").c_str(), fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), mapReadErr);
    WriteFile(PathOf("huge"), {0, 0, 1, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 30});
    ASSERT_EQ(truncate(PathOf("huge").c_str(), 100L << 20), 0);
    EXPECT_EQ(PlatformOpenResFilePath(PathOf("huge").c_str(), fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), mapReadErr);
    std::filesystem::remove(PathOf("huge"));
    WriteFile(PathOf("empty"), {});
    EXPECT_EQ(PlatformOpenResFilePath(PathOf("empty").c_str(), fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), eofErr);
    WriteFile(PathOf("short"), {1, 2, 3});
    EXPECT_EQ(PlatformOpenResFilePath(PathOf("short").c_str(), fsRdPerm), kResFileNotOpened);
    EXPECT_EQ(ResError(), mapReadErr);
    std::filesystem::remove(PathOf("empty"));
    std::filesystem::remove(PathOf("short"));

    // Creating over an existing file refuses and leaves it alone.
    WriteFile(PathOf("taken"), {1, 2, 3});
    FSSpec taken = SpecOf("taken");
    FSpCreateResFile(&taken, 0, 0, smSystemScript);
    EXPECT_EQ(ResError(), dupFNErr);
    EXPECT_EQ(ReadFile(PathOf("taken")), (Bytes{1, 2, 3}));
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"folder", "taken"}));
}

TEST_F(ResourceManagerTest, TheChainIsSearchedFromTheCurrentFileDown) {
    MakeFile("old", {{kPref, 1, "old-1"}, {kPref, 2, "old-2"}});
    MakeFile("new", {{kPref, 1, "new-1"}, {kPref, 3, "new-3"}});
    ResFileRefNum oldRef = PlatformOpenResFilePath(PathOf("old").c_str(), fsRdPerm);
    ResFileRefNum newRef = PlatformOpenResFilePath(PathOf("new").c_str(), fsRdPerm);
    ASSERT_NE(oldRef, kResFileNotOpened);
    ASSERT_NE(newRef, kResFileNotOpened);
    ASSERT_NE(oldRef, newRef);
    EXPECT_EQ(CurResFile(), newRef);

    EXPECT_EQ(Contents(GetResource(kPref, 1)), "new-1");  // the newest file wins
    EXPECT_EQ(Contents(GetResource(kPref, 2)), "old-2");  // found further down
    EXPECT_EQ(Get1Resource(kPref, 2), nullptr);           // not in the current file
    EXPECT_EQ(ResError(), resNotFound);

    UseResFile(oldRef);
    EXPECT_EQ(CurResFile(), oldRef);
    EXPECT_EQ(Contents(GetResource(kPref, 1)), "old-1");
    EXPECT_EQ(GetResource(kPref, 3), nullptr);  // newer files are above the current one
    UseResFile(12345);
    EXPECT_EQ(ResError(), resFNotFound);
    EXPECT_EQ(CurResFile(), oldRef);

    // Opening a file that is open already gives its number and makes it current.
    EXPECT_EQ(PlatformOpenResFilePath(PathOf("new").c_str(), fsRdPerm), newRef);
    EXPECT_EQ(CurResFile(), newRef);

    // Closing the current file makes the next one down current; closing another leaves it.
    CloseResFile(newRef);
    EXPECT_EQ(CurResFile(), oldRef);
    MakeFile("third", {});
    ResFileRefNum third = PlatformOpenResFilePath(PathOf("third").c_str(), fsRdPerm);
    UseResFile(oldRef);
    CloseResFile(third);
    EXPECT_EQ(CurResFile(), oldRef);
    CloseResFile(oldRef);
    EXPECT_EQ(CurResFile(), 0);
    CloseResFile(oldRef);
    EXPECT_EQ(ResError(), resFNotFound);
    EXPECT_EQ(PlatformLiveHandleCount(), baselineHandles_);
}

TEST_F(ResourceManagerTest, ResourceHandlesAndWhoOwnsThem) {
    MakeFile("f", {{kPref, 1, "one"}, {kPref, 2, "two"}, {kPref, 3, "three"}});
    ResFileRefNum ref = PlatformOpenResFilePath(PathOf("f").c_str(), fsRdWrPerm);
    ASSERT_NE(ref, kResFileNotOpened);

    Handle one = Get1Resource(kPref, 1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(Get1Resource(kPref, 1), one);  // the same handle each time
    EXPECT_EQ(GetResource(kPref, 1), one);
    EXPECT_TRUE(HGetState(one) & kHandleResourceMask);
    EXPECT_EQ(HomeResFile(one), ref);

    // Detached: the caller's handle, no longer known as a resource; the next get makes a new one.
    DetachResource(one);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_FALSE(HGetState(one) & kHandleResourceMask);
    EXPECT_EQ(HomeResFile(one), kResFileNotOpened);
    EXPECT_EQ(ResError(), resNotFound);
    Handle again = Get1Resource(kPref, 1);
    EXPECT_NE(again, one);
    EXPECT_EQ(Contents(again), "one");
    DisposeHandle(one);

    // Released: freed, and a later get reads it afresh.
    Handle two = Get1Resource(kPref, 2);
    ReleaseResource(two);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_EQ(Contents(Get1Resource(kPref, 2)), "two");

    // Removed: gone from the file once written, the handle is the caller's.
    Handle three = Get1Resource(kPref, 3);
    RemoveResource(three);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_FALSE(HGetState(three) & kHandleResourceMask);
    EXPECT_EQ(Get1Resource(kPref, 3), nullptr);
    EXPECT_EQ(Contents(three), "three");
    DisposeHandle(three);
    RemoveResource(three);
    EXPECT_EQ(ResError(), rmvResFailed);

    // Adding: refused for a duplicate, for a handle that is a resource already, for a null handle.
    Handle fresh = HandleWith("fresh");
    AddResource(fresh, kPref, 2, nullptr);
    EXPECT_EQ(ResError(), addResFailed);
    AddResource(again, kPref, 9, nullptr);
    EXPECT_EQ(ResError(), addResFailed);
    AddResource(nullptr, kPref, 9, nullptr);
    EXPECT_EQ(ResError(), addResFailed);
    std::string name = Pascal("Config Settings");
    AddResource(fresh, kPref, 3, P(name));  // the removed ID is free again
    EXPECT_EQ(ResError(), noErr);
    EXPECT_TRUE(HGetState(fresh) & kHandleResourceMask);
    EXPECT_EQ(Get1Resource(kPref, 3), fresh);
    EXPECT_EQ(GetResAttrs(fresh) & 0x02, 0x02);  // changed until written
    // A changed resource is not thrown away by a release.
    ReleaseResource(fresh);
    EXPECT_EQ(ResError(), resAttrErr);
    UpdateResFile(ref);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_EQ(GetResAttrs(fresh) & 0x02, 0);
    CloseResFile(ref);
    EXPECT_EQ(PlatformLiveHandleCount(), baselineHandles_);  // closing disposed of every resource handle

    std::vector<Res> onDisk = ReadClassic(ReadFile(PathOf("f")));
    ASSERT_EQ(onDisk.size(), 3u);
    EXPECT_EQ(onDisk[2].id, 3);
    EXPECT_EQ(onDisk[2].name, "Config Settings");
    EXPECT_EQ(std::string(onDisk[2].data.begin(), onDisk[2].data.end()), "fresh");
}

TEST_F(ResourceManagerTest, ChangesAreWrittenOnlyWhenMarked) {
    MakeFile("f", {{kPref, 1, "aaaa"}, {kPref, 2, "bbbb"}});
    ResFileRefNum ref = PlatformOpenResFilePath(PathOf("f").c_str(), fsCurPerm);
    Handle a = Get1Resource(kPref, 1), b = Get1Resource(kPref, 2);
    (*a)[0] = 'A';
    (*b)[0] = 'B';
    SetHandleSize(b, 6);
    std::memcpy(*b, "Bbbbbb", 6);
    ChangedResource(b);
    EXPECT_EQ(ResError(), noErr);
    WriteResource(b);
    EXPECT_EQ(ResError(), noErr);
    CloseResFile(ref);
    std::vector<Res> onDisk = ReadClassic(ReadFile(PathOf("f")));
    ASSERT_EQ(onDisk.size(), 2u);
    EXPECT_EQ(std::string(onDisk[0].data.begin(), onDisk[0].data.end()), "aaaa");  // not marked as changed
    EXPECT_EQ(std::string(onDisk[1].data.begin(), onDisk[1].data.end()), "Bbbbbb");

    // A detached resource keeps a change that was marked but not yet written.
    ref = PlatformOpenResFilePath(PathOf("f").c_str(), fsRdWrPerm);
    Handle c = Get1Resource(kPref, 1);
    (*c)[1] = 'Z';
    ChangedResource(c);
    DetachResource(c);
    DisposeHandle(c);
    CloseResFile(ref);
    onDisk = ReadClassic(ReadFile(PathOf("f")));
    EXPECT_EQ(std::string(onDisk[0].data.begin(), onDisk[0].data.end()), "aZaa");
}

TEST_F(ResourceManagerTest, ReadOnlyFilesRefuseChanges) {
    MakeFile("f", {{kPref, 1, "one"}});
    const Bytes before = ReadFile(PathOf("f"));
    ResFileRefNum ref = PlatformOpenResFilePath(PathOf("f").c_str(), fsRdPerm);
    Handle h = Get1Resource(kPref, 1);
    Handle extra = HandleWith("x");
    AddResource(extra, kPref, 2, nullptr);
    EXPECT_EQ(ResError(), addResFailed);
    RemoveResource(h);
    EXPECT_EQ(ResError(), rmvResFailed);
    ChangedResource(h);
    EXPECT_NE(ResError(), noErr);
    UpdateResFile(ref);
    CloseResFile(ref);
    EXPECT_EQ(ReadFile(PathOf("f")), before);
    DisposeHandle(extra);

    // A file the user may not write cannot be opened for writing.
    if (geteuid() != 0) {
        chmod(PathOf("f").c_str(), 0444);
        FSSpec theSpec = SpecOf("f");
        EXPECT_EQ(FSpOpenResFile(&theSpec, fsRdWrPerm), kResFileNotOpened);
        EXPECT_EQ(ResError(), permErr);
    }
}

TEST_F(ResourceManagerTest, UpdatesReplaceTheFileAtomically) {
    MakeFile("prefs", {{kPref, 1, "original"}});
    chmod(PathOf("prefs").c_str(), 0604);
    ResFileRefNum ref = PlatformOpenResFilePath(PathOf("prefs").c_str(), fsRdWrPerm);
    AddResource(HandleWith("second"), kPref, 2, nullptr);
    UpdateResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"prefs"}));  // no temporary file left
    struct stat st;
    ASSERT_EQ(stat(PathOf("prefs").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    CloseResFile(ref);
    EXPECT_EQ(ReadClassic(ReadFile(PathOf("prefs"))).size(), 2u);
}

TEST_F(ResourceManagerTest, AFailedWriteLeavesTheOldFile) {
    MakeFile("prefs", {{kPref, 1, "original"}});
    const Bytes before = ReadFile(PathOf("prefs"));
    ResFileRefNum ref = PlatformOpenResFilePath(PathOf("prefs").c_str(), fsRdWrPerm);
    AddResource(HandleWith(std::string(20000, 'n')), kPref, 2, nullptr);

    // A full disk, as far as this process is concerned: files may not grow past 1000 bytes.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    UpdateResFile(ref);
    const OSErr failed = ResError();
    setrlimit(RLIMIT_FSIZE, &saved);
    EXPECT_NE(failed, noErr);
    EXPECT_EQ(ReadFile(PathOf("prefs")), before);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"prefs"}));

    // The change is still pending, and goes out once writing works again.
    UpdateResFile(ref);
    EXPECT_EQ(ResError(), noErr);
    CloseResFile(ref);
    EXPECT_EQ(ReadClassic(ReadFile(PathOf("prefs"))).size(), 2u);

    // A folder the process may not write in (not testable as root, who may write anywhere).
    if (geteuid() != 0) {
        const Bytes now = ReadFile(PathOf("prefs"));
        ref = PlatformOpenResFilePath(PathOf("prefs").c_str(), fsRdWrPerm);
        AddResource(HandleWith("third"), kPref, 3, nullptr);
        chmod(root_.c_str(), 0555);
        UpdateResFile(ref);
        EXPECT_EQ(ResError(), permErr);
        CloseResFile(ref);
        EXPECT_EQ(ResError(), permErr);
        chmod(root_.c_str(), 0755);
        EXPECT_EQ(ReadFile(PathOf("prefs")), now);
        EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"prefs"}));
    }
}

TEST_F(ResourceManagerTest, IndexedStrings) {
    MakeFile("older", {{kSTRList, 300, StrList({"from the older file"})}});
    MakeFile("strings", {
        {kSTRList, 200, StrList({"one", "", "three"})},
        {kSTRList, 201, StrList({"a"}).replace(1, 1, "\3")},  // says 3 strings, holds 1
        {kSTRList, 202, ""},
        {kSTRList, 203, std::string("\0\1\x0Ahey", 6)},       // a string longer than the data
        {kSTRList, 204, std::string("\xFF\xFF", 2)},          // a count with no strings
    });
    PlatformOpenResFilePath(PathOf("older").c_str(), fsRdPerm);
    PlatformOpenResFilePath(PathOf("strings").c_str(), fsRdPerm);
    struct Case {
        SInt16 list, index;
        std::string expected;
    };
    const Case cases[] = {
        {200, 1, "one"}, {200, 2, ""},  {200, 3, "three"}, {200, 4, ""}, {200, 0, ""}, {200, -1, ""},
        {201, 1, "a"},   {201, 2, ""},  {201, 3, ""},      {202, 1, ""}, {203, 1, ""}, {204, 1, ""},
        {204, 32767, ""}, {999, 1, ""}, {300, 1, "from the older file"},
    };
    for (const Case &c : cases) EXPECT_EQ(IndString(c.list, c.index), c.expected) << c.list << "/" << c.index;
    GetIndString(nullptr, 200, 1);  // harmless
}

// The string lists the build put into the bundle: what the host's filter pane shows.
TEST(BundleStrings, TheBundleHoldsItsStringLists) {
    ResFileRefNum ref = PlatformOpenResFilePath(QM_BUNDLE_RSRC, fsRdPerm);
    ASSERT_NE(ref, kResFileNotOpened) << QM_BUNDLE_RSRC << " error " << ResError();
    struct List {
        SInt16 id;
        int count;
        size_t maxLength;  // what the host's field can hold
    };
    for (const List &l : {List{128, 3, 127}, List{129, 6, 127}, List{130, 1, 31}, List{17000, 1, 127}}) {
        Handle h = Get1Resource(kSTRList, l.id);
        ASSERT_NE(h, nullptr) << l.id;
        ASSERT_GE(GetHandleSize(h), 2);
        EXPECT_EQ(((unsigned char)(*h)[0] << 8) | (unsigned char)(*h)[1], l.count) << l.id;
        for (int i = 1; i <= l.count; ++i) {
            std::string s = IndString(l.id, (SInt16)i);
            EXPECT_FALSE(s.empty()) << l.id << "/" << i;
            EXPECT_LE(s.size(), l.maxLength) << s;
            for (char c : s) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "not plain ASCII: " << s;
        }
    }
    EXPECT_EQ(IndString(130, 1).substr(0, 9), "Configure");
    CloseResFile(ref);
}

}  // namespace
