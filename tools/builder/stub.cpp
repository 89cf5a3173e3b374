// The stub's executable image (stub.h).
#include "stub.h"

#include <string.h>

#include <algorithm>

#include "config.h"

namespace sfxbuild {
namespace {

const uint8_t Marker[SfxMarkerLength] = { SFX_MARKER_BYTES };
enum : uint32_t { SectionEntrySize = 40 };

// Optional header fields at the same place in PE32 and PE32+.
enum : uint32_t { OptEntryPoint = 16, OptSectionAlignment = 32, OptFileAlignment = 36, OptSizeOfImage = 56,
                  OptSizeOfHeaders = 60, OptCheckSum = 64, OptFieldsEnd = 68 };

bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

}  // namespace

uint64_t AlignUp(uint64_t v, uint32_t a) { return (v + a - 1) / a * a; }

bool ParseStub(const Bytes &stub, PeImage &pe, std::string &error)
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
        error = "stub: has an overlay of " + Counted(size - pe.rawEnd, "byte", "bytes") + " after its last section"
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

uint32_t NewSectionEntry(const PeImage &pe)
{
    return pe.sectionTable + pe.sections * SectionEntrySize;
}

void AddSection(Bytes &image, const PeImage &pe, uint64_t sectionStart, uint64_t rawSize)
{
    // Its virtual size is one byte. The program reads the header block and the archive from its file,
    // never from its image; a virtual size that covered them would have the loader map the whole archive
    // into the process at every start (time spent before the dialog, and no room at all in a 32-bit
    // process for an archive of a few GB). Zero is not smaller: loaders take it for the raw size.
    const uint32_t virtualSize = 1;
    const uint32_t entry = NewSectionEntry(pe);
    memcpy(&image[entry], SFX_SECTION_NAME, 8);
    Put32(image, entry + 8, virtualSize);
    Put32(image, entry + 12, uint32_t(pe.virtualEnd));
    Put32(image, entry + 16, uint32_t(rawSize));
    Put32(image, entry + 20, uint32_t(sectionStart));
    memset(&image[entry + 24], 0, 12);   // relocations, line numbers and their counts
    Put32(image, entry + 36, SfxSectionCharacteristics);
    Put16(image, pe.ntHeaders + 6, uint16_t(pe.sections + 1));
    Put32(image, pe.optionalHeader + OptSizeOfImage, uint32_t(AlignUp(pe.virtualEnd + virtualSize, pe.sectionAlignment)));
    // The stub's checksum was taken over the stub alone and no longer matches the file; 0 says there is
    // none, as most programs have it (the loader checks it only for drivers and boot files).
    Put32(image, pe.optionalHeader + OptCheckSum, 0);
}

}  // namespace sfxbuild
