// A small, independent reader and writer of the classic resource-file format and of the stored
// configuration record, so that tests check the bytes the plug-in writes without going through the
// platform that wrote them. Header-only: the fuzz target uses the writer too.
#ifndef QM_TESTS_RESFILEBYTES_H
#define QM_TESTS_RESFILEBYTES_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace resbytes {

// An absent name and an empty one are different on disk, hence the optional: the first is written
// as offset 0xFFFF, the second as a length byte of 0.
struct Resource {
    uint32_t type = 0;
    int16_t id = 0;
    std::optional<std::string> name;
    uint8_t attributes = 0;
    std::vector<uint8_t> data;
};

// The parameter type takes exactly four characters and the terminating zero, so a code of another
// length does not compile. The first character lands in the top byte: "Pref" gives 0x50726566.
constexpr uint32_t Code(const char (&c)[5])
{
    return (uint32_t)(uint8_t)c[0] << 24 | (uint32_t)(uint8_t)c[1] << 16 | (uint32_t)(uint8_t)c[2] << 8 |
           (uint32_t)(uint8_t)c[3];
}

// The vector must already reach at + bytes, since nothing is resized or checked here. Bits of
// value above the given width are dropped.
inline void PutBE(std::vector<uint8_t> &v, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        v[at + i] = (uint8_t)(value >> (8 * (bytes - 1 - i)));
}

inline uint64_t GetBE(const std::vector<uint8_t> &v, size_t at, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; i++)
        value = value << 8 | v[at + i];
    return value;
}

// Resources of one type are kept together, types in order of first appearance.
inline std::vector<uint8_t> Build(const std::vector<Resource> &resources)
{
    const size_t dataStart = 256;
    std::vector<uint8_t> data;
    std::vector<uint32_t> dataOffsets;
    for (const Resource &r : resources) {
        // Each offset counts from the start of the data area and points at the 4-byte length, not
        // at the first data byte.
        dataOffsets.push_back((uint32_t)data.size());
        size_t at = data.size();
        data.resize(at + 4 + r.data.size());
        PutBE(data, at, r.data.size(), 4);
        if (!r.data.empty())
            std::memcpy(&data[at + 4], r.data.data(), r.data.size());
    }
    std::vector<uint32_t> types;
    for (const Resource &r : resources) {
        bool seen = false;
        for (uint32_t t : types)
            seen = seen || t == r.type;
        if (!seen)
            types.push_back(r.type);
    }
    std::vector<uint8_t> names;
    const size_t typeListAt = 28;
    // Each type needs an 8-byte entry after the 2-byte count, so the references start at 10 with
    // one type and at 18 with two.
    size_t refListAt = 2 + 8 * types.size();  // from the type list
    std::vector<uint8_t> map(typeListAt + refListAt);
    // The format stores counts less one, so a file without types stores 0xFFFF; Parse turns that
    // back into 0.
    PutBE(map, typeListAt, types.empty() ? 0xFFFF : types.size() - 1, 2);
    for (size_t t = 0; t < types.size(); t++) {
        size_t count = 0;
        for (const Resource &r : resources)
            count += r.type == types[t];
        size_t entry = typeListAt + 2 + 8 * t;
        PutBE(map, entry, types[t], 4);
        PutBE(map, entry + 4, count - 1, 2);
        // This type's references are appended next, so the current end of the map is where they
        // begin. With two types of one resource each the offsets are 18 and 30.
        PutBE(map, entry + 6, map.size() - typeListAt, 2);
        for (size_t i = 0; i < resources.size(); i++) {
            const Resource &r = resources[i];
            if (r.type != types[t])
                continue;
            size_t ref = map.size();
            map.resize(ref + 12);
            PutBE(map, ref, (uint16_t)r.id, 2);
            if (r.name) {
                // Taken before the name is appended, so that it points at the name's length byte.
                // That byte limits a name to 255 characters.
                PutBE(map, ref + 2, names.size(), 2);
                names.push_back((uint8_t)r.name->size());
                names.insert(names.end(), r.name->begin(), r.name->end());
            } else {
                PutBE(map, ref + 2, 0xFFFF, 2);
            }
            map[ref + 4] = r.attributes;
            PutBE(map, ref + 5, dataOffsets[i], 3);
        }
    }
    // The names follow the last reference, so this has to be set after the loop and before they
    // are inserted.
    PutBE(map, 26, map.size(), 2);  // name list offset
    PutBE(map, 24, typeListAt, 2);
    map.insert(map.end(), names.begin(), names.end());

    std::vector<uint8_t> file(dataStart);
    file.insert(file.end(), data.begin(), data.end());
    size_t mapAt = file.size();
    file.insert(file.end(), map.begin(), map.end());
    // The same 16 bytes stand at the start of the file and at the start of the map. For PrefsFile
    // with a 396-byte record they hold 256, 656, 400 and 66: 396 data bytes plus their length, and
    // 50 map bytes plus 16 for the name and its length byte.
    for (size_t header : {size_t(0), mapAt}) {
        PutBE(file, header, dataStart, 4);
        PutBE(file, header + 4, mapAt, 4);
        PutBE(file, header + 8, data.size(), 4);
        PutBE(file, header + 12, map.size(), 4);
    }
    return file;
}

