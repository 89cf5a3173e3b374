// The program's checks of its own file: the CRC-32 of the leading part and the entry point in the
// executable header.
#include "engine.h"

enum : uint32_t { DosHeaderSize = sizeof(IMAGE_DOS_HEADER), NtHeadersSize = sizeof(IMAGE_NT_HEADERS),
                  CrcFieldSize = 4 };

uint32_t GetSectionTableOffset(const uint8_t *image)
{
    return uint32_t(reinterpret_cast<const IMAGE_DOS_HEADER *>(image)->e_lfanew) + NtHeadersSize;
}

void CheckLeadingCrc(uint32_t length, uint32_t expected, const uint8_t *marker)
{
    HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length);
    uint8_t *copy = handle ? static_cast<uint8_t *>(GlobalLock(handle)) : 0;
    if (!copy)
        ReportHeaderCorrupt();
    if (_llseek(archiveFile, 0, 0) != 0 || length == 0)
        ReportHeaderCorrupt();
    if (_lread(archiveFile, copy, length) != length)
        ReportHeaderCorrupt();

    // The record is the first copy of the marker whose CRC field lies inside the leading part.
    uint32_t at = 0;
    for (;;) {
        if (at + SfxMarkerLength + CrcFieldSize > length)
            ReportHeaderCorrupt();
        if (copy[at] == marker[0] && !BlocksDiffer(copy + at, marker, SfxMarkerLength))
            break;
        ++at;
    }
    FillBlock(copy + at + SfxMarkerLength, 0, CrcFieldSize);

    uint32_t start = 0;
    if (SfxConfig.optionFlags & OptCrcFromSectionTable) {
        // The section table must lie inside the copy; a wrapped sum lands below the header size.
        if (length < DosHeaderSize)
            ReportHeaderCorrupt();
        start = GetSectionTableOffset(copy);
        if (start < NtHeadersSize || start > length)
            ReportHeaderCorrupt();
    }
    crcRegister = 0xFFFFFFFF;
    AccumulateCrc(copy + start, int32_t(length - start));
    crcRegister = ~crcRegister;
    if (crcRegister != expected)
        ReportHeaderCorrupt();
    GlobalUnlock(handle);
    GlobalFree(handle);
}

int32_t CheckOwnExeHeader()
{
    uint8_t *scratch = static_cast<uint8_t *>(AllocLocalBlock(NtHeadersSize));
    if (!scratch)
        return 0;
    int32_t matches = 0;
    HFILE file = _lopen(ownPath, OF_READ | OF_SHARE_DENY_NONE);
    if (file != HFILE_ERROR) {
        if (_lread(file, scratch, DosHeaderSize) == DosHeaderSize) {
            const LONG headers = reinterpret_cast<IMAGE_DOS_HEADER *>(scratch)->e_lfanew;
            if (headers >= 0 && _llseek(file, headers, 0) == headers &&
                _lread(file, scratch, NtHeadersSize) == NtHeadersSize)
                matches = reinterpret_cast<IMAGE_NT_HEADERS *>(scratch)->OptionalHeader.AddressOfEntryPoint ==
                          SfxConfig.entryPointRva;
        }
        _lclose(file);
    }
    FreeLocalBlock(scratch);
    return matches;
}
