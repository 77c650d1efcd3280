// Shared pieces of the Resource Manager tests: a temporary folder, files from bytes, and a small
// independent reader and writer of the classic resource-file format.
#ifndef QM_TESTS_RESTESTSUPPORT_H
#define QM_TESTS_RESTESTSUPPORT_H

#include <Platform/Files.h>
#include <Platform/Memory.h>
#include <Platform/Resources.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace restest {

using Bytes = std::vector<uint8_t>;

// Turns lists of resources into classic resource files and back, and gives each test a scratch
// directory of its own. A test hands Res values to BuildClassic, may patch the returned Layout at
// its recorded offsets with Put16 and Put32, and stores the bytes through WriteFile; in the other
// direction ReadFile feeds ReadClassic. Numbers are big-endian, and the accessors go through at(),
// so an offset outside the vector throws std::out_of_range instead of touching other memory.
inline uint32_t Get16(const Bytes &b, size_t at) { return (uint32_t)(b.at(at) << 8 | b.at(at + 1)); }
inline uint32_t Get32(const Bytes &b, size_t at) { return Get16(b, at) << 16 | Get16(b, at + 2); }
// Stores only the low 16 bits of v, so 0x12345 becomes the bytes 0x23 0x45. The vector must
// already reach at + 1; nothing here grows it.
inline void Put16(Bytes &b, size_t at, uint32_t v) {
    b.at(at) = (uint8_t)(v >> 8);
    b.at(at + 1) = (uint8_t)v;
}
inline void Put32(Bytes &b, size_t at, uint32_t v) {
    Put16(b, at, v >> 16);
    Put16(b, at + 2, v & 0xFFFF);
}

// The length is a single byte, so s may hold at most 255 characters. An empty s gives one zero
// byte.
inline std::string Pascal(const std::string &s) { return std::string(1, (char)s.size()) + s; }
// Points into the string's own buffer, so the string must stay alive and unchanged while the
// pointer is in use.
inline const unsigned char *P(const std::string &p) { return reinterpret_cast<const unsigned char *>(p.data()); }

inline Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
inline void WriteFile(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
}

struct Res {
    ResType type;
    SInt16 id;
    bool hasName;
    std::string name;
    Bytes data;
    uint8_t attributes = 0;
};

// Where the hand builder put each part, so that a test can damage exactly one of them.
struct Layout {
    Bytes bytes;
    size_t dataOffset = 0, mapOffset = 0, typeList = 0, nameList = 0;  // absolute
    // Both follow the order in the file, where resources are grouped by type: input types A, B, A,
    // B give refEntries for the first, third, second and fourth resource.
    std::vector<size_t> typeEntries, refEntries;                        // absolute
};

// Builds a file the way the classic format lays it out, written independently of the platform's writer:
// header, 240 reserved bytes, data, map (header copy, fixed fields, type list, reference lists, names).
inline Layout BuildClassic(const std::vector<Res> &resources) {
    Layout l;
    std::vector<ResType> types;
    for (const Res &r : resources)
        if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
    l.bytes.assign(256, 0);
    l.dataOffset = 256;
    // Keyed by element address, which works because the loops below take references into the same
    // unchanged vector.
    std::map<const Res *, size_t> dataAt;
    for (ResType t : types)
        for (const Res &r : resources)
            if (r.type == t) {
                // Taken before the length field is appended, so the offset points at that field. A
                // first resource of 10 bytes puts the second at 14.
                dataAt[&r] = l.bytes.size() - 256;
                l.bytes.resize(l.bytes.size() + 4);
                Put32(l.bytes, l.bytes.size() - 4, (uint32_t)r.data.size());
                l.bytes.insert(l.bytes.end(), r.data.begin(), r.data.end());
            }
    const size_t dataLength = l.bytes.size() - 256;
    l.mapOffset = l.bytes.size();
    const size_t m = l.mapOffset;
    // Room for everything but the names: two types and four resources need 28 + 2 + 16 + 48 = 94
    // bytes, and the names start right there.
    l.bytes.resize(m + 28 + 2 + 8 * types.size() + 12 * resources.size());
    l.typeList = m + 28;
    l.nameList = l.bytes.size();
    Put16(l.bytes, m + 24, 28);
    Put16(l.bytes, m + 26, (uint32_t)(l.nameList - m));
    // Counts are stored less one, so a file without types holds 0xFFFF.
    Put16(l.bytes, l.typeList, types.empty() ? 0xFFFF : (uint32_t)types.size() - 1);
    size_t ref = l.typeList + 2 + 8 * types.size();
    Bytes names;
    for (size_t t = 0; t < types.size(); ++t) {
        size_t entry = l.typeList + 2 + 8 * t;
        l.typeEntries.push_back(entry);
        size_t count = 0;
        for (const Res &r : resources) count += r.type == types[t];
        Put32(l.bytes, entry, types[t]);
        Put16(l.bytes, entry + 4, (uint32_t)count - 1);
        // Counted from the type list, not the map: with two types the first list is at 2 + 16 =
        // 18, and after two entries of 12 bytes the next is at 42.
        Put16(l.bytes, entry + 6, (uint32_t)(ref - l.typeList));
        for (const Res &r : resources) {
            if (r.type != types[t]) continue;
            l.refEntries.push_back(ref);
            Put16(l.bytes, ref, (uint16_t)r.id);
            if (r.hasName) {
                Put16(l.bytes, ref + 2, (uint32_t)names.size());
                names.push_back((uint8_t)r.name.size());
                names.insert(names.end(), r.name.begin(), r.name.end());
            } else {
                Put16(l.bytes, ref + 2, 0xFFFF);
            }
            // The offset has only 24 bits; its top byte is the attribute byte. The next line must
            // therefore come second, or this write would clear the attributes.
            Put32(l.bytes, ref + 4, (uint32_t)dataAt[&r]);
            l.bytes[ref + 4] = r.attributes;
            ref += 12;
        }
    }
    l.bytes.insert(l.bytes.end(), names.begin(), names.end());
    Put32(l.bytes, 0, 256);
    Put32(l.bytes, 4, (uint32_t)m);
    Put32(l.bytes, 8, (uint32_t)dataLength);
    Put32(l.bytes, 12, (uint32_t)(l.bytes.size() - m));
    // Has to follow the four header writes above, since it copies their results into the map.
    std::copy(l.bytes.begin(), l.bytes.begin() + 16, l.bytes.begin() + (std::ptrdiff_t)m);
    return l;
}

