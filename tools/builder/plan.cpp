// Planning: what the stub's walk will meet, member by member, front to back from the first local
// header, trusting each local header's sizes. What it could not unzip however the archive were written
// is refused; what it could unzip once the archive is written anew (local headers without sizes, ZIP64
// forms, bit 3 in one header only, a prefix) is planned so; bytes after the end record are left out.
#include "archive.h"
#include "crypt.h"
#include "names.h"

namespace sfxbuild {
namespace {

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

// Readers look for the end record from the back of the file: a second one behind the one taken here
// shows them another archive, or none. A signature with no whole record behind it is no record: after
// the comment it is left out with the other bytes there, but in the comment, which the self-extractor
// keeps, readers that take the last signature they find (Python's) would stop at it.
bool RefuseSecondEndRecord(Input &zip, const ZipArchive &archive, std::string &error)
{
    const uint64_t size = zip.Size();
    PieceReader pieces(zip, archive.endRecord + 1, size - archive.endRecord - 1);
    uint64_t at = archive.endRecord + 1;
    uint32_t last4 = 0;   // the bytes read so far, the last four of them
    size_t seen = 0;
    const uint8_t *data;
    size_t count;
    while (pieces.Next(data, count)) {
        for (size_t i = 0; i < count; i++, at++) {
            last4 = last4 >> 8 | uint32_t(data[i]) << 24;
            if (++seen < 4 || last4 != EndRecordSig)
                continue;
            const uint64_t found = at - 3;
            if (found + EndRecordSize > size && found >= archive.end)
                return true;
            if (found + EndRecordSize > size) {
                error = "archive: its end record's comment holds an end-record signature at " + Hex(found) +
                        " with only " + std::to_string(size - found) + " bytes from it to the end of the file, no "
                        "whole record: readers that take the last signature they find (Python's) stop there; give "
                        "the archive another comment (zip -z)";
                return false;
            }
            error = "archive: it holds two end records, at " + Hex(archive.endRecord) + " and at " + Hex(found) +
                    (found < archive.end ? " inside the first one's comment" : " in the bytes after it") +
                    ", which readers would choose between (unzip and Python take the later one)";
            return false;
        }
    }
    return true;
}

// What the stub cannot unzip however the archive is written. `localFlags`: the local header's.
bool RefuseUnreadable(const ZipMember &m, size_t i, uint16_t localFlags, std::string &error)
{
    auto refuse = [&](const std::string &why) { return RefuseMember(error, i, m.name, why); };
    if (m.nameLength > MaxNameLength)
        return refuse("its name is " + std::to_string(m.nameLength) +
                      " bytes long; the self-extractor takes names of at most " + std::to_string(MaxNameLength) +
                      "; " + NameAdvice(m.name, m.nameLength > m.name.size()));
    if (m.name.empty())
        return refuse("it has no name; " + NameAdvice(m.name));
    if (m.name.find('\0') != std::string::npos)
        return refuse("its name holds a NUL byte, where the self-extractor would end it; " + NameAdvice(m.name));
    if ((m.flags | localFlags) & FlagStrongEncryption)
        return refuse("it uses strong encryption (flag bit 6), which the self-extractor cannot decrypt");
    if (m.method == MethodAes)
        return refuse("it is AES-encrypted (method 99), which the self-extractor cannot decrypt; it unzips "
                      "stored (0) and deflated (8) members, with or without traditional encryption");
    if (m.method != MethodStored && m.method != MethodDeflated)
        return refuse("compression method " + std::to_string(m.method) + MethodName(m.method) +
                      "; the self-extractor unzips only stored (0) and deflated (8) members");
    return true;
}

// A data descriptor after a member's data, by its length: 12 or 16 bytes (without or with its
// signature), or 20 or 24 with ZIP64 sizes; its values must be the central directory's. Only the
// 16-byte signed form is one the stub can pass over. For a descriptor that is not the member's,
// `fault` says why.
enum class Descriptor { None, Signed, Other };

Descriptor ReadDescriptor(Input &zip, uint64_t at, uint64_t length, const ZipMember &m, std::string &fault)
{
    if (length < PlainDescriptorSize || length > LongestDescriptor) {
        fault = Counted(length, "byte follows", "bytes follow") + " its data where its data descriptor should be";
        return Descriptor::None;
    }
    const Bytes d = zip.Read(at, size_t(length));
    const bool isSigned = Get32(d, 0) == DescriptorSig;
    const size_t from = isSigned ? 4 : 0;
    const size_t sizes = d.size() - from - 4;   // after the CRC: two sizes of four or eight bytes
    if (sizes != 8 && sizes != 16) {
        fault = Counted(length, "byte follows", "bytes follow") + " its data where its data descriptor should be";
        return Descriptor::None;
    }
    const size_t width = sizes / 2;
    auto value = [&](size_t field) { return width == 8 ? Get64(&d[field]) : uint64_t(Get32(d, field)); };
    fault.clear();
    auto compare = [&](const char *what, uint64_t given, uint64_t expected, bool hex) {
        if (given != expected)
            fault += std::string(fault.empty() ? "" : "; ") + "its data descriptor gives " + what + " " +
                     (hex ? CrcText(uint32_t(given)) : std::to_string(given)) + ", the central directory " +
                     (hex ? CrcText(uint32_t(expected)) : std::to_string(expected));
    };
    compare("CRC-32", Get32(d, from), m.crc, true);
    compare("compressed size", value(from + 4), m.packed, false);
    compare("uncompressed size", value(from + 4 + width), m.unpacked, false);
    if (!fault.empty())
        return Descriptor::None;
    return isSigned && width == 4 ? Descriptor::Signed : Descriptor::Other;
}

// A member's local header as the walk will read it.
struct LocalView {
    uint16_t flags = 0;
    uint64_t data = 0;         // its first data byte
    bool sameValues = false;   // its CRC and sizes are the central directory's
    bool zip64 = false;        // it or its central header holds a ZIP64 extra field
};

// Its local header must say what the central directory says, or leave to a data descriptor what it
// cannot say. Sizes it leaves to a ZIP64 extra field are read from there.
bool CompareLocalHeader(RecordReader &locals, const ZipMember &m, size_t i, ArchivePlan &plan, LocalView &v,
                        std::string &error)
{
    auto refuse = [&](const std::string &why) { return RefuseMember(error, i, m.name, why); };
    const uint8_t *h = locals.At(m.local, LocalHeaderSize);
    const uint16_t flags = Get16(h + LocFlags), method = Get16(h + LocMethod);
    const uint16_t nameLength = Get16(h + LocNameLength), extraLength = Get16(h + LocExtraLength);
    const uint32_t crc = Get32(h + LocCrc);
    uint64_t packed = Get32(h + LocPacked), unpacked = Get32(h + LocUnpacked);
    if (!RefuseUnreadable(m, i, flags, error))
        return false;
    h = locals.At(m.local, LocalHeaderSize + nameLength + extraLength);
    const std::string localName(reinterpret_cast<const char *>(h + LocalHeaderSize), nameLength);
    Zip64Values wide({ h + LocalHeaderSize + nameLength, extraLength });
    const bool wideRead = wide.Take(unpacked, NoValue, 8) && wide.Take(packed, NoValue, 8);
    if (localName != m.name)
        return refuse("its local header names it " + Shown(localName));
    if (method != m.method)
        return refuse("its local header gives compression method " + std::to_string(method) +
                      ", the central directory " + std::to_string(m.method));
    // Bit 3 in one header only (fflate's streaming writer sets it in the local header alone) is taken as
    // written: the local header says whether a descriptor follows. An encrypted member cannot be taken
    // so: readers take its password check byte from the time or from the CRC by bit 3.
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
    v.flags = flags;
    v.data = uint64_t(m.local) + LocalHeaderSize + nameLength + extraLength;
    v.sameValues = wideRead && crc == m.crc && packed == m.packed && unpacked == m.unpacked;
    v.zip64 = m.zip64 || wide.Taken();
    if (!v.sameValues && !(flags & FlagDescriptor)) {
        if (!wideRead)
            return refuse("its local header leaves its sizes to a ZIP64 extra field that does not hold them");
        return refuse("its local header gives CRC " + CrcText(crc) + " and sizes " + std::to_string(packed) + "/" +
                      std::to_string(unpacked) + ", the central directory " + CrcText(m.crc) + " and " +
                      std::to_string(m.packed) + "/" + std::to_string(m.unpacked) +
                      ", and no data descriptor stands for them");
    }
    return true;
}

// Front to back, one record right after the other, as the walk reads them: the `k`th member's data run
// up to the next record, or to a data descriptor right in front of it. `unlisted` tells what bytes in
// front of the first member are when they are no prefix.
bool PlaceMember(Input &zip, const ZipArchive &archive, size_t k, const LocalView &v, const std::string &unlisted,
                 ArchivePlan &plan, std::string &error)
{
    const size_t i = plan.order[k];
    const ZipMember &m = archive.members[i];
    auto refuse = [&](const std::string &why) { return RefuseMember(error, i, m.name, why); };
    if (k == 0 && m.local != archive.prefix)
        return refuse(Counted(m.local, "byte before its local header belongs", "bytes before its local header belong") +
                      " to no member" + unlisted);
    const uint64_t dataEnd = v.data + m.packed;
    const uint64_t next = k + 1 < plan.order.size() ? archive.members[plan.order[k + 1]].local : archive.centralOffset;
    if (next < dataEnd)
        return refuse("its data run into the next record at " + Hex(next));
    const uint64_t gap = next - dataEnd;
    bool zip64 = v.zip64;
    if (v.flags & FlagDescriptor) {
        std::string fault;
        const Descriptor descriptor = ReadDescriptor(zip, dataEnd, gap, m, fault);
        if (descriptor == Descriptor::None)
            return refuse(fault);
        zip64 = zip64 || gap > SignedDescriptorSize;
        if (!v.sameValues || descriptor != Descriptor::Signed)
            plan.streamed++;
    } else if (gap) {
        return refuse(Counted(gap, "byte follows its data that belongs", "bytes follow its data that belong") +
                      " to no member");
    }
    if (zip64)
        plan.zip64++;
    plan.data[i] = uint32_t(v.data);
    return true;
}

// What the walk does with the member's data: it passes over a folder entry's, and reads a file's, an
// encrypted one's behind its 12-byte encryption header.
bool RefuseMisreadData(const ZipMember &m, size_t i, std::string &error)
{
    auto refuse = [&](const std::string &why) { return RefuseMember(error, i, m.name, why); };
    if (IsFolder(m.name)) {
        if (m.unpacked && m.name.back() == '\\')
            return refuse("its name ends in the byte 0x5C, which some code pages read as '\\': there the "
                          "self-extractor takes it for a folder entry, and would read the " +
                          Counted(m.unpacked, "byte", "bytes") + " it holds as the next record; " + NameAdvice(m.name));
        if (m.unpacked)
            return refuse("it is a folder entry holding " + Counted(m.unpacked, "byte", "bytes") +
                          ", which the walk would read as the next record");
        return true;
    }
    uint32_t payload = m.packed;
    if (m.flags & FlagEncrypted) {
        if (payload < EncryptionHeaderSize)
            return refuse("it is encrypted, but its " + Counted(payload, "byte", "bytes") +
                          " cannot hold the 12-byte encryption header");
        payload -= EncryptionHeaderSize;
    }
    if (m.method == MethodDeflated && payload == 0)
        return refuse("it is deflated but holds no compressed data");
    return true;
}

// "2 of 5 members", "1 of 5 members", or "the only member" of an archive that has one.
std::string Among(size_t n, size_t all, const char *one, const char *many)
{
    return all == 1 ? std::string("the only ") + one : std::to_string(n) + " of " + std::to_string(all) + " " + many;
}

// The lines that tell the author what the plan leaves out or writes anew.
void NotePlan(const ZipArchive &archive, ArchivePlan &plan, uint64_t size)
{
    std::vector<std::string> &notes = plan.notes;
    if (archive.end < size) {
        const bool one = size - archive.end == 1;
        notes.push_back(Counted(size - archive.end, "byte", "bytes") + " after the end record" +
                        (archive.end - archive.endRecord > EndRecordSize ? " and its comment" : "") +
                        (one ? " belongs to no record: it is left out" : " belong to no record: they are left out"));
    }
    if (!plan.rewrite)
        return;
    const size_t members = archive.members.size();
    if (archive.prefix) {
        const bool one = archive.prefix == 1;
        const std::string them = one ? "it" : "them";
        std::string counted = "its offsets count " + them + ", as zip -A writes them";
        if (archive.shift == archive.prefix)
            counted = "its offsets do not count " + them;
        else if (archive.shift)
            counted = "its offsets count " + std::to_string(archive.prefix - archive.shift) + " of them";
        notes.push_back(Counted(archive.prefix, "byte", "bytes") + " in front of the archive " +
                        (one ? "belongs" : "belong") + " to no record (" + counted +
                        (one ? "): it is left out" : "): they are left out"));
    }
    if (plan.descriptorBit)
        notes.push_back(Among(plan.descriptorBit, members, "member", "members") +
                        (plan.descriptorBit == 1 ? " has bit 3 (data descriptor) in one of its two headers only"
                                                 : " have bit 3 (data descriptor) in one of their two headers only") +
                        "; the local header's is taken");
    if (plan.streamed)
        notes.push_back("the archive was streamed: " + Among(plan.streamed, members, "local header", "local headers") +
                        (plan.streamed == 1 ? " lacked the sizes or the CRC, or its data descriptor was not"
                                            : " lacked the sizes or the CRC, or their data descriptors were not") +
                        " the 16-byte signed form");
    if (plan.zip64 || archive.zip64)
        notes.push_back("the archive holds ZIP64 records for values that fit 32 bits (" +
                        (plan.zip64 ? "in " + Among(plan.zip64, members, "member", "members") +
                                          (archive.zip64 ? ", and " : "")
                                    : std::string()) +
                        (archive.zip64 ? "a ZIP64 end record" : "") + ")");
}

}  // namespace

bool PlanArchive(Input &zip, const ZipArchive &archive, ArchivePlan &plan, std::string &error, bool overwrite)
{
    plan = ArchivePlan();
    plan.order = FrontToBack(archive);
    plan.data.assign(archive.members.size(), 0);
    plan.end = archive.end;
    if (!RefuseSecondEndRecord(zip, archive, error))
        return false;
    // Bytes in front that are no prefix: a member that the central directory does not list, or none.
    const std::string unlisted = zip.Size() >= 4 && zip.Read32(0) == LocalHeaderSig
                                     ? " (they start with a local header that the central directory does not list)"
                                     : "";
    if (archive.members.empty() && archive.centralOffset != archive.prefix) {
        error = "archive: " +
                Counted(archive.centralOffset, "byte before the central directory belongs",
                        "bytes before the central directory belong") +
                " to no member" + unlisted;
        return false;
    }
    RecordReader locals(zip, 4096);
    for (size_t k = 0; k < plan.order.size(); k++) {
        const size_t i = plan.order[k];
        const ZipMember &m = archive.members[i];
        LocalView v;
        if (!CompareLocalHeader(locals, m, i, plan, v, error) || !PlaceMember(zip, archive, k, v, unlisted, plan, error) ||
            !RefuseMisreadData(m, i, error))
            return false;
        plan.encrypted = plan.encrypted || (m.flags & FlagEncrypted);
    }
    if (!CheckMemberNames(archive, plan.order, error, plan.notes, overwrite))
        return false;
    plan.rewrite = archive.zip64 || archive.prefix || plan.streamed || plan.zip64 || plan.descriptorBit;
    NotePlan(archive, plan, zip.Size());
    return true;
}

ArchivePlan PlanAsGiven(Input &zip, const ZipArchive &archive)
{
    ArchivePlan plan;
    plan.order = FrontToBack(archive);
    plan.end = uint32_t(zip.Size());
    return plan;
}

}  // namespace sfxbuild
