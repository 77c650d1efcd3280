// The on-disk format: files built by hand in the classic layout are read, what we write is read by an
// independent reader, and every kind of damage gives an error code instead of a crash or a stray read.
#include "ResTestSupport.h"

#include <sys/stat.h>

#include <functional>

namespace {

using namespace restest;

// Checks the platform's resource-file code from both sides against the helpers in restest. For
// reading, BuildClassic makes the bytes, sometimes patched through the Layout offsets, and
// PlatformOpenResFilePath opens them; for writing, the platform creates or rewrites a file and
// ReadClassic parses the result. Written changes are inspected only after CloseResFile, which puts
// them on disk. Since the helpers share no code with the platform, an error made the same way in
// its reader and writer still shows up.
const ResType kSTRList = FOUR_CHAR_CODE('S', 'T', 'R', '#');
const ResType kTEXT = FOUR_CHAR_CODE('T', 'E', 'X', 'T');
const ResType kPref = FOUR_CHAR_CODE('P', 'r', 'e', 'f');

// The two types alternate so that the builder has to regroup them: the file order becomes STR#
// 128, STR# 129, TEXT -1, TEXT 7. The set also covers a negative ID, a name with a byte outside
// ASCII, missing names, an attribute and a resource without data. DamagedFilesGiveErrorCodes
// relies on this order and these sizes.
std::vector<Res> SampleResources() {
    return {
        {kSTRList, 128, true, "Labels", {0, 2, 3, 'o', 'n', 'e', 3, 't', 'w', 'o'}},
        {kTEXT, -1, true, "Neg\x8A", {'h', 'i'}, 0x20 /* purgeable */},
        {kSTRList, 129, false, "", {0, 0}},
        {kTEXT, 7, false, "", {}},
    };
}

class ResourceFileTest : public TempFolder {};

TEST_F(ResourceFileTest, ReadsAHandBuiltClassicFile) {
    Layout l = BuildClassic(SampleResources());
    // Something an application keeps in its reserved area must not bother the reader.
    for (size_t i = 128; i < 256; ++i) l.bytes[i] = (uint8_t)i;
    WriteFile(PathOf("classic.rsrc"), l.bytes);
    ResFileRefNum ref = PlatformOpenResFilePath(PathOf("classic.rsrc").c_str(), fsRdPerm);
    ASSERT_NE(ref, kResFileNotOpened) << ResError();
    EXPECT_EQ(CurResFile(), ref);
    EXPECT_EQ(Count1Resources(kSTRList), 2);
    EXPECT_EQ(Count1Resources(kTEXT), 2);
    EXPECT_EQ(Count1Resources(kPref), 0);
    ASSERT_EQ(Count1Types(), 2);
    ResType type = 0;
    Get1IndType(&type, 1);
    EXPECT_EQ(type, kSTRList);
    Get1IndType(&type, 2);
    EXPECT_EQ(type, kTEXT);
    Get1IndType(&type, 3);
    // One index past the last type must clear the variable, which still holds kTEXT from the call
    // before, as well as set the error.
    EXPECT_EQ(type, 0u);
    EXPECT_EQ(ResError(), resNotFound);

    for (const Res &r : SampleResources()) {
        Handle h = Get1Resource(r.type, r.id);
        ASSERT_NE(h, nullptr) << r.id;
        EXPECT_EQ(Contents(h), std::string(r.data.begin(), r.data.end()));
        ResID id = 0;
        ResType type = 0;
        Str255 name;
        GetResInfo(h, &id, &type, name);
        EXPECT_EQ(id, r.id);
        EXPECT_EQ(type, r.type);
        EXPECT_EQ(std::string((const char *)name + 1, name[0]), r.hasName ? r.name : "");
        EXPECT_EQ(GetResAttrs(h), r.attributes);
        EXPECT_EQ(HomeResFile(h), ref);
    }
    std::string neg = Pascal("neg\x8A");  // names compare without regard to ASCII case
    Handle named = Get1NamedResource(kTEXT, P(neg));
    // Comparing handles, not contents, also shows that a lookup by name and one by ID share a
    // single loaded copy.
    EXPECT_EQ(named, Get1Resource(kTEXT, -1));
    EXPECT_EQ(Get1IndResource(kSTRList, 1), Get1Resource(kSTRList, 128));
    EXPECT_EQ(Get1IndResource(kSTRList, 2), Get1Resource(kSTRList, 129));
    EXPECT_EQ(Get1IndResource(kSTRList, 3), nullptr);
    // Indexes start at 1, so 0 is out of range just like 3.
    EXPECT_EQ(Get1IndResource(kSTRList, 0), nullptr);
    CloseResFile(ref);
    // None of the handles fetched above was released by the test, so closing the file has to free
    // them.
    EXPECT_EQ(PlatformLiveHandleCount(), baselineHandles_);
}

TEST_F(ResourceFileTest, WhatWeWriteIsTheClassicLayout) {
    ResFileRefNum ref = NewFile("written.rsrc");
    ASSERT_NE(ref, kResFileNotOpened);
    // More than 65535 bytes, so a length cut to 16 bits would be noticed. The pattern below makes
    // neighbouring bytes differ, which exposes shifted data.
    std::string big(70000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = (char)(i * 7);
    struct Added {
        ResType type;
        ResID id;
        const char *name;  // nullptr: no name
        std::string data;
    };
    // Uses both ends of the 16-bit ID range, and sets a null name against an empty one: the first
    // must be stored as no name, the second as a name of length zero. The string list needs an
    // explicit length because its data begins with a zero byte.
    const std::vector<Added> added = {
        {kPref, 1, "Config Settings", std::string(396, 'c')},
        {kSTRList, 5, nullptr, std::string("\0\1\3abc", 6)},
        {kPref, -32768, "\xA5\xDB", ""},
        {kTEXT, 32767, "", big},
    };
    for (const Added &a : added) {
        // Kept in a variable because P only borrows its buffer, which must last through the
        // AddResource call.
        std::string name = a.name ? Pascal(a.name) : "";
        AddResource(HandleWith(a.data), a.type, a.id, a.name ? P(name) : nullptr);
        ASSERT_EQ(ResError(), noErr);
    }
    CloseResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    EXPECT_EQ(PlatformLiveHandleCount(), baselineHandles_);  // closing disposed of the added handles

    const Bytes b = ReadFile(PathOf("written.rsrc"));
    // Stops here if the file is too short, before the header reads below could throw.
    ASSERT_GE(b.size(), 16u + 240u);
    EXPECT_EQ(Get32(b, 0), 256u);                                          // data after the reserved area
    EXPECT_EQ(Get32(b, 0) + Get32(b, 8), Get32(b, 4));                     // map right behind the data
    EXPECT_EQ((size_t)Get32(b, 4) + Get32(b, 12), b.size());               // map up to the end
    EXPECT_TRUE(std::equal(b.begin(), b.begin() + 16, b.begin() + Get32(b, 4)));  // header copy
    EXPECT_EQ(Get16(b, Get32(b, 4) + 24), 28u);
    // Reads the type count at a fixed 28 bytes into the map, which is where the check above
    // expects the type list.
    EXPECT_EQ(Get16(b, Get32(b, 4) + 28), 2u);  // three types, stored as count - 1

    const std::vector<Res> read = ReadClassic(b);
    ASSERT_EQ(read.size(), added.size());
    for (const Added &a : added) {
        // Looked up by type and ID, since the file groups resources by type and need not keep the
        // order in which they were added.
        auto found = std::find_if(read.begin(), read.end(), [&](const Res &r) { return r.type == a.type && r.id == a.id; });
        ASSERT_NE(found, read.end()) << a.id;
        EXPECT_EQ(std::string(found->data.begin(), found->data.end()), a.data);
        EXPECT_EQ(found->hasName, a.name != nullptr);
        // Without this guard a null name would be turned into a std::string for the comparison,
        // which is undefined.
        if (a.name) {
            EXPECT_EQ(found->name, a.name);
        }
        EXPECT_EQ(found->attributes, 0) << "the changed mark is not stored";
    }
}

TEST_F(ResourceFileTest, RewritingKeepsResourcesAttributesAndReservedBytes) {
    Layout l = BuildClassic(SampleResources());
    // Starts at 16 to leave the header intact. The values run from 239 down to 0, so a reserved
    // area that was zeroed or moved would not match.
    for (size_t i = 16; i < 256; ++i) l.bytes[i] = (uint8_t)(255 - i);
    WriteFile(PathOf("keep.rsrc"), l.bytes);
    ResFileRefNum ref = PlatformOpenResFilePath(PathOf("keep.rsrc").c_str(), fsRdWrPerm);
    ASSERT_NE(ref, kResFileNotOpened);
    std::string name = Pascal("new");
    // Gives the file a change to write; otherwise closing might leave the old bytes in place and
    // the test would prove nothing.
    AddResource(HandleWith("data"), kPref, 1, P(name));
    CloseResFile(ref);
    ASSERT_EQ(ResError(), noErr);

    const Bytes b = ReadFile(PathOf("keep.rsrc"));
    EXPECT_TRUE(std::equal(b.begin() + 16, b.begin() + 256, l.bytes.begin() + 16));
    std::vector<Res> read = ReadClassic(b);
    ASSERT_EQ(read.size(), 5u);
    for (const Res &want : SampleResources()) {
        auto found = std::find_if(read.begin(), read.end(), [&](const Res &r) { return r.type == want.type && r.id == want.id; });
        ASSERT_NE(found, read.end());
        EXPECT_EQ(found->data, want.data);
        EXPECT_EQ(found->name, want.name);
        EXPECT_EQ(found->attributes, want.attributes);
    }
}

// The system's own files mark compressed resources with bit 0: it is kept, read and written. Only the bits the
// format leaves undefined (7, and 1, which means "changed" in memory) are dropped, and only when writing.
TEST_F(ResourceFileTest, EveryDefinedAttributeIsKeptAndUndefinedBitsGoOnlyWhenWriting) {
    // The columns follow two masks: inMemory is onDisk without 0x02, and written is onDisk & 0x7D.
    // So 0xFF is seen as 0xFD while open and stored as 0x7D, while 0x23 gives 0x21 both times.
    const struct {
        SInt16 id;
        uint8_t onDisk, inMemory, written;
    } cases[] = {
        {1, 0x21, 0x21, 0x21},  // compressed and purgeable, as the system's files hold them
        {2, 0x01, 0x01, 0x01},
        {3, 0x7D, 0x7D, 0x7D},  // every defined bit
        {4, 0x81, 0x81, 0x01},  // bit 7 is seen while the file is open and is not written
        {5, 0x23, 0x21, 0x21},  // bit 1 on disk is no change
        {6, 0xFF, 0xFD, 0x7D},
    };
    std::vector<Res> resources;
    for (const auto &c : cases) resources.push_back({kTEXT, c.id, false, "", {'x'}, c.onDisk});
    const Bytes original = BuildClassic(resources).bytes;
    WriteFile(PathOf("system.rsrc"), original);

    // Read only: every attribute as the file holds it, and the file untouched.
    ResFileRefNum ref = PlatformOpenResFilePath(PathOf("system.rsrc").c_str(), fsRdPerm);
    ASSERT_NE(ref, kResFileNotOpened) << ResError();
    for (const auto &c : cases) EXPECT_EQ(GetResAttrs(Get1Resource(kTEXT, c.id)), c.inMemory) << c.id;
    CloseResFile(ref);
    EXPECT_EQ(ReadFile(PathOf("system.rsrc")), original);

    // Written: the defined bits stay, the undefined ones go, though nothing else changed.
    ref = PlatformOpenResFilePath(PathOf("system.rsrc").c_str(), fsRdWrPerm);
    ASSERT_NE(ref, kResFileNotOpened) << ResError();
    for (const auto &c : cases) EXPECT_EQ(GetResAttrs(Get1Resource(kTEXT, c.id)), c.inMemory) << c.id;
    // No resource was marked as changed, yet this close has to write, because some entries on disk
    // still carry undefined bits.
    CloseResFile(ref);
    ASSERT_EQ(ResError(), noErr);
    const std::vector<Res> read = ReadClassic(ReadFile(PathOf("system.rsrc")));
    ASSERT_EQ(read.size(), std::size(cases));
    for (const auto &c : cases) {
        auto found = std::find_if(read.begin(), read.end(), [&](const Res &r) { return r.id == c.id; });
        ASSERT_NE(found, read.end());
        EXPECT_EQ(found->attributes, c.written) << c.id;
    }
    // A file that holds only defined bits is not written again.
    ref = PlatformOpenResFilePath(PathOf("system.rsrc").c_str(), fsRdWrPerm);
    const Bytes clean = ReadFile(PathOf("system.rsrc"));
    struct stat before, after;
    ASSERT_EQ(stat(PathOf("system.rsrc").c_str(), &before), 0);
    CloseResFile(ref);
    ASSERT_EQ(stat(PathOf("system.rsrc").c_str(), &after), 0);
    // Comparing contents alone would miss a needless rewrite, as it would produce the same bytes.
    // Putting a new file in place of the old one would show as a different inode number.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(ReadFile(PathOf("system.rsrc")), clean);
}

TEST_F(ResourceFileTest, DamagedFilesGiveErrorCodes) {
    struct Case {
        const char *what;
        // Gets a freshly built layout and edits its bytes in place, finding the field to spoil
        // through the recorded offsets.
        std::function<void(Layout &)> damage;
        OSErr expected;
    };
    // n is captured by value because the returned function runs long after truncateTo has
    // returned.
    const auto truncateTo = [](size_t n) { return [n](Layout &l) { l.bytes.resize(n); }; };
    // The sample file has 30 bytes of data at 256 and a map of 106 bytes at 286, 392 in all. Many
    // cases miss a limit narrowly: a map length of 107 ends one byte past the file, and a data
    // length of 38 ends at 294, inside the map. One more entry in the first reference list makes
    // it end at 18 + 36 = 54, while the second starts at 42. Moving the last resource from 26 to
    // 28 leaves two bytes for its four-byte length. Changing the sample means checking these cases
    // again.
    const Case cases[] = {
        {"empty file", truncateTo(0), eofErr},  // no resource map yet, not damage
        {"truncated header", truncateTo(15), mapReadErr},
        {"header only", truncateTo(16), mapReadErr},
        {"cut inside the data", [](Layout &l) { l.bytes.resize(l.dataOffset + 10); }, mapReadErr},
        {"cut inside the map", [](Layout &l) { l.bytes.resize(l.bytes.size() - 3); }, mapReadErr},
        {"data offset past the end", [](Layout &l) { Put32(l.bytes, 0, 0xFFFFFF00u); }, mapReadErr},
        {"data length past the end", [](Layout &l) { Put32(l.bytes, 8, 0xFFFFFFF0u); }, mapReadErr},
        {"map offset past the end", [](Layout &l) { Put32(l.bytes, 4, (uint32_t)l.bytes.size()); }, mapReadErr},
        {"map length past the end", [](Layout &l) { Put32(l.bytes, 12, Get32(l.bytes, 12) + 1); }, mapReadErr},
        {"map too short for its fields", [](Layout &l) { Put32(l.bytes, 12, 20); }, mapReadErr},
        {"map inside the header", [](Layout &l) { Put32(l.bytes, 4, 4); }, mapReadErr},
        {"data and map overlap", [](Layout &l) { Put32(l.bytes, 8, Get32(l.bytes, 8) + 8); }, mapReadErr},
        {"type list offset past the map", [](Layout &l) { Put16(l.bytes, l.mapOffset + 24, 0xFFF0); }, mapReadErr},
        {"type list over the fixed fields", [](Layout &l) { Put16(l.bytes, l.mapOffset + 24, 20); }, mapReadErr},
        {"name list past the map", [](Layout &l) { Put16(l.bytes, l.mapOffset + 26, 0xFFF0); }, mapReadErr},
        {"type count past the map", [](Layout &l) { Put16(l.bytes, l.typeList, 0x7FFF); }, mapReadErr},
        {"resource count past the map", [](Layout &l) { Put16(l.bytes, l.typeEntries[0] + 4, 0x4000); }, mapReadErr},
        {"reference list past the map", [](Layout &l) { Put16(l.bytes, l.typeEntries[1] + 6, 0xFFF0); }, mapReadErr},
        {"two types share a reference list",
         [](Layout &l) { Put16(l.bytes, l.typeEntries[1] + 6, Get16(l.bytes, l.typeEntries[0] + 6)); }, mapReadErr},
        {"reference list over the type list", [](Layout &l) { Put16(l.bytes, l.typeEntries[0] + 6, 0); }, mapReadErr},
        {"reference lists overlap",  // the first type claims one more entry, running into the second list
         [](Layout &l) { Put16(l.bytes, l.typeEntries[0] + 4, Get16(l.bytes, l.typeEntries[0] + 4) + 1); }, mapReadErr},
        {"name offset out of range", [](Layout &l) { Put16(l.bytes, l.refEntries[0] + 2, 0x7000); }, mapReadErr},
        {"name runs past the map", [](Layout &l) { l.bytes[l.nameList] = 250; }, mapReadErr},
        {"name over a reference list",
         [](Layout &l) { Put16(l.bytes, l.mapOffset + 26, (uint32_t)(l.refEntries[0] - l.mapOffset)); }, mapReadErr},
        {"data offset past the data area", [](Layout &l) { l.bytes[l.refEntries[0] + 5] = 0x7F; }, mapReadErr},
        {"data length past the data area",
         [](Layout &l) { Put32(l.bytes, l.dataOffset, Get32(l.bytes, 8)); }, mapReadErr},
        {"data length header cut at the area's end",
         [](Layout &l) { Put16(l.bytes, l.refEntries[3] + 6, (uint32_t)(Get32(l.bytes, 8) - 2)); }, mapReadErr},
        {"the same ID twice",
         [](Layout &l) { Put16(l.bytes, l.refEntries[1], Get16(l.bytes, l.refEntries[0])); }, mapReadErr},
        {"the same type twice", [](Layout &l) { Put32(l.bytes, l.typeEntries[1], kSTRList); }, mapReadErr},
    };
    for (const Case &c : cases) {
        // Built anew for each case, so that one case's damage never carries over into the next.
        Layout l = BuildClassic(SampleResources());
        c.damage(l);
        const std::string path = PathOf("damaged.rsrc");
        WriteFile(path, l.bytes);
        // A failed open must leave the current file as it was, not merely return an error.
        const ResFileRefNum before = CurResFile();
        EXPECT_EQ(PlatformOpenResFilePath(path.c_str(), fsRdPerm), kResFileNotOpened) << c.what;
        EXPECT_EQ(ResError(), c.expected) << c.what;
        EXPECT_EQ(CurResFile(), before) << c.what;
    }
    // The undamaged layout is fine, so every case above failed for its own damage only.
    Layout good = BuildClassic(SampleResources());
    WriteFile(PathOf("good.rsrc"), good.bytes);
    // Left open on purpose of the check alone; TearDown closes whatever is still in the chain.
    EXPECT_NE(PlatformOpenResFilePath(PathOf("good.rsrc").c_str(), fsRdPerm), kResFileNotOpened);
}

TEST_F(ResourceFileTest, EmptyFileFromCreateIsValid) {
    FSSpec theSpec = SpecOf("empty.rsrc");
    FSpCreateResFile(&theSpec, FOUR_CHAR_CODE('n', 'r', 'v', 'x'), kPref, smSystemScript);
    ASSERT_EQ(ResError(), noErr);
    const Bytes b = ReadFile(PathOf("empty.rsrc"));
    // 256 bytes of header and reserved area, then a map of 28 bytes of fixed fields and the
    // two-byte type count. Unlike a file of zero bytes, which gives eofErr, this one has a map and
    // can be opened.
    EXPECT_EQ(b.size(), 256u + 30u);
    EXPECT_TRUE(ReadClassic(b).empty());
    // With no data the map starts at 256, directly after the reserved area.
    EXPECT_EQ(Get16(b, 256 + 28), 0xFFFFu);  // no types
    ResFileRefNum ref = FSpOpenResFile(&theSpec, fsRdPerm);
    ASSERT_NE(ref, kResFileNotOpened);
    EXPECT_EQ(Count1Resources(kPref), 0);
}

}  // namespace
