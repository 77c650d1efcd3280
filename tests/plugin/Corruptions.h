// Damaged preferences files: a valid file holding a record, broken in the ways a crash, a bad disk or
// another program can break it.
#ifndef QM_TESTS_CORRUPTIONS_H
#define QM_TESTS_CORRUPTIONS_H

#include "ResFileBytes.h"

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace qmtest {

// Builds named, damaged copies of one valid preferences file, to be fed to code that reads such
// files. The places of the map, the type list and the reference list are read from the intact file
// first, so a change can aim at one exact field. Most entries spoil a single length, count or
// offset; the rest cut the file short or replace its contents.
struct Corruption {
    std::string name;
    std::vector<uint8_t> bytes;
};
// GoogleTest finds this by argument-dependent lookup and prints the name in place of the raw
// bytes.
inline void PrintTo(const Corruption &c, std::ostream *os) { *os << c.name; }

// A valid file with a record that differs from the defaults, so a record taken from a damaged file shows.
inline std::vector<uint8_t> ValidPrefsFile()
{
    resbytes::Record r;
    r.sliders[0] = 77;
    r.sliders[1] = 12;
    r.method = 2;
    r.mediaType = 2;
    r.startRel[0] = 0.5;
    return resbytes::PrefsFile(resbytes::Encode(r));
}

inline std::vector<Corruption> Corruptions()
{
    const std::vector<uint8_t> valid = ValidPrefsFile();
    const uint64_t mapAt = resbytes::GetBE(valid, 4, 4);
    // The offset at byte 24 of the map counts from the map's start. The type list holds a two-byte
    // count, then entries whose bytes 6 and 7 give the reference list's offset from the type list.
    const uint64_t typeList = mapAt + resbytes::GetBE(valid, mapAt + 24, 2);
    const uint64_t refList = typeList + resbytes::GetBE(valid, typeList + 2 + 6, 2);
    std::vector<Corruption> out;
    // Each change works on a fresh copy, so damage never adds up from one entry to the next.
    auto with = [&](const std::string &name, auto change) {
        std::vector<uint8_t> v = valid;
        change(v);
        out.push_back({name, v});
    };
    out.push_back({"Empty", {}});
    with("TruncatedInHeader", [](auto &v) { v.resize(10); });
    with("TruncatedBeforeTheMap", [&](auto &v) { v.resize(mapAt); });
    with("TruncatedByOneByte", [](auto &v) { v.pop_back(); });
    with("TruncatedInTheData", [](auto &v) { v.resize(256 + 100); });
    with("DataOffsetPastTheEnd", [](auto &v) { resbytes::PutBE(v, 0, 0x7FFFFFF0u, 4); });
    with("MapOffsetPastTheEnd", [](auto &v) { resbytes::PutBE(v, 4, 0xFFFFFFF0u, 4); });
    with("MapLengthHuge", [](auto &v) { resbytes::PutBE(v, 12, 0xFFFFFFFFu, 4); });
    with("DataLengthHuge", [](auto &v) { resbytes::PutBE(v, 8, 0xFFFFFFFFu, 4); });
    with("MapOverlapsTheHeader", [](auto &v) { resbytes::PutBE(v, 4, 0, 4); });
    with("MapOverlapsTheData", [](auto &v) { resbytes::PutBE(v, 4, 256 + 8, 4); });
    with("TypeListOffsetPastTheMap", [&](auto &v) { resbytes::PutBE(v, mapAt + 24, 0xFFF0, 2); });
    with("NameListOffsetPastTheMap", [&](auto &v) { resbytes::PutBE(v, mapAt + 26, 0xFFF0, 2); });
    // Counts in the map are stored less one, so 0xFFFE claims 65535 types, and 0xFFFF below claims
    // 65536 resources, which wraps to 0 in 16 bits.
    with("TypeCountHuge", [&](auto &v) { resbytes::PutBE(v, typeList, 0xFFFE, 2); });
    with("ResourceCountHuge", [&](auto &v) { resbytes::PutBE(v, typeList + 2 + 4, 0xFFFF, 2); });
    with("ReferenceListPastTheMap", [&](auto &v) { resbytes::PutBE(v, typeList + 2 + 6, 0xFFF0, 2); });
    // The three-byte data offset follows the ID (2), the name offset (2) and the attributes (1),
    // hence + 5.
    with("ResourceDataOffsetPastTheData", [&](auto &v) { resbytes::PutBE(v, refList + 5, 0xFFFFF0, 3); });
    with("ResourceLengthHuge", [](auto &v) { resbytes::PutBE(v, 256, 0x7FFFFFFFu, 4); });
    with("ResourceLengthOneTooMany", [](auto &v) { resbytes::PutBE(v, 256, 397, 4); });
    // 0x7FF0 stays positive as a signed number, so it cannot be taken for -1, the mark of a
    // resource without a name.
    with("NameOffsetPastTheNames", [&](auto &v) { resbytes::PutBE(v, refList + 2, 0x7FF0, 2); });
    with("NameLengthPastTheMap", [](auto &v) { v.back() = 0xFF; v[v.size() - 16] = 0xFF; });
    with("AllOnes", [](auto &v) { std::fill(v.begin(), v.end(), 0xFF); });
    with("AllZeros", [](auto &v) { std::fill(v.begin(), v.end(), 0x00); });
    with("RandomBytes", [](auto &v) {
        // The fixed seed gives the same bytes on every run, so a failure can be repeated.
        std::mt19937 rng(20240601);
        for (auto &b : v)
            b = (uint8_t)rng();
    });
    with("TextFile", [](auto &v) {
        std::string text = "[preferences]\nthreshold=17\n";
        v.assign(text.begin(), text.end());
    });
    return out;
}

}  // namespace qmtest

#endif
