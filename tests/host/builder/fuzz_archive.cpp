// Fuzz target: any bytes as the archive given to the builder. Reading, planning, checking and writing
// must never fail on their own; and whatever the builder accepts, it must hand on as an archive that it
// accepts again as it stands (plain, nothing left to write anew), that holds the same members, and that
// the stub's walk reads front to back.
#include <stdio.h>
#include <stdlib.h>

#include "archive.h"

#define Check(condition) CheckThat(condition, #condition)
static void CheckThat(bool condition, const char *text)
{
    if (!condition) {
        fprintf(stderr, "check failed: %s\n", text);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sfxbuild;
    MemoryInput zip(data, size);
    ZipArchive archive;
    ArchivePlan plan;
    std::string error;
    if (!ParseZip(zip, 0, archive, error, true) || !PlanArchive(zip, archive, plan, error) ||
        !CheckArchiveData(zip, archive, plan, error))
        return 0;
    Check(archive.end <= size && plan.end == archive.end);
    Check(!archive.prefix || plan.rewrite);
    MemoryOutput handed;
    ArchiveLayout layout;
    Check(WriteArchive(zip, archive, plan, 0, handed, layout, error));
    Check(layout.size == handed.Written());

    Input &again = handed.Contents();
    ZipArchive reread;
    ArchivePlan replan;
    Check(ParseZip(again, 0, reread, error));
    Check(PlanArchive(again, reread, replan, error));
    Check(CheckArchiveData(again, reread, replan, error));
    Check(!replan.rewrite && !reread.zip64 && reread.end == again.Size());
    Check(reread.endRecord == layout.endRecord && reread.centralOffset == layout.central);
    Check(reread.members.size() == archive.members.size());
    for (size_t i = 0; i < reread.members.size(); i++) {
        const ZipMember &a = archive.members[i], &b = reread.members[i];
        Check(a.name == b.name && a.method == b.method && a.crc == b.crc && a.packed == b.packed &&
              a.unpacked == b.unpacked && !b.zip64);
    }
    Check(WalkAsTheStub(again, 0, { &again }, false, error));
    return 0;
}
