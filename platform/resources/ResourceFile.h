// The classic resource-file format, parsed from and written to bytes in memory. All numbers big-endian:
//   header (16 bytes): data offset, map offset, data length, map length
//   data area: for each resource a 4-byte length and the bytes
//   map: a copy of the header, next-map handle (4), file reference (2), attributes (2), type list offset (2),
//        name list offset (2), then the type list: count - 1 (2), entries of type (4) + count - 1 (2) +
//        reference list offset from the type list (2); reference lists of ID (2), name offset from the
//        name list or -1 (2), attributes (1) + data offset from the data area (3), handle slot (4);
//        the name list of Pascal strings.
#ifndef PLATFORM_RESOURCES_RESOURCEFILE_H
#define PLATFORM_RESOURCES_RESOURCEFILE_H

#include <Platform/MacTypes.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum : UInt8 {
    kResSysHeap = 0x40,
    kResPurgeable = 0x20,
    kResLocked = 0x10,
    kResProtected = 0x08,
    kResPreload = 0x04,
    kResChanged = 0x02,
    kResCompressed = 0x01  // the system's own files set it on resources stored compressed
};
// The attributes a resource may carry on disk. Bit 7 is undefined and bit 1 (resChanged in memory) never reaches
// a file: both are written as 0, and bit 1 read from a file is not taken as a change.
constexpr UInt8 kResAttributesOnDisk =
    kResSysHeap | kResPurgeable | kResLocked | kResProtected | kResPreload | kResCompressed;
enum : UInt16 { kMapReadOnly = 0x80, kMapCompact = 0x40, kMapChanged = 0x20 };

struct ResourceRecord {
    ResType type = 0;
    SInt16 id = 0;
    bool hasName = false;
    std::string name;  // Mac OS Roman bytes, at most 255
    UInt8 attributes = 0;
    std::vector<uint8_t> data;
};

struct ResourceFileImage {
    UInt16 mapAttributes = 0;
    std::vector<uint8_t> reserved;         // bytes 16..255 of the file (system and application use)
    std::vector<ResourceRecord> resources;  // in map order, grouped by type
    bool undefinedAttributes = false;       // some resource holds bits outside kResAttributesOnDisk on disk
};

// mapReadErr for anything inconsistent, eofErr for a file shorter than its header.
OSErr ParseResourceFile(const uint8_t *bytes, size_t size, ResourceFileImage *image);
// Resources of one type are written together, types in the order they first appear.
// addResFailed when the resources do not fit the format's 16- and 24-bit offsets.
OSErr SerializeResourceFile(const ResourceFileImage &image, std::vector<uint8_t> *bytes);

}  // namespace platform

#endif
