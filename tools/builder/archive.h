// The archive side of the builder: reading a ZIP archive's records, deciding what the stub's
// front-to-back record walk can unzip, rewriting streamed archives so that it can, and that walk
// itself, done over a finished self-extractor as the stub will do it.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace sfxbuild {

using Bytes = std::vector<uint8_t>;

inline uint16_t Get16(const uint8_t *d) { return uint16_t(d[0] | d[1] << 8); }
inline uint32_t Get32(const uint8_t *d) { return uint32_t(Get16(d)) | uint32_t(Get16(d + 2)) << 16; }
inline uint64_t Get64(const uint8_t *d) { return uint64_t(Get32(d)) | uint64_t(Get32(d + 4)) << 32; }
inline uint16_t Get16(const Bytes &d, size_t at) { return Get16(&d[at]); }
inline uint32_t Get32(const Bytes &d, size_t at) { return Get32(&d[at]); }
inline void Put16(Bytes &d, size_t at, uint16_t v)
{
    d[at] = uint8_t(v);
    d[at + 1] = uint8_t(v >> 8);
}
inline void Put32(Bytes &d, size_t at, uint32_t v)
{
    Put16(d, at, uint16_t(v));
    Put16(d, at + 2, uint16_t(v >> 16));
}
inline std::string Hex(uint64_t v)
{
    char text[24];
    snprintf(text, sizeof text, "0x%llX", (unsigned long long)v);
    return text;
}

// A stretch of bytes held elsewhere.
struct Span {
    const uint8_t *data;
    size_t size;
};
inline Span All(const Bytes &bytes) { return { bytes.data(), bytes.size() }; }

// A member in a message: "member N "name"", N counting central directory entries from 1 (`index` from
// 0), the name with control bytes and quotes escaped and a long one cut.
std::string Shown(const std::string &name);
std::string MemberLabel(size_t index, const std::string &name);
// A refusal of the archive that names the member: false, with the message in `error`.
bool RefuseMember(std::string &error, size_t index, const std::string &name, const std::string &why);
// A folder entry: its name ends in '/' or '\\', as the stub's walk decides.
bool IsFolder(const std::string &name);

// One central directory entry, as far as the builder needs it. Values that the entry gives in a ZIP64
// extra field are read from there.
struct ZipMember {
    uint32_t central = 0;   // its central header, counted from the archive's first byte
    uint32_t local = 0;     // its local header, likewise
    uint16_t flags = 0, method = 0;
    uint16_t madeBy = 0;    // version made by: its high byte names the system whose attributes
    uint32_t external = 0;  // the external attributes hold (3 Unix: the mode in the high 16 bits)
    uint32_t crc = 0, packed = 0, unpacked = 0;
    bool zip64 = false;     // its central header holds a value in a ZIP64 extra field
    std::string name;       // as stored, byte for byte
};

struct ZipArchive {
    uint32_t endRecord = 0, centralOffset = 0;   // counted from the archive's first byte
    uint32_t centralEnd = 0;                     // where the central directory ends: the ZIP64 end
                                                 // record when there is one, else the end record
    uint32_t end = 0;                            // the end of the end record and its comment; any
                                                 // bytes after it belong to no record
    bool zip64 = false;                          // a ZIP64 end record and its locator stand in front
                                                 // of the end record
    uint32_t prefix = 0;                         // bytes in front of the first record that belong to
                                                 // no record (a program or a script put in front)
    uint32_t shift = 0;                          // how many of them the stored offsets leave uncounted
    uint64_t byteTotal = 0;
    std::vector<ZipMember> members;              // in central directory order
};

// Reads the end record (and the ZIP64 end record it points to) and the central directory, and checks
// that the offsets add up. `base` is what the archive's stored offsets count in front of its first
// byte: 0 for a ZIP file, the first local header's file offset once the archive stands in a
// self-extractor. Values too large for the self-extractor's 32-bit fields are refused, naming the
// member. With `takePrefix`, bytes in front of the first member (or of the central directory of an
// archive without members) are taken for a prefix, whether the stored offsets count them (zip -A) or
// not (a file simply put in front): `prefix` and `shift` say so, and every offset in `archive` counts
// from the first byte of `zip`. Bytes in front that start with a local header are no prefix: they are
// a member that the central directory does not list.
bool ParseZip(Span zip, uint32_t base, ZipArchive &archive, std::string &error, bool takePrefix = false);

// What the walk will meet, member by member. False, naming the member and the reason, for an archive
// the stub cannot unzip; otherwise `rewrite` says whether the archive must be written anew first (a
// streamed archive, bit 3 in one of a member's headers only, ZIP64 records holding values that fit 32
// bits, or a prefix) and `encrypted` whether any
// member is encrypted. The archive must hold one end record only, and its member names must be ones
// that Windows can make as the stub makes them (names.h).
struct ArchivePlan {
    std::vector<size_t> order;      // member indices, front to back
    std::vector<uint32_t> data;     // each member's first data byte, by member index
    size_t streamed = 0;            // members whose local headers or descriptors the walk cannot use
    size_t zip64 = 0;               // members with a ZIP64 extra field or a ZIP64 data descriptor
    size_t descriptorBit = 0;       // members with bit 3 in one of their two headers only
    bool rewrite = false, encrypted = false;
    std::vector<std::string> notes; // names that only some machines can make
};
bool PlanArchive(const Bytes &zip, const ZipArchive &archive, ArchivePlan &plan, std::string &error);

// Checks the data of every member that is neither a folder nor encrypted as the self-extractor will
// read them, with its own decoder: a deflated stream must end exactly with the member's compressed
// data, and every member's CRC-32 must match. False, naming the member and the fault, otherwise.
bool CheckArchiveData(const Bytes &zip, const ZipArchive &archive, const ArchivePlan &plan, std::string &error);

// The archive written anew as a plain archive: local headers carry the central directory's CRC and
// sizes; bit 3 and the data descriptors go, except for encrypted members, whose password check byte
// depends on bit 3: they keep it with a 16-byte signed descriptor. ZIP64 extra fields, the ZIP64 end
// record and its locator go too, their values standing in the headers' own fields. Names, other extra
// fields, comments and the compressed bytes stay as they are; every offset is recomputed.
Bytes RewriteArchive(const Bytes &zip, const ZipArchive &archive, const ArchivePlan &plan);

// Moves the archive's stored offsets by `shift`, as when `shift` bytes stand in front of it.
bool ShiftZip(Bytes &zip, const ZipArchive &archive, uint32_t shift, std::string &error);

// Walks the volumes as the stub will (each volume's bytes as the stub reads them: its own file from
// the first local header on, a further volume from its start): local headers front to back, sizes
// from the local header, a signed 16-byte descriptor with the member's values after a member with bit
// 3, volumes changed where the stub changes them (records read whole from one volume; a member's data,
// read or passed over, going on into the next), a single volume on through the central directory to
// the end record. Confirms that
// every member of `stored`'s central directory is met where it says, with the same name, method,
// flags, CRC and sizes. `stored` is the archive as written, its offsets counting `base` bytes in
// front of it: the file offset at which the first volume is read from.
bool WalkAsTheStub(Span stored, uint32_t base, const std::vector<Span> &volumes, bool multiVolume,
                   std::string &error);

}  // namespace sfxbuild
