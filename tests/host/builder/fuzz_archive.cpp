// Fuzz target: any bytes as the archive given to the builder. Reading, planning, checking and writing
// anew must never fail on their own; and whatever the builder accepts, it must hand on as an archive
// that it accepts again as it stands (plain, nothing left to write anew), that holds the same members,
// and that the stub's walk reads front to back.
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
    const Bytes zip(data, data + size);
    ZipArchive archive;
    ArchivePlan plan;
    std::string error;
    if (!ParseZip(All(zip), 0, archive, error, true) || !PlanArchive(zip, archive, plan, error) ||
        !CheckArchiveData(zip, archive, plan, error))
        return 0;
    Check(archive.end <= zip.size());
    Check(!archive.prefix || plan.rewrite);
    const Bytes handed = plan.rewrite ? RewriteArchive(zip, archive, plan)
                                      : Bytes(zip.begin(), zip.begin() + archive.end);

    ZipArchive again;
    ArchivePlan replan;
    Check(ParseZip(All(handed), 0, again, error));
    Check(PlanArchive(handed, again, replan, error));
    Check(CheckArchiveData(handed, again, replan, error));
    Check(!replan.rewrite && !again.zip64 && again.end == handed.size());
    Check(again.members.size() == archive.members.size());
    for (size_t i = 0; i < again.members.size(); i++) {
        const ZipMember &a = archive.members[i], &b = again.members[i];
        Check(a.name == b.name && a.method == b.method && a.crc == b.crc && a.packed == b.packed &&
              a.unpacked == b.unpacked && !b.zip64);
    }
    Check(WalkAsTheStub(All(handed), 0, { All(handed) }, false, error));
    return 0;
}
