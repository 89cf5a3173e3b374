// Writing: the archive as the self-extractor holds it, front to back into a sink, its records as the
// plan has them and every member's data copied a piece at a time from where they lie; and the
// self-extractor around it, cut into the volumes of a set.
#include "write.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <functional>

#include "config.h"
#include "stubdecoder.h"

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


namespace {

// The sizes of the pieces a set cuts the archive into, as `sizes` asks for them; the last piece takes
// the rest. With .EXE volumes the program reads its own file to the end as the first volume, so no
// padding may follow the first piece there: it is lengthened to end where the section's raw data end,
// and the bytes it takes come off the second piece, so that every later cut stays where it was asked.
bool CutVolumes(uint64_t archiveSize, std::vector<uint32_t> sizes, bool exeVolumes, uint64_t blockSize,
                uint32_t fileAlignment, std::vector<uint64_t> &pieces, std::string &error)
{
    if (exeVolumes && sizes.size() > 1) {
        const uint32_t extra = uint32_t(AlignUp(blockSize + sizes[0], fileAlignment) - blockSize - sizes[0]);
        if (sizes.size() > 2 && sizes[1] <= extra) {
            error = "volumes: the first volume is lengthened by " + Counted(extra, "byte", "bytes") +
                    " to the file alignment, which leaves nothing for the second";
            return false;
        }
        sizes[0] += extra;
        sizes[1] = sizes.size() > 2 ? sizes[1] - extra : sizes[1];
    }
    uint64_t at = 0;
    for (size_t i = 0; i < sizes.size(); i++) {
        const bool last = i + 1 == sizes.size();
        if (!last && (sizes[i] == 0 || sizes[i] >= archiveSize - at)) {
            error = "volumes: the archive (" + std::to_string(archiveSize) + " bytes) ends before volume " +
                    std::to_string(i + 2) + " could start; give fewer or smaller volumes (and no empty one)";
            return false;
        }
        pieces.push_back(last ? archiveSize - at : sizes[i]);
        at += pieces.back();
    }
    return true;
}

// Every file of a set stays below 2 GiB. On a volume the self-extractor passes over a member's data by
// measuring what is left to the volume's end and stepping back from there with one signed 32-bit seek,
// which reaches back 2 GiB at most: in a larger file, data that end near its start would be missed, and
// the walk would go on at the volume's end. Below 2 GiB every such step is within reach, as it is on the
// disks' files the self-extractor was made for. What counts is the file: the first of .EXE volumes is
// the program's own, with the program and the header block in front of its piece.
enum : uint64_t { VolumeLimit = uint64_t(1) << 31 };

bool VolumesFitTheSeek(const SelfExtractorLayout &l, std::string &error)
{
    for (size_t i = 0; i < l.pieces.size(); i++) {
        const bool own = l.exeVolumes && i == 0;
        const uint64_t size = own ? l.sectionStart + l.rawSize : l.pieces[i];
        if (size < VolumeLimit)
            continue;
        const char *which = own ? ", the self-extractor itself with the program in front of its piece,"
                            : i + 1 == l.pieces.size() ? ", the last, which takes the rest of the archive,"
                                                       : "";
        error = "volumes: volume " + std::to_string(i + 1) + which + " would be " + std::to_string(size) +
                " bytes; volumes must stay below 2 GiB (" + std::to_string(VolumeLimit) + " bytes), since the "
                "self-extractor passes over a member's data on a volume by stepping back from the volume's end "
                "with one signed 32-bit seek; give volume sizes below 2 GiB, and enough of them that the last "
                "volume, which takes the rest, stays below too";
        return false;
    }
    return true;
}

// The archive's bytes cut into pieces, each going to its own output; the last takes what is left.
class VolumeCutter : public ByteSink {
public:
    VolumeCutter(const std::vector<uint64_t> &pieces, std::function<Output &(size_t)> output)
        : pieces_(pieces), output_(std::move(output))
    {
    }
    void Put(const uint8_t *data, size_t count) override
    {
        while (count) {
            const size_t take = size_t(std::min<uint64_t>(count, Room()));
            if (take) {
                output_(piece_).Put(data, take);
                data += take;
                count -= take;
                filled_ += take;
                written_ += take;
            } else {
                piece_++;
                filled_ = 0;
            }
        }
    }

private:
    uint64_t Room() const { return piece_ + 1 >= pieces_.size() ? UINT64_MAX : pieces_[piece_] - filled_; }

