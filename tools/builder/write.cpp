// Writing the archive as the self-extractor holds it: front to back into a sink, its records as the
// plan has them and every member's data copied a piece at a time from where they lie.
#include <algorithm>

#include "archive.h"

namespace sfxbuild {
namespace {

// An encrypted member keeps bit 3 and a descriptor: its password check byte depends on the bit.
bool KeepsDescriptor(uint16_t flags)
{
    return (flags & FlagDescriptor) && (flags & FlagEncrypted);
}

// The archive's bytes as they stand, but for its offsets, which `base` moves: every central header's
// local header offset and the end record's central directory offset.
bool WriteAsItStands(Input &zip, const ZipArchive &archive, const ArchivePlan &plan, uint32_t base, ByteSink &out,
                     std::string &error)
{
    if (base == 0) {
        out.Copy(zip, 0, plan.end);
        return true;
    }
    if (uint64_t(archive.centralOffset) + base >= NoValue) {
        error = "archive: its offsets would not fit 32 bits in the self-extractor";
        return false;
    }
    if (archive.zip64 || std::any_of(archive.members.begin(), archive.members.end(),
                                     [](const ZipMember &m) { return m.zip64; })) {
        error = "archive: ZIP64 records cannot be moved as they stand; let the builder write the archive anew";
        return false;
    }
    out.Copy(zip, 0, archive.centralOffset);
    RecordReader directory(zip);
    for (const ZipMember &m : archive.members) {
        const uint8_t *h = directory.At(m.central, CentralHeaderSize);
        const size_t length = CentralHeaderSize + Get16(h + CenNameLength) + Get16(h + CenExtraLength) +
                              Get16(h + CenCommentLength);
        h = directory.At(m.central, length);
        Bytes header(h, h + length);
        Put32(header, CenLocal, m.local + base);
        out.Put(header);
    }
    Bytes end = zip.Read(archive.endRecord, EndRecordSize);
    Put32(end, EndCentral, archive.centralOffset + base);
    out.Put(end);
    out.Copy(zip, archive.endRecord + EndRecordSize, plan.end - archive.endRecord - EndRecordSize);
    return true;
}

// The archive written anew as a plain archive (archive.h).
bool WriteAnew(Input &zip, const ZipArchive &archive, const ArchivePlan &plan, uint32_t base, ByteSink &out,
               ArchiveLayout &layout, std::string &error)
{
    const uint64_t start = out.Written();
    std::vector<uint32_t> moved(archive.members.size());
    RecordReader locals(zip, 4096);
    for (size_t i : plan.order) {
        const ZipMember &m = archive.members[i];
        const uint8_t *h = locals.At(m.local, LocalHeaderSize);
        const uint16_t nameLength = Get16(h + LocNameLength), extraLength = Get16(h + LocExtraLength);
        h = locals.At(m.local, LocalHeaderSize + nameLength + extraLength);
        Bytes header(h, h + LocalHeaderSize + nameLength);
        const Bytes extra = WithoutExtra({ h + LocalHeaderSize + nameLength, extraLength }, Zip64ExtraId);
        moved[i] = uint32_t(out.Written() - start);
        uint16_t flags = Get16(header, LocFlags);
        if (!KeepsDescriptor(flags))
            flags = uint16_t(flags & ~FlagDescriptor);
        Put16(header, LocFlags, flags);
        Put32(header, LocCrc, m.crc);
        Put32(header, LocPacked, m.packed);
        Put32(header, LocUnpacked, m.unpacked);
        Put16(header, LocExtraLength, uint16_t(extra.size()));
        out.Put(header);
        out.Put(extra);
        out.Copy(zip, plan.data[i], m.packed);
        if (flags & FlagDescriptor) {
            uint8_t d[SignedDescriptorSize];
            Put32(d, DescriptorSig);
            Put32(d + 4, m.crc);
            Put32(d + 8, m.packed);
            Put32(d + 12, m.unpacked);
            out.Put(d, sizeof d);
        }
    }
    layout.central = out.Written() - start;
    if (layout.central + base >= NoValue) {
        error = "archive: its offsets would not fit 32 bits in the self-extractor";
        return false;
    }
    RecordReader directory(zip);
    for (size_t i = 0; i < archive.members.size(); i++) {
        const ZipMember &m = archive.members[i];
        const uint8_t *h = directory.At(m.central, CentralHeaderSize);
        const uint16_t nameLength = Get16(h + CenNameLength), extraLength = Get16(h + CenExtraLength),
                       commentLength = Get16(h + CenCommentLength);
        h = directory.At(m.central, CentralHeaderSize + nameLength + extraLength + commentLength);
        Bytes header(h, h + CentralHeaderSize + nameLength);
        const Bytes extra = WithoutExtra({ h + CentralHeaderSize + nameLength, extraLength }, Zip64ExtraId);
        if (!KeepsDescriptor(m.flags))
            Put16(header, CenFlags, uint16_t(m.flags & ~FlagDescriptor));
        Put32(header, CenPacked, m.packed);
        Put32(header, CenUnpacked, m.unpacked);
        Put16(header, CenExtraLength, uint16_t(extra.size()));
        Put16(header, CenDisk, 0);
        Put32(header, CenLocal, moved[i] + base);
        out.Put(header);
        out.Put(extra);
        out.Put(h + CentralHeaderSize + nameLength + extraLength, commentLength);
    }
    const uint64_t centralSize = out.Written() - start - layout.central;
    layout.endRecord = out.Written() - start;
    Bytes end = zip.Read(archive.endRecord, archive.end - archive.endRecord);
    Put16(end, EndDisk, 0);
    Put16(end, EndCentralDisk, 0);
    Put16(end, EndEntriesHere, uint16_t(archive.members.size()));
    Put16(end, EndEntries, uint16_t(archive.members.size()));
    Put32(end, EndCentralSize, uint32_t(centralSize));
    Put32(end, EndCentral, uint32_t(layout.central + base));
    out.Put(end);
    layout.size = out.Written() - start;
    return true;
}

}  // namespace

bool WriteArchive(Input &zip, const ZipArchive &archive, const ArchivePlan &plan, uint32_t base, ByteSink &out,
                  ArchiveLayout &layout, std::string &error)
{
    layout = ArchiveLayout();
    if (plan.rewrite)
        return WriteAnew(zip, archive, plan, base, out, layout, error);
    const uint64_t start = out.Written();
    if (!WriteAsItStands(zip, archive, plan, base, out, error))
        return false;
    layout.size = out.Written() - start;
    layout.central = archive.centralOffset;
    layout.endRecord = archive.endRecord;
    return true;
}

}  // namespace sfxbuild
