// The walk: the finished self-extractor (and the volumes of a set) read back the way the stub will read
// them, front to back from the first local header, so that a file it would misread is never handed on.
#include <algorithm>
#include <functional>

#include "archive.h"
#include "crypt.h"

namespace sfxbuild {
namespace {

// The archive as the stub reads it: volume after volume, each from its start (the first from the
// first local header). Each read takes the stub's road and says whether the stub would get the
// bytes that stand there.
class StubReader {
public:
    // `start` is the file offset of the first volume's first byte read.
    StubReader(const std::vector<Input *> &volumes, bool multiVolume, uint32_t start)
        : volumes_(volumes), multi_(multiVolume), start_(start)
    {
        for (Input *v : volumes)
            readers_.emplace_back(*v, ReadAhead);
    }

    // Where the next byte is, counted from the archive's first byte.
    uint64_t Where() const { return before_ + pos_; }
    // The same as a file offset, in the volume that holds it.
    std::string Place() const
    {
        const std::string offset = "file offset " + std::to_string(pos_ + (volume_ ? 0 : start_));
        return multi_ ? "volume " + std::to_string(volume_ + 1) + ", " + offset : offset;
    }

    // A signature or a record header: read whole from one volume. When the volume has fewer bytes
    // left, the stub drops them and reads the record from the next volume's start, which is right
    // only when none were left. The bytes stay valid until the next read.
    const uint8_t *Record(size_t count)
    {
        if (Left() < count && (Left() != 0 || !NextVolume() || Left() < count))
            return nullptr;
        return Take(count);
    }
    // A name or an encryption header: from the current volume only.
    const uint8_t *Exact(size_t count) { return Left() < count ? nullptr : Take(count); }
    // A seek forward: past the volume's end it leaves behind bytes that lie on the next volume.
    bool Skip(uint64_t count)
    {
        if (count > Left())
            return false;
        pos_ += count;
        return true;
    }
    // A member's data, pulled by the byte source or passed over: what the volume's end cuts short goes
    // on at the start of the next volume.
    bool Data(uint64_t count)
    {
        for (;;) {
            const uint64_t got = std::min(count, Left());
            pos_ += got;
            count -= got;
            if (count == 0)
                return true;
            if (!NextVolume())
                return false;
        }
    }

private:
    uint64_t Left() const { return volume_ < volumes_.size() ? volumes_[volume_]->Size() - pos_ : 0; }
    const uint8_t *Take(size_t count)
    {
        const uint8_t *at = readers_[volume_].At(pos_, count);
        pos_ += count;
        return at;
    }
    bool NextVolume()
    {
        if (!multi_ || volume_ + 1 >= volumes_.size())
            return false;
        before_ += volumes_[volume_]->Size();
        volume_++;
        pos_ = 0;
        return true;
    }

