// The builder: extends the stub's image by one section that holds the header block and the archive,
// fills in the configuration record and moves the archive's own offsets so that the whole file reads
// as a ZIP archive.
#include "sfxbuild.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>

#include "archive.h"
#include "config.h"

namespace sfxbuild {
namespace {

const uint8_t Marker[SfxMarkerLength] = { SFX_MARKER_BYTES };
enum : uint32_t { SectionEntrySize = 40 };

uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

// What the builder needs to know of the stub's image.
struct PeImage {
    uint32_t ntHeaders = 0, optionalHeader = 0, sectionTable = 0, sections = 0;
    uint32_t fileAlignment = 0, sectionAlignment = 0, sizeOfHeaders = 0, entryPoint = 0;
    uint64_t rawEnd = 0, firstRaw = 0, virtualEnd = 0;
    uint32_t record = 0;
};

// Optional header fields at the same place in PE32 and PE32+.
enum : uint32_t { OptEntryPoint = 16, OptSectionAlignment = 32, OptFileAlignment = 36, OptSizeOfImage = 56,
                  OptSizeOfHeaders = 60, OptFieldsEnd = 64 };

bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

bool ParseStub(const std::vector<uint8_t> &stub, PeImage &pe, std::string &error)
{
    const uint64_t size = stub.size();
    if (size < 64 || stub[0] != 'M' || stub[1] != 'Z') {
        error = "stub: not an executable (no DOS header)";
        return false;
    }
    pe.ntHeaders = Get32(stub, 60);
    if (uint64_t(pe.ntHeaders) + 24 > size || Get32(stub, pe.ntHeaders) != 0x00004550) {
        error = "stub: no PE signature at e_lfanew " + Hex(pe.ntHeaders);
        return false;
    }
    pe.sections = Get16(stub, pe.ntHeaders + 6);
    const uint32_t optionalSize = Get16(stub, pe.ntHeaders + 20);
    pe.optionalHeader = pe.ntHeaders + 24;
    pe.sectionTable = pe.optionalHeader + optionalSize;
    if (optionalSize < OptFieldsEnd || pe.sectionTable > size) {
        error = "stub: optional header missing or cut short";
        return false;
    }
    const uint16_t magic = Get16(stub, pe.optionalHeader);
    if (magic != 0x10b && magic != 0x20b) {
        error = "stub: optional header is neither PE32 nor PE32+ (magic " + Hex(magic) + ")";
        return false;
    }
    pe.entryPoint = Get32(stub, pe.optionalHeader + OptEntryPoint);
    pe.sectionAlignment = Get32(stub, pe.optionalHeader + OptSectionAlignment);
    pe.fileAlignment = Get32(stub, pe.optionalHeader + OptFileAlignment);
    pe.sizeOfHeaders = Get32(stub, pe.optionalHeader + OptSizeOfHeaders);
    if (!IsPowerOfTwo(pe.fileAlignment) || !IsPowerOfTwo(pe.sectionAlignment)) {
        error = "stub: file or section alignment is not a power of two";
        return false;
    }
    const uint64_t tableEnd = uint64_t(pe.sectionTable) + uint64_t(SectionEntrySize) * pe.sections;
    if (pe.sections == 0 || tableEnd > size) {
        error = "stub: section table missing or cut short";
        return false;
    }
    pe.rawEnd = pe.sizeOfHeaders;
    pe.firstRaw = pe.sizeOfHeaders;
    for (uint32_t i = 0; i < pe.sections; i++) {
        const size_t entry = pe.sectionTable + i * SectionEntrySize;
        const uint32_t virtualSize = Get32(stub, entry + 8), virtualAddress = Get32(stub, entry + 12);
        const uint32_t rawSize = Get32(stub, entry + 16), rawPointer = Get32(stub, entry + 20);
        if (memcmp(&stub[entry], SFX_SECTION_NAME, 8) == 0) {
            error = "stub: already a self-extractor (it has a " SFX_SECTION_NAME " section)";
            return false;
        }
        if (rawSize) {
            pe.rawEnd = std::max<uint64_t>(pe.rawEnd, uint64_t(rawPointer) + rawSize);
            pe.firstRaw = std::min<uint64_t>(pe.firstRaw, rawPointer);
        }
        const uint64_t span = virtualSize ? virtualSize : rawSize;
        pe.virtualEnd = std::max(pe.virtualEnd, AlignUp(uint64_t(virtualAddress) + span, pe.sectionAlignment));
    }
    if (pe.rawEnd > size) {
        error = "stub: cut short (its sections run to " + Hex(pe.rawEnd) + ", the file ends at " + Hex(size) + ")";
        return false;
    }
    if (pe.rawEnd < size) {
        error = "stub: has an overlay of " + std::to_string(size - pe.rawEnd) + " bytes after its last section"
                " at " + Hex(pe.rawEnd) + " (a symbol table or a certificate?): strip it first";
        return false;
    }
    if (tableEnd + SectionEntrySize > pe.firstRaw) {
        error = "stub: no room for another section entry: the section table ends at " + Hex(tableEnd) +
                " and the headers end at " + Hex(pe.firstRaw);
        return false;
    }

    size_t found = 0, count = 0;
    for (size_t at = 0; at + SfxMarkerLength <= stub.size(); at++) {
        if (stub[at] == Marker[0] && memcmp(&stub[at], Marker, SfxMarkerLength) == 0) {
            found = at;
            count++;
        }
    }
    if (count != 1) {
        error = count ? "stub: the configuration record's marker occurs " + std::to_string(count) + " times"
                      : std::string("stub: no configuration record (its marker is missing)");
        return false;
    }
    if (found + SfxConfigSize > size) {
        error = "stub: the configuration record runs past the end of the file";
        return false;
    }
    pe.record = uint32_t(found);
    return true;
}

bool MakeHeaderBlock(const Options &options, std::vector<uint8_t> &block, std::string &error)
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

// Cuts `archive` into the pieces that `sizes` asks for; the last piece takes the rest.
bool CutVolumes(const std::vector<uint8_t> &archive, const std::vector<uint32_t> &sizes,
                std::vector<std::vector<uint8_t>> &pieces, std::string &error)
{
    size_t at = 0;
    for (size_t i = 0; i < sizes.size(); i++) {
        const bool last = i + 1 == sizes.size();
        if (!last && (sizes[i] == 0 || sizes[i] >= archive.size() - at)) {
            error = "volumes: the archive (" + std::to_string(archive.size()) + " bytes) ends before volume " +
                    std::to_string(i + 2) + " could start; give fewer or smaller volumes (and no empty one)";
            return false;
        }
        const size_t take = last ? archive.size() - at : sizes[i];
        pieces.emplace_back(archive.begin() + at, archive.begin() + at + take);
        at += take;
    }
    return true;
}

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

}  // namespace

uint32_t Crc32(const uint8_t *data, size_t count, uint32_t crc)
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < count; i++)
        crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
    return ~crc;
}

