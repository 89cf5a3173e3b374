// The stub's executable image, as far as the builder needs it: where its headers, sections and
// configuration record are, and how it is extended by one section that holds the header block and
// the archive.
#pragma once
#include <stdint.h>

#include <string>

#include "zipformat.h"

namespace sfxbuild {

struct PeImage {
    uint32_t ntHeaders = 0, optionalHeader = 0, sectionTable = 0, sections = 0;
    uint32_t fileAlignment = 0, sectionAlignment = 0, sizeOfHeaders = 0, entryPoint = 0;
    uint64_t rawEnd = 0, firstRaw = 0, virtualEnd = 0;
    uint32_t record = 0;   // the configuration record's file offset
};

// False with the reason when the stub is no image that can take one more section, or holds no single
// configuration record.
bool ParseStub(const Bytes &stub, PeImage &pe, std::string &error);

// The appended section in the stub's headers: its table entry (raw data from `sectionStart`, `rawSize`
// bytes), one section more, the image size that covers it, and no checksum.
void AddSection(Bytes &image, const PeImage &pe, uint64_t sectionStart, uint64_t rawSize);
// Where that section's table entry goes.
uint32_t NewSectionEntry(const PeImage &pe);

uint64_t AlignUp(uint64_t v, uint32_t a);

}  // namespace sfxbuild
