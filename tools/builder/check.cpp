// Checking the members' data as the self-extractor will read them: a deflated member through the
// stub's own decoder, a stored one through its CRC-32, a piece at a time from where the data lie.
#include "archive.h"
#include "sfxbuild.h"
#include "stubdecoder.h"

namespace sfxbuild {

bool CheckArchiveData(Input &zip, const ZipArchive &archive, const ArchivePlan &plan, std::string &error)
{
    // Small members are read many at a time, front to back, large ones a piece at a time.
    RecordReader nearby(zip);
    const uint32_t small = LargePiece / 4;
    for (size_t i : plan.order) {
        const ZipMember &m = archive.members[i];
        if (IsFolder(m.name) || (m.flags & FlagEncrypted))
            continue;
        auto refuse = [&](const std::string &why) { return RefuseMember(error, i, m.name, why); };
        MemoryInput held(m.packed <= small ? nearby.At(plan.data[i], m.packed) : nullptr, m.packed);
        SliceInput where(zip, plan.data[i], m.packed);
        Input &data = m.packed <= small ? static_cast<Input &>(held) : where;
        uint32_t crc = 0;
        if (m.method == MethodDeflated) {
            const StreamVerdict v = InflateAsTheStub(data, 0, m.packed);
            if (v.result < 0)
                return refuse("its deflated data could not be checked: no memory for the decoder's tables");
            if (v.result)
                return refuse(v.result == 1 ? "its deflated data are damaged or cut short"
                                            : "its deflated data hold an invalid block");
            if (v.unused)
                return refuse("its deflated data end " + Counted(v.unused, "byte", "bytes") + " before its "
                              "compressed size of " + std::to_string(m.packed) + " does; the self-extractor would "
                              "stop at " + (v.unused == 1 ? "it" : "them") +
                              " with \"Invalid ZIP header\" (a wrong size, or bytes appended to the data)");
            crc = v.crc;
        } else {
            crc = CrcOf(data, 0, m.packed);
        }
        if (crc != m.crc)
            return refuse("its data give CRC-32 " + CrcText(crc) + ", the archive says " + CrcText(m.crc) +
                          " (damaged data or a wrong CRC)");
    }
    return true;
}

}  // namespace sfxbuild
