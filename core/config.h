// The configuration record that the builder writes into the stub's data, and its option bits.
// Shared by the stub and the host-side builder, so it uses nothing but fixed-width integers.
#pragma once
#include <stdint.h>

#pragma pack(push, 1)
struct SfxConfigRecord {
    uint8_t  marker[8];              // "QVX" 0x01 "sfx" 0x02: how the builder and the CRC check find the record
    uint32_t leadingCrc;             // CRC-32 of the leading part with this field zero; 0 = no check
    uint32_t firstLocalHeaderOffset; // end of the leading part; where the record walk starts
    uint32_t headerBlockOffset;      // start of the appended section; 0 = no header block
    uint32_t endRecordOffset;        // end-of-central-directory record; 0 = no check
    uint32_t byteTotal;              // uncompressed bytes that count as 100 % on the meter
    uint32_t optionFlags;            // OptionFlags below
    uint8_t  reserved1[10];
    int16_t  completionMark;         // 0 = the builder did not finish this file
    uint8_t  reserved2[10];
    uint32_t entryPointRva;          // AddressOfEntryPoint the file's own header must carry
    uint8_t  reserved3[2];
};
#pragma pack(pop)

static_assert(sizeof(SfxConfigRecord) == 60, "the record is 60 packed bytes");
static_assert(__builtin_offsetof(SfxConfigRecord, completionMark) == 42, "completion mark at 42");
static_assert(__builtin_offsetof(SfxConfigRecord, entryPointRva) == 54, "entry point at 54");

// The eight marker bytes, spelled out for the builder; the stub keeps its only copy in the record itself.
#define SFX_MARKER_BYTES 'Q', 'V', 'X', 0x01, 's', 'f', 'x', 0x02
enum { SfxMarkerLength = 8, SfxConfigSize = 60 };

enum OptionFlags : uint32_t {
    OptOverwriteDefault    = 0x2,
    OptHasCaption          = 0x10,
    OptEncrypted           = 0x100,
    OptAutomatic           = 0x200,
    OptCrcFromSectionTable = 0x800,
    OptMultiVolume         = 0x1000,
    OptExeVolumes          = 0x8000,
    OptCaptionTitle        = 0x40000,
    OptPromptButtons       = 0x80000,
    OptPromptOkCancel      = 0x100000,
};

// Header block limits: the area and the room of each string that is kept.
enum {
    HeaderBlockMax  = 1256,
    FolderRoom      = 260,
    StartPromptRoom = 513,
    CaptionRoom     = 64,
    InfoTextRoom    = 511,
};

// The appended section's table entry.
#define SFX_SECTION_NAME "_ambrel_"
enum : uint32_t { SfxSectionCharacteristics = 0xE2000040u };

#ifndef SFX_HOST_TOOL
// The record as this program carries it: patched in the file, so always read through volatile.
extern volatile SfxConfigRecord SfxConfig;
#endif
