// The builder: extends the stub's image by one section that holds the header block and the archive,
// fills in the configuration record and moves the archive's own offsets so that the whole file reads
// as a ZIP archive. The steps, in order: read the archive's records, plan what the walk will meet,
// check every member's data, write the self-extractor and its volumes, and walk what was written as
// the stub will.
#include "sfxbuild.h"

#include <stdio.h>

#include <functional>
#include <memory>
#include <new>

#include "config.h"
#include "write.h"

namespace sfxbuild {
namespace {

// The archive's own steps: read, plan and check.
bool ReadPlanAndCheck(Input &zip, const Options &options, ZipArchive &archive, ArchivePlan &plan, std::string &error)
{
    // An archive taken as given is parsed with the last argument false and is then planned by
    // PlanAsGiven alone, with no PlanArchive and no data check.
    if (!ParseZip(zip, 0, archive, error, !options.archiveAsGiven))
        return false;
    if (options.archiveAsGiven) {
        plan = PlanAsGiven(zip, archive);
        return true;
    }
    // The data check runs only when planning succeeded, and both must succeed; only the
    // OptOverwriteDefault bit of the options reaches the planner.
    return PlanArchive(zip, archive, plan, error, options.optionFlags & OptOverwriteDefault) &&
           CheckArchiveData(zip, archive, plan, error);
}

// What a set's volumes hold otherwise than the sizes asked for may lead the author to expect.
void NoteVolumes(const Options &options, const SelfExtractorLayout &layout, std::vector<std::string> &notes)
{
    // A single-volume build gets no volume notes.
    if (!layout.multiVolume)
        return;
    const std::vector<uint32_t> &asked = options.volumeSizes;
    const std::vector<uint64_t> &pieces = layout.pieces;
    // Because the last volume takes the rest, one size yields one piece: asked {1000} against a
    // first piece of 5000 bytes is reported with the suggestion "1000,1000,0".
    if (asked.size() == 1 && asked[0] < pieces[0])
        notes.push_back("--volumes gave one size, and the last volume takes the rest: the set has one volume of " +
                        std::to_string(pieces[0]) + " bytes of the archive; to cut it, give the size of each volume "
                        "but the last (" + std::to_string(asked[0]) + "," + std::to_string(asked[0]) + ",0)");
    // With .EXE volumes the first piece is lengthened to the file alignment. With 1000 asked and a
    // first piece of 1200, the note reports 200 bytes more, and a file of firstLocal + 1200 bytes.
    if (layout.exeVolumes && pieces.size() > 1 && pieces[0] > asked[0])
        notes.push_back("the first volume, the self-extractor itself, ends where its file ends, at the file "
                        "alignment: it holds " + Counted(pieces[0] - asked[0], "byte", "bytes") + " of the archive "
                        "more than asked (" + std::to_string(pieces[0]) + "), and the second as many fewer; with the "
                        "program in front, its file is " + std::to_string(layout.firstLocal + pieces[0]) + " bytes");
    if (!layout.exeVolumes)
        notes.push_back("the self-extractor reads the first .ZIP volume from its own folder: disk 1 holds both "
                        "the self-extractor and that volume");
}

}  // namespace

bool BuildTo(const Bytes &stub, Input &zip, const Options &options, Destination &to, Result &result, std::string &error)
{
    // Clears every field so nothing from an earlier call survives a failure.
    result = Result();
    PeImage pe;
    ZipArchive archive;
    ArchivePlan plan;
    Bytes block;
    // A local copy, so the password bit can be added below without changing the caller's options.
    uint32_t optionFlags = options.optionFlags;
    if ((optionFlags & OptMultiVolume) && options.volumeSizes.empty()) {
        error = "the multi-volume option (0x1000) needs volumes: without them the self-extractor would ask for "
                "disks that were never written; give --volumes, or leave the option out";
        return false;
    }
    // Stub, archive, then header block; the first failure stops the build and leaves its message
    // in error.
    if (!ParseStub(stub, pe, error) || !ReadPlanAndCheck(zip, options, archive, plan, error) ||
        !MakeHeaderBlock(options, block, error))
        return false;
    SelfExtractorLayout layout;
    if (!LayOut(stub, pe, block, zip, archive, plan, options, layout, error))
        return false;
    // Notes keep this order: the plan's own, the rewrite, the volumes, then the password.
    result.notes = plan.notes;
    if (plan.rewrite)
        result.notes.push_back("it is written anew as a plain archive with full local headers (" +
                               std::to_string(plan.end) + " bytes before, " + std::to_string(layout.archive.size) +
                               " after)");
    NoteVolumes(options, layout, result.notes);
    // Encrypted members force the password bit on; a build whose options already set it gets no
    // note.
    if (plan.encrypted && !(optionFlags & OptEncrypted)) {
        optionFlags |= OptEncrypted;
        result.notes.push_back("the archive holds encrypted members: password option 0x100 set, so the "
                               "self-extractor asks for the password before it unzips");
    }
    std::vector<Output *> volumes;
    // WriteSelfExtractor fills volumes with the outputs it wrote, and they are read back below.
    if (!WriteSelfExtractor(stub, pe, block, zip, archive, plan, options, layout, optionFlags, to, volumes, result,
                            error))
        return false;

    // The finished file, walked as the stub will walk it; the corruptions that tests ask for come after.
    // The walk reads the archive's records anew from what was written: those read before can go.
    archive = ZipArchive();
    plan = ArchivePlan();
    Output &image = to.Image();
    Input &file = image.Contents();
    std::vector<Input *> walked, stored;
    // own runs from the first local header to the end of the file, as the walk reads the file.
    // ownPiece covers only the layout.inFile bytes of archive it holds, which are the bytes joined
    // into the stored archive.
    SliceInput own(file, layout.firstLocal, result.imageSize - layout.firstLocal),
        ownPiece(file, layout.firstLocal, layout.inFile);
    // With .ZIP volumes the self-extractor holds no archive, so only the volume files are walked
    // and joined.
    if (!layout.multiVolume || layout.exeVolumes) {
        walked.push_back(&own);
        stored.push_back(&ownPiece);
    }
    for (Output *v : volumes) {
        walked.push_back(&v->Contents());
        stored.push_back(&v->Contents());
    }
    JoinedInput archiveAsStored(stored);
    // Options taken as given skip the walk; otherwise a walk that fails ends the build before any
    // corruption is applied.
    if (!options.archiveAsGiven &&
        !WalkAsTheStub(archiveAsStored, layout.base, walked, layout.multiVolume, error))
        return false;

    // Each corruption XORs one byte at a file offset, read from the written contents and patched
    // back. An offset past the end ends the build after the earlier ones have been patched.
    for (const auto &c : options.corrupt) {
        if (c.first >= result.imageSize) {
            error = "corruption at " + Hex(c.first) + " lies beyond the end of the file (" + Hex(result.imageSize) +
                    ")";
            return false;
        }
        uint8_t byte;
        file.ReadAt(c.first, &byte, 1);
        byte ^= c.second;
        image.PatchAt(c.first, &byte, 1);
    }
    return true;
}

// Turns an exception from the build into false with a message. bad_alloc is caught before
// std::exception, which would otherwise take it.
bool Guarded(const std::function<bool()> &build, std::string &error)
{
    try {
        return build();
    } catch (const IoError &e) {
        error = e.what();
    } catch (const std::bad_alloc &) {
        error = "out of memory";
    } catch (const std::exception &e) {
        error = std::string("internal error: ") + e.what();
    }
    return false;
}

namespace {

class MemoryDestination : public Destination {
public:
    Output &Image() override { return image_; }
    // The bool argument is ignored. Volumes are made on demand, so asking first for index 3
    // creates four empty outputs.
    Output &Volume(size_t index, bool) override
    {
        while (volumes_.size() <= index)
            volumes_.emplace_back(new MemoryOutput);
        return *volumes_[index];
    }
    // Moves each buffer out with Take; called only after a successful build.
    void Into(Result &result)
    {
        result.image = image_.Take();
        for (auto &v : volumes_)
            result.volumes.push_back(v->Take());
    }

private:
    MemoryOutput image_;
    std::vector<std::unique_ptr<MemoryOutput>> volumes_;
};

}  // namespace

bool Build(const Bytes &stub, const Bytes &zip, const Options &options, Result &result, std::string &error)
{
    MemoryInput input(zip);
    MemoryDestination to;
    if (Guarded([&] { return BuildTo(stub, input, options, to, result, error); }, error)) {
        to.Into(result);
        return true;
    }
    // On failure the partial result is dropped, so the caller sees only the message.
    result = Result();
    return false;
}

bool ReadFile(const std::string &path, Bytes &data, std::string &error)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open " + path;
        return false;
    }
    data.clear();
    // Reads in LargePiece chunks until fread returns 0; ferror then tells a read error from the
    // end of the file.
    Bytes piece(LargePiece);
    size_t got;
    while ((got = fread(piece.data(), 1, piece.size(), f)) > 0)
        data.insert(data.end(), piece.begin(), piece.begin() + got);
    const bool failed = ferror(f);
    fclose(f);
    if (failed) {
        error = "cannot read " + path;
        return false;
    }
    return true;
}

bool WriteFile(const std::string &path, const Bytes &data, std::string &error)
{
    FILE *f = fopen(path.c_str(), "wb");
    // True only when the file opened and every byte was written. When the file opened it is always
    // closed, and a failing fclose also counts as a failed write.
    bool written = f && fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f)
        written = fclose(f) == 0 && written;
    if (!written) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace sfxbuild
