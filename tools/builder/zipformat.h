// The ZIP records as the builder reads and writes them: signatures, sizes, field offsets, and the
// little-endian numbers in them.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <optional>
#include <string>
#include <vector>

namespace sfxbuild {

using Bytes = std::vector<uint8_t>;

inline uint16_t Get16(const uint8_t *d) { return uint16_t(d[0] | d[1] << 8); }
inline uint32_t Get32(const uint8_t *d) { return uint32_t(Get16(d)) | uint32_t(Get16(d + 2)) << 16; }
inline uint64_t Get64(const uint8_t *d) { return uint64_t(Get32(d)) | uint64_t(Get32(d + 4)) << 32; }
inline uint16_t Get16(const Bytes &d, size_t at) { return Get16(&d[at]); }
inline uint32_t Get32(const Bytes &d, size_t at) { return Get32(&d[at]); }
inline void Put16(uint8_t *d, uint16_t v)
{
    d[0] = uint8_t(v);
    d[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t *d, uint32_t v)
{
    Put16(d, uint16_t(v));
    Put16(d + 2, uint16_t(v >> 16));
}
inline void Put16(Bytes &d, size_t at, uint16_t v) { Put16(&d[at], v); }
inline void Put32(Bytes &d, size_t at, uint32_t v) { Put32(&d[at], v); }

inline std::string Hex(uint64_t v)
{
    char text[24];
    snprintf(text, sizeof text, "0x%llX", (unsigned long long)v);
    return text;
}

// A count and its noun for a message: "1 byte", "2 bytes".
inline std::string Counted(uint64_t n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A CRC-32 as its eight hexadecimal digits.
inline std::string CrcText(uint32_t crc)
{
    char text[16];
    snprintf(text, sizeof text, "0x%08X", crc);
    return text;
}

const uint32_t LocalHeaderSig = 0x04034b50, CentralHeaderSig = 0x02014b50, EndRecordSig = 0x06054b50,
               DescriptorSig = 0x08074b50, Zip64EndSig = 0x06064b50, Zip64LocatorSig = 0x07064b50;
enum : uint32_t { EndRecordSize = 22, CentralHeaderSize = 46, LocalHeaderSize = 30, SignedDescriptorSize = 16,
                  PlainDescriptorSize = 12, LongestDescriptor = 24, Zip64LocatorSize = 20, Zip64EndSize = 56,
                  MaxNameLength = 200, MaxMembers = 0xFFFF, NoValue = 0xFFFFFFFFu, LargestComment = 0xFFFF };
enum : uint16_t { FlagEncrypted = 0x1, FlagDescriptor = 0x8, FlagStrongEncryption = 0x40, MethodStored = 0,
                  MethodDeflated = 8, MethodAes = 99, Zip64ExtraId = 0x0001, NoDisk = 0xFFFF };
// Field offsets in a local header, a central header, the end record and the ZIP64 end record and locator.
enum : uint32_t { LocFlags = 6, LocMethod = 8, LocCrc = 14, LocPacked = 18, LocUnpacked = 22, LocNameLength = 26,
                  LocExtraLength = 28, CenMadeBy = 4, CenFlags = 8, CenMethod = 10, CenCrc = 16, CenPacked = 20,
                  CenUnpacked = 24, CenNameLength = 28, CenExtraLength = 30, CenCommentLength = 32, CenDisk = 34,
                  CenExternal = 38, CenLocal = 42, EndDisk = 4, EndCentralDisk = 6, EndEntriesHere = 8,
                  EndEntries = 10, EndCentralSize = 12, EndCentral = 16, EndCommentLength = 20, Z64RecordSize = 4,
                  Z64Disk = 16, Z64CentralDisk = 20, Z64EntriesHere = 24, Z64Entries = 32, Z64CentralSize = 40,
                  Z64Central = 48, Z64LocDisk = 4, Z64LocOffset = 8, Z64LocDisks = 16 };

// A stretch of bytes held elsewhere.
struct Span {
    const uint8_t *data;
    size_t size;
};

// An extra field is a row of blocks: a two-byte id, a two-byte size and that many bytes. The data of
// the first block with `id`, if a whole one is there.
inline std::optional<Span> FindExtra(Span extra, uint16_t id)
{
    for (size_t at = 0; at + 4 <= extra.size;) {
        const size_t size = Get16(extra.data + at + 2);
        if (at + 4 + size > extra.size)
            break;
        if (Get16(extra.data + at) == id)
            return Span{ extra.data + at + 4, size };
        at += 4 + size;
    }
    return std::nullopt;
}

// The extra field without its blocks with `id`; bytes that form no whole block stay as they are.
inline Bytes WithoutExtra(Span extra, uint16_t id)
{
    Bytes out;
    size_t at = 0;
    for (; at + 4 <= extra.size; at += 4 + Get16(extra.data + at + 2)) {
        const size_t size = Get16(extra.data + at + 2);
        if (at + 4 + size > extra.size)
            break;
        if (Get16(extra.data + at) != id)
            out.insert(out.end(), extra.data + at, extra.data + at + 4 + size);
    }
    out.insert(out.end(), extra.data + at, extra.data + extra.size);
    return out;
}

// A header's values that stand in its ZIP64 extra field: each header field that holds its largest
// value gives way to the next value of the extra field, eight bytes each (four for a disk number), in
// the order the format gives them: uncompressed size, compressed size, local header offset, disk.
class Zip64Values {
public:
    explicit Zip64Values(Span extra) : field_(FindExtra(extra, Zip64ExtraId)) {}
    // False when the value stands in the extra field and the field has no room for it.
    bool Take(uint64_t &value, uint64_t largest, size_t width)
    {
        if (value != largest)
            return true;
        if (!field_ || at_ + width > field_->size)
            return false;
        value = width == 8 ? Get64(field_->data + at_) : Get32(field_->data + at_);
        at_ += width;
        taken_ = true;
        return true;
    }
    bool Taken() const { return taken_; }

private:
    std::optional<Span> field_;
    size_t at_ = 0;
    bool taken_ = false;
};

// Sizes and offsets that the self-extractor reads are 32 bits wide, and an archive without ZIP64
// records keeps 0xFFFFFFFF for "see the ZIP64 extra field": every value must stay below it.
inline bool FitsPlainField(uint64_t value)
{
    return value < NoValue;
}

}  // namespace sfxbuild
