/*
 * Converts between the bytes of a resource file and a ResourceFileImage, in both directions.
 * Parsing follows the offsets from the header to the data and map areas, then from the type list
 * to the reference lists, data and names; BoundedReader guards each read and MapOwnership rejects
 * map parts that overlap. Serializing lays the file out afresh, data first, because the reference
 * lists in the map need the data offsets. Both functions build their result in a local object and
 * hand it over in the last step, so an error leaves the caller's output untouched.
 */
#include "resources/ResourceFile.h"

#include <algorithm>
#include <map>
#include <set>

namespace platform {
namespace {

constexpr size_t kHeaderSize = 16;
constexpr size_t kDataStart = 256;  // header plus the areas reserved for the system and the application
// Header copy 16, handle 4, file reference 2, attributes 2 and two offsets of 2 make 28; the type
// count follows and is not included.
constexpr size_t kMapFixedSize = 28;
constexpr size_t kTypeEntrySize = 8;
constexpr size_t kRefEntrySize = 12;

// Reads numbers only inside [0, size); every read says whether it was inside.
class BoundedReader {
public:
    // Borrows the bytes without copying them, so they must outlive the reader.
    BoundedReader(const uint8_t *bytes, size_t size) : bytes_(bytes), size_(size) {}
    bool U8(uint64_t at, uint8_t *v) const {
        if (at >= size_) return false;
        *v = bytes_[at];
        return true;
    }
    bool U16(uint64_t at, uint16_t *v) const {
        // The first test keeps the subtraction from wrapping. With size 10, offset 9 leaves 1 byte
        // and fails, and an offset near the 64-bit limit fails too, where at + 2 could wrap round
        // and pass.
        if (at > size_ || size_ - at < 2) return false;
        *v = (uint16_t)((bytes_[at] << 8) | bytes_[at + 1]);
        return true;
    }
    bool U24(uint64_t at, uint32_t *v) const {
        if (at > size_ || size_ - at < 3) return false;
        *v = ((uint32_t)bytes_[at] << 16) | ((uint32_t)bytes_[at + 1] << 8) | bytes_[at + 2];
        return true;
    }
    bool U32(uint64_t at, uint32_t *v) const {
        if (at > size_ || size_ - at < 4) return false;
        *v = ((uint32_t)bytes_[at] << 24) | ((uint32_t)bytes_[at + 1] << 16) | ((uint32_t)bytes_[at + 2] << 8) |
             bytes_[at + 3];
        return true;
    }
    bool Bytes(uint64_t at, uint64_t count, const uint8_t **out) const {
        // A count of 0 at the very end succeeds and gives a pointer one past the last byte, which
        // an empty area or resource relies on.
        if (at > size_ || size_ - at < count) return false;
        *out = bytes_ + at;
        return true;
    }
    size_t size() const { return size_; }

private:
    const uint8_t *bytes_;
    size_t size_;
};

// Which bytes of the map belong to which part, so that lists sharing bytes are found.
class MapOwnership {
public:
    explicit MapOwnership(size_t mapLength) : owner_(mapLength, kFree) {}
    // A structural part (fixed fields, type list, a reference list) may share no byte with any other part.
    bool ClaimStructure(uint64_t start, uint64_t length) {
        if (start > owner_.size() || owner_.size() - start < length) return false;
        for (uint64_t i = start; i < start + length; ++i) {
            // A name's bytes count as taken too, so a reference list claimed after an earlier
            // type's names is still caught. Bytes marked before a clash stay marked, which is
            // harmless as the parser gives up at the first refusal.
            if (owner_[i] != kFree) return false;
            owner_[i] = kStructure;
        }
        return true;
    }
    // Names may be shared by several resources but not lie over a structural part.
    bool ClaimName(uint64_t start, uint64_t length) {
        if (start > owner_.size() || owner_.size() - start < length) return false;
        for (uint64_t i = start; i < start + length; ++i) {
            if (owner_[i] == kStructure) return false;
            owner_[i] = kName;
        }
        return true;
    }

private:
    enum : uint8_t { kFree, kStructure, kName };
    std::vector<uint8_t> owner_;
};

// Overwrites bytes that must already exist, unlike the Append functions, which grow the vector.
void Put16(std::vector<uint8_t> *out, size_t at, uint32_t v) {
    (*out)[at] = (uint8_t)(v >> 8);
    (*out)[at + 1] = (uint8_t)v;
}
void Put32(std::vector<uint8_t> *out, size_t at, uint32_t v) {
    (*out)[at] = (uint8_t)(v >> 24);
    (*out)[at + 1] = (uint8_t)(v >> 16);
    (*out)[at + 2] = (uint8_t)(v >> 8);
    (*out)[at + 3] = (uint8_t)v;
}
void Append16(std::vector<uint8_t> *out, uint32_t v) {
    out->push_back((uint8_t)(v >> 8));
    out->push_back((uint8_t)v);
}
void Append32(std::vector<uint8_t> *out, uint32_t v) {
    out->push_back((uint8_t)(v >> 24));
    out->push_back((uint8_t)(v >> 16));
    out->push_back((uint8_t)(v >> 8));
    out->push_back((uint8_t)v);
}

}  // namespace

OSErr ParseResourceFile(const uint8_t *bytes, size_t size, ResourceFileImage *image) {
    BoundedReader file(bytes, size);
    uint32_t dataOffset, mapOffset, dataLength, mapLength;
    if (!file.U32(0, &dataOffset) || !file.U32(4, &mapOffset) || !file.U32(8, &dataLength) ||
        !file.U32(12, &mapLength))
        return eofErr;

    // Both areas inside the file, behind the header and apart from each other.
    if ((uint64_t)dataOffset + dataLength > size || (uint64_t)mapOffset + mapLength > size) return mapReadErr;
    // The extra 2 bytes are the type count, present even in a map without types.
    if (mapOffset < kHeaderSize || mapLength < kMapFixedSize + 2) return mapReadErr;
    // An empty data area occupies nothing, so its offset may lie anywhere up to the end of the
    // file.
    if (dataLength > 0) {
        if (dataOffset < kHeaderSize) return mapReadErr;
        // Half-open ranges: data at 256 with length 100 ends at 356, and a map starting at 356
        // touches it without overlapping.
        if (dataOffset < (uint64_t)mapOffset + mapLength && mapOffset < (uint64_t)dataOffset + dataLength)
            return mapReadErr;
    }
    const uint8_t *dataArea = nullptr, *mapArea = nullptr;
    if (!file.Bytes(dataOffset, dataLength, &dataArea) || !file.Bytes(mapOffset, mapLength, &mapArea))
        return mapReadErr;
    // Offsets from here on are relative to their own area, and a reader for each area stops a
    // resource from running on into the other one.
    BoundedReader data(dataArea, dataLength);
    BoundedReader map(mapArea, mapLength);

    ResourceFileImage result;
    uint16_t typeListOffset, nameListOffset, rawTypeCount;
    if (!map.U16(22, &result.mapAttributes) || !map.U16(24, &typeListOffset) || !map.U16(26, &nameListOffset))
        return mapReadErr;
    result.mapAttributes &= (uint16_t)~kMapChanged;
    if (typeListOffset < kMapFixedSize || nameListOffset < kMapFixedSize || nameListOffset > mapLength)
        return mapReadErr;
    if (!map.U16(typeListOffset, &rawTypeCount)) return mapReadErr;
    // The stored number is one less than the count: 0 means one type, 4 means five, and 0xFFFF
    // means none.
    const uint64_t typeCount = rawTypeCount == 0xFFFF ? 0 : (uint64_t)rawTypeCount + 1;

    MapOwnership owner(mapLength);
    if (!owner.ClaimStructure(0, kMapFixedSize)) return mapReadErr;
    if (!owner.ClaimStructure(typeListOffset, 2 + typeCount * kTypeEntrySize)) return mapReadErr;

    std::set<ResType> typesSeen;
    for (uint64_t t = 0; t < typeCount; ++t) {
        const uint64_t entry = typeListOffset + 2 + t * kTypeEntrySize;
        uint32_t type;
        uint16_t rawCount, refListOffset;
        if (!map.U32(entry, &type) || !map.U16(entry + 4, &rawCount) || !map.U16(entry + 6, &refListOffset))
            return mapReadErr;
        if (!typesSeen.insert(type).second) return mapReadErr;
        // Unlike the type count, 0xFFFF has no special meaning here: a listed type has at least
        // one resource, and 0xFFFF gives 65536.
        const uint64_t count = (uint64_t)rawCount + 1;
        const uint64_t refList = (uint64_t)typeListOffset + refListOffset;
        if (!owner.ClaimStructure(refList, count * kRefEntrySize)) return mapReadErr;

        std::set<SInt16> idsSeen;
        for (uint64_t r = 0; r < count; ++r) {
            const uint64_t ref = refList + r * kRefEntrySize;
            uint16_t id, nameOffset;
            uint8_t attributes;
            uint32_t resDataOffset, resLength;
            if (!map.U16(ref, &id) || !map.U16(ref + 2, &nameOffset) || !map.U8(ref + 4, &attributes) ||
                !map.U24(ref + 5, &resDataOffset))
                return mapReadErr;
            ResourceRecord record;
            record.type = type;
            record.id = (SInt16)id;
            // Since a type is listed just once, unique IDs within it make type and ID together
            // unique in the whole file.
            if (!idsSeen.insert(record.id).second) return mapReadErr;
            record.attributes = (UInt8)(attributes & ~kResChanged);
            // Undefined bits are reported, not refused. A stored 0x82 sets the flag, while the
            // record keeps 0x80 because bit 1 was cleared above.
            if (attributes & ~kResAttributesOnDisk) result.undefinedAttributes = true;

            const uint8_t *resBytes = nullptr;
            // The length must be read first, as the second check uses it; the 4 skipped bytes are
            // the length itself.
            if (!data.U32(resDataOffset, &resLength) || !data.Bytes((uint64_t)resDataOffset + 4, resLength, &resBytes))
                return mapReadErr;
            record.data.assign(resBytes, resBytes + resLength);

            if (nameOffset != 0xFFFF) {
                const uint64_t at = (uint64_t)nameListOffset + nameOffset;
                uint8_t nameLength;
                const uint8_t *nameBytes = nullptr;
                if (!map.U8(at, &nameLength) || !map.Bytes(at + 1, nameLength, &nameBytes)) return mapReadErr;
                if (!owner.ClaimName(at, 1 + (uint64_t)nameLength)) return mapReadErr;
                // A name of length 0 still counts as a name, distinct from 0xFFFF, so hasName is
                // needed beside the string.
                record.hasName = true;
                record.name.assign(reinterpret_cast<const char *>(nameBytes), nameLength);
            }
            result.resources.push_back(std::move(record));
        }
    }

    const uint8_t *reserved = nullptr;
    // If either area starts before byte 256, bytes 16 to 255 may belong to it, so reserved stays
    // empty and the serializer writes zeros there.
    if (dataOffset >= kDataStart && mapOffset >= kDataStart && file.Bytes(kHeaderSize, kDataStart - kHeaderSize, &reserved))
        result.reserved.assign(reserved, reserved + (kDataStart - kHeaderSize));
    *image = std::move(result);
    return noErr;
}

OSErr SerializeResourceFile(const ResourceFileImage &image, std::vector<uint8_t> *bytes) {
    // Group by type, types in the order of their first appearance.
    std::vector<ResType> typeOrder;
    // The pointers refer to the caller's image, which must stay unchanged during the call; they
    // also serve as keys for the data offsets.
    std::map<ResType, std::vector<const ResourceRecord *>> byType;
    for (const ResourceRecord &r : image.resources) {
        auto &list = byType[r.type];
        if (list.empty()) typeOrder.push_back(r.type);
        list.push_back(&r);
    }
    if (typeOrder.size() > 0x10000) return addResFailed;

    std::vector<uint8_t> out(kDataStart, 0);
    if (image.reserved.size() == kDataStart - kHeaderSize)
        std::copy(image.reserved.begin(), image.reserved.end(), out.begin() + kHeaderSize);

    // Data area.
    std::map<const ResourceRecord *, uint32_t> dataOffsets;
    for (ResType type : typeOrder) {
        for (const ResourceRecord *r : byType[type]) {
            const uint64_t offset = out.size() - kDataStart;
            // The 24-bit limit applies to where a resource starts, so the last one may extend
            // beyond it. A first resource of 10 bytes starts at 0 and the next at 14, after length
            // and data.
            if (offset > 0xFFFFFF || r->data.size() > 0xFFFFFFFFu) return addResFailed;
            dataOffsets[r] = (uint32_t)offset;
            Append32(&out, (uint32_t)r->data.size());
            out.insert(out.end(), r->data.begin(), r->data.end());
        }
    }
    const uint64_t dataLength = out.size() - kDataStart;
    const uint64_t mapOffset = out.size();
    if (mapOffset > 0xFFFFFFFFu) return addResFailed;

    // Map: fixed fields (the header copy is filled in at the end), type list, reference lists, names.
    std::vector<uint8_t> map(kMapFixedSize, 0);
    Put16(&map, 22, image.mapAttributes & (uint16_t)~kMapChanged);
    Put16(&map, 24, kMapFixedSize);
    Append16(&map, typeOrder.empty() ? 0xFFFF : (uint32_t)(typeOrder.size() - 1));
    // Counted from the type list, the first reference list follows the count and all entries. With
    // two types it starts at 2 + 16 = 18; if the first type has three resources, the second list
    // starts at 18 + 36 = 54.
    uint64_t refListOffset = 2 + typeOrder.size() * kTypeEntrySize;
    for (ResType type : typeOrder) {
        const size_t count = byType[type].size();
        if (count > 0x10000 || refListOffset > 0xFFFF) return addResFailed;
        Append32(&map, type);
        Append16(&map, (uint32_t)(count - 1));
        Append16(&map, (uint32_t)refListOffset);
        refListOffset += count * kRefEntrySize;
    }
    // Names are collected apart because their offsets count from the name list, whose place is
    // known once the reference lists are complete.
    std::vector<uint8_t> names;
    for (ResType type : typeOrder) {
        for (const ResourceRecord *r : byType[type]) {
            Append16(&map, (uint16_t)r->id);
            if (r->hasName) {
                // 0xFFFF marks a missing name, so 0xFFFE is the highest usable offset; the length
                // must fit the single byte before the name.
                if (names.size() > 0xFFFE || r->name.size() > 255) return addResFailed;
                Append16(&map, (uint32_t)names.size());
                names.push_back((uint8_t)r->name.size());
                names.insert(names.end(), r->name.begin(), r->name.end());
            } else {
                Append16(&map, 0xFFFF);
            }
            const uint32_t offset = dataOffsets[r];
            map.push_back((uint8_t)(r->attributes & kResAttributesOnDisk));
            map.push_back((uint8_t)(offset >> 16));
            map.push_back((uint8_t)(offset >> 8));
            map.push_back((uint8_t)offset);
            Append32(&map, 0);
        }
    }
    // At this point the map's size is the name list's offset, which has to fit 16 bits. The names
    // appended next may take the map past that.
    if (map.size() > 0xFFFF) return addResFailed;
    Put16(&map, 26, (uint32_t)map.size());
    map.insert(map.end(), names.begin(), names.end());
    const uint64_t mapLength = map.size();
    if (mapOffset + mapLength > 0xFFFFFFFFu) return addResFailed;

    Put32(&out, 0, kDataStart);
    Put32(&out, 4, (uint32_t)mapOffset);
    Put32(&out, 8, (uint32_t)dataLength);
    Put32(&out, 12, (uint32_t)mapLength);
    // The header has to be complete before this copy, since the map begins with the same 16 bytes.
    std::copy(out.begin(), out.begin() + kHeaderSize, map.begin());
    out.insert(out.end(), map.begin(), map.end());
    *bytes = std::move(out);
    return noErr;
}

}  // namespace platform