// Strict parse; false (with a reason) for anything outside the file.
inline bool Parse(const std::vector<uint8_t> &f, std::vector<Resource> *out, std::string *why)
{
    auto fail = [&](const char *reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (f.size() < 16)
        return fail("short header");
    // 64-bit sums of 32-bit fields cannot wrap, so a huge offset or length fails the range check
    // instead of slipping past it.
    uint64_t dataAt = GetBE(f, 0, 4), mapAt = GetBE(f, 4, 4), dataLen = GetBE(f, 8, 4), mapLen = GetBE(f, 12, 4);
    // 30 bytes cover the 28 fixed bytes of the map and the type count, which is just what Build
    // makes for no resources; the reads at mapAt + 24 and mapAt + 26 depend on it.
    if (dataAt + dataLen > f.size() || mapAt + mapLen > f.size() || mapLen < 30)
        return fail("areas outside the file");
    uint64_t typeList = mapAt + GetBE(f, mapAt + 24, 2), nameList = mapAt + GetBE(f, mapAt + 26, 2);
    if (typeList + 2 > mapAt + mapLen)
        return fail("type list outside the map");
    uint64_t rawTypes = GetBE(f, typeList, 2);
    uint64_t typeCount = rawTypes == 0xFFFF ? 0 : rawTypes + 1;
    // From here on a failure can leave the resources parsed so far in out, so the list is complete
    // only after a true result.
    out->clear();
    for (uint64_t t = 0; t < typeCount; t++) {
        uint64_t entry = typeList + 2 + 8 * t;
        if (entry + 8 > mapAt + mapLen)
            return fail("type entry outside the map");
        uint32_t type = (uint32_t)GetBE(f, entry, 4);
        uint64_t count = GetBE(f, entry + 4, 2) + 1;
        uint64_t refs = typeList + GetBE(f, entry + 6, 2);
        for (uint64_t i = 0; i < count; i++) {
            uint64_t ref = refs + 12 * i;
            if (ref + 12 > mapAt + mapLen)
                return fail("reference outside the map");
            Resource r;
            r.type = type;
            r.id = (int16_t)GetBE(f, ref, 2);
            uint64_t nameOffset = GetBE(f, ref + 2, 2);
            r.attributes = f[ref + 4];
            uint64_t at = dataAt + GetBE(f, ref + 5, 3);
            if (at + 4 > dataAt + dataLen)
                return fail("data offset outside the data");
            uint64_t len = GetBE(f, at, 4);
            if (at + 4 + len > dataAt + dataLen)
                return fail("data outside the data");
            r.data.assign(f.begin() + (long)(at + 4), f.begin() + (long)(at + 4 + len));
            if (nameOffset != 0xFFFF) {
                uint64_t n = nameList + nameOffset;
                // The length byte itself must lie in the map before f[n] may be read; the order of
                // the two tests sees to that.
                if (n + 1 > mapAt + mapLen || n + 1 + f[n] > mapAt + mapLen)
                    return fail("name outside the map");
                r.name = std::string(f.begin() + (long)(n + 1), f.begin() + (long)(n + 1 + f[n]));
            }
            out->push_back(std::move(r));
        }
    }
    return true;
}

// String list ('STR#') data: a big-endian count, then short strings.
inline std::vector<uint8_t> StringList(const std::vector<std::string> &strings)
{
    std::vector<uint8_t> v(2);
    PutBE(v, 0, strings.size(), 2);
    for (const std::string &s : strings) {
        v.push_back((uint8_t)s.size());
        v.insert(v.end(), s.begin(), s.end());
    }
    return v;
}

// The stored configuration record, 396-byte little-endian form, encoded here from the documented offsets.
struct Record {
    // The defaults form a complete record. sizeInBytes is only what the record claims; the real
    // length is chosen by Encode's totalSize.
    uint32_t sizeInBytes = 396;
    uint32_t version = 3;
    double startRel[4] = {0, 1, 0, 1};  // Left, Right, Top, Bottom
    double endRel[4] = {0, 1, 0, 1};
    uint16_t colors[6][3] = {};
    int16_t sliders[6] = {};
    uint16_t frameStartColor[3] = {};
    uint16_t frameEndColor[3] = {};
    int16_t mediaType = 1;
    uint8_t keepProps = 0;
    int16_t method = 1;
    std::string misc = "Config save for Norvix iMovie plug-in";
};

inline void PutLE(std::vector<uint8_t> &v, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; i++)
        v[at + i] = (uint8_t)(value >> (8 * i));
}