    const std::vector<uint64_t> &pieces_;
    std::function<Output &(size_t)> output_;
    size_t piece_ = 0;
    uint64_t filled_ = 0;
};

// Record field offsets.
enum : uint32_t { RecLeadingCrc = 8, RecFirstLocal = 12, RecHeaderBlock = 16, RecEndRecord = 20, RecByteTotal = 24,
                  RecOptionFlags = 28, RecCompletionMark = 42, RecEntryPoint = 54 };
static_assert(offsetof(SfxConfigRecord, leadingCrc) == RecLeadingCrc, "record layout");
static_assert(offsetof(SfxConfigRecord, firstLocalHeaderOffset) == RecFirstLocal, "record layout");
static_assert(offsetof(SfxConfigRecord, headerBlockOffset) == RecHeaderBlock, "record layout");
static_assert(offsetof(SfxConfigRecord, endRecordOffset) == RecEndRecord, "record layout");
static_assert(offsetof(SfxConfigRecord, byteTotal) == RecByteTotal, "record layout");
static_assert(offsetof(SfxConfigRecord, optionFlags) == RecOptionFlags, "record layout");
static_assert(offsetof(SfxConfigRecord, completionMark) == RecCompletionMark, "record layout");
static_assert(offsetof(SfxConfigRecord, entryPointRva) == RecEntryPoint, "record layout");

// The record, overrides included; its CRC field stays zero until the file is complete.
void FillRecord(Bytes &image, uint32_t rec, const Result &r, int16_t completionMark)
{
    Put32(image, rec + RecFirstLocal, r.firstLocalHeaderOffset);
    Put32(image, rec + RecHeaderBlock, r.headerBlockOffset);
    Put32(image, rec + RecEndRecord, r.endRecordOffset);
    Put32(image, rec + RecByteTotal, r.byteTotal);
    Put32(image, rec + RecOptionFlags, r.optionFlags);
    Put16(image, rec + RecCompletionMark, uint16_t(completionMark));
    Put32(image, rec + RecEntryPoint, r.entryPointRva);
    Put32(image, rec + RecLeadingCrc, 0);
    memset(&image[rec + offsetof(SfxConfigRecord, reserved1)], 0, sizeof SfxConfigRecord::reserved1);
    memset(&image[rec + offsetof(SfxConfigRecord, reserved2)], 0, sizeof SfxConfigRecord::reserved2);
    memset(&image[rec + offsetof(SfxConfigRecord, reserved3)], 0, sizeof SfxConfigRecord::reserved3);
}

}  // namespace

bool MakeHeaderBlock(const Options &options, Bytes &block, std::string &error)
{
    block.clear();
    if (options.rawHeaderBlock) {
        block = *options.rawHeaderBlock;
        return true;
    }
    if (!options.headerBlock)
        return true;
    struct Field { const std::string *text; const char *name; size_t room; };
    const Field fields[] = { { &options.folder, "folder", FolderRoom },
                             { &options.unused, "unused string", 0 },
                             { &options.startPrompt, "start prompt", StartPromptRoom },
                             { &options.caption, "caption", CaptionRoom },
                             { &options.info, "info text", InfoTextRoom } };
    for (const Field &f : fields) {
        if (f.text->find('\0') != std::string::npos) {
            error = std::string("header block: the ") + f.name + " holds a NUL byte";
            return false;
        }
        if (f.room && f.text->size() > f.room) {
            error = std::string("header block: the ") + f.name + " is " + std::to_string(f.text->size()) +
                    " characters long, the stub keeps at most " + std::to_string(f.room);
            return false;
        }
        block.insert(block.end(), f.text->begin(), f.text->end());
        block.push_back(0);
    }
    if (block.size() > HeaderBlockMax) {
        error = "header block: " + std::to_string(block.size()) + " bytes, at most " +
                std::to_string(HeaderBlockMax) + " are allowed";
        return false;
    }
    return true;
}


