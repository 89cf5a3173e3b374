// Writing the self-extractor (write.cpp): its layout is counted first, then the stub with its new
// section and record, the header block, the archive (cut into the volumes of a set) and the padding go
// out front to back, and the leading part's CRC-32 goes into the record last.
#pragma once
#include "archive.h"
#include "sfxbuild.h"
#include "stub.h"

namespace sfxbuild {

// The header block's five strings, or the bytes given for it; false when the stub would not keep them.
bool MakeHeaderBlock(const Options &options, Bytes &block, std::string &error);

// Where everything lands, known before a byte is written.
struct SelfExtractorLayout {
    bool multiVolume = false, exeVolumes = false;
    uint64_t sectionStart = 0;      // the appended section: its header block
    uint64_t firstLocal = 0;        // the archive's first byte
    uint64_t rawSize = 0;           // the section's bytes in the file, padding included
    uint32_t base = 0;              // what the archive's stored offsets count in front of it
    ArchiveLayout archive;          // the archive as written
    std::vector<uint64_t> pieces;   // its pieces, one to a volume; a single file holds one piece
    uint64_t inFile = 0;            // how much of it the self-extractor itself holds
};
bool LayOut(const Bytes &stub, const PeImage &pe, const Bytes &block, Input &zip, const ZipArchive &archive,
            const ArchivePlan &plan, const Options &options, SelfExtractorLayout &layout, std::string &error);

// Writes the self-extractor to `to` and fills in the record's values in `result`; `volumes` are the
// volumes written after it, in order.
bool WriteSelfExtractor(const Bytes &stub, const PeImage &pe, const Bytes &block, Input &zip,
                        const ZipArchive &archive, const ArchivePlan &plan, const Options &options,
                        const SelfExtractorLayout &layout, uint32_t optionFlags, Destination &to,
                        std::vector<Output *> &volumes, Result &result, std::string &error);

}  // namespace sfxbuild