    const std::vector<Input *> &volumes_;
    const bool multi_;
    const uint32_t start_;
    // Records lie close together but for the members' data in between, which are passed over.
    enum : size_t { ReadAhead = 64 * 1024 };
    std::vector<RecordReader> readers_;
    size_t volume_ = 0;
    uint64_t pos_ = 0, before_ = 0;
};

}  // namespace

bool WalkAsTheStub(Input &stored, uint32_t base, const std::vector<Input *> &volumes, bool multiVolume,
                   std::string &error)
{
    ZipArchive archive;
    if (!ParseZip(stored, base, archive, error)) {
        error = "self-check: " + error;
        return false;
    }
    StubReader in(volumes, multiVolume, base);
    // On a set: the stretch of the archive, from `keepFrom` on, that the read at hand takes from one
    // volume, so that the message can say where no volume may end.
    uint64_t keepFrom = 0, keepTo = 0;
    std::string keeping;
    auto keep = [&](uint64_t from, uint64_t to, const char *what) {
        keepFrom = from;
        keepTo = to;
        keeping = what;
    };
    auto fail = [&](const std::string &what) {
        error = "self-check: the self-extractor's walk " + what + " (" + in.Place() + ")";
        if (multiVolume)
            error += "; choose other volume sizes: let no volume end from archive offset " + std::to_string(keepFrom) +
                     " to " + std::to_string(keepTo) + " (" + keeping + ")";
        return false;
    };
    // The signature of the record that the archive says starts at `offset`; `what` names the record,
    // and is only made for a message.
    auto meet = [&](uint32_t signature, uint64_t offset, const std::function<std::string()> &what) {
        keep(offset + 1, offset + 3, "a record's signature");
        const uint8_t *sig = in.Record(4);
        if (!sig)
            return fail("cannot read the signature of " + what());
        if (Get32(sig) != signature || in.Where() - 4 != offset)
            return fail("does not meet " + what() + ", which starts at archive offset " + std::to_string(offset));
        return true;
    };

    for (size_t i : FrontToBack(archive)) {
        const ZipMember &m = archive.members[i];
        auto who = [&] { return MemberLabel(i, m.name); };
        if (!meet(LocalHeaderSig, m.local, [&] { return "the local header of " + who(); }))
            return false;
        keep(uint64_t(m.local) + 5, uint64_t(m.local) + LocalHeaderSize - 1, "a local header");
        const uint8_t *read = in.Record(LocalHeaderSize - 4);
        if (!read)
            return fail("cannot read the local header of " + who());
        uint8_t h[LocalHeaderSize] = {};   // field offsets count from the signature
        std::copy_n(read, LocalHeaderSize - 4, h + 4);
        const uint16_t flags = Get16(h + LocFlags), nameLength = Get16(h + LocNameLength);
        uint32_t packed = Get32(h + LocPacked);
        if (Get16(h + LocMethod) != m.method || ((flags ^ m.flags) & (FlagEncrypted | FlagDescriptor)) ||
            Get32(h + LocCrc) != m.crc || packed != m.packed || Get32(h + LocUnpacked) != m.unpacked ||
            nameLength > MaxNameLength)
            return fail("reads a local header of " + who() + " that disagrees with the central directory");
        const uint64_t dataStart = uint64_t(m.local) + LocalHeaderSize + nameLength + Get16(h + LocExtraLength);
        keep(uint64_t(m.local) + LocalHeaderSize, dataStart - 1, "the name and extra field after a local header");
        const uint8_t *name = in.Exact(nameLength);
        if (!name || std::string(reinterpret_cast<const char *>(name), nameLength) != m.name)
            return fail("cannot read the name of " + who());
        if (!in.Skip(Get16(h + LocExtraLength)))
            return fail("cannot pass over the extra field of " + who());
        if (IsFolder(m.name)) {
            if (m.unpacked != 0 || !in.Data(packed))
                return fail("cannot pass over the data of folder " + who());
        } else {
            if (flags & FlagEncrypted) {
                keep(dataStart, dataStart + EncryptionHeaderSize - 1, "an encryption header");
                if (packed < EncryptionHeaderSize || !in.Exact(EncryptionHeaderSize))
                    return fail("cannot read the encryption header of " + who());
                packed -= EncryptionHeaderSize;
            }
            if (!in.Data(packed))
                return fail("cannot read the data of " + who());
        }
        if (flags & FlagDescriptor) {
            const uint64_t dataEnd = dataStart + m.packed;
            keep(dataEnd, dataEnd + SignedDescriptorSize - 1, "the data descriptor after a member's data");
            const uint8_t *d = in.Exact(SignedDescriptorSize);
            if (!d || Get32(d) != DescriptorSig || Get32(d + 4) != m.crc || Get32(d + 8) != m.packed ||
                Get32(d + 12) != m.unpacked)
                return fail("does not pass over a 16-byte data descriptor after " + who());
        }
    }

    // A multi-volume walk ends at the first central header; a single volume is read on through the
    // central directory to the end record.
    for (size_t i = 0; i < archive.members.size(); i++) {
        const ZipMember &m = archive.members[i];
        auto who = [&] { return "the central header of " + MemberLabel(i, m.name); };
        if (!meet(CentralHeaderSig, m.central, who))
            return false;
        if (multiVolume)
            return true;
        const uint8_t *read = in.Record(CentralHeaderSize - 4);
        if (!read)
            return fail("cannot read " + who());
        uint8_t h[CentralHeaderSize] = {};
        std::copy_n(read, CentralHeaderSize - 4, h + 4);
        const uint16_t nameLength = Get16(h + CenNameLength);
        if (nameLength > MaxNameLength || !in.Exact(nameLength) || !in.Skip(Get16(h + CenExtraLength)) ||
            !in.Skip(Get16(h + CenCommentLength)))
            return fail("cannot pass over " + who());
    }
    if (!meet(EndRecordSig, archive.endRecord, [] { return std::string("the end record"); }))
        return false;
    const uint8_t *end = in.Record(EndRecordSize - 4);
    if (!end || !in.Skip(Get16(end + EndCommentLength - 4)))
        return fail("cannot pass over the end record");
    return true;
}

}  // namespace sfxbuild