// Reads a well-formed file without the platform: what any reader of the format would see in it.
inline std::vector<Res> ReadClassic(const Bytes &b) {
    std::vector<Res> out;
    const size_t dataOffset = Get32(b, 0), mapOffset = Get32(b, 4);
    const size_t typeList = mapOffset + Get16(b, mapOffset + 24);
    const size_t nameList = mapOffset + Get16(b, mapOffset + 26);
    // The mask turns the stored 0xFFFF back into zero types instead of 65536.
    const uint32_t typeCount = (Get16(b, typeList) + 1) & 0xFFFF;
    for (uint32_t t = 0; t < typeCount; ++t) {
        const size_t entry = typeList + 2 + 8 * t;
        const uint32_t count = Get16(b, entry + 4) + 1;
        const size_t refs = typeList + Get16(b, entry + 6);
        for (uint32_t r = 0; r < count; ++r) {
            const size_t ref = refs + 12 * r;
            Res res{Get32(b, entry), (SInt16)Get16(b, ref), false, {}, {}, b.at(ref + 4)};
            const uint32_t nameOffset = Get16(b, ref + 2);
            if (nameOffset != 0xFFFF) {
                res.hasName = true;
                const size_t at = nameList + nameOffset;
                res.name.assign(b.begin() + (std::ptrdiff_t)at + 1, b.begin() + (std::ptrdiff_t)(at + 1 + b.at(at)));
            }
            const size_t data = dataOffset + (Get32(b, ref + 4) & 0xFFFFFF);
            const size_t length = Get32(b, data);
            res.data.assign(b.begin() + (std::ptrdiff_t)data + 4, b.begin() + (std::ptrdiff_t)(data + 4 + length));
            out.push_back(res);
        }
    }
    return out;
}

class TempFolder : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qm-res-XXXXXX";
        // mkdtemp writes the final name into its argument, so pattern must be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("HOME", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", root_.c_str(), 1);
        baselineHandles_ = PlatformLiveHandleCount();
    }
    void TearDown() override {
        while (CurResFile() != 0) CloseResFile(CurResFile());
        // A test may have taken write permission away from the folder, and then remove_all could
        // not delete its entries.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
        std::filesystem::remove_all(root_);
    }
    std::string PathOf(const std::string &name) const { return root_ + "/" + name; }
    FSSpec SpecOf(const std::string &name) const {
        FSSpec theSpec{};
        OSErr err = PlatformFSSpecFromPath(PathOf(name).c_str(), &theSpec);
        // A missing file is fine here, because NewFile asks for the spec before the file exists.
        EXPECT_TRUE(err == noErr || err == fnfErr) << err;
        return theSpec;
    }
    // A fresh writable resource file, open and current.
    ResFileRefNum NewFile(const std::string &name) {
        FSSpec theSpec = SpecOf(name);
        FSpCreateResFile(&theSpec, FOUR_CHAR_CODE('n', 'r', 'v', 'x'), FOUR_CHAR_CODE('P', 'r', 'e', 'f'), smSystemScript);
        EXPECT_EQ(ResError(), noErr);
        ResFileRefNum ref = FSpOpenResFile(&theSpec, fsRdWrPerm);
        EXPECT_NE(ref, kResFileNotOpened) << ResError();
        return ref;
    }
    static Handle HandleWith(const std::string &bytes) {
        Handle h = NewHandle((Size)bytes.size());
        if (h && !bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
        return h;
    }
    static std::string Contents(Handle h) { return std::string(*h, (size_t)GetHandleSize(h)); }
    std::vector<std::string> FolderEntries() const {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(root_)) names.push_back(e.path().filename());
        // Directory iteration has no fixed order, so sorting lets tests compare against a literal
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string root_;
    long baselineHandles_ = 0;
};

}  // namespace restest

#endif
