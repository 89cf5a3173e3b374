// Reading an archive: the end record from the back of the file, the ZIP64 end record it may point to,
// the central directory, and whatever stands in front of the first record. Only these records are
// read; the members' data stay where they lie.
#include <algorithm>
#include <numeric>
#include <optional>

#include "archive.h"

namespace sfxbuild {

size_t Utf8Length(std::string_view text, size_t at)
{
    const uint8_t lead = uint8_t(text[at]);
    if (lead < 0x80)
        return 1;
    if (lead < 0xC2 || lead > 0xF4)
        return 0;   // a byte inside a character, an overlong form of ASCII, or past U+10FFFF
    const size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // After some lead bytes the second byte's range is narrower: its other values would give an
    // overlong form, a surrogate or a code point past U+10FFFF.
    uint8_t low = 0x80, high = 0xBF;
    switch (lead) {
    case 0xE0: low = 0xA0; break;
    case 0xED: high = 0x9F; break;   // U+D800-U+DFFF
    case 0xF0: low = 0x90; break;
    case 0xF4: high = 0x8F; break;
    }
    if (text.size() - at < length)
        return 0;
    for (size_t k = 1; k < length; k++) {
        const uint8_t c = uint8_t(text[at + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF))
            return 0;
    }
    return length;
}

size_t PrintableLength(std::string_view text, size_t at)
{
    const uint8_t lead = uint8_t(text[at]), second = at + 1 < text.size() ? uint8_t(text[at + 1]) : 0;
    if (lead < 0x20 || lead == 0x7F || (lead == 0xC2 && second < 0xA0))   // C0 and C1 control characters
        return 0;
    return Utf8Length(text, at);
}

std::string Shown(const std::string &name)
{
    const size_t room = 60;
    std::string out = "\"";
    size_t at = 0;
    while (at < name.size()) {
        const size_t length = PrintableLength(name, at);
        if (at + std::max<size_t>(length, 1) > room)
            break;   // a long name is cut before the character that would pass the room
        if (length == 0 || name[at] == '"') {
            char hex[8];
            snprintf(hex, sizeof hex, "\\x%02X", uint8_t(name[at]));
            out += hex;
            at++;
        } else {
            out.append(name, at, length);
            at += length;
        }
    }
    return out + (at < name.size() ? "...\"" : "\"");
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

enum : size_t { NearReads = 4096 };

// Finds the central directory from the end record at `at`, through the ZIP64 end record when a locator
// stands in front of it. Fills in the archive's offsets; false with the reason when they do not add up.
// With `takePrefix`, stored offsets may leave bytes in front of the archive uncounted (a file put in
// front of it): the central directory, which ends where the (ZIP64) end record starts, tells how many,
// and a central header must stand where they put it. An archive without members could stand behind any
// bytes at all: only with `emptyBehindPrefix` is it taken so.
bool LocateCentralDirectory(RecordReader &near, uint32_t base, uint32_t at, bool takePrefix,
                            ZipArchive &archive, uint64_t &entries, std::string &error, bool emptyBehindPrefix = false)
{
    uint8_t end[EndRecordSize];
    std::copy_n(near.At(at, EndRecordSize), EndRecordSize, end);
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
    uint8_t locator[Zip64LocatorSize] = {};
    if (at >= Zip64LocatorSize)
        std::copy_n(near.At(at - Zip64LocatorSize, Zip64LocatorSize), Zip64LocatorSize, locator);
    if (at >= Zip64LocatorSize && Get32(locator) == Zip64LocatorSig) {
        const uint32_t locatorAt = at - Zip64LocatorSize;
        if (Get32(locator + Z64LocDisk) != 0 || Get32(locator + Z64LocDisks) > 1) {
            error = "archive: part of a multi-disk (split or spanned) archive";
            return false;
        }
        auto isRecord = [&](uint64_t record) {
            if (!(record <= locatorAt && locatorAt - record >= Zip64EndSize))
                return false;
            const uint8_t *z = near.At(record, 12);
            return Get32(z) == Zip64EndSig && Get64(z + Z64RecordSize) == locatorAt - record - 12;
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
        const uint8_t *z = near.At(record, Zip64EndSize);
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
        (shift && !(entries ? Get32(near.At(central, 4)) == CentralHeaderSig : emptyBehindPrefix))) {
        error = "archive: offsets do not add up: the central directory at " + Hex(storedCentral) + " with " +
                Counted(centralSize, "byte", "bytes") + " does not end at the end record at " +
                Hex(uint64_t(archive.centralEnd) + base);
        return false;
    }
    archive.centralOffset = uint32_t(central);
    archive.shift = uint32_t(shift);
    return true;
}

// The end record: the last one that ends the archive with its comment; failing that, the last one
// whose central directory adds up, the bytes after its comment belonging to no record (some writers
// pad what they write to a block size). Readers look for it in the last 65,557 bytes of the file only
// (the record and the longest comment), and so does the builder: a record further from the end belongs
// to an archive inside some other file, which no reader would open as one. A record whose comment
// runs past the end of the file is refused with a message of its own.
bool FindEndRecord(Input &zip, uint32_t base, bool takePrefix, ZipArchive &archive, uint64_t &entries,
                   std::string &error)
{
    const uint64_t size = zip.Size();
    RecordReader near(zip, NearReads);
    std::string first;
    std::optional<uint32_t> last;   // the record that ends the file
    const uint64_t tailStart = size - std::min<uint64_t>(size, EndRecordSize + LargestComment);
    const Bytes tail = zip.Read(tailStart, size_t(size - tailStart));
    for (uint64_t back = EndRecordSize; back <= tail.size(); back++) {
        const size_t at = tail.size() - back;
        if (Get32(&tail[at]) == EndRecordSig && back == EndRecordSize + Get16(&tail[at + EndCommentLength])) {
            if (LocateCentralDirectory(near, base, uint32_t(tailStart + at), takePrefix, archive, entries, first))
                return true;
            last = uint32_t(tailStart + at);
            break;
        }
    }
    // Every other record there whose comment fits the file, from the back.
    for (size_t back = EndRecordSize; back <= tail.size(); back++) {
        const size_t at = tail.size() - back;
        std::string ignored;
        if (Get32(&tail[at]) == EndRecordSig && EndRecordSize + Get16(&tail[at + EndCommentLength]) <= back &&
            LocateCentralDirectory(near, base, uint32_t(tailStart + at), takePrefix, archive, entries, ignored))
            return true;
    }
    // Last, an archive without members behind a prefix, which no other record may stand for.
    std::string ignored;
    if (last && LocateCentralDirectory(near, base, *last, takePrefix, archive, entries, ignored, true))
        return true;
    // A record whose comment runs past the end of the file, when its central directory adds up: readers
    // that take what there is of the comment read the archive, but the self-extractor's file must end
    // where its end record says. Info-ZIP's zip stops at such an archive (-FF salvages the members but
    // keeps the length); padded to the length, it reads the archive, and zip -z rewrites the length.
    for (size_t back = EndRecordSize; first.empty() && back <= tail.size(); back++) {
        const size_t at = tail.size() - back, comment = Get16(&tail[at + EndCommentLength]);
        if (Get32(&tail[at]) == EndRecordSig && EndRecordSize + comment > back &&
            LocateCentralDirectory(near, base, uint32_t(tailStart + at), takePrefix, archive, entries, ignored)) {
            const size_t follow = back - EndRecordSize;
            error = "archive: its end record at " + Hex(tailStart + at) + " says that a comment of " +
                    Counted(comment, "byte", "bytes") + " follows it" +
                    (follow ? ", but only " + Counted(follow, "byte does", "bytes do") : ", but the file ends there") +
                    " (the file cut short, or the length wrong): unzip -t (with a caution) and Python read such an "
                    "archive, but the self-extractor's file must end where its end record says (and zip -z stops at "
                    "it too); pad the file to the length the record says, then give it a comment again with zip -z, "
                    "which rewrites the length: head -c " + std::to_string(EndRecordSize + comment - back) +
                    " /dev/zero >> ARCHIVE && zip -z ARCHIVE";
            return false;
        }
    }
    error = first.empty() ? "archive: no end-of-central-directory record in its last 65,557 bytes, where readers "
                            "look for it (not a ZIP archive, cut short, or followed by other data)"
                          : first;
    return false;
}

}  // namespace

bool ParseZip(Input &zip, uint32_t base, ZipArchive &archive, std::string &error, bool takePrefix)
{
    archive = ZipArchive();
    if (zip.Size() > 0xFFFFFFFFu) {
        error = "archive: larger than 4 GiB";
        return false;
    }
    uint64_t entries = 0;
    if (!FindEndRecord(zip, base, takePrefix, archive, entries, error))
        return false;
    if (!takePrefix && entries &&
        (archive.centralOffset < LocalHeaderSize || zip.Read32(0) != LocalHeaderSig)) {
        error = "archive: does not start with a local header";
        return false;
    }

    RecordReader directory(zip), locals(zip, NearReads);
    const uint32_t end = archive.centralEnd;
    uint64_t at = archive.centralOffset;
    archive.members.reserve(size_t(entries));
    for (uint32_t i = 0; i < entries; i++) {
        auto which = [i] { return "archive: central directory entry " + std::to_string(i + 1) + ": "; };
        if (at + CentralHeaderSize > end || Get32(directory.At(at, CentralHeaderSize)) != CentralHeaderSig) {
            error = which() + "missing (the central directory is truncated)";
            return false;
        }
        const uint8_t *h = directory.At(at, CentralHeaderSize);
        const uint16_t nameLength = Get16(h + CenNameLength), extraLength = Get16(h + CenExtraLength);
        const uint64_t next = at + CentralHeaderSize + nameLength + extraLength + Get16(h + CenCommentLength);
        if (next > end) {
            error = which() + "runs past the central directory (truncated)";
            return false;
        }
        h = directory.At(at, CentralHeaderSize + nameLength + extraLength);
        ZipMember m;
        m.central = uint32_t(at);
        m.flags = Get16(h + CenFlags);
        m.method = Get16(h + CenMethod);
        m.madeBy = Get16(h + CenMadeBy);
        m.external = Get32(h + CenExternal);
        m.crc = Get32(h + CenCrc);
        m.nameLength = nameLength;
        m.name.assign(reinterpret_cast<const char *>(h + CentralHeaderSize),
                      std::min<size_t>(nameLength, MaxNameLength + 1));
        auto refuse = [&](const std::string &why) { return RefuseMember(error, i, m.name, why); };
        uint64_t unpacked = Get32(h + CenUnpacked), packed = Get32(h + CenPacked), storedLocal = Get32(h + CenLocal),
                 disk = Get16(h + CenDisk);
        Zip64Values wide({ h + CentralHeaderSize + nameLength, extraLength });
        if (!wide.Take(unpacked, NoValue, 8) || !wide.Take(packed, NoValue, 8) || !wide.Take(storedLocal, NoValue, 8) ||
            !wide.Take(disk, NoDisk, 4))
            return refuse("its central header leaves a size or its offset to a ZIP64 extra field that does not "
                          "hold it (0xFFFFFFFF in its place marks a value there; a member of exactly 4294967295 bytes "
                          "written without ZIP64 reads so): the self-extractor takes sizes and offsets below "
                          "0xFFFFFFFF");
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
        if (storedLocal < base || local + LocalHeaderSize > archive.centralOffset)
            return refuse("offsets do not add up: no whole member at local header offset " + Hex(storedLocal));
        const uint8_t *l = locals.At(local, LocalHeaderSize);
        if (Get32(l) != LocalHeaderSig ||
            local + LocalHeaderSize + Get16(l + LocNameLength) + Get16(l + LocExtraLength) + m.packed >
                archive.centralOffset)
            return refuse("offsets do not add up: no whole member at local header offset " + Hex(storedLocal));
        m.local = uint32_t(local);
        archive.byteTotal += m.unpacked;
        archive.members.push_back(std::move(m));
        at = next;
    }
    if (at != end) {
        error = "archive: offsets do not add up: " + Counted(end - at, "byte", "bytes") +
                " in the central directory after its last entry";
        return false;
    }
    if (archive.byteTotal > 0xFFFFFFFFu) {
        error = "archive: the members' sizes add up to " + std::to_string(archive.byteTotal) +
                " bytes, 4 GiB or more: the self-extractor counts them in 32 bits";
        return false;
    }
    // What stands in front of the first member (or of the central directory) is a prefix unless it
    // starts as a member would: then the central directory has left that member out.
    uint32_t front = archive.centralOffset;
    for (const ZipMember &m : archive.members)
        front = std::min(front, m.local);
    if (takePrefix && front && zip.Read32(0) != LocalHeaderSig)
        archive.prefix = front;
    return true;
}

std::vector<size_t> FrontToBack(const ZipArchive &archive)
{
    std::vector<size_t> order(archive.members.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return archive.members[a].local < archive.members[b].local;
    });
    return order;
}

}  // namespace sfxbuild