bool LayOut(const Bytes &stub, const PeImage &pe, const Bytes &block, Input &zip, const ZipArchive &archive,
            const ArchivePlan &plan, const Options &options, SelfExtractorLayout &layout, std::string &error)
{
    SelfExtractorLayout &l = layout;
    l.multiVolume = !options.volumeSizes.empty();
    l.exeVolumes = (options.optionFlags & OptExeVolumes) != 0;
    l.sectionStart = AlignUp(stub.size(), pe.fileAlignment);
    l.firstLocal = l.sectionStart + block.size();
    // A set of .ZIP volumes keeps the archive's own offsets; elsewhere they count the file in front.
    l.base = l.multiVolume && !l.exeVolumes ? 0 : uint32_t(l.firstLocal);
    CountingSink counted;
    if (!WriteArchive(zip, archive, plan, l.base, counted, l.archive, error))
        return false;
    if (l.firstLocal + l.archive.size > 0xFFFFFFFFu) {
        error = "the self-extractor would be larger than 4 GiB";
        return false;
    }
    if (!l.multiVolume)
        l.pieces.push_back(l.archive.size);
    else if (!CutVolumes(l.archive.size, options.volumeSizes, l.exeVolumes, block.size(), pe.fileAlignment, l.pieces,
                         error))
        return false;
    l.inFile = !l.multiVolume ? l.archive.size : l.exeVolumes ? l.pieces[0] : 0;
    // The appended section: header block, then archive, padded to the file alignment. An empty one
    // still gets one unit of padding, so that the loader never meets a section without size.
    l.rawSize = std::max<uint64_t>(AlignUp(block.size() + l.inFile, pe.fileAlignment), pe.fileAlignment);
    if (l.sectionStart + l.rawSize > 0xFFFFFFFFu) {
        error = "the self-extractor would be larger than 4 GiB";
        return false;
    }
    return !l.multiVolume || VolumesFitTheSeek(l, error);
}

bool WriteSelfExtractor(const Bytes &stub, const PeImage &pe, const Bytes &block, Input &zip,
                        const ZipArchive &archive, const ArchivePlan &plan, const Options &options,
                        const SelfExtractorLayout &layout, uint32_t optionFlags, Destination &to,
                        std::vector<Output *> &volumes, Result &result, std::string &error)
{
    const SelfExtractorLayout &l = layout;
    Result &r = result;
    Bytes head = stub;
    head.resize(l.sectionStart, 0);
    head.insert(head.end(), block.begin(), block.end());
    AddSection(head, pe, l.sectionStart, l.rawSize);
    r.firstLocalHeaderOffset = options.firstLocalHeaderOffset.value_or(uint32_t(l.firstLocal));
    const bool hasBlock = options.rawHeaderBlock || options.headerBlock;
    r.headerBlockOffset = options.headerBlockOffset.value_or(hasBlock ? uint32_t(l.sectionStart) : 0);
    r.endRecordOffset =
        options.endRecordOffset.value_or(l.multiVolume ? 0 : uint32_t(l.firstLocal + l.archive.endRecord));
    r.byteTotal = options.byteTotal.value_or(uint32_t(archive.byteTotal));
    r.entryPointRva = options.entryPointRva.value_or(pe.entryPoint);
    r.optionFlags = optionFlags;
    FillRecord(head, pe.record, r, options.completionMark);

    Output &image = to.Image();
    image.Put(head);
    VolumeCutter cutter(l.pieces, [&](size_t piece) -> Output & {
        if (!l.multiVolume || (l.exeVolumes && piece == 0))
            return image;
        const size_t index = piece - (l.exeVolumes ? 1 : 0);
        if (index == volumes.size())
            volumes.push_back(&to.Volume(index, l.exeVolumes));
        return *volumes[index];
    });
    ArchiveLayout written;
    if (!WriteArchive(zip, archive, plan, l.base, cutter, written, error))
        return false;
    if (written.size != l.archive.size || written.endRecord != l.archive.endRecord) {
        error = "archive: it changed while it was being read";
        return false;
    }
    const Bytes padding(size_t(l.sectionStart + l.rawSize - image.Written()), 0);
    image.Put(padding);
    r.imageSize = image.Written();
    for (Output *v : volumes)
        r.volumeSizes.push_back(v->Written());

    // The CRC over the final bytes of the leading part, which the record's overrides may have moved.
    r.crcStart = optionFlags & OptCrcFromSectionTable ? pe.sectionTable : 0;
    const uint64_t crcEnd = std::min<uint64_t>(r.firstLocalHeaderOffset, r.imageSize);
    const uint32_t crc = options.computeLeadingCrc && crcEnd > r.crcStart
                             ? CrcOf(image.Contents(), r.crcStart, crcEnd - r.crcStart)
                             : 0;
    r.leadingCrc = options.leadingCrc.value_or(options.computeLeadingCrc ? crc : 0);
    uint8_t field[4];
    Put32(field, r.leadingCrc);
    image.PatchAt(pe.record + RecLeadingCrc, field, sizeof field);
    r.recordOffset = pe.record;
    r.sectionTableOffset = pe.sectionTable;
    r.sectionEntryOffset = NewSectionEntry(pe);
    r.sectionOffset = uint32_t(l.sectionStart);
    return true;
}

}  // namespace sfxbuild
