// The archive side of the builder. The stub reads an archive only front to back, from the first local
// header, trusting each local header's sizes: whatever the central directory knows and the local
// headers do not is lost to it. So the builder works in four steps, a file each:
//   read.cpp   the end record, the central directory and any prefix;
//   plan.cpp   what the walk will meet, what is refused, and whether the archive is written anew;
//   check.cpp  every member's data, decoded with the stub's own decoder (names.cpp: the names);
//   write.cpp  the self-extractor and its volumes, the archive's records as planned;
// and walk.cpp walks the finished file the way the stub will. This header holds what they share: the
// members as the central directory gives them, and the plan.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

#include "byteio.h"
#include "zipformat.h"

namespace sfxbuild {

// A member in a message: "member N "name"", N counting central directory entries from 1 (`index` from
// 0), the name with control bytes and quotes escaped and a long one cut. What a UTF-8 terminal shows
// as it stands stays as it is; other bytes are written as \xHH (PrintableLength).
std::string Shown(const std::string &name);
// How many bytes of `text` from `at` on a UTF-8 terminal shows as they stand: 1 for a printable ASCII
// character, the length of a UTF-8 character as a strict decoder reads it (no overlong form, no
// surrogate, nothing past U+10FFFF) unless it is a C1 control character; 0 for a control character
// and for a byte that is no part of such a character, which a terminal shows as U+FFFD or not at all.
size_t PrintableLength(std::string_view text, size_t at);
// The length of the UTF-8 character at `at` as a strict decoder reads it, control characters included;
// 0 for a byte that is no part of one.
size_t Utf8Length(std::string_view text, size_t at);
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
    uint16_t nameLength = 0;
    std::string name;       // as stored, byte for byte; a name longer than the stub takes is kept only
                            // as far as one byte past what it takes (nameLength says how long it is)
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

// Reading (read.cpp). Reads the end record (and the ZIP64 end record it points to) and the central
// directory, and checks that the offsets add up. `base` is what the archive's stored offsets count in
// front of its first byte: 0 for a ZIP file, the first local header's file offset once the archive
// stands in a self-extractor. Values too large for the self-extractor's 32-bit fields are refused,
// naming the member. With `takePrefix`, bytes in front of the first member (or of the central
// directory of an archive without members) are taken for a prefix, whether the stored offsets count
// them (zip -A) or not (a file simply put in front): `prefix` and `shift` say so, and every offset in
// `archive` counts from the first byte of `zip`. Bytes in front that start with a local header are no
// prefix: they are a member that the central directory does not list.
bool ParseZip(Input &zip, uint32_t base, ZipArchive &archive, std::string &error, bool takePrefix = false);
// The members in the order their local headers stand, front to back.
std::vector<size_t> FrontToBack(const ZipArchive &archive);

// Planning (plan.cpp): what the walk will meet, member by member. False, naming the member and the
// reason, for an archive the stub cannot unzip; otherwise `rewrite` says whether the archive must be
// written anew (a streamed archive, bit 3 in one of a member's headers only, ZIP64 records holding
// values that fit 32 bits, or a prefix) and `encrypted` whether any member is encrypted. The archive
// must hold one end record only, and its member names must be ones that Windows can make as the stub
// makes them (names.h).
struct ArchivePlan {
    std::vector<size_t> order;      // member indices, front to back
    std::vector<uint32_t> data;     // each member's first data byte, by member index
    size_t streamed = 0;            // members whose local headers or descriptors the walk cannot use
    size_t zip64 = 0;               // members with a ZIP64 extra field or a ZIP64 data descriptor
    size_t descriptorBit = 0;       // members with bit 3 in one of their two headers only
    bool rewrite = false, encrypted = false;
    uint32_t end = 0;               // where the archive as handed on ends: its end record and comment,
                                    // the bytes after them left out
    std::vector<std::string> notes; // what the author should know: names that only some machines can
                                    // make, bytes left out, why the archive is written anew
};
// `overwrite`: the self-extractor is built to overwrite files without asking.
bool PlanArchive(Input &zip, const ZipArchive &archive, ArchivePlan &plan, std::string &error,
                 bool overwrite = false);
// The plan of an archive that goes in as it stands (tests of the stub): no checks, nothing left out.
ArchivePlan PlanAsGiven(Input &zip, const ZipArchive &archive);

// Checking (check.cpp). The data of every member that is neither a folder nor encrypted, read as the
// self-extractor will read them, with its own decoder: a deflated stream must end exactly with the
// member's compressed data, and every member's CRC-32 must match. False, naming the member and the
// fault, otherwise.
bool CheckArchiveData(Input &zip, const ZipArchive &archive, const ArchivePlan &plan, std::string &error);

// Writing (write.cpp): the archive as the self-extractor holds it, into `out`. Written anew, it is a
// plain archive: local headers carry the central directory's CRC and sizes; bit 3 and the data
// descriptors go, except for encrypted members, whose password check byte depends on bit 3: they keep
// it with a 16-byte signed descriptor. ZIP64 extra fields, the ZIP64 end record and its locator go
// too, their values standing in the headers' own fields. Names, other extra fields, comments and the
// compressed bytes stay as they are. Otherwise its bytes stay as they are but for the offsets. Either
// way every stored offset counts `base` bytes in front of the archive. Says where the records landed.
struct ArchiveLayout {
    uint64_t size = 0, central = 0, endRecord = 0;   // counted from the archive's first byte
};
bool WriteArchive(Input &zip, const ZipArchive &archive, const ArchivePlan &plan, uint32_t base, ByteSink &out,
                  ArchiveLayout &layout, std::string &error);

// The walk (walk.cpp). Walks the volumes as the stub will (each volume's bytes as the stub reads them:
// its own file from the first local header on, a further volume from its start): local headers front
// to back, sizes from the local header, a signed 16-byte descriptor with the member's values after a
// member with bit 3, volumes changed where the stub changes them (records read whole from one volume; a
// member's data, read or passed over, going on into the next), a single volume on through the central
// directory to the end record. Confirms that every member of `stored`'s central directory is met where
// it says, with the same name, method, flags, CRC and sizes. `stored` is the archive as written, its
// offsets counting `base` bytes in front of it: the file offset at which the first volume is read from.
bool WalkAsTheStub(Input &stored, uint32_t base, const std::vector<Input *> &volumes, bool multiVolume,
                   std::string &error);

}  // namespace sfxbuild