namespace {

// The archive as the stub can walk it: refused with the member and the reason when it cannot be
// unzipped or its data are not what the self-extractor will check them to be, written anew when it was
// streamed, holds ZIP64 records or stands behind a prefix, cut where its end record ends. Sets the
// password option for encrypted members.
bool PrepareArchive(const std::vector<uint8_t> &original, bool asGiven, std::vector<uint8_t> &repaired, Span &zip,
                    ZipArchive &archive, uint32_t &optionFlags, std::vector<std::string> &notes, std::string &error)
{
    ArchivePlan plan;
    zip = All(original);
    if (!ParseZip(zip, 0, archive, error, !asGiven))
        return false;
    if (asGiven)
        return true;
    if (!PlanArchive(original, archive, plan, error) || !CheckArchiveData(original, archive, plan, error))
        return false;
    notes.insert(notes.end(), plan.notes.begin(), plan.notes.end());
    if (archive.end < original.size()) {
        notes.push_back(std::to_string(original.size() - archive.end) + " bytes after the end record" +
                        (archive.end - archive.endRecord > 22 ? " and its comment" : "") +
                        " belong to no record: they are left out");
        zip.size = archive.end;
    }
    if (plan.rewrite) {
        const size_t members = archive.members.size();
        if (archive.prefix)
            notes.push_back(std::to_string(archive.prefix) + " bytes in front of the archive belong to no record (" +
                            (archive.shift == archive.prefix ? std::string("its offsets do not count them")
                             : archive.shift == 0
                                 ? std::string("its offsets count them, as zip -A writes them")
                                 : "its offsets count " + std::to_string(archive.prefix - archive.shift) + " of them") +
                            "): they are left out");
        if (plan.descriptorBit)
            notes.push_back(std::to_string(plan.descriptorBit) + " of " + std::to_string(members) +
                            " members have bit 3 (data descriptor) in one of their two headers only; the local "
                            "header's is taken");
        if (plan.streamed)
            notes.push_back("the archive was streamed: " + std::to_string(plan.streamed) + " of " +
                            std::to_string(members) +
                            " local headers lacked the sizes or the CRC, or their data descriptors were not the "
                            "16-byte signed form");
        if (plan.zip64 || archive.zip64)
            notes.push_back("the archive holds ZIP64 records for values that fit 32 bits (" +
                            (plan.zip64 ? "in " + std::to_string(plan.zip64) + " of " + std::to_string(members) +
                                              " members" + (archive.zip64 ? ", and " : "")
                                        : std::string()) +
                            (archive.zip64 ? "a ZIP64 end record" : "") + ")");
        repaired = RewriteArchive(original, archive, plan);
        notes.push_back("it is written anew as a plain archive with full local headers (" + std::to_string(zip.size) +
                        " bytes before, " + std::to_string(repaired.size()) + " after)");
        zip = All(repaired);
        if (!ParseZip(zip, 0, archive, error))
            return false;
    }
    if (plan.encrypted && !(optionFlags & OptEncrypted)) {
        optionFlags |= OptEncrypted;
        notes.push_back("the archive holds encrypted members: password option 0x100 set, so the self-extractor "
                        "asks for the password before it unzips");
    }
    return true;
}

bool BuildInto(const std::vector<uint8_t> &stub, const std::vector<uint8_t> &original, const Options &options,
               Result &result, std::string &error)
{
    PeImage pe;
    ZipArchive archive;
    std::vector<uint8_t> block, repaired;
    Span zip;
    uint32_t optionFlags = options.optionFlags;
    if ((optionFlags & OptMultiVolume) && options.volumeSizes.empty()) {
        error = "the multi-volume option (0x1000) needs volumes: without them the self-extractor would ask for "
                "disks that were never written; give --volumes, or leave the option out";
        return false;
    }
    if (!ParseStub(stub, pe, error) ||
        !PrepareArchive(original, options.archiveAsGiven, repaired, zip, archive, optionFlags, result.notes, error) ||
        !MakeHeaderBlock(options, block, error))
        return false;

    const bool multiVolume = !options.volumeSizes.empty();
    const bool exeVolumes = (options.optionFlags & OptExeVolumes) != 0;
    const uint64_t sectionStart = AlignUp(stub.size(), pe.fileAlignment);
    const uint64_t firstLocal = sectionStart + block.size();
    if (firstLocal + zip.size > 0xFFFFFFFFu) {
        error = "the self-extractor would be larger than 4 GiB";
        return false;
    }

    // The archive as it stands in the self-extractor (a set of .ZIP volumes keeps its own offsets).
    std::vector<uint8_t> shifted(zip.data, zip.data + zip.size);
    if (!(multiVolume && !exeVolumes) && !ShiftZip(shifted, archive, uint32_t(firstLocal), error))
        return false;
    std::vector<uint8_t> payload;
    uint32_t endRecordOffset = 0;
    if (multiVolume) {
        // The program reads its own file to the end as the first volume, so no padding may follow the
        // first piece there: it is lengthened to end where the section's raw data end, and the bytes it
        // takes come off the second piece, so that every later cut stays where it was asked for.
        std::vector<uint32_t> sizes = options.volumeSizes;
        if (exeVolumes && sizes.size() > 1) {
            const uint32_t extra =
                uint32_t(AlignUp(block.size() + uint64_t(sizes[0]), pe.fileAlignment) - block.size() - sizes[0]);
            if (sizes.size() > 2 && sizes[1] <= extra) {
                error = "volumes: the first volume is lengthened by " + std::to_string(extra) +
                        " bytes to the file alignment, which leaves nothing for the second";
                return false;
            }
            sizes[0] += extra;
            sizes[1] = sizes.size() > 2 ? sizes[1] - extra : sizes[1];
        }
        std::vector<std::vector<uint8_t>> pieces;
        if (!CutVolumes(shifted, sizes, pieces, error))
            return false;
        if (exeVolumes) {
            payload = std::move(pieces.front());
            pieces.erase(pieces.begin());
        }
        result.volumes = std::move(pieces);
    } else {
        payload = std::move(shifted);
        endRecordOffset = uint32_t(firstLocal + archive.endRecord);
    }

    // The appended section: header block, then archive, padded to the file alignment. An empty one
    // still gets one unit of padding, so that the loader never meets a section without size.
    // Its virtual size is one byte. The program reads the header block and the archive from its file,
    // never from its image; a virtual size that covered them would have the loader map the whole archive
    // into the process at every start (time spent before the dialog, and no room at all in a 32-bit
    // process for an archive of a few GB). Zero is not smaller: loaders take it for the raw size.
    const uint64_t dataSize = block.size() + payload.size();
    const uint64_t rawSize = std::max<uint64_t>(AlignUp(dataSize, pe.fileAlignment), pe.fileAlignment);
    const uint64_t virtualSize = 1;
    const uint64_t sizeOfImage = AlignUp(pe.virtualEnd + virtualSize, pe.sectionAlignment);
    if (sectionStart + rawSize > 0xFFFFFFFFu || sizeOfImage > 0xFFFFFFFFu) {
        error = "the self-extractor would be larger than 4 GiB";
        return false;
    }
    std::vector<uint8_t> &image = result.image;
    image.reserve(sectionStart + rawSize);
    image = stub;
    image.resize(sectionStart, 0);
    image.insert(image.end(), block.begin(), block.end());
    image.insert(image.end(), payload.begin(), payload.end());
    image.resize(sectionStart + rawSize, 0);

    const uint32_t entry = pe.sectionTable + pe.sections * SectionEntrySize;
    memcpy(&image[entry], SFX_SECTION_NAME, 8);
    Put32(image, entry + 8, uint32_t(virtualSize));
    Put32(image, entry + 12, uint32_t(pe.virtualEnd));
    Put32(image, entry + 16, uint32_t(rawSize));
    Put32(image, entry + 20, uint32_t(sectionStart));
    memset(&image[entry + 24], 0, 12);   // relocations, line numbers and their counts
    Put32(image, entry + 36, SfxSectionCharacteristics);
    Put16(image, pe.ntHeaders + 6, uint16_t(pe.sections + 1));
    Put32(image, pe.optionalHeader + OptSizeOfImage, uint32_t(sizeOfImage));

    // The record, overrides included, then the CRC over the final bytes.
    Result &r = result;
    r.firstLocalHeaderOffset = options.firstLocalHeaderOffset.value_or(uint32_t(firstLocal));
    const bool hasBlock = options.rawHeaderBlock || options.headerBlock;
    r.headerBlockOffset = options.headerBlockOffset.value_or(hasBlock ? uint32_t(sectionStart) : 0);
    r.endRecordOffset = options.endRecordOffset.value_or(endRecordOffset);
    r.byteTotal = options.byteTotal.value_or(uint32_t(archive.byteTotal));
    r.entryPointRva = options.entryPointRva.value_or(pe.entryPoint);
    const uint32_t rec = pe.record;
    Put32(image, rec + RecFirstLocal, r.firstLocalHeaderOffset);
    Put32(image, rec + RecHeaderBlock, r.headerBlockOffset);
    Put32(image, rec + RecEndRecord, r.endRecordOffset);
    Put32(image, rec + RecByteTotal, r.byteTotal);
    r.optionFlags = optionFlags;
    Put32(image, rec + RecOptionFlags, optionFlags);
    Put16(image, rec + RecCompletionMark, uint16_t(options.completionMark));
    Put32(image, rec + RecEntryPoint, r.entryPointRva);
    Put32(image, rec + RecLeadingCrc, 0);
    memset(&image[rec + offsetof(SfxConfigRecord, reserved1)], 0, sizeof SfxConfigRecord::reserved1);
    memset(&image[rec + offsetof(SfxConfigRecord, reserved2)], 0, sizeof SfxConfigRecord::reserved2);
    memset(&image[rec + offsetof(SfxConfigRecord, reserved3)], 0, sizeof SfxConfigRecord::reserved3);

    r.crcStart = optionFlags & OptCrcFromSectionTable ? pe.sectionTable : 0;
    const uint64_t crcEnd = std::min<uint64_t>(r.firstLocalHeaderOffset, image.size());
    const uint32_t crc = options.computeLeadingCrc && crcEnd > r.crcStart
                             ? Crc32(&image[r.crcStart], size_t(crcEnd - r.crcStart))
                             : 0;
    r.leadingCrc = options.leadingCrc.value_or(options.computeLeadingCrc ? crc : 0);
    Put32(image, rec + RecLeadingCrc, r.leadingCrc);

    // The finished file, walked as the stub will walk it; the corruptions that tests ask for come after.
    std::vector<Span> volumes;
    if (!multiVolume || exeVolumes)
        volumes.push_back({ image.data() + firstLocal, size_t(image.size() - firstLocal) });
    for (const std::vector<uint8_t> &v : result.volumes)
        volumes.push_back({ v.data(), v.size() });
    const Span stored = multiVolume ? All(shifted) : Span{ image.data() + firstLocal, zip.size };
    if (!options.archiveAsGiven &&
        !WalkAsTheStub(stored, multiVolume && !exeVolumes ? 0 : uint32_t(firstLocal), volumes, multiVolume, error))
        return false;

    for (const auto &c : options.corrupt) {
        if (c.first >= image.size()) {
            error = "corruption at " + Hex(c.first) + " lies beyond the end of the file (" + Hex(image.size()) + ")";
            return false;
        }
        image[size_t(c.first)] ^= c.second;
    }
    r.recordOffset = rec;
    r.sectionTableOffset = pe.sectionTable;
    r.sectionEntryOffset = entry;
    r.sectionOffset = uint32_t(sectionStart);
    return true;
}

}  // namespace

bool Build(const std::vector<uint8_t> &stub, const std::vector<uint8_t> &zip, const Options &options,
           Result &result, std::string &error)
{
    result = Result();
    if (BuildInto(stub, zip, options, result, error))
        return true;
    result = Result();
    return false;
}

bool ReadFile(const std::string &path, std::vector<uint8_t> &data, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteFile(const std::string &path, const std::vector<uint8_t> &data, std::string &error)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out)
        out.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
    if (out)
        out.close();
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace sfxbuild
