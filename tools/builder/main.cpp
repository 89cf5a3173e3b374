// sfxbuild: the command-line front of the builder.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "config.h"
#include "sfxbuild.h"

namespace {

const char Usage[] =
    "usage: sfxbuild --stub STUB.EXE --zip ARCHIVE.ZIP --out OUT.EXE [options]\n"
    "\n"
    "The self-extractor reads the archive front to back from its local headers. An archive it could not\n"
    "unzip is refused, naming the member: methods other than stored and deflated (AES and strong\n"
    "encryption too), names over 200 bytes, sizes or offsets of 4 GiB and more, archives of 4 GiB and\n"
    "more packed or unpacked, more than 65,535 members, local headers that contradict the central\n"
    "directory, bytes between members, two end records, and data that fail their CRC-32 or whose deflated\n"
    "stream ends before their compressed size (checked with the self-extractor's own decoder; encrypted\n"
    "members' data cannot be checked without the password). So are names that Windows cannot create:\n"
    "characters it does not allow (\" * < > ? and control characters; | unless code page 932, 936 or 950\n"
    "reads it as part of a character, and a note names those that do), folder names that end in a blank\n"
    "or in more than one dot, and a file where a folder must be (paths compared as Windows compares them\n"
    "under each ANSI code page, double-byte ones by characters: without regard to the case of letters and\n"
    "to the dots and blanks at the end of each name); each such refusal says how to rename the file or\n"
    "leave it out (zip -d). The archive is built, with a note, when the self-extractor would make names\n"
    "otherwise than unzip: names it passes over (: anywhere, .. and device names such as CON or AUX with\n"
    "any extension), Unix symbolic links (written as files holding their target; zip without -y), files\n"
    "that meet on Windows (letter case, trailing dots and blanks: it asks before overwriting, in\n"
    "automatic mode too, unless built with --overwrite), folders that meet (made one), names with a part\n"
    "that ends in a dot or a blank (left out), names in UTF-8, flagged or not (made byte for byte in the\n"
    "ANSI code page) and bytes that a double-byte code page reads as no character (there the run stops at\n"
    "the member, or under 932 makes a middle dot of them). A streamed archive (local headers without\n"
    "sizes, data descriptors, bit 3 in one header only) and ZIP64 records of values that fit 32 bits are\n"
    "written anew as a plain archive with full local headers; bytes in front of the archive (zip -A, or a\n"
    "file put in front) and after its end record are left out; encrypted members set --encrypted. The\n"
    "result is walked as the self-extractor will walk it, across the volumes of a set. OUT.EXE and the\n"
    "volumes are written to temporary files beside them, renamed into place once everything has succeeded:\n"
    "a failure leaves nothing at OUT.EXE (a file that was there stays as it was). OUT.EXE may be the\n"
    "archive itself.\n"
    "\n"
    "Header block (five strings; empty when not given):\n"
    "  --folder TEXT          default unzip folder (\".\" is the program's own folder)\n"
    "  --unused TEXT          the second string, which the stub does not use\n"
    "  --prompt TEXT          start prompt\n"
    "  --caption TEXT         caption (kept by the stub only with --has-caption)\n"
    "  --info TEXT            information text shown by -info\n"
    "  --no-header-block      write no header block (its offset is 0)\n"
    "  --raw-header-block F   write the bytes of file F as the header block, verbatim\n"
    "\n"
    "Option bits (--flags N is ORed with the switches):\n"
    "  --flags N                 the option word, decimal or 0x hexadecimal\n"
    "  --overwrite               0x2      overwrite without asking (check box ticked)\n"
    "  --has-caption             0x10     the fourth string is the caption\n"
    "  --encrypted               0x100    ask for the password before unzipping\n"
    "  --auto                    0x200    automatic mode\n"
    "  --crc-from-section-table  0x800    the leading CRC starts at the section table\n"
    "  --multi-volume            0x1000   multi-volume set (needs --volumes)\n"
    "  --exe-volumes             0x8000   the volumes are .EXE files (else .ZIP)\n"
    "  --caption-title           0x40000  the caption is the dialog's title\n"
    "  --prompt-buttons          0x80000  the start prompt asks Yes/No\n"
    "  --prompt-ok-cancel        0x100000 ... or OK/Cancel\n"
    "\n"
    "Multi-volume sets:\n"
    "  --volumes N,N,...      cut the archive into pieces of these sizes, the last taking the rest\n"
    "                         (sets --multi-volume); with --exe-volumes the first piece stays in OUT.EXE,\n"
    "                         after the program, lengthened to the file alignment (a note says how much);\n"
    "                         without it disk 1 holds OUT.EXE and the first .ZIP volume. A volume's file\n"
    "                         must be below 2 GiB (OUT.EXE with its piece too), else the set is refused:\n"
    "                         the self-extractor steps back from a volume's end with one signed 32-bit seek\n"
    "  --volume-dir DIR       the other volumes go to DIR/diskN/NAME.EXE or .ZIP, NAME being OUT's\n"
    "                         base name and N the disk number (default DIR: OUT's folder)\n"
    "\n"
    "Record fields, for testing:\n"
    "  --no-crc               store leadingCrc 0 (no check)\n"
    "  --completion-mark N    the completion mark (default 1; 0 marks an unfinished file)\n"
    "  --set FIELD=VALUE      override a field: leadingCrc, firstLocalHeaderOffset, headerBlockOffset,\n"
    "                         endRecordOffset, byteTotal, entryPointRva (the CRC still covers the result)\n"
    "  --corrupt OFFSET:MASK  XOR the byte at OFFSET of OUT with MASK, after everything else\n"
    "  --help                 show this text\n";

// Reads a whole unsigned number with strtoull in base 0, so "0x" or "0X" makes it hexadecimal, a
// leading 0 makes it octal, and anything else is decimal: "0x1F" gives 31 and "010" gives 8. The
// text must be used up to its end, so "12k" is refused. A value above `limit` is refused, which
// lets each caller set its own range.
bool ParseNumber(const std::string &text, unsigned long long limit, unsigned long long &value)
{
    // strtoull would accept a minus sign and wrap the value around, turning "-1" into the largest
    // unsigned value, so a leading sign is refused before the call.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char *end = nullptr;
    // strtoull reports an out-of-range value only through errno, which must be cleared first so
    // that a value left by an earlier call is not taken for this one.
    errno = 0;
    value = strtoull(text.c_str(), &end, 0);
    return errno == 0 && *end == 0 && value <= limit;
}

// A 32-bit field or flag word; the narrowing below loses nothing, because ParseNumber has already
// refused anything above 0xFFFFFFFF.
bool ParseU32(const std::string &text, uint32_t &value)
{
    unsigned long long v;
    if (!ParseNumber(text, 0xFFFFFFFFu, v))
        return false;
    value = uint32_t(v);
    return true;
}

// Writes one line to stderr and returns the exit code 1, so that every failure in Run and main can
// end with a plain `return Fail(...)`.
int Fail(const std::string &message)
{
    fprintf(stderr, "sfxbuild: %s\n", message.c_str());
    return 1;
}

// The switches that take no value, each ORed into the option word; since they are ORed, their
// order and any repeats do not matter, and --flags adds to them rather than replacing them.
struct NamedBit { const char *name; uint32_t bit; };
const NamedBit NamedBits[] = {
    { "--overwrite", OptOverwriteDefault }, { "--has-caption", OptHasCaption },
    { "--encrypted", OptEncrypted }, { "--auto", OptAutomatic },
    { "--crc-from-section-table", OptCrcFromSectionTable }, { "--multi-volume", OptMultiVolume },
    { "--exe-volumes", OptExeVolumes }, { "--caption-title", OptCaptionTitle },
    { "--prompt-buttons", OptPromptButtons }, { "--prompt-ok-cancel", OptPromptOkCancel },
};

// Parses every argument in one pass, then calls BuildFiles once, prints its notes, a summary line
// and each volume, and returns the exit code. Options may come in any order; the three paths are
// checked only after the whole list has been read.
int Run(int argc, char **argv)
{
    sfxbuild::Options options;
    std::string stubPath, zipPath, outPath, volumeDir, error;
    // argv[0] is the program's own name and is skipped.
    std::vector<std::string> args(argv + 1, argv + argc);
    // With no arguments at all, the usage text goes to stderr with the failure, and the exit code
    // is 1 rather than 0.
    if (args.empty())
        return Fail(std::string("no arguments\n") + Usage);

    for (size_t i = 0; i < args.size(); i++) {
        const std::string &arg = args[i];
        // Help ends the run at once with exit code 0. Options before it have already been parsed,
        // so a bad value earlier on fails before help is reached.
        if (arg == "--help" || arg == "-h") {
            fputs(Usage, stdout);
            return 0;
        }
        // The loop does not stop at a match; the names are distinct, so at most one entry sets its
        // bit.
        bool named = false;
        for (const NamedBit &b : NamedBits) {
            if (arg == b.name) {
                options.optionFlags |= b.bit;
                named = true;
            }
        }
        if (named)
            continue;
        if (arg == "--no-header-block") {
            options.headerBlock = false;
            continue;
        }
        if (arg == "--no-crc") {
            options.computeLeadingCrc = false;
            continue;
        }
        // From here on, every option takes the next argument as its value. A valueless word that
        // is unknown fails here when it comes last; anywhere else it takes the following argument
        // as its value and then fails as an unknown option further down.
        if (i + 1 >= args.size())
            return Fail("unknown option or missing value: " + arg + " (see --help)");
        // The pre-increment uses up the value, so the loop moves past it and never reads it as an
        // option.
        const std::string &value = args[++i];
        uint32_t number = 0;
        if (arg == "--stub")
            stubPath = value;
        else if (arg == "--zip")
            zipPath = value;
        else if (arg == "--out")
            outPath = value;
        else if (arg == "--folder")
            options.folder = value;
        else if (arg == "--unused")
            options.unused = value;
        else if (arg == "--prompt")
            options.startPrompt = value;
        else if (arg == "--caption")
            options.caption = value;
        else if (arg == "--info")
            options.info = value;
        else if (arg == "--raw-header-block") {
            // The file is read into a local vector, so on failure the error text filled in by
            // ReadFile is reported and the options are not touched.
            std::vector<uint8_t> raw;
            if (!sfxbuild::ReadFile(value, raw, error))
                return Fail(error);
            options.rawHeaderBlock = raw;
        } else if (arg == "--flags") {
            if (!ParseU32(value, number))
                return Fail("--flags: not a 32-bit number: " + value);
            // ORed rather than assigned, so repeated --flags and the named switches add up,
            // whatever their order.
            options.optionFlags |= number;
        } else if (arg == "--completion-mark") {
            unsigned long long v;
            // Up to 0xFFFF, stored through uint16_t into the signed 16-bit field, so 0xFFFF is
            // kept as -1 and 0x8000 as -32768.
            if (!ParseNumber(value, 0xFFFF, v))
                return Fail("--completion-mark: not a 16-bit number: " + value);
            options.completionMark = int16_t(uint16_t(v));
        } else if (arg == "--volumes") {
            // Splits the list at commas. The loop runs while `start` is at most the length, so a
            // final empty piece is parsed too and refused. For "100,200", the first comma is at 3
            // and gives "100"; `start` becomes 4, find returns npos, which is clamped to 7, giving
            // "200"; `start` becomes 8 and the loop ends. "100," and an empty value both fail. A
            // second --volumes adds its sizes after the first list.
            size_t start = 0;
            while (start <= value.size()) {
                const size_t comma = std::min(value.find(',', start), value.size());
                if (!ParseU32(value.substr(start, comma - start), number))
                    return Fail("--volumes: not a list of sizes: " + value);
                options.volumeSizes.push_back(number);
                start = comma + 1;
            }
            options.optionFlags |= OptMultiVolume;
        } else if (arg == "--volume-dir")
            volumeDir = value;
        else if (arg == "--set") {
            // With no '=', substr(0, npos) takes the whole text as the field, but the npos test
            // below refuses it before the field is used. A later --set of the same field replaces
            // the earlier value.
            const size_t eq = value.find('=');
            const std::string field = value.substr(0, eq);
            if (eq == std::string::npos || !ParseU32(value.substr(eq + 1), number))
                return Fail("--set: expected FIELD=VALUE with a 32-bit value: " + value);
            if (field == "leadingCrc")
                options.leadingCrc = number;
            else if (field == "firstLocalHeaderOffset")
                options.firstLocalHeaderOffset = number;
            else if (field == "headerBlockOffset")
                options.headerBlockOffset = number;
            else if (field == "endRecordOffset")
                options.endRecordOffset = number;
            else if (field == "byteTotal")
                options.byteTotal = number;
            else if (field == "entryPointRva")
                options.entryPointRva = number;
            else
                return Fail("--set: unknown field " + field + " (see --help)");
        } else if (arg == "--corrupt") {
            // The offset must fit 32 bits and the mask one byte, so "16:0x1FF" is refused. Every
            // --corrupt is kept, in the order given.
            const size_t colon = value.find(':');
            unsigned long long offset, mask;
            if (colon == std::string::npos || !ParseNumber(value.substr(0, colon), 0xFFFFFFFFu, offset) ||
                !ParseNumber(value.substr(colon + 1), 0xFF, mask))
                return Fail("--corrupt: expected OFFSET:MASK with a byte mask: " + value);
            options.corrupt.emplace_back(offset, uint8_t(mask));
        } else
            return Fail("unknown option: " + arg + " (see --help)");
    }
    // Checked after the loop, so the three paths may be given anywhere on the line.
    if (stubPath.empty() || zipPath.empty() || outPath.empty())
        return Fail("--stub, --zip and --out are all needed (see --help)");

    sfxbuild::Result result;
    // BuildFiles does all the work; on failure it leaves its message in `error`, and nothing is
    // printed but that message.
    if (!sfxbuild::BuildFiles(stubPath, zipPath, outPath, volumeDir, options, result, error))
        return Fail(error);
    // Notes do not make the run fail: they go to stdout with the same prefix as failures, and the
    // exit code stays 0.
    for (const std::string &note : result.notes)
        printf("sfxbuild: %s\n", note.c_str());
    // The values printed are those of the result, as written into the output, rather than the
    // options that were asked for.
    printf("%s: %llu bytes; leadingCrc 0x%08X, firstLocalHeaderOffset 0x%X, headerBlockOffset 0x%X, "
           "endRecordOffset 0x%X, byteTotal %u, optionFlags 0x%X, entryPointRva 0x%X\n",
           outPath.c_str(), (unsigned long long)result.imageSize, result.leadingCrc, result.firstLocalHeaderOffset,
           result.headerBlockOffset, result.endRecordOffset, result.byteTotal, result.optionFlags,
           result.entryPointRva);
    // The last volume of a set takes what is left of the archive, which may be a single byte.
    for (size_t v = 0; v < result.volumePaths.size(); v++)
        printf("%s: %llu %s\n", result.volumePaths[v].c_str(), (unsigned long long)result.volumeSizes[v],
               result.volumeSizes[v] == 1 ? "byte" : "bytes");
    return 0;
}

}  // namespace

// Every failure is one line and exit code 1, running out of memory included.
int main(int argc, char **argv)
{
    // Run's own failures return 1 through Fail; the handlers below turn exceptions into the same
    // single-line form.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc &) {
        return Fail("out of memory");
    } catch (const std::exception &e) {
        return Fail(std::string("internal error: ") + e.what());
    }
}
