// The archive side of the builder. The stub reads an archive only front to back, from the first local
// header, trusting each local header's sizes: whatever the central directory knows and the local
// headers do not is lost to it. So the builder reads the central directory, refuses what the walk
// cannot unzip, writes streamed and ZIP64 archives anew with plain, full local headers, checks every
// member's data with the stub's own decoder, and at the end walks the finished file the way the stub
// will.
#include "archive.h"

#include <algorithm>
#include <numeric>
#include <optional>

#include "crypt.h"
#include "names.h"
#include "sfxbuild.h"
#include "stubdecoder.h"

namespace sfxbuild {

std::string Shown(const std::string &name)
{
    const size_t room = 60;
    std::string out = "\"";
    for (size_t i = 0; i < name.size() && i < room; i++) {
        const unsigned char c = uint8_t(name[i]);
        if (c < 0x20 || c == 0x7F || c == '"') {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + (name.size() > room ? "...\"" : "\"");
}

std::string MemberLabel(size_t index, const std::string &name)
{
    return "member " + std::to_string(index + 1) + " " + Shown(name);
}

bool RefuseMember(std::string &error, size_t index, const std::string &name, const std::string &why)
{
    error = "archive: " + MemberLabel(index, name) + ": " + why;
    return false;
}

bool IsFolder(const std::string &name)
{
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

namespace {

const uint32_t LocalHeaderSig = 0x04034b50, CentralHeaderSig = 0x02014b50, EndRecordSig = 0x06054b50,
               DescriptorSig = 0x08074b50, Zip64EndSig = 0x06064b50, Zip64LocatorSig = 0x07064b50;
enum : uint32_t { EndRecordSize = 22, CentralHeaderSize = 46, LocalHeaderSize = 30, SignedDescriptorSize = 16,
                  PlainDescriptorSize = 12, Zip64DescriptorExtra = 8, Zip64LocatorSize = 20, Zip64EndSize = 56,
                  MaxNameLength = 200, MaxMembers = 0xFFFF, NoValue = 0xFFFFFFFFu };
enum : uint16_t { FlagEncrypted = 0x1, FlagDescriptor = 0x8, FlagStrongEncryption = 0x40, MethodStored = 0,
                  MethodDeflated = 8, MethodAes = 99, Zip64ExtraId = 0x0001, NoDisk = 0xFFFF };
// Field offsets in a local header, a central header, the end record and the ZIP64 end record and locator.
enum : uint32_t { LocFlags = 6, LocMethod = 8, LocCrc = 14, LocPacked = 18, LocUnpacked = 22, LocNameLength = 26,
                  LocExtraLength = 28, CenMadeBy = 4, CenFlags = 8, CenMethod = 10, CenCrc = 16, CenPacked = 20, CenUnpacked = 24,
                  CenNameLength = 28, CenExtraLength = 30, CenCommentLength = 32, CenDisk = 34, CenExternal = 38, CenLocal = 42,
                  EndDisk = 4, EndCentralDisk = 6, EndEntriesHere = 8, EndEntries = 10, EndCentralSize = 12,
                  EndCentral = 16, EndCommentLength = 20, Z64RecordSize = 4, Z64Disk = 16, Z64CentralDisk = 20,
                  Z64EntriesHere = 24, Z64Entries = 32, Z64CentralSize = 40, Z64Central = 48, Z64LocDisk = 4,
                  Z64LocOffset = 8, Z64LocDisks = 16 };

std::vector<size_t> FrontToBack(const ZipArchive &archive)
{
    std::vector<size_t> order(archive.members.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return archive.members[a].local < archive.members[b].local;
    });
    return order;
}

std::string MethodName(uint16_t method)
{
    switch (method) {
    case 1: return " (shrunk)";
    case 6: return " (imploded)";
    case 9: return " (Deflate64)";
    case 12: return " (bzip2)";
    case 14: return " (LZMA)";
    case 93: return " (Zstandard)";
    case 95: return " (XZ)";
    case 98: return " (PPMd)";
    default: return "";
    }
}

// An extra field is a row of blocks: a two-byte id, a two-byte size and that many bytes. The data of
// the first block with `id`, if a whole one is there.
std::optional<Span> FindExtra(Span extra, uint16_t id)
{
    for (size_t at = 0; at + 4 <= extra.size;) {
        const size_t size = Get16(extra.data + at + 2);
        if (at + 4 + size > extra.size)
            break;
        if (Get16(extra.data + at) == id)
            return Span{ extra.data + at + 4, size };
        at += 4 + size;
    }
    return std::nullopt;
}

// The extra field without its blocks with `id`; bytes that form no whole block stay as they are.
Bytes WithoutExtra(Span extra, uint16_t id)
{
    Bytes out;
    size_t at = 0;
    for (; at + 4 <= extra.size; at += 4 + Get16(extra.data + at + 2)) {
        const size_t size = Get16(extra.data + at + 2);
        if (at + 4 + size > extra.size)
            break;
        if (Get16(extra.data + at) != id)
            out.insert(out.end(), extra.data + at, extra.data + at + 4 + size);
    }
    out.insert(out.end(), extra.data + at, extra.data + extra.size);
    return out;
}

// A header's values that stand in its ZIP64 extra field: each header field that holds its largest
// value gives way to the next value of the extra field, eight bytes each (four for a disk number), in
// the order the format gives them: uncompressed size, compressed size, local header offset, disk.
class Zip64Values {
public:
    explicit Zip64Values(Span extra) : field_(FindExtra(extra, Zip64ExtraId)) {}
    // False when the value stands in the extra field and the field has no room for it.
    bool Take(uint64_t &value, uint64_t largest, size_t width)
    {
        if (value != largest)
            return true;
        if (!field_ || at_ + width > field_->size)
            return false;
        value = width == 8 ? Get64(field_->data + at_) : Get32(field_->data + at_);
        at_ += width;
        taken_ = true;
        return true;
    }
    bool Taken() const { return taken_; }

private:
    std::optional<Span> field_;
    size_t at_ = 0;
    bool taken_ = false;
};

// Sizes and offsets that the self-extractor reads are 32 bits wide, and an archive without ZIP64
// records keeps 0xFFFFFFFF for "see the ZIP64 extra field": every value must stay below it.
bool FitsPlainField(uint64_t value)
{
    return value < NoValue;
}

// Finds the central directory from the end record at `at`, through the ZIP64 end record when a locator
// stands in front of it. Fills in the archive's offsets; false with the reason when they do not add up.
// With `takePrefix`, stored offsets may leave bytes in front of the archive uncounted (a file put in
// front of it): the central directory, which ends where the (ZIP64) end record starts, tells how many,
// and a central header must stand where they put it. An archive without members could stand behind any
// bytes at all: only with `emptyBehindPrefix` is it taken so.
bool LocateCentralDirectory(Span zip, uint32_t base, uint32_t at, bool takePrefix, ZipArchive &archive,
                            uint64_t &entries, std::string &error, bool emptyBehindPrefix = false)
{
    const uint8_t *end = zip.data + at;
    archive.endRecord = at;
    archive.end = at + EndRecordSize + Get16(end + EndCommentLength);
    archive.centralEnd = at;
    archive.zip64 = false;
    archive.shift = 0;
    uint32_t disk = Get16(end + EndDisk), centralDisk = Get16(end + EndCentralDisk);
    uint64_t entriesHere = Get16(end + EndEntriesHere), centralSize = Get32(end + EndCentralSize),
             storedCentral = Get32(end + EndCentral);
    entries = Get16(end + EndEntries);
    uint64_t shift = 0;
    if (at >= Zip64LocatorSize && Get32(end - Zip64LocatorSize) == Zip64LocatorSig) {
        const uint8_t *locator = end - Zip64LocatorSize;
        const uint32_t locatorAt = at - Zip64LocatorSize;
        if (Get32(locator + Z64LocDisk) != 0 || Get32(locator + Z64LocDisks) > 1) {
            error = "archive: part of a multi-disk (split or spanned) archive";
            return false;
        }
        auto isRecord = [&](uint64_t record) {
            return record <= locatorAt && locatorAt - record >= Zip64EndSize &&
                   Get32(zip.data + record) == Zip64EndSig &&
                   Get64(zip.data + record + Z64RecordSize) == locatorAt - record - 12;
        };
        const uint64_t stored = Get64(locator + Z64LocOffset);
        uint64_t record = stored - base;
        if (stored < base || !isRecord(record)) {
            // Behind a prefix that the offsets do not count, the record (of the common size, without
            // extensible data) stands right in front of its locator.
            const uint64_t before = locatorAt - uint64_t(Zip64EndSize);
            if (!takePrefix || stored < base || locatorAt < Zip64EndSize || before < record || !isRecord(before)) {
                error = "archive: no ZIP64 end record where its locator says, at " + Hex(stored);
                return false;
            }
            shift = before - record;
            record = before;
        }
        const uint8_t *z = zip.data + record;
        disk = Get32(z + Z64Disk);
        centralDisk = Get32(z + Z64CentralDisk);
        entriesHere = Get64(z + Z64EntriesHere);
        entries = Get64(z + Z64Entries);
        centralSize = Get64(z + Z64CentralSize);
        storedCentral = Get64(z + Z64Central);
        archive.centralEnd = uint32_t(record);
        archive.zip64 = true;
    }
    if (disk != 0 || centralDisk != 0 || entriesHere != entries) {
        error = "archive: part of a multi-disk (split or spanned) archive";
        return false;
    }
    if (entries > MaxMembers) {
        error = "archive: " + std::to_string(entries) + " members need ZIP64, which the self-extractor does not "
                "read: without it an archive holds at most 65535";
        return false;
    }
    // Where the central directory must start to end there.
    const uint64_t central = archive.centralEnd - centralSize;
    const bool fits = storedCentral >= base && centralSize <= archive.centralEnd;
    if (fits && takePrefix && !archive.zip64 && central > storedCentral - base)
        shift = central - (storedCentral - base);
    if (!fits || central != storedCentral - base + shift ||
        (shift && !(entries ? Get32(zip.data + central) == CentralHeaderSig : emptyBehindPrefix))) {
        error = "archive: offsets do not add up: the central directory at " + Hex(storedCentral) + " with " +
                std::to_string(centralSize) + " bytes does not end at the end record at " +
                Hex(uint64_t(archive.centralEnd) + base);
        return false;
    }
    archive.centralOffset = uint32_t(central);
    archive.shift = uint32_t(shift);
    return true;
}

// The end record: the last one that ends the archive with its comment; failing that, the last one
// whose central directory adds up, the bytes after its comment belonging to no record (some writers
// pad what they write to a block size).
bool FindEndRecord(Span zip, uint32_t base, bool takePrefix, ZipArchive &archive, uint64_t &entries,
                   std::string &error)
{
    const uint64_t size = zip.size;
    auto isEndRecord = [&](uint64_t at) {
        return Get32(zip.data + at) == EndRecordSig && at + EndRecordSize + Get16(zip.data + at + EndCommentLength) <= size;
    };
    std::string first;
    std::optional<uint32_t> last;   // the record that ends the file
    for (uint64_t back = EndRecordSize; back <= size && back <= EndRecordSize + 0xFFFFu; back++) {
        const uint64_t at = size - back;
        if (isEndRecord(at) && at + EndRecordSize + Get16(zip.data + at + EndCommentLength) == size) {
            if (LocateCentralDirectory(zip, base, uint32_t(at), takePrefix, archive, entries, first))
                return true;
            last = uint32_t(at);
            break;
        }
    }
    for (uint64_t at = size >= EndRecordSize ? size - EndRecordSize + 1 : 0; at-- > 0;) {
        std::string ignored;
        if (isEndRecord(at) && LocateCentralDirectory(zip, base, uint32_t(at), takePrefix, archive, entries, ignored))
            return true;
    }
    // Last, an archive without members behind a prefix, which no other record may stand for.
    std::string ignored;
    if (last && LocateCentralDirectory(zip, base, *last, takePrefix, archive, entries, ignored, true))
        return true;
    error = first.empty() ? "archive: no end-of-central-directory record (not a ZIP archive, or cut short)" : first;
    return false;
}

// A data descriptor after a member's data, by its length: 12 or 16 bytes (without or with its
// signature), or 20 or 24 with ZIP64 sizes; its values must be the central directory's. Only the
// 16-byte signed form is one the stub can pass over. For a descriptor that is not the member's,
// `fault` says why.
enum class Descriptor { None, Signed, Other };

Descriptor ReadDescriptor(const Bytes &zip, uint64_t at, uint64_t length, const ZipMember &m, std::string &fault)
{
    const bool isSigned = length >= 4 && Get32(zip, at) == DescriptorSig;
    const uint64_t from = at + (isSigned ? 4 : 0);
    const uint64_t sizes = length - (from - at) - 4;   // after the CRC: two sizes of four or eight bytes
    if (sizes != 8 && sizes != 16) {
        fault = std::to_string(length) + " bytes follow its data where its data descriptor should be";
        return Descriptor::None;
    }
    const size_t width = size_t(sizes / 2);
    auto value = [&](uint64_t field) { return width == 8 ? Get64(&zip[field]) : uint64_t(Get32(zip, field)); };
    fault.clear();
    auto compare = [&](const char *what, uint64_t given, uint64_t expected, bool hex) {
        if (given != expected)
            fault += std::string(fault.empty() ? "" : "; ") + "its data descriptor gives " + what + " " +
                     (hex ? Hex(given) : std::to_string(given)) + ", the central directory " +
                     (hex ? Hex(expected) : std::to_string(expected));
    };
    compare("CRC-32", Get32(zip, from), m.crc, true);
    compare("compressed size", value(from + 4), m.packed, false);
    compare("uncompressed size", value(from + 4 + width), m.unpacked, false);
    if (!fault.empty())
        return Descriptor::None;
    return isSigned && width == 4 ? Descriptor::Signed : Descriptor::Other;
}

}  // namespace

bool ParseZip(Span zip, uint32_t base, ZipArchive &archive, std::string &error, bool takePrefix)
{
    archive = ZipArchive();
    if (zip.size > 0xFFFFFFFFu) {
        error = "archive: larger than 4 GiB";
        return false;
    }
    uint64_t entries = 0;
    if (!FindEndRecord(zip, base, takePrefix, archive, entries, error))
        return false;
    if (!takePrefix && entries &&
        (archive.centralOffset < LocalHeaderSize || Get32(zip.data + 0) != LocalHeaderSig)) {
        error = "archive: does not start with a local header";
        return false;
    }

    const uint32_t end = archive.centralEnd;
    uint64_t at = archive.centralOffset;
    for (uint32_t i = 0; i < entries; i++) {
        const std::string which = "archive: central directory entry " + std::to_string(i + 1) + ": ";
        if (at + CentralHeaderSize > end || Get32(zip.data + at) != CentralHeaderSig) {
            error = which + "missing (the central directory is truncated)";
            return false;
        }
        const uint8_t *h = zip.data + at;
        const uint16_t nameLength = Get16(h + CenNameLength), extraLength = Get16(h + CenExtraLength);
        const uint64_t next = at + CentralHeaderSize + nameLength + extraLength + Get16(h + CenCommentLength);
        if (next > end) {
            error = which + "runs past the central directory (truncated)";
            return false;
        }
        ZipMember m;
        m.central = uint32_t(at);
        m.flags = Get16(h + CenFlags);
        m.madeBy = Get16(h + CenMadeBy);
        m.external = Get32(h + CenExternal);
        m.method = Get16(h + CenMethod);
        m.crc = Get32(h + CenCrc);
        m.name.assign(reinterpret_cast<const char *>(h + CentralHeaderSize), nameLength);
        auto refuse = [&](const std::string &why) { return RefuseMember(error, i, m.name, why); };
        uint64_t unpacked = Get32(h + CenUnpacked), packed = Get32(h + CenPacked), storedLocal = Get32(h + CenLocal),
                 disk = Get16(h + CenDisk);
        Zip64Values wide({ h + CentralHeaderSize + nameLength, extraLength });
        if (!wide.Take(unpacked, NoValue, 8) || !wide.Take(packed, NoValue, 8) || !wide.Take(storedLocal, NoValue, 8) ||
            !wide.Take(disk, NoDisk, 4))
            return refuse("its central header leaves a size or its offset to a ZIP64 extra field that does not "
                          "hold it");
        m.zip64 = wide.Taken();
        if (disk != 0)
            return refuse("it lies on another disk (multi-disk archive)");
        if (!FitsPlainField(unpacked) || !FitsPlainField(packed))
            return refuse("its size of " + std::to_string(std::max(unpacked, packed)) +
                          " bytes needs ZIP64, which the self-extractor does not read: it takes members below 4 GiB");
        if (!FitsPlainField(storedLocal))
            return refuse("it starts at offset " + std::to_string(storedLocal) +
                          ", which needs ZIP64: the self-extractor takes archives below 4 GiB");
        m.packed = uint32_t(packed);
        m.unpacked = uint32_t(unpacked);
        const uint64_t local = storedLocal - base + archive.shift;
        if (storedLocal < base || local + LocalHeaderSize > archive.centralOffset ||
            Get32(zip.data + local) != LocalHeaderSig ||
            local + LocalHeaderSize + Get16(zip.data + local + LocNameLength) +
                    Get16(zip.data + local + LocExtraLength) + m.packed >
                archive.centralOffset)
            return refuse("offsets do not add up: no whole member at local header offset " + Hex(storedLocal));
        m.local = uint32_t(local);
        archive.byteTotal += m.unpacked;
        archive.members.push_back(m);
        at = next;
    }
    if (at != end) {
        error = "archive: offsets do not add up: " + std::to_string(end - at) +
                " bytes in the central directory after its last entry";
        return false;
    }
    if (archive.byteTotal > 0xFFFFFFFFu) {
        error = "archive: the members' sizes add up to more than 4 GiB";
        return false;
    }
    // What stands in front of the first member (or of the central directory) is a prefix unless it
    // starts as a member would: then the central directory has left that member out.
    uint32_t front = archive.centralOffset;
    for (const ZipMember &m : archive.members)
        front = std::min(front, m.local);
    if (takePrefix && front && Get32(zip.data) != LocalHeaderSig)
        archive.prefix = front;
    return true;
}

bool PlanArchive(const Bytes &zip, const ZipArchive &archive, ArchivePlan &plan, std::string &error)
{
    plan = ArchivePlan();
    plan.order = FrontToBack(archive);
    plan.data.assign(archive.members.size(), 0);
    // Readers look for the end record from the back of the file: a second signature behind the one
    // taken here shows them another archive, or none.
    for (size_t at = size_t(archive.endRecord) + 1; at + 4 <= zip.size(); at++) {
        if (Get32(zip, at) == EndRecordSig) {
            error = "archive: it holds two end records, at " + Hex(archive.endRecord) + " and at " + Hex(at) +
                    (at < archive.end ? " inside the first one's comment" : " in the bytes after it") +
                    ", which readers would choose between (unzip and Python take the later one)";
            return false;
        }
    }
    // Bytes in front that are no prefix: a member that the central directory does not list, or none.
    const std::string unlisted = zip.size() >= 4 && Get32(zip, 0) == LocalHeaderSig
                                     ? " (they start with a local header that the central directory does not list)"
                                     : "";
    if (archive.members.empty() && archive.centralOffset != archive.prefix) {
        error = "archive: " + std::to_string(archive.centralOffset) +
                " bytes before the central directory belong to no member" + unlisted;
        return false;
    }
    for (size_t k = 0; k < plan.order.size(); k++) {
        const size_t i = plan.order[k];
        const ZipMember &m = archive.members[i];
        auto refuse = [&](const std::string &why) { return RefuseMember(error, i, m.name, why); };
        const uint32_t local = m.local;
        const uint16_t flags = Get16(zip, local + LocFlags), method = Get16(zip, local + LocMethod);

        // What the stub cannot unzip however the archive is written.
        if (m.name.size() > MaxNameLength)
            return refuse("its name is " + std::to_string(m.name.size()) +
                          " bytes long; the self-extractor takes names of at most " + std::to_string(MaxNameLength));
        if (m.name.empty())
            return refuse("it has no name");
        if (m.name.find('\0') != std::string::npos)
            return refuse("its name holds a NUL byte, where the self-extractor would end it");
        if ((m.flags | flags) & FlagStrongEncryption)
            return refuse("it uses strong encryption (flag bit 6), which the self-extractor cannot decrypt");
        if (m.method == MethodAes)
            return refuse("it is AES-encrypted (method 99), which the self-extractor cannot decrypt; it unzips "
                          "stored (0) and deflated (8) members, with or without traditional encryption");
        if (m.method != MethodStored && m.method != MethodDeflated)
            return refuse("compression method " + std::to_string(m.method) + MethodName(m.method) +
                          "; the self-extractor unzips only stored (0) and deflated (8) members");

        // Its local header must say what the central directory says, or leave to a data descriptor
        // what it cannot say. Sizes it leaves to a ZIP64 extra field are read from there.
        const uint16_t nameLength = Get16(zip, local + LocNameLength), extraLength = Get16(zip, local + LocExtraLength);
        const std::string localName(reinterpret_cast<const char *>(&zip[local + LocalHeaderSize]), nameLength);
        const uint32_t crc = Get32(zip, local + LocCrc);
        uint64_t packed = Get32(zip, local + LocPacked), unpacked = Get32(zip, local + LocUnpacked);
        Zip64Values wide({ &zip[local + LocalHeaderSize + nameLength], extraLength });
        const bool wideRead = wide.Take(unpacked, NoValue, 8) && wide.Take(packed, NoValue, 8);
        if (localName != m.name)
            return refuse("its local header names it " + Shown(localName));
        if (method != m.method)
            return refuse("its local header gives compression method " + std::to_string(method) +
                          ", the central directory " + std::to_string(m.method));
        // Bit 3 in one header only (fflate's streaming writer sets it in the local header alone) is taken
        // as written: the local header says whether a descriptor follows. An encrypted member cannot be
        // taken so: readers take its password check byte from the time or from the CRC by bit 3.
        if ((flags ^ m.flags) & FlagEncrypted)
            return refuse("its local header's flags " + Hex(flags) + " and the central directory's " + Hex(m.flags) +
                          " disagree on encryption");
        if ((flags ^ m.flags) & FlagDescriptor) {
            if (flags & FlagEncrypted)
                return refuse("it is encrypted, and its local header's flags " + Hex(flags) +
                              " and the central directory's " + Hex(m.flags) + " disagree on a data descriptor (bit "
                              "3), which tells whether its password check byte comes from the time or the CRC");
            plan.descriptorBit++;
        }
        const bool sameValues = wideRead && crc == m.crc && packed == m.packed && unpacked == m.unpacked;
        if (!sameValues && !(flags & FlagDescriptor)) {
            if (!wideRead)
                return refuse("its local header leaves its sizes to a ZIP64 extra field that does not hold them");
            return refuse("its local header gives CRC " + Hex(crc) + " and sizes " + std::to_string(packed) + "/" +
                          std::to_string(unpacked) + ", the central directory " + Hex(m.crc) + " and " +
                          std::to_string(m.packed) + "/" + std::to_string(m.unpacked) +
                          ", and no data descriptor stands for them");
        }
        bool zip64 = m.zip64 || wide.Taken();

        // Front to back, one record right after the other, as the walk reads them.
        if (k == 0 && local != archive.prefix)
            return refuse(std::to_string(local) + " bytes before its local header belong to no member" + unlisted);
        const uint64_t data = uint64_t(local) + LocalHeaderSize + nameLength + extraLength;
        const uint64_t dataEnd = data + m.packed;
        const uint64_t next = k + 1 < plan.order.size() ? archive.members[plan.order[k + 1]].local
                                                        : archive.centralOffset;
        if (next < dataEnd)
            return refuse("its data run into the next record at " + Hex(next));
        const uint64_t gap = next - dataEnd;
        if (flags & FlagDescriptor) {
            std::string fault;
            const Descriptor descriptor = ReadDescriptor(zip, dataEnd, gap, m, fault);
            if (descriptor == Descriptor::None)
                return refuse(fault);
            zip64 = zip64 || gap > SignedDescriptorSize;
            if (!sameValues || descriptor != Descriptor::Signed)
                plan.streamed++;
        } else if (gap) {
            return refuse(std::to_string(gap) + " bytes follow its data that belong to no member");
        }
        if (zip64)
            plan.zip64++;

        // What the walk does with the member's data.
        if (IsFolder(m.name)) {
            if (m.unpacked && m.name.back() == '\\')
                return refuse("its name ends in the byte 0x5C, which some code pages read as '\\': there the "
                              "self-extractor takes it for a folder entry, and would read the " +
                              std::to_string(m.unpacked) + " bytes it holds as the next record");
            if (m.unpacked)
                return refuse("it is a folder entry holding " + std::to_string(m.unpacked) +
                              " bytes, which the walk would read as the next record");
        } else {
            uint32_t payload = m.packed;
            if (m.flags & FlagEncrypted) {
                if (payload < EncryptionHeaderSize)
                    return refuse("it is encrypted, but its " + std::to_string(payload) +
                                  " bytes cannot hold the 12-byte encryption header");
                payload -= EncryptionHeaderSize;
            }
            if (m.method == MethodDeflated && payload == 0)
                return refuse("it is deflated but holds no compressed data");
        }
        if (m.flags & FlagEncrypted)
            plan.encrypted = true;
        plan.data[i] = uint32_t(data);
    }
    if (!CheckMemberNames(archive, plan.order, error, plan.notes))
        return false;
    plan.rewrite = archive.zip64 || archive.prefix || plan.streamed || plan.zip64 || plan.descriptorBit;
    return true;
}

bool CheckArchiveData(const Bytes &zip, const ZipArchive &archive, const ArchivePlan &plan, std::string &error)
{
    for (size_t i : plan.order) {
        const ZipMember &m = archive.members[i];
        if (IsFolder(m.name) || (m.flags & FlagEncrypted))
            continue;
        auto refuse = [&](const std::string &why) { return RefuseMember(error, i, m.name, why); };
        const uint8_t *data = zip.data() + plan.data[i];
        uint32_t crc = 0;
        if (m.method == MethodDeflated) {
            const StreamVerdict v = InflateAsTheStub(data, m.packed);
            if (v.result < 0)
                return refuse("its deflated data could not be checked: no memory for the decoder's tables");
            if (v.result)
                return refuse(v.result == 1 ? "its deflated data are damaged or cut short"
                                            : "its deflated data hold an invalid block");
            if (v.unused)
                return refuse("its deflated data end " + std::to_string(v.unused) + " bytes before its compressed "
                              "size of " + std::to_string(m.packed) + " does; the self-extractor would stop at "
                              "them with \"Invalid ZIP header\" (a wrong size, or bytes appended to the data)");
            crc = v.crc;
        } else {
            crc = Crc32(data, m.packed);
        }
        if (crc != m.crc)
            return refuse("its data give CRC-32 " + Hex(crc) + ", the archive says " + Hex(m.crc) +
                          " (damaged data or a wrong CRC)");
    }
    return true;
}

Bytes RewriteArchive(const Bytes &zip, const ZipArchive &archive, const ArchivePlan &plan)
{
    auto keepsDescriptor = [](uint16_t flags) {
        return (flags & FlagDescriptor) && (flags & FlagEncrypted);
    };
    auto append = [](Bytes &out, const uint8_t *from, size_t count) { out.insert(out.end(), from, from + count); };
    Bytes out;
    out.reserve(zip.size());
    std::vector<uint32_t> moved(archive.members.size());
    for (size_t i : plan.order) {
        const ZipMember &m = archive.members[i];
        const size_t header = out.size();
        const uint16_t nameLength = Get16(zip, m.local + LocNameLength);
        const Bytes extra = WithoutExtra({ &zip[m.local + LocalHeaderSize + nameLength],
                                           Get16(zip, m.local + LocExtraLength) },
                                         Zip64ExtraId);
        moved[i] = uint32_t(header);
        append(out, &zip[m.local], LocalHeaderSize + nameLength);
        append(out, extra.data(), extra.size());
        uint16_t flags = Get16(out, header + LocFlags);
        if (!keepsDescriptor(flags))
            flags = uint16_t(flags & ~FlagDescriptor);
        Put16(out, header + LocFlags, flags);
        Put32(out, header + LocCrc, m.crc);
        Put32(out, header + LocPacked, m.packed);
        Put32(out, header + LocUnpacked, m.unpacked);
        Put16(out, header + LocExtraLength, uint16_t(extra.size()));
        append(out, &zip[plan.data[i]], m.packed);
        if (flags & FlagDescriptor) {
            out.resize(out.size() + SignedDescriptorSize);
            const size_t d = out.size() - SignedDescriptorSize;
            Put32(out, d, DescriptorSig);
            Put32(out, d + 4, m.crc);
            Put32(out, d + 8, m.packed);
            Put32(out, d + 12, m.unpacked);
        }
    }
    const uint32_t central = uint32_t(out.size());
    for (size_t i = 0; i < archive.members.size(); i++) {
        const ZipMember &m = archive.members[i];
        const size_t header = out.size();
        const uint16_t nameLength = Get16(zip, m.central + CenNameLength);
        const uint16_t extraLength = Get16(zip, m.central + CenExtraLength);
        const Bytes extra = WithoutExtra({ &zip[m.central + CentralHeaderSize + nameLength], extraLength }, Zip64ExtraId);
        append(out, &zip[m.central], CentralHeaderSize + nameLength);
        append(out, extra.data(), extra.size());
        append(out, &zip[m.central + CentralHeaderSize + nameLength + extraLength],
               Get16(zip, m.central + CenCommentLength));
        if (!keepsDescriptor(m.flags))
            Put16(out, header + CenFlags, uint16_t(m.flags & ~FlagDescriptor));
        Put32(out, header + CenPacked, m.packed);
        Put32(out, header + CenUnpacked, m.unpacked);
        Put16(out, header + CenExtraLength, uint16_t(extra.size()));
        Put16(out, header + CenDisk, 0);
        Put32(out, header + CenLocal, moved[i]);
    }
    const uint32_t centralSize = uint32_t(out.size() - central);
    const size_t end = out.size();
    append(out, &zip[archive.endRecord], archive.end - archive.endRecord);
    Put16(out, end + EndDisk, 0);
    Put16(out, end + EndCentralDisk, 0);
    Put16(out, end + EndEntriesHere, uint16_t(archive.members.size()));
    Put16(out, end + EndEntries, uint16_t(archive.members.size()));
    Put32(out, end + EndCentralSize, centralSize);
    Put32(out, end + EndCentral, central);
    return out;
}

bool ShiftZip(Bytes &zip, const ZipArchive &archive, uint32_t shift, std::string &error)
{
    if (uint64_t(archive.centralOffset) + shift >= NoValue) {
        error = "archive: its offsets would not fit 32 bits in the self-extractor";
        return false;
    }
    if (archive.zip64 || std::any_of(archive.members.begin(), archive.members.end(),
                                     [](const ZipMember &m) { return m.zip64; })) {
        error = "archive: ZIP64 records cannot be moved as they stand; let the builder write the archive anew";
        return false;
    }
    for (const ZipMember &m : archive.members)
        Put32(zip, m.central + CenLocal, m.local + shift);
    Put32(zip, archive.endRecord + EndCentral, archive.centralOffset + shift);
    return true;
}

namespace {

// The archive as the stub reads it: volume after volume, each from its start (the first from the
// first local header). Each read takes the stub's road and says whether the stub would get the
// bytes that stand there.
class StubReader {
public:
    // `start` is the file offset of the first volume's first byte read.
    StubReader(const std::vector<Span> &volumes, bool multiVolume, uint32_t start)
        : volumes_(volumes), multi_(multiVolume), start_(start)
    {
    }

    // Where the next byte is, counted from the archive's first byte.
    uint64_t Where() const { return before_ + pos_; }
    // The same as a file offset, in the volume that holds it.
    std::string Place() const
    {
        const std::string offset = "file offset " + std::to_string(pos_ + (volume_ ? 0 : start_));
        return multi_ ? "volume " + std::to_string(volume_ + 1) + ", " + offset : offset;
    }

    // A signature or a record header: read whole from one volume. When the volume has fewer bytes
    // left, the stub drops them and reads the record from the next volume's start, which is right
    // only when none were left.
    const uint8_t *Record(size_t count)
    {
        if (Left() < count && (Left() != 0 || !NextVolume() || Left() < count))
            return nullptr;
        return Take(count);
    }
    // A name or an encryption header: from the current volume only.
    const uint8_t *Exact(size_t count) { return Left() < count ? nullptr : Take(count); }
    // A seek forward: past the volume's end it leaves behind bytes that lie on the next volume.
    bool Skip(uint64_t count)
    {
        if (count > Left())
            return false;
        pos_ += size_t(count);
        return true;
    }
    // A member's data, pulled by the byte source or passed over: what the volume's end cuts short goes
    // on at the start of the next volume.
    bool Data(uint64_t count)
    {
        for (;;) {
            const size_t got = size_t(std::min<uint64_t>(count, Left()));
            pos_ += got;
            count -= got;
            if (count == 0)
                return true;
            if (!NextVolume())
                return false;
        }
    }

private:
    size_t Left() const { return volume_ < volumes_.size() ? volumes_[volume_].size - pos_ : 0; }
    const uint8_t *Take(size_t count)
    {
        const uint8_t *at = volumes_[volume_].data + pos_;
        pos_ += count;
        return at;
    }
    bool NextVolume()
    {
        if (!multi_ || volume_ + 1 >= volumes_.size())
            return false;
        before_ += volumes_[volume_].size;
        volume_++;
        pos_ = 0;
        return true;
    }

    const std::vector<Span> &volumes_;
    const bool multi_;
    const uint32_t start_;
    size_t volume_ = 0, pos_ = 0;
    uint64_t before_ = 0;
};

}  // namespace

bool WalkAsTheStub(Span stored, uint32_t base, const std::vector<Span> &volumes, bool multiVolume,
                   std::string &error)
{
    ZipArchive archive;
    if (!ParseZip(stored, base, archive, error)) {
        error = "self-check: " + error;
        return false;
    }
    StubReader in(volumes, multiVolume, base);
    auto fail = [&](const std::string &what) {
        error = "self-check: the self-extractor's walk " + what + " (" + in.Place() + ")" +
                (multiVolume ? "; choose other volume sizes" : "");
        return false;
    };
    // The signature of the record that the archive says starts at `offset`.
    auto meet = [&](uint32_t signature, uint64_t offset, const std::string &what) {
        const uint8_t *sig = in.Record(4);
        if (!sig)
            return fail("cannot read the signature of " + what);
        if (Get32(sig) != signature || in.Where() - 4 != offset)
            return fail("does not meet " + what + ", which starts at archive offset " + std::to_string(offset));
        return true;
    };

    for (size_t i : FrontToBack(archive)) {
        const ZipMember &m = archive.members[i];
        const std::string who = MemberLabel(i, m.name);
        if (!meet(LocalHeaderSig, m.local, "the local header of " + who))
            return false;
        const uint8_t *h = in.Record(LocalHeaderSize - 4);
        if (!h)
            return fail("cannot read the local header of " + who);
        h -= 4;   // field offsets count from the signature
        const uint16_t flags = Get16(h + LocFlags), nameLength = Get16(h + LocNameLength);
        uint32_t packed = Get32(h + LocPacked);
        if (Get16(h + LocMethod) != m.method || ((flags ^ m.flags) & (FlagEncrypted | FlagDescriptor)) ||
            Get32(h + LocCrc) != m.crc || packed != m.packed || Get32(h + LocUnpacked) != m.unpacked ||
            nameLength > MaxNameLength)
            return fail("reads a local header of " + who + " that disagrees with the central directory");
        const uint8_t *name = in.Exact(nameLength);
        if (!name || std::string(reinterpret_cast<const char *>(name), nameLength) != m.name)
            return fail("cannot read the name of " + who);
        if (!in.Skip(Get16(h + LocExtraLength)))
            return fail("cannot pass over the extra field of " + who);
        if (IsFolder(m.name)) {
            if (m.unpacked != 0 || !in.Data(packed))
                return fail("cannot pass over the data of folder " + who);
        } else {
            if (flags & FlagEncrypted) {
                if (packed < EncryptionHeaderSize || !in.Exact(EncryptionHeaderSize))
                    return fail("cannot read the encryption header of " + who);
                packed -= EncryptionHeaderSize;
            }
            if (!in.Data(packed))
                return fail("cannot read the data of " + who);
        }
        if (flags & FlagDescriptor) {
            const uint8_t *d = in.Exact(SignedDescriptorSize);
            if (!d || Get32(d) != DescriptorSig || Get32(d + 4) != m.crc || Get32(d + 8) != m.packed ||
                Get32(d + 12) != m.unpacked)
                return fail("does not pass over a 16-byte data descriptor after " + who);
        }
    }

    // A multi-volume walk ends at the first central header; a single volume is read on through the
    // central directory to the end record.
    for (size_t i = 0; i < archive.members.size(); i++) {
        const ZipMember &m = archive.members[i];
        const std::string who = "the central header of " + MemberLabel(i, m.name);
        if (!meet(CentralHeaderSig, m.central, who))
            return false;
        if (multiVolume)
            return true;
        const uint8_t *h = in.Record(CentralHeaderSize - 4);
        if (!h)
            return fail("cannot read " + who);
        h -= 4;
        const uint16_t nameLength = Get16(h + CenNameLength);
        if (nameLength > MaxNameLength || !in.Exact(nameLength) || !in.Skip(Get16(h + CenExtraLength)) ||
            !in.Skip(Get16(h + CenCommentLength)))
            return fail("cannot pass over " + who);
    }
    if (!meet(EndRecordSig, archive.endRecord, "the end record"))
        return false;
    const uint8_t *end = in.Record(EndRecordSize - 4);
    if (!end || !in.Skip(Get16(end - 4 + 20)))
        return fail("cannot pass over the end record");
    return true;
}

}  // namespace sfxbuild
