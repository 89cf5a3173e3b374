// The archive side of the builder. The stub reads an archive only front to back, from the first local
// header, trusting each local header's sizes: whatever the central directory knows and the local
// headers do not is lost to it. So the builder reads the central directory, refuses what the walk
// cannot unzip, writes streamed archives anew with full local headers, and at the end walks the
// finished file the way the stub will.
#include "archive.h"

#include <algorithm>
#include <numeric>

#include "crypt.h"

namespace sfxbuild {
namespace {

const uint32_t LocalHeaderSig = 0x04034b50, CentralHeaderSig = 0x02014b50, EndRecordSig = 0x06054b50,
               DescriptorSig = 0x08074b50, Zip64LocatorSig = 0x07064b50;
enum : uint32_t { EndRecordSize = 22, CentralHeaderSize = 46, LocalHeaderSize = 30, SignedDescriptorSize = 16,
                  PlainDescriptorSize = 12, MaxNameLength = 200, NoValue = 0xFFFFFFFFu };
enum : uint16_t { FlagEncrypted = 0x1, FlagDescriptor = 0x8, MethodStored = 0, MethodDeflated = 8 };
// Field offsets in a local header and in a central header.
enum : uint32_t { LocFlags = 6, LocMethod = 8, LocCrc = 14, LocPacked = 18, LocUnpacked = 22, LocNameLength = 26,
                  LocExtraLength = 28, CenFlags = 8, CenMethod = 10, CenCrc = 16, CenPacked = 20, CenUnpacked = 24,
                  CenNameLength = 28, CenExtraLength = 30, CenCommentLength = 32, CenDisk = 34, CenLocal = 42 };

// A member name for a message: control bytes and quotes escaped, a long name cut.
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

std::string Label(size_t index, const std::string &name)
{
    return "member " + std::to_string(index + 1) + " " + Shown(name);
}

bool IsFolder(const std::string &name)
{
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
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

// A data descriptor after a member's data: the 16-byte signed form the stub skips, or the 12-byte
// form without a signature, either with the central directory's values.
enum class Descriptor { None, Signed, Plain };

Descriptor ReadDescriptor(const Bytes &zip, uint64_t at, uint64_t length, const ZipMember &m)
{
    auto values = [&](uint64_t from) {
        return Get32(zip, from) == m.crc && Get32(zip, from + 4) == m.packed && Get32(zip, from + 8) == m.unpacked;
    };
    if (length == SignedDescriptorSize && Get32(zip, at) == DescriptorSig && values(at + 4))
        return Descriptor::Signed;
    if (length == PlainDescriptorSize && values(at))
        return Descriptor::Plain;
    return Descriptor::None;
}

}  // namespace

bool ParseZip(Span zip, uint32_t base, ZipArchive &archive, std::string &error)
{
    archive = ZipArchive();
    const uint64_t size = zip.size;
    if (size > 0xFFFFFFFFu) {
        error = "archive: larger than 4 GiB";
        return false;
    }
    bool found = false;
    for (uint64_t back = EndRecordSize; back <= size && back <= EndRecordSize + 0xFFFFu && !found; back++) {
        const uint32_t at = uint32_t(size - back);
        if (Get32(zip.data + at) == EndRecordSig && at + EndRecordSize + Get16(zip.data + at + 20) == size) {
            archive.endRecord = at;
            found = true;
        }
    }
    if (!found) {
        error = "archive: no end-of-central-directory record (not a ZIP archive, or cut short)";
        return false;
    }
    const uint32_t end = archive.endRecord;
    const uint16_t disk = Get16(zip.data + end + 4), centralDisk = Get16(zip.data + end + 6);
    const uint16_t entriesHere = Get16(zip.data + end + 8), entries = Get16(zip.data + end + 10);
    const uint32_t centralSize = Get32(zip.data + end + 12), storedCentral = Get32(zip.data + end + 16);
    if ((end >= 20 && Get32(zip.data + end - 20) == Zip64LocatorSig) || entries == 0xFFFF || centralSize == NoValue ||
        storedCentral == NoValue) {
        error = "archive: ZIP64 archives are not supported";
        return false;
    }
    if (disk != 0 || centralDisk != 0 || entriesHere != entries) {
        error = "archive: part of a multi-disk (split or spanned) archive";
        return false;
    }
    archive.centralOffset = storedCentral - base;
    if (storedCentral < base || uint64_t(archive.centralOffset) + centralSize != end) {
        error = "archive: offsets do not add up: the central directory at " + Hex(storedCentral) + " with " +
                std::to_string(centralSize) + " bytes does not end at the end record at " + Hex(uint64_t(end) + base);
        return false;
    }
    if (entries && (archive.centralOffset < LocalHeaderSize || Get32(zip.data + 0) != LocalHeaderSig)) {
        error = "archive: does not start with a local header";
        return false;
    }

    uint64_t at = archive.centralOffset;
    for (uint32_t i = 0; i < entries; i++) {
        const std::string which = "archive: central directory entry " + std::to_string(i + 1) + ": ";
        if (at + CentralHeaderSize > end || Get32(zip.data + at) != CentralHeaderSig) {
            error = which + "missing (the central directory is truncated)";
            return false;
        }
        const uint64_t next = at + CentralHeaderSize + Get16(zip.data + at + CenNameLength) +
                              Get16(zip.data + at + CenExtraLength) + Get16(zip.data + at + CenCommentLength);
        if (next > end) {
            error = which + "runs past the central directory (truncated)";
            return false;
        }
        ZipMember m;
        m.central = uint32_t(at);
        m.flags = Get16(zip.data + at + CenFlags);
        m.method = Get16(zip.data + at + CenMethod);
        m.crc = Get32(zip.data + at + CenCrc);
        m.packed = Get32(zip.data + at + CenPacked);
        m.unpacked = Get32(zip.data + at + CenUnpacked);
        m.name.assign(reinterpret_cast<const char *>(zip.data + at + CentralHeaderSize),
                      Get16(zip.data + at + CenNameLength));
        const uint32_t storedLocal = Get32(zip.data + at + CenLocal);
        if (m.packed == NoValue || m.unpacked == NoValue || storedLocal == NoValue) {
            error = which + "ZIP64 sizes or offsets are not supported";
            return false;
        }
        if (Get16(zip.data + at + CenDisk) != 0) {
            error = which + "lies on another disk (multi-disk archive)";
            return false;
        }
        m.local = storedLocal - base;
        if (storedLocal < base || uint64_t(m.local) + LocalHeaderSize > archive.centralOffset ||
            Get32(zip.data + m.local) != LocalHeaderSig ||
            uint64_t(m.local) + LocalHeaderSize + Get16(zip.data + m.local + LocNameLength) +
                    Get16(zip.data + m.local + LocExtraLength) + m.packed >
                archive.centralOffset) {
            error = which + "offsets do not add up: no whole member at local header offset " + Hex(storedLocal);
            return false;
        }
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
    return true;
}

bool PlanArchive(const Bytes &zip, const ZipArchive &archive, ArchivePlan &plan, std::string &error)
{
    plan = ArchivePlan();
    plan.order = FrontToBack(archive);
    plan.data.assign(archive.members.size(), 0);
    if (archive.members.empty() && archive.centralOffset != 0) {
        error = "archive: " + std::to_string(archive.centralOffset) +
                " bytes before the central directory belong to no member";
        return false;
    }
    for (size_t k = 0; k < plan.order.size(); k++) {
        const size_t i = plan.order[k];
        const ZipMember &m = archive.members[i];
        auto refuse = [&](const std::string &why) {
            error = "archive: " + Label(i, m.name) + ": " + why;
            return false;
        };
        // What the stub cannot unzip however the archive is written.
        if (m.name.size() > MaxNameLength)
            return refuse("its name is " + std::to_string(m.name.size()) +
                          " bytes long; the self-extractor takes names of at most " + std::to_string(MaxNameLength));
        if (m.name.empty())
            return refuse("it has no name");
        if (m.name.find('\0') != std::string::npos)
            return refuse("its name holds a NUL byte, where the self-extractor would end it");
        if (m.method != MethodStored && m.method != MethodDeflated)
            return refuse("compression method " + std::to_string(m.method) +
                          "; the self-extractor unzips only stored (0) and deflated (8) members");

        // Its local header must say what the central directory says, or leave to a data descriptor
        // what it cannot say.
        const uint32_t local = m.local;
        const uint16_t nameLength = Get16(zip, local + LocNameLength);
        const std::string localName(reinterpret_cast<const char *>(&zip[local + LocalHeaderSize]), nameLength);
        const uint16_t flags = Get16(zip, local + LocFlags), method = Get16(zip, local + LocMethod);
        const uint32_t crc = Get32(zip, local + LocCrc), packed = Get32(zip, local + LocPacked),
                       unpacked = Get32(zip, local + LocUnpacked);
        if (localName != m.name)
            return refuse("its local header names it " + Shown(localName));
        if (method != m.method)
            return refuse("its local header gives compression method " + std::to_string(method) +
                          ", the central directory " + std::to_string(m.method));
        if ((flags ^ m.flags) & (FlagEncrypted | FlagDescriptor))
            return refuse("its local header's flags " + Hex(flags) + " and the central directory's " + Hex(m.flags) +
                          " disagree on encryption or a data descriptor");
        if (packed == NoValue || unpacked == NoValue)
            return refuse("ZIP64 sizes in its local header are not supported");
        const bool sameValues = crc == m.crc && packed == m.packed && unpacked == m.unpacked;
        if (!sameValues && !(flags & FlagDescriptor))
            return refuse("its local header gives CRC " + Hex(crc) + " and sizes " + std::to_string(packed) + "/" +
                          std::to_string(unpacked) + ", the central directory " + Hex(m.crc) + " and " +
                          std::to_string(m.packed) + "/" + std::to_string(m.unpacked) +
                          ", and no data descriptor stands for them");

        // Front to back, one record right after the other, as the walk reads them.
        if (k == 0 && local != 0)
            return refuse(std::to_string(local) + " bytes before its local header belong to no member");
        const uint64_t data = uint64_t(local) + LocalHeaderSize + nameLength + Get16(zip, local + LocExtraLength);
        const uint64_t dataEnd = data + m.packed;
        const uint64_t next = k + 1 < plan.order.size() ? archive.members[plan.order[k + 1]].local
                                                        : archive.centralOffset;
        if (next < dataEnd)
            return refuse("its data run into the next record at " + Hex(next));
        const uint64_t gap = next - dataEnd;
        if (flags & FlagDescriptor) {
            const Descriptor descriptor = ReadDescriptor(zip, dataEnd, gap, m);
            if (descriptor == Descriptor::None)
                return refuse(std::to_string(gap) + " bytes follow its data where its data descriptor should be");
            if (!sameValues || descriptor != Descriptor::Signed) {
                plan.rewrite = true;
                plan.streamed++;
            }
        } else if (gap) {
            return refuse(std::to_string(gap) + " bytes follow its data that belong to no member");
        }

        // What the walk does with the member's data.
        if (IsFolder(m.name)) {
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
    return true;
}

Bytes RewriteArchive(const Bytes &zip, const ZipArchive &archive, const ArchivePlan &plan)
{
    auto keepsDescriptor = [](uint16_t flags) {
        return (flags & FlagDescriptor) && (flags & FlagEncrypted);
    };
    auto append = [](Bytes &out, const Bytes &from, size_t at, size_t count) {
        out.insert(out.end(), from.begin() + at, from.begin() + at + count);
    };
    Bytes out;
    out.reserve(zip.size());
    std::vector<uint32_t> moved(archive.members.size());
    for (size_t i : plan.order) {
        const ZipMember &m = archive.members[i];
        const size_t header = out.size();
        moved[i] = uint32_t(header);
        append(out, zip, m.local, plan.data[i] - m.local);
        uint16_t flags = Get16(out, header + LocFlags);
        if (!keepsDescriptor(flags))
            flags = uint16_t(flags & ~FlagDescriptor);
        Put16(out, header + LocFlags, flags);
        Put32(out, header + LocCrc, m.crc);
        Put32(out, header + LocPacked, m.packed);
        Put32(out, header + LocUnpacked, m.unpacked);
        append(out, zip, plan.data[i], m.packed);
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
        append(out, zip, m.central,
               CentralHeaderSize + Get16(zip, m.central + CenNameLength) + Get16(zip, m.central + CenExtraLength) +
                   Get16(zip, m.central + CenCommentLength));
        if (!keepsDescriptor(m.flags))
            Put16(out, header + CenFlags, uint16_t(m.flags & ~FlagDescriptor));
        Put32(out, header + CenLocal, moved[i]);
    }
    const size_t end = out.size();
    append(out, zip, archive.endRecord, zip.size() - archive.endRecord);
    Put32(out, end + 16, central);
    return out;
}

bool ShiftZip(Bytes &zip, const ZipArchive &archive, uint32_t shift, std::string &error)
{
    if (uint64_t(archive.centralOffset) + shift > 0xFFFFFFFFu) {
        error = "archive: its offsets would not fit 32 bits in the self-extractor";
        return false;
    }
    for (const ZipMember &m : archive.members)
        Put32(zip, m.central + CenLocal, m.local + shift);
    Put32(zip, archive.endRecord + 16, archive.centralOffset + shift);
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
    // A member's data, pulled by the byte source: a read that the volume's end cuts short is made up
    // from the next volume.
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
        const std::string who = Label(i, m.name);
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
            if (m.unpacked != 0 || !in.Skip(packed))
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
        const std::string who = "the central header of " + Label(i, m.name);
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
