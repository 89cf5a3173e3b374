// The builder: extends the stub's image by one section that holds the header block and the archive,
// fills in the configuration record and moves the archive's own offsets so that the whole file reads
// as a ZIP archive. The steps, in order: read the archive's records, plan what the walk will meet,
// check every member's data, write the self-extractor and its volumes, and walk what was written as
// the stub will.
#include "sfxbuild.h"

#include <stddef.h>
#include <string.h>

#include <stdio.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <new>

#include "archive.h"
#include "config.h"
#include "stub.h"

namespace sfxbuild {
namespace {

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
            error = "volumes: the first volume is lengthened by " + std::to_string(extra) +
                    " bytes to the file alignment, which leaves nothing for the second";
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

uint32_t CrcOf(Input &in, uint64_t at, uint64_t count)
{
    PieceReader pieces(in, at, count);
    uint32_t crc = 0;
    const uint8_t *data;
    size_t size;
    while (pieces.Next(data, size))
        crc = Crc32(data, size, crc);
    return crc;
}

// The archive's own steps: read, plan and check. Sets the password option for encrypted members.
bool ReadPlanAndCheck(Input &zip, bool asGiven, ZipArchive &archive, ArchivePlan &plan, std::string &error)
{
    if (!ParseZip(zip, 0, archive, error, !asGiven))
        return false;
    if (asGiven) {
        plan = PlanAsGiven(zip, archive);
        return true;
    }
    return PlanArchive(zip, archive, plan, error) && CheckArchiveData(zip, archive, plan, error);
}

}  // namespace

bool BuildTo(const Bytes &stub, Input &zip, const Options &options, Destination &to, Result &result, std::string &error)
{
    result = Result();
    Result &r = result;
    PeImage pe;
    ZipArchive archive;
    ArchivePlan plan;
    Bytes block;
    uint32_t optionFlags = options.optionFlags;
    if ((optionFlags & OptMultiVolume) && options.volumeSizes.empty()) {
        error = "the multi-volume option (0x1000) needs volumes: without them the self-extractor would ask for "
                "disks that were never written; give --volumes, or leave the option out";
        return false;
    }
    if (!ParseStub(stub, pe, error) || !ReadPlanAndCheck(zip, options.archiveAsGiven, archive, plan, error) ||
        !MakeHeaderBlock(options, block, error))
        return false;
    r.notes = plan.notes;

    // Where everything lands: the archive's layout is counted before a byte is written.
    const bool multiVolume = !options.volumeSizes.empty();
    const bool exeVolumes = (options.optionFlags & OptExeVolumes) != 0;
    const uint64_t sectionStart = AlignUp(stub.size(), pe.fileAlignment);
    const uint64_t firstLocal = sectionStart + block.size();
    // A set of .ZIP volumes keeps the archive's own offsets; elsewhere they count the file in front.
    const uint32_t base = multiVolume && !exeVolumes ? 0 : uint32_t(firstLocal);
    ArchiveLayout layout;
    CountingSink counted;
    if (!WriteArchive(zip, archive, plan, base, counted, layout, error))
        return false;
    if (firstLocal + layout.size > 0xFFFFFFFFu) {
        error = "the self-extractor would be larger than 4 GiB";
        return false;
    }
    if (plan.rewrite)
        r.notes.push_back("it is written anew as a plain archive with full local headers (" + std::to_string(plan.end) +
                          " bytes before, " + std::to_string(layout.size) + " after)");
    if (plan.encrypted && !(optionFlags & OptEncrypted)) {
        optionFlags |= OptEncrypted;
        r.notes.push_back("the archive holds encrypted members: password option 0x100 set, so the self-extractor "
                          "asks for the password before it unzips");
    }
    std::vector<uint64_t> pieces;
    if (!multiVolume)
        pieces.push_back(layout.size);
    else if (!CutVolumes(layout.size, options.volumeSizes, exeVolumes, block.size(), pe.fileAlignment, pieces, error))
        return false;
    const uint64_t payload = !multiVolume ? layout.size : exeVolumes ? pieces[0] : 0;

    // The appended section: header block, then archive, padded to the file alignment. An empty one
    // still gets one unit of padding, so that the loader never meets a section without size.
    const uint64_t dataSize = block.size() + payload;
    const uint64_t rawSize = std::max<uint64_t>(AlignUp(dataSize, pe.fileAlignment), pe.fileAlignment);
    if (sectionStart + rawSize > 0xFFFFFFFFu) {
        error = "the self-extractor would be larger than 4 GiB";
        return false;
    }
    Bytes head = stub;
    head.resize(sectionStart, 0);
    head.insert(head.end(), block.begin(), block.end());
    AddSection(head, pe, sectionStart, rawSize);
    r.firstLocalHeaderOffset = options.firstLocalHeaderOffset.value_or(uint32_t(firstLocal));
    const bool hasBlock = options.rawHeaderBlock || options.headerBlock;
    r.headerBlockOffset = options.headerBlockOffset.value_or(hasBlock ? uint32_t(sectionStart) : 0);
    r.endRecordOffset = options.endRecordOffset.value_or(multiVolume ? 0 : uint32_t(firstLocal + layout.endRecord));
    r.byteTotal = options.byteTotal.value_or(uint32_t(archive.byteTotal));
    r.entryPointRva = options.entryPointRva.value_or(pe.entryPoint);
    r.optionFlags = optionFlags;
    FillRecord(head, pe.record, r, options.completionMark);

    // Written front to back: the stub with its new section and record, the header block, the archive
    // (cut into the volumes of a set), the padding.
    Output &image = to.Image();
    image.Put(head);
    std::vector<Output *> volumes;
    VolumeCutter cutter(pieces, [&](size_t piece) -> Output & {
        if (!multiVolume || (exeVolumes && piece == 0))
            return image;
        const size_t index = piece - (exeVolumes ? 1 : 0);
        if (index == volumes.size())
            volumes.push_back(&to.Volume(index, exeVolumes));
        return *volumes[index];
    });
    ArchiveLayout written;
    if (!WriteArchive(zip, archive, plan, base, cutter, written, error))
        return false;
    const Bytes padding(size_t(sectionStart + rawSize - image.Written()), 0);
    image.Put(padding);

    // The CRC over the final bytes of the leading part, which the record's overrides may have moved.
    Input &file = image.Contents();
    r.imageSize = file.Size();
    r.crcStart = optionFlags & OptCrcFromSectionTable ? pe.sectionTable : 0;
    const uint64_t crcEnd = std::min<uint64_t>(r.firstLocalHeaderOffset, r.imageSize);
    const uint32_t crc = options.computeLeadingCrc && crcEnd > r.crcStart ? CrcOf(file, r.crcStart, crcEnd - r.crcStart)
                                                                          : 0;
    r.leadingCrc = options.leadingCrc.value_or(options.computeLeadingCrc ? crc : 0);
    uint8_t field[4];
    Put32(field, r.leadingCrc);
    image.PatchAt(pe.record + RecLeadingCrc, field, sizeof field);

    // The finished file, walked as the stub will walk it; the corruptions that tests ask for come after.
    std::vector<Input *> walked, stored;
    SliceInput own(file, firstLocal, r.imageSize - firstLocal), ownPiece(file, firstLocal, payload);
    if (!multiVolume || exeVolumes) {
        walked.push_back(&own);
        stored.push_back(&ownPiece);
    }
    for (Output *v : volumes) {
        walked.push_back(&v->Contents());
        stored.push_back(&v->Contents());
        r.volumeSizes.push_back(v->Written());
    }
    JoinedInput archiveAsStored(stored);
    if (!options.archiveAsGiven && !WalkAsTheStub(archiveAsStored, base, walked, multiVolume, error))
        return false;

    for (const auto &c : options.corrupt) {
        if (c.first >= r.imageSize) {
            error = "corruption at " + Hex(c.first) + " lies beyond the end of the file (" + Hex(r.imageSize) + ")";
            return false;
        }
        uint8_t byte;
        file.ReadAt(c.first, &byte, 1);
        byte ^= c.second;
        image.PatchAt(c.first, &byte, 1);
    }
    r.recordOffset = pe.record;
    r.sectionTableOffset = pe.sectionTable;
    r.sectionEntryOffset = NewSectionEntry(pe);
    r.sectionOffset = uint32_t(sectionStart);
    return true;
}

bool Guarded(const std::function<bool()> &build, std::string &error)
{
    try {
        return build();
    } catch (const IoError &e) {
        error = e.what();
    } catch (const std::bad_alloc &) {
        error = "out of memory";
    } catch (const std::exception &e) {
        error = std::string("internal error: ") + e.what();
    }
    return false;
}

namespace {

class MemoryDestination : public Destination {
public:
    Output &Image() override { return image_; }
    Output &Volume(size_t index, bool) override
    {
        while (volumes_.size() <= index)
            volumes_.emplace_back(new MemoryOutput);
        return *volumes_[index];
    }
    void Into(Result &result)
    {
        result.image = image_.Take();
        for (auto &v : volumes_)
            result.volumes.push_back(v->Take());
    }

private:
    MemoryOutput image_;
    std::vector<std::unique_ptr<MemoryOutput>> volumes_;
};

}  // namespace

bool Build(const Bytes &stub, const Bytes &zip, const Options &options, Result &result, std::string &error)
{
    MemoryInput input(zip);
    MemoryDestination to;
    if (Guarded([&] { return BuildTo(stub, input, options, to, result, error); }, error)) {
        to.Into(result);
        return true;
    }
    result = Result();
    return false;
}

bool ReadFile(const std::string &path, Bytes &data, std::string &error)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    data.clear();
    Bytes piece(LargePiece);
    size_t got;
    while ((got = fread(piece.data(), 1, piece.size(), f)) > 0)
        data.insert(data.end(), piece.begin(), piece.begin() + got);
    const bool failed = ferror(f);
    fclose(f);
    if (failed) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteFile(const std::string &path, const Bytes &data, std::string &error)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool written = f && fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f)
        written = fclose(f) == 0 && written;
    if (!written) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace sfxbuild
