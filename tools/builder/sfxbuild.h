// The builder: turns a stub and a ZIP archive into a self-extractor. Portable C++ (host and Windows),
// used by the command-line tool, the demo and the tests.
#pragma once
#include <stdint.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sfxbuild {

struct Options {
    uint32_t optionFlags = 0;             // OptionFlags bits, written as given (OptEncrypted added for
                                          // an archive with encrypted members)
    // The header block: five strings. Without one, headerBlockOffset is 0.
    bool headerBlock = true;
    std::string folder, unused, startPrompt, caption, info;
    // Written verbatim as the header block instead of the five strings (for malformed blocks).
    std::optional<std::vector<uint8_t>> rawHeaderBlock;
    bool computeLeadingCrc = true;         // else leadingCrc is 0 (no check)
    int16_t completionMark = 1;

    // Multi-volume sets: the archive's bytes are cut into volumes of these sizes (the last volume takes
    // the rest). With OptExeVolumes the first volume is the self-extractor itself and holds the first
    // piece after its header block; without it, the self-extractor holds no archive and every piece is
    // a .ZIP volume.
    // n sizes give n pieces: piece i holds volumeSizes[i] bytes, except the last, which holds whatever
    // is left (its own entry only counts it). A set is made whenever the list is non-empty, whatever
    // optionFlags says; only OptExeVolumes decides which of the two layouts is made. With .EXE volumes
    // the first piece is lengthened to end with the file's last (aligned) byte, taking those bytes from
    // the second piece: the program reads its own file to the end as the first volume, so no padding
    // may follow the piece. A set with a volume file of 2 GiB or more (the first of .EXE volumes counted
    // with the program in front) is refused: the self-extractor could not pass over data on it.
    std::vector<uint32_t> volumeSizes;

    // Negative tests: field overrides, applied after every value is computed, and byte corruptions
    // (file offset, XOR mask), applied last.
    // The field overrides land before leadingCrc is computed (the CRC then covers the bytes up to the
    // overriding firstLocalHeaderOffset, as the stub reads them), so the file stays consistent apart
    // from the overridden field; a leadingCrc override replaces the computed value.
    std::optional<uint32_t> leadingCrc, firstLocalHeaderOffset, headerBlockOffset, endRecordOffset,
        byteTotal, entryPointRva;
    std::vector<std::pair<uint64_t, uint8_t>> corrupt;
    // Negative tests of the stub: the archive goes in as given, neither checked for what the stub can
    // unzip nor written anew, and the result is not walked (the password option is left as given too).
    bool archiveAsGiven = false;
};

struct Result {
    // What was written, in memory when the build ran there (Build), else only how large.
    std::vector<uint8_t> image;                  // the self-extractor file (disk 1's volume)
    std::vector<std::vector<uint8_t>> volumes;   // further volumes: disk 2 on (.EXE), or disk 1 on (.ZIP)
    uint64_t imageSize = 0;
    std::vector<uint64_t> volumeSizes;
    std::vector<std::string> volumePaths;        // where BuildFiles put the volumes
    uint32_t leadingCrc = 0, firstLocalHeaderOffset = 0, headerBlockOffset = 0, endRecordOffset = 0,
             byteTotal = 0, entryPointRva = 0, optionFlags = 0;
    // What the builder did beyond the options, one line each: a streamed archive written anew, the
    // password option set for encrypted members.
    std::vector<std::string> notes;
    // Where things landed in `image`: the configuration record (its marker), the section table, the
    // appended section's table entry and its raw data, and the start of the CRC range.
    uint32_t recordOffset = 0, sectionTableOffset = 0, sectionEntryOffset = 0, sectionOffset = 0,
             crcStart = 0;
};

// False with a clear message in `error` when the stub cannot be extended, the archive not read, or the
// stub could not unzip it: every member must be stored or deflated, named in at most 200 bytes, and
// laid out front to back with local headers that say what the central directory says. A streamed
// archive (local headers without sizes, behind data descriptors) is written anew so that they do.
// Finally the result is walked as the stub walks it (across the volumes of a set); a file it would
// misread is an error too. The test overrides and corruptions come after that walk; archiveAsGiven
// leaves out the checks, the rewrite and the walk. Build works in memory: the self-extractor and its
// volumes land in `result`.
bool Build(const std::vector<uint8_t> &stub, const std::vector<uint8_t> &zip, const Options &options,
           Result &result, std::string &error);

// The same from files and into files, in memory of its own that stays small whatever the archive's
// size: the archive is read where it lies, and the self-extractor (at `out`) and its volumes (under
// `volumeDir`, by default out's folder: diskN/NAME.EXE or .ZIP, NAME being out's base name and N the
// disk number) are written to temporary files beside them, renamed into place only when everything has
// succeeded. A failure leaves nothing at `out`, and a file that was there stays as it was; the files of a
// set are all on the disk before the first is renamed, so that an old set is replaced whole. A signal
// that ends the program leaves nothing either: while the build runs, SIGINT, SIGTERM, SIGHUP and SIGQUIT
// remove its temporary files and the folders it made for volumes, then end the program by that signal
// (one that the caller ignores stays ignored). `out` may name the archive itself. (Not in the library's
// Windows builds.)
bool BuildFiles(const std::string &stubPath, const std::string &zipPath, const std::string &out,
                const std::string &volumeDir, const Options &options, Result &result, std::string &error);

// CRC-32 of the ZIP format over `count` bytes; `crc`, the CRC-32 of the bytes before them, carries it on.
uint32_t Crc32(const uint8_t *data, size_t count, uint32_t crc = 0);

bool ReadFile(const std::string &path, std::vector<uint8_t> &data, std::string &error);
bool WriteFile(const std::string &path, const std::vector<uint8_t> &data, std::string &error);

class Input;
class Destination;
// The build itself, over any input and into any destination: what Build and BuildFiles run.
bool BuildTo(const std::vector<uint8_t> &stub, Input &zip, const Options &options, Destination &to, Result &result,
             std::string &error);

}  // namespace sfxbuild