// Starts at the last byte, the most significant one, and shifts it up as the lower ones follow: 8C
// 01 gives 0x018C, which is 396.
inline uint64_t GetLE(const std::vector<uint8_t> &v, size_t at, int bytes)
{
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; i--)
        value = value << 8 | v[at + i];
    return value;
}

inline uint64_t Bits(double d)
{
    uint64_t b;
    std::memcpy(&b, &d, 8);
    return b;
}

inline double FromBits(uint64_t b)
{
    double d;
    std::memcpy(&d, &b, 8);
    return d;
}

inline std::vector<uint8_t> Encode(const Record &r, size_t totalSize = 396)
{
    // Built at full length even for a shorter request, so that the fixed offsets below are in
    // range; the resize at the end then cuts it to totalSize.
    std::vector<uint8_t> v(totalSize < 396 ? 396 : totalSize);
    PutLE(v, 0, r.sizeInBytes, 4);
    PutLE(v, 4, r.version, 4);
    for (int i = 0; i < 4; i++) {
        PutLE(v, 8 + 8 * i, Bits(r.startRel[i]), 8);
        PutLE(v, 40 + 8 * i, Bits(r.endRel[i]), 8);
    }
    for (int c = 0; c < 6; c++)
        for (int k = 0; k < 3; k++)
            PutLE(v, 72 + 6 * c + 2 * k, r.colors[c][k], 2);
    for (int s = 0; s < 6; s++)
        PutLE(v, 108 + 2 * s, (uint16_t)r.sliders[s], 2);
    for (int k = 0; k < 3; k++) {
        PutLE(v, 120 + 2 * k, r.frameStartColor[k], 2);
        PutLE(v, 126 + 2 * k, r.frameEndColor[k], 2);
    }
    PutLE(v, 132, (uint16_t)r.mediaType, 2);
    v[134] = r.keepProps;
    PutLE(v, 136, (uint16_t)r.method, 2);
    v[138] = (uint8_t)r.misc.size();
    std::memcpy(&v[139], r.misc.data(), r.misc.size() > 255 ? 255 : r.misc.size());
    v.resize(totalSize);
    return v;
}

// Needs at least 396 bytes and checks neither that nor the size and version fields; StoredInFile
// tests the length first.
inline Record Decode(const std::vector<uint8_t> &v)
{
    Record r;
    r.sizeInBytes = (uint32_t)GetLE(v, 0, 4);
    r.version = (uint32_t)GetLE(v, 4, 4);
    for (int i = 0; i < 4; i++) {
        r.startRel[i] = FromBits(GetLE(v, 8 + 8 * i, 8));
        r.endRel[i] = FromBits(GetLE(v, 40 + 8 * i, 8));
    }
    for (int c = 0; c < 6; c++)
        for (int k = 0; k < 3; k++)
            r.colors[c][k] = (uint16_t)GetLE(v, 72 + 6 * c + 2 * k, 2);
    for (int s = 0; s < 6; s++)
        r.sliders[s] = (int16_t)GetLE(v, 108 + 2 * s, 2);
    for (int k = 0; k < 3; k++) {
        r.frameStartColor[k] = (uint16_t)GetLE(v, 120 + 2 * k, 2);
        r.frameEndColor[k] = (uint16_t)GetLE(v, 126 + 2 * k, 2);
    }
    r.mediaType = (int16_t)GetLE(v, 132, 2);
    r.keepProps = v[134];
    r.method = (int16_t)GetLE(v, 136, 2);
    r.misc.assign(v.begin() + 139, v.begin() + 139 + v[138]);
    return r;
}

// A preferences file holding just this record as 'Pref' 1 "Config Settings".
inline std::vector<uint8_t> PrefsFile(const std::vector<uint8_t> &recordBytes)
{
    Resource r;
    r.type = Code("Pref");
    r.id = 1;
    r.name = "Config Settings";
    r.data = recordBytes;
    return Build({r});
}

// The record 'Pref' 1 of the preferences file at path, read with the strict parser; false when there is none.
inline bool StoredInFile(const std::string &path, Record *out)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives no bytes, and Parse then refuses it as a short header.
    // The extra parentheses keep the line from being read as a function declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<Resource> resources;
    std::string why;
    if (!Parse(bytes, &resources, &why))
        return false;
    for (const Resource &r : resources)
        if (r.type == Code("Pref") && r.id == 1 && r.data.size() >= 396) {
            *out = Decode(r.data);
            return true;
        }
    return false;
}

}  // namespace resbytes

#endif
