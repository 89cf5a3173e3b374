// The builder against the real stubs and archives from real producers. Layouts are read back with
// objdump, unzip and an independent Python reader (check_sfx.py); the CRC is recomputed with zlib.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config.h"
#include "names.h"
#include "sfxbuild.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

std::string Env(const char *name)
{
    const char *v = getenv(name);
    return v ? v : "";
}

std::string Quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

struct Output {
    int status = -1;
    std::string text;
};

// Runs a shell command; its stdout and stderr together.
Output Shell(const std::string &command)
{
    Output out;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p)
        return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.text.append(buffer, n);
    const int status = pclose(p);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

Bytes Load(const fs::path &path)
{
    Bytes data;
    std::string error;
    EXPECT_TRUE(sfxbuild::ReadFile(path.string(), data, error)) << error;
    return data;
}

void Save(const fs::path &path, const Bytes &data)
{
    std::string error;
    ASSERT_TRUE(sfxbuild::WriteFile(path.string(), data, error)) << error;
}

uint16_t Get16(const Bytes &d, size_t at) { return uint16_t(d.at(at) | d.at(at + 1) << 8); }
uint32_t Get32(const Bytes &d, size_t at) { return Get16(d, at) | uint32_t(Get16(d, at + 2)) << 16; }
void Put16(Bytes &d, size_t at, uint16_t v) { d.at(at) = uint8_t(v), d.at(at + 1) = uint8_t(v >> 8); }
void Put32(Bytes &d, size_t at, uint32_t v) { Put16(d, at, uint16_t(v)), Put16(d, at + 2, uint16_t(v >> 16)); }

// The records of a ZIP archive, found from its end: each member's central and local header.
struct Entry {
    size_t central, local;
};
size_t EndRecordOf(const Bytes &z)
{
    size_t at = z.size() - 22;
    while (at && Get32(z, at) != 0x06054b50)
        --at;
    return at;
}
std::vector<Entry> EntriesOf(const Bytes &z, uint32_t base = 0)
{
    const size_t end = EndRecordOf(z);
    std::vector<Entry> entries;
    size_t at = Get32(z, end + 16) - base;
    for (int i = 0; i < Get16(z, end + 10); i++) {
        entries.push_back({ at, Get32(z, at + 42) - base });
        at += 46 + Get16(z, at + 28) + Get16(z, at + 30) + Get16(z, at + 32);
    }
    return entries;
}
// Where a member's data start.
size_t DataOf(const Bytes &z, const Entry &e)
{
    return e.local + 30 + Get16(z, e.local + 26) + Get16(z, e.local + 28);
}
// Where the nth value of a central header's ZIP64 extra field stands (its first extra block).
size_t Zip64Value(const Bytes &z, const Entry &e, size_t n)
{
    const size_t extra = e.central + 46 + Get16(z, e.central + 28);
    EXPECT_EQ(Get16(z, extra), 1);
    return extra + 4 + 8 * n;
}
// The same change to a member's local and central header: flags, method, or a byte of the name.
void SetFlags(Bytes &z, const Entry &e, uint16_t bits)
{
    Put16(z, e.local + 6, uint16_t(Get16(z, e.local + 6) | bits));
    Put16(z, e.central + 8, uint16_t(Get16(z, e.central + 8) | bits));
}
void SetMethod(Bytes &z, const Entry &e, uint16_t method)
{
    Put16(z, e.local + 8, method);
    Put16(z, e.central + 10, method);
}
void SetNameByte(Bytes &z, const Entry &e, size_t index, uint8_t byte)
{
    z.at(e.local + 30 + index) = byte;
    z.at(e.central + 46 + index) = byte;
}
// Puts `count` bytes in at `at` and moves the archive's offsets behind them, as a producer would have.
void InsertBytes(Bytes &z, size_t at, size_t count, uint8_t fill)
{
    z.insert(z.begin() + at, count, fill);
    const size_t end = EndRecordOf(z);
    if (Get32(z, end + 16) >= at)
        Put32(z, end + 16, uint32_t(Get32(z, end + 16) + count));
    for (const Entry &e : EntriesOf(z)) {
        if (e.local >= at)
            Put32(z, e.central + 42, uint32_t(e.local + count));
    }
}

struct Stub {
    const char *name, *envStub, *envObjdump;
    Bytes bytes;
    fs::path path;
};

// The fixtures, made once: both stubs, and archives from Info-ZIP zip and Python's zipfile.
class Builder : public ::testing::Test {
protected:
    static inline fs::path dir;
    static inline Stub stubs[2] = { { "i686", "SFX_I686_STUB", "SFX_I686_OBJDUMP", {}, {} },
                                    { "x86_64", "SFX_X86_64_STUB", "SFX_X86_64_OBJDUMP", {}, {} } };
    static inline std::string setupError;

    static void SetUpTestSuite()
    {
        char pattern[] = "/tmp/sfxbuild-test-XXXXXX";
        if (!mkdtemp(pattern)) {
            setupError = "cannot make a temporary folder";
            return;
        }
        dir = pattern;
        for (Stub &s : stubs) {
            s.path = Env(s.envStub);
            std::string error;
            if (!sfxbuild::ReadFile(s.path.string(), s.bytes, error))
                setupError += "no " + std::string(s.name) + " stub at '" + s.path.string() +
                              "': build the i686 and x86_64 presets first. ";
        }
        const std::string python = Quote(Env("SFX_PYTHON")), zip = Quote(Env("SFX_ZIP"));
        const std::string d = Quote(dir.string());
        // Info-ZIP: deflated text, a stored binary (-n), a folder entry and an archive comment.
        const std::string infozip =
            "cd " + d + " && mkdir -p tree/data/empty && printf 'hello\\n' > tree/readme.txt && "
            "seq 1 3000 > tree/data/numbers.txt && " + python +
            " -c 'import random; r=random.Random(7); open(\"tree/data/noise.bin\",\"wb\").write("
            "bytes(r.randrange(256) for _ in range(6000)))' && cd tree && " + zip +
            " -q -r -n .bin ../infozip.zip readme.txt data && echo 'a comment' | " + zip +
            " -q -z ../infozip.zip && " + python +
            " -c 'import random; r=random.Random(8); open(\"big.bin\",\"wb\").write(r.randbytes(150000))' && " +
            zip + " -q -s 64k ../split.zip big.bin";
        // Python: stored and deflated members, an empty file and a folder; an archive without members.
        // The archives of the walk's tests come from make_archives.py.
        const std::string pyzip =
            "cd " + d + " && " + python +
            " -c 'import zipfile\n"
            "with zipfile.ZipFile(\"python.zip\", \"w\") as z:\n"
            "    z.writestr(\"deflated.txt\", \"abc\" * 2000, zipfile.ZIP_DEFLATED)\n"
            "    z.writestr(\"stored.dat\", bytes(range(256)) * 4, zipfile.ZIP_STORED)\n"
            "    z.writestr(\"folder/\", \"\")\n"
            "    z.writestr(\"folder/empty.txt\", \"\")\n"
            "' && " + python +
            " -c 'import zipfile; zipfile.ZipFile(\"empty.zip\", \"w\").close()' && " + python + " " +
            Quote(Env("SFX_MAKE_ARCHIVES")) + " " + d + " " + zip;
        for (const std::string &command : { infozip, pyzip }) {
            const Output o = Shell(command);
            if (o.status != 0)
                setupError += "fixture command failed: " + o.text;
        }
    }

    static void TearDownTestSuite()
    {
        std::error_code ec;
        if (!dir.empty())
            fs::remove_all(dir, ec);
    }

    void SetUp() override { ASSERT_EQ(setupError, ""); }

    static Bytes Zip(const char *name) { return Load(dir / name); }

    static sfxbuild::Options Strings()
    {
        sfxbuild::Options o;
        o.folder = ".";
        o.unused = "not used";
        o.startPrompt = "Unzip the demo files?";
        o.caption = "My setup";
        o.info = "Made by the tests.";
        return o;
    }

    static sfxbuild::Result MustBuild(const Bytes &stub, const Bytes &zip, const sfxbuild::Options &o)
    {
        sfxbuild::Result r;
        std::string error;
        EXPECT_TRUE(sfxbuild::Build(stub, zip, o, r, error)) << error;
        return r;
    }

    static std::string Refusal(const Bytes &stub, const Bytes &zip, const sfxbuild::Options &o)
    {
        sfxbuild::Result r;
        std::string error;
        if (sfxbuild::Build(stub, zip, o, r, error))
            return "(built)";
        EXPECT_TRUE(r.image.empty());
        return error;
    }

    // The independent reader's verdict: empty when every check holds.
    static std::string Check(const fs::path &image, const Stub &stub, const sfxbuild::Options &o,
                             const std::string &extra)
    {
        std::string header;
        if (o.headerBlock) {
            header = "[";
            for (const std::string *s : { &o.folder, &o.unused, &o.startPrompt, &o.caption, &o.info })
                header += (header.size() > 1 ? ", \"" : "\"") + *s + "\"";
            header = " --header " + Quote(header + "]");
        } else {
            header = " --no-header";
        }
        const Output out = Shell(Quote(Env("SFX_PYTHON")) + " " + Quote(Env("SFX_CHECK_SFX")) + " " +
                               Quote(image.string()) + " --stub " + Quote(stub.path.string()) + " --flags " +
                               std::to_string(o.optionFlags) + header + (o.computeLeadingCrc ? "" : " --no-crc") +
                               extra);
        return out.status == 0 ? out.text : "check_sfx.py (" + std::to_string(out.status) + "): " + out.text;
    }

    // The CRC-32 of the leading part with the record's CRC field zeroed, by zlib.
    static uint32_t LeadingCrc(Bytes image, const sfxbuild::Result &r)
    {
        Put32(image, r.recordOffset + 8, 0);
        const size_t end = std::min<size_t>(r.firstLocalHeaderOffset, image.size());
        return uint32_t(crc32(0, image.data() + r.crcStart, uInt(end - r.crcStart)));
    }
};

// Every layout, for both stubs: the independent reader, unzip and zipfile accept the result.
TEST_F(Builder, LayoutsReadBackForBothStubs)
{
    struct Case {
        const char *name, *archive;
        uint32_t flags;
        bool headerBlock, crc;
    };
    const Case cases[] = {
        { "strings, Info-ZIP", "infozip.zip", OptHasCaption | OptCaptionTitle | OptAutomatic, true, true },
        { "CRC from section table, Python", "python.zip", OptCrcFromSectionTable | OptOverwriteDefault, true, true },
        { "no header block", "infozip.zip", OptCrcFromSectionTable, false, true },
        { "no CRC, no members", "empty.zip", OptPromptButtons | OptPromptOkCancel, true, false },
    };
    for (const Stub &stub : stubs) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(stub.name) + ": " + c.name);
            sfxbuild::Options o = Strings();
            o.optionFlags = c.flags;
            o.headerBlock = c.headerBlock;
            o.computeLeadingCrc = c.crc;
            const Bytes zip = Zip(c.archive);
            const sfxbuild::Result r = MustBuild(stub.bytes, zip, o);
            const fs::path out = dir / (std::string("layout-") + stub.name + ".exe");
            Save(out, r.image);
            EXPECT_EQ(Check(out, stub, o, " --zip " + Quote((dir / c.archive).string())), "");
            if (zip.size() > 22) {
                const Output t = Shell(Quote(Env("SFX_UNZIP")) + " -t " + Quote(out.string()));
                EXPECT_EQ(t.status, 0) << t.text;
                EXPECT_NE(t.text.find("No errors detected"), std::string::npos) << t.text;
                EXPECT_EQ(t.text.find("extra bytes"), std::string::npos) << t.text;
            }
            // The result reports what the file holds.
            const size_t rec = r.recordOffset;
            EXPECT_EQ(Get32(r.image, rec + 8), r.leadingCrc);
            EXPECT_EQ(Get32(r.image, rec + 12), r.firstLocalHeaderOffset);
            EXPECT_EQ(Get32(r.image, rec + 16), r.headerBlockOffset);
            EXPECT_EQ(Get32(r.image, rec + 20), r.endRecordOffset);
            EXPECT_EQ(Get32(r.image, rec + 24), r.byteTotal);
            EXPECT_EQ(Get32(r.image, rec + 54), r.entryPointRva);
            EXPECT_EQ(r.leadingCrc, c.crc ? LeadingCrc(r.image, r) : 0u);
        }
    }
}

// objdump reads the extended image: the stub's sections unchanged, the new one last with its name,
// place, size (one byte in memory) and flags, SizeOfImage covering it, and no checksum (the stub's no
// longer matches the file), under a leading CRC that covers the zero.
TEST_F(Builder, ObjdumpSeesTheAppendedSection)
{
    const std::regex row(R"(^\s*(\d+)\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)\s+\S+\s*$)");
    struct Section { std::string name, flags; uint64_t size, vma, offset; };
    struct Dump {
        std::vector<Section> sections;
        uint64_t sizeOfImage = 0, imageBase = 0, sectionAlignment = 0, checkSum = UINT64_MAX;
    };
    auto dump = [&](const std::string &objdump, const fs::path &file) {
        const Output o = Shell(Quote(objdump) + " -h -p " + Quote(file.string()));
        EXPECT_EQ(o.status, 0) << o.text;
        Dump d;
        std::istringstream lines(o.text);
        std::string line;
        std::smatch m;
        while (std::getline(lines, line)) {
            if (std::regex_match(line, m, row)) {
                Section s{ m[2], "", std::stoull(m[3], nullptr, 16), std::stoull(m[4], nullptr, 16),
                           std::stoull(m[5], nullptr, 16) };
                std::getline(lines, s.flags);
                d.sections.push_back(s);
            } else if (line.rfind("SizeOfImage", 0) == 0) {
                d.sizeOfImage = std::stoull(line.substr(line.find_last_of(" \t") + 1), nullptr, 16);
            } else if (line.rfind("ImageBase", 0) == 0) {
                d.imageBase = std::stoull(line.substr(line.find_last_of(" \t") + 1), nullptr, 16);
            } else if (line.rfind("SectionAlignment", 0) == 0) {
                d.sectionAlignment = std::stoull(line.substr(line.find_last_of(" \t") + 1), nullptr, 16);
            } else if (line.rfind("CheckSum", 0) == 0) {
                d.checkSum = std::stoull(line.substr(line.find_last_of(" \t") + 1), nullptr, 16);
            }
        }
        return d;
    };
    for (const Stub &original : stubs) {
        SCOPED_TRACE(original.name);
        const std::string objdump = Env(original.envObjdump);
        ASSERT_FALSE(objdump.empty()) << "no objdump for " << original.name;
        // The checksum field, found by the headers; a stub linked without a checksum is given one.
        Stub stub = original;
        const size_t checkSum = Get32(stub.bytes, 60) + 24 + 64;
        if (Get32(stub.bytes, checkSum) == 0)
            Put32(stub.bytes, checkSum, 0x0002A5C3);
        stub.path = dir / (std::string("checksum-") + stub.name + ".exe");
        Save(stub.path, stub.bytes);
        const Bytes zip = Zip("infozip.zip");
        const sfxbuild::Result r = MustBuild(stub.bytes, zip, Strings());
        const fs::path out = dir / (std::string("objdump-") + stub.name + ".exe");
        Save(out, r.image);
        const Dump before = dump(objdump, stub.path), after = dump(objdump, out);
        EXPECT_EQ(before.checkSum, Get32(stub.bytes, checkSum));
        EXPECT_NE(before.checkSum, 0u);
        EXPECT_EQ(after.checkSum, 0u);
        EXPECT_EQ(r.leadingCrc, LeadingCrc(r.image, r));
        EXPECT_EQ(r.crcStart, 0u);
        EXPECT_EQ(Check(out, stub, Strings(), " --zip " + Quote((dir / "infozip.zip").string())), "");
        ASSERT_FALSE(before.sections.empty());
        ASSERT_EQ(after.sections.size(), before.sections.size() + 1);
        for (size_t i = 0; i < before.sections.size(); i++) {
            EXPECT_EQ(after.sections[i].name, before.sections[i].name);
            EXPECT_EQ(after.sections[i].vma, before.sections[i].vma);
            EXPECT_EQ(after.sections[i].offset, before.sections[i].offset);
        }
        const Section &added = after.sections.back(), &last = before.sections.back();
        const uint64_t align = after.sectionAlignment;
        ASSERT_NE(align, 0u);
        EXPECT_EQ(added.name, "_ambrel_");
        EXPECT_EQ(added.offset, stub.bytes.size());
        EXPECT_EQ(added.offset, r.headerBlockOffset);
        // One byte of it is mapped: the program reads its header block and archive from the file.
        EXPECT_EQ(added.size, 1u);
        EXPECT_EQ(added.vma, (last.vma + last.size + align - 1) / align * align);
        // 0xE2000040: initialised data, executable and writable (so no READONLY).
        EXPECT_NE(added.flags.find("CONTENTS, ALLOC, LOAD, CODE, DATA"), std::string::npos) << added.flags;
        EXPECT_EQ(added.flags.find("READONLY"), std::string::npos) << added.flags;
        EXPECT_EQ(after.sizeOfImage, (added.vma - after.imageBase + added.size + align - 1) / align * align);
        EXPECT_GT(after.sizeOfImage, before.sizeOfImage);
    }
}

// Stubs that cannot take a section, records that cannot be found, archives that cannot be read and
// header blocks that the stub would not keep are refused with a message saying why.
TEST_F(Builder, RefusesWhatItCannotBuild)
{
    auto fill = [](Bytes &stub) {   // section entries up to the first section's raw data
        const uint32_t nt = Get32(stub, 60), table = nt + 24 + Get16(stub, nt + 20);
        const uint32_t firstRaw = Get32(stub, table + 20);
        Put16(stub, nt + 6, uint16_t((firstRaw - table) / 40));
    };
    auto find = [](const Bytes &d, const char *sig) {
        return size_t(std::search(d.begin(), d.end(), sig, sig + 4) - d.begin());
    };
    struct Case {
        const char *name, *archive;
        std::function<void(Bytes &)> stub, zip;
        std::function<void(sfxbuild::Options &)> options;
        const char *expect;
    };
    const Case cases[] = {
        { "overlay", "infozip.zip", [](Bytes &s) { s.insert(s.end(), 100, 0x55); }, {}, {}, "overlay of 100 bytes" },
        { "no room for an entry", "infozip.zip", fill, {}, {}, "no room for another section entry" },
        { "already built", "infozip.zip",
          [](Bytes &s) { s = MustBuild(Bytes(s), Zip("python.zip"), Strings()).image; }, {}, {},
          "already a self-extractor" },
        { "not a PE", "infozip.zip", [](Bytes &s) { s[0] = 'X'; }, {}, {}, "not an executable" },
        { "no marker", "infozip.zip",
          [](Bytes &s) { s[std::search(s.begin(), s.end(), "QVX", "QVX" + 3) - s.begin()] = 'q'; }, {}, {},
          "marker is missing" },
        { "two markers", "infozip.zip",
          [](Bytes &s) {   // a second copy in the zero padding at the end of the last section
              const size_t at = std::search(s.begin(), s.end(), "QVX", "QVX" + 3) - s.begin();
              ASSERT_EQ(s[s.size() - 9], 0);
              std::copy(s.begin() + at, s.begin() + at + 8, s.end() - 8);
          },
          {}, {}, "occurs 2 times" },
        { "no end record", "infozip.zip", {}, [](Bytes &z) { z.resize(z.size() - 30); }, {},
          "no end-of-central-directory record" },
        { "not a ZIP", "infozip.zip", {}, [](Bytes &z) { z.assign(4000, 'x'); }, {},
          "no end-of-central-directory record" },
        // End-record signatures whose comment would run past the end of the file, with no central directory
        // that adds up behind them: a stray one, and a record whose directory is not where it says.
        { "a stray end-record signature", "infozip.zip", {},
          [](Bytes &z) {
              z.assign(4000, 'x');
              std::copy_n("PK\5\6", 4, z.end() - 30);
          },
          {}, "archive: no end-of-central-directory record in its last 65,557 bytes" },
        { "a comment cut short, the directory not where it says", "infozip.zip", {},
          [](Bytes &z) {
              Put32(z, EndRecordOf(z) + 16, Get32(z, EndRecordOf(z) + 16) + 1);
              z.resize(z.size() - 3);
          },
          {}, "archive: no end-of-central-directory record in its last 65,557 bytes" },
        // An archive inside another file (a tar that holds it, say): readers look for the end record in
        // the last 65,557 bytes only (the record and the longest comment), and so does the builder.
        { "more than 64 KiB after the end record", "infozip.zip", {},
          [](Bytes &z) { z.insert(z.end(), 65535 - (z.size() - EndRecordOf(z) - 22) + 1, 'x'); }, {},
          "archive: no end-of-central-directory record in its last 65,557 bytes, where readers look for it" },
        { "truncated central directory", "infozip.zip", {},
          [&](Bytes &z) {
              const size_t end = find(z, "PK\5\6");
              Put16(z, end + 8, uint16_t(Get16(z, end + 8) + 1));
              Put16(z, end + 10, uint16_t(Get16(z, end + 10) + 1));
          },
          {}, "central directory is truncated" },
        { "multi-volume option without volumes", "infozip.zip", {}, {},
          [](sfxbuild::Options &o) { o.optionFlags |= OptMultiVolume; }, "the multi-volume option (0x1000) needs volumes" },
        { "multi-disk (zip -s)", "split.zip", {}, {}, {}, "multi-disk" },
        { "sizes that add up to 4 GiB", "python.zip", {},
          [](Bytes &z) {   // two members of 2 GiB
              const std::vector<Entry> e = EntriesOf(z);
              Put32(z, e.at(0).central + 24, 0x80000000u);
              Put32(z, e.at(1).central + 24, 0x80000000u);
          },
          {}, "the members' sizes add up to 4294967296 bytes, 4 GiB or more" },
        { "a byte in the central directory after its last entry", "infozip.zip", {},
          [](Bytes &z) {
              const size_t end = EndRecordOf(z);
              Put32(z, end + 12, Get32(z, end + 12) + 1);
              z.insert(z.begin() + long(end), 'x');
          },
          {}, "archive: offsets do not add up: 1 byte in the central directory after its last entry" },
        { "central directory offset past its place", "infozip.zip", {},
          [](Bytes &z) { Put32(z, EndRecordOf(z) + 16, Get32(z, EndRecordOf(z) + 16) + 1); }, {},
          "offsets do not add up" },
        { "wrong local header offset", "python.zip", {},
          [&](Bytes &z) {
              const size_t central = find(z, "PK\1\2");
              Put32(z, central + 42, Get32(z, central + 42) + 1);
          },
          {}, "no whole member" },
        { "caption too long", "infozip.zip", {}, {}, [](sfxbuild::Options &o) { o.caption.assign(65, 'c'); },
          "caption is 65 characters long" },
        { "NUL in a string", "infozip.zip", {}, {}, [](sfxbuild::Options &o) { o.info = std::string("a\0b", 3); },
          "NUL byte" },
        { "block too long", "infozip.zip", {}, {},
          [](sfxbuild::Options &o) { o.unused.assign(HeaderBlockMax, 'u'); }, "at most 1256" },
        { "volumes larger than the archive", "infozip.zip", {}, {},
          [](sfxbuild::Options &o) { o.volumeSizes = { 0x100000, 10 }; }, "ends before volume 2" },
        { "corruption past the end", "infozip.zip", {}, {},
          [](sfxbuild::Options &o) { o.corrupt = { { 0x7FFFFFFF, 1 } }; }, "beyond the end of the file" },
    };
    for (const Stub &stub : stubs) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(stub.name) + ": " + c.name);
            Bytes s = stub.bytes, z = Zip(c.archive);
            sfxbuild::Options o = Strings();
            if (c.stub)
                c.stub(s);
            if (c.zip)
                c.zip(z);
            if (c.options)
                c.options(o);
            EXPECT_NE(Refusal(s, z, o).find(c.expect), std::string::npos) << Refusal(s, z, o);
        }
    }
    // As far from the end as readers look, the end record is found.
    Bytes z = Zip("infozip.zip");
    z.insert(z.end(), 65535 - (z.size() - EndRecordOf(z) - 22), 'x');
    EXPECT_EQ(MustBuild(stubs[0].bytes, z, Strings()).notes.size(), 1u);

    // An end record whose comment runs past the end of the file (the file cut short, or the length wrong)
    // is refused, the message saying what is there and what to do: unzip -t (with a caution) and Python
    // read such an archive, Info-ZIP's zip -z does not; padded to the length as the message says, zip -z
    // gives it a comment again, and the archive builds.
    const Bytes whole = Zip("infozip.zip");
    const size_t end = EndRecordOf(whole), comment = Get16(whole, end + 20);
    ASSERT_EQ(whole.size(), end + 22 + comment);
    ASSERT_GT(comment, 2u);
    struct Cut {
        size_t length, left;   // the comment's length as the record gives it, the bytes after the record
        std::string said;
    };
    const Cut cuts[] = {
        { comment, comment - 1, std::to_string(comment) + " bytes follows it, but only " + std::to_string(comment - 1) +
                                    " bytes do" },
        { comment, 1, std::to_string(comment) + " bytes follows it, but only 1 byte does" },
        { comment, 0, std::to_string(comment) + " bytes follows it, but the file ends there" },
        { 1, 0, "1 byte follows it, but the file ends there" },
        { 0xFFFF, comment, "65535 bytes follows it, but only " + std::to_string(comment) + " bytes do" },
    };
    char at[24];
    snprintf(at, sizeof at, "0x%zX", end);
    const fs::path cut = dir / "cut.zip";
    for (const Cut &c : cuts) {
        SCOPED_TRACE(std::to_string(c.length) + " bytes, " + std::to_string(c.left) + " left");
        Bytes zip(whole.begin(), whole.begin() + long(end + 22 + c.left));
        Put16(zip, end + 20, uint16_t(c.length));
        Save(cut, zip);
        const std::string error = Refusal(stubs[0].bytes, zip, Strings());
        EXPECT_EQ(error, "archive: its end record at " + std::string(at) + " says that a comment of " + c.said +
                             " (the file cut short, or the length wrong): unzip -t (with a caution) and Python read "
                             "such an archive, but the self-extractor's file must end where its end record says (and "
                             "zip -z stops at it too); pad the file to the length the record says, then give it a "
                             "comment again with zip -z, which rewrites the length: head -c " +
                             std::to_string(c.length - c.left) + " /dev/zero >> ARCHIVE && zip -z ARCHIVE");
        Output o = Shell(Quote(Env("SFX_UNZIP")) + " -t " + Quote(cut.string()));
        EXPECT_EQ(o.status, 1) << o.text;   // a warning
        EXPECT_NE(o.text.find("caution:  zipfile comment truncated"), std::string::npos) << o.text;
        EXPECT_NE(o.text.find("No errors detected in compressed data"), std::string::npos) << o.text;
        o = Shell(Quote(Env("SFX_PYTHON")) + " -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                  "print(len(z.namelist()), z.testzip())' " + Quote(cut.string()));
        EXPECT_EQ(o.text, std::to_string(EntriesOf(whole).size()) + " None\n");
        o = Shell("echo again | " + Quote(Env("SFX_ZIP")) + " -z " + Quote(cut.string()));
        EXPECT_NE(o.status, 0) << o.text;
        // The advice, run as it stands with the archive's path for ARCHIVE.
        std::string advice = error.substr(error.rfind(": ") + 2);
        for (size_t a; (a = advice.find("ARCHIVE")) != std::string::npos;)
            advice.replace(a, 7, Quote(cut.string()));
        o = Shell("echo again | sh -c " + Quote(advice));
        EXPECT_EQ(o.status, 0) << advice << ": " << o.text;
        const Bytes mended = Load(cut);
        EXPECT_EQ(std::string(mended.end() - 5, mended.end()), "again");
        EXPECT_FALSE(MustBuild(stubs[0].bytes, mended, Strings()).image.empty());
    }
}

// Field overrides land in the record and the CRC covers them (so only the overridden field is wrong);
// a CRC override replaces the computed value; corruptions flip exactly the bytes asked for, last.
TEST_F(Builder, OverridesAndCorruptionsLandWhereAsked)
{
    const Stub &stub = stubs[1];
    const Bytes zip = Zip("python.zip");
    struct Case {
        const char *name;
        std::optional<uint32_t> sfxbuild::Options::*field;
        uint32_t offset, value;
    };
    const Case cases[] = {
        { "entry point", &sfxbuild::Options::entryPointRva, 54, 0x1234 },
        { "byte total", &sfxbuild::Options::byteTotal, 24, 7 },
        { "end record", &sfxbuild::Options::endRecordOffset, 20, 0x400 },
        { "header block", &sfxbuild::Options::headerBlockOffset, 16, 0 },
        { "first local header", &sfxbuild::Options::firstLocalHeaderOffset, 12, 0x700 },
        { "leading CRC", &sfxbuild::Options::leadingCrc, 8, 0xDEADBEEF },
    };
    for (uint32_t flags : { 0u, uint32_t(OptCrcFromSectionTable) }) {
        sfxbuild::Options base = Strings();
        base.optionFlags = flags;
        const sfxbuild::Result plain = MustBuild(stub.bytes, zip, base);
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (flags ? ", CRC from the section table" : ""));
            sfxbuild::Options o = base;
            o.*c.field = c.value;
            const sfxbuild::Result r = MustBuild(stub.bytes, zip, o);
            EXPECT_EQ(Get32(r.image, r.recordOffset + c.offset), c.value);
            EXPECT_EQ(Get32(r.image, r.recordOffset + 8), c.field == &sfxbuild::Options::leadingCrc
                                                              ? c.value
                                                              : LeadingCrc(r.image, r));
            // Nothing else moved: the images differ only in the field and the CRC.
            ASSERT_EQ(r.image.size(), plain.image.size());
            for (size_t i = 0; i < r.image.size(); i++) {
                const size_t at = i - r.recordOffset;
                const bool mayChange =
                    i >= r.recordOffset && ((at >= c.offset && at < c.offset + 4) || (at >= 8 && at < 12));
                if (!mayChange) {
                    EXPECT_EQ(r.image[i], plain.image[i]) << "byte " << i << " changed";
                }
            }
        }
        // The header's own entry point stays: only the record's copy is wrong.
        sfxbuild::Options o = base;
        o.entryPointRva = 0x1234;
        const sfxbuild::Result r = MustBuild(stub.bytes, zip, o);
        EXPECT_EQ(Get32(r.image, Get32(r.image, 60) + 40), plain.entryPointRva);
    }

    sfxbuild::Options o = Strings();
    o.completionMark = 0;
    o.computeLeadingCrc = false;
    const sfxbuild::Result plain = MustBuild(stub.bytes, zip, o);
    EXPECT_EQ(Get16(plain.image, plain.recordOffset + 42), 0);
    EXPECT_EQ(plain.leadingCrc, 0u);
    EXPECT_EQ(Get32(plain.image, plain.recordOffset + 8), 0u);

    // Corruptions: in the record's CRC field, the header block and the archive; one offset twice.
    const std::vector<std::pair<uint64_t, uint8_t>> flips = {
        { plain.recordOffset + 8, 0xFF }, { plain.headerBlockOffset + 1, 0x20 },
        { plain.endRecordOffset, 0x01 }, { plain.firstLocalHeaderOffset + 40, 0x80 },
        { plain.firstLocalHeaderOffset + 40, 0x01 } };
    o.corrupt = flips;
    const sfxbuild::Result r = MustBuild(stub.bytes, zip, o);
    Bytes expected = plain.image;
    for (const auto &f : flips)
        expected[f.first] ^= f.second;
    EXPECT_EQ(r.image, expected);
}

// Multi-volume sets: the pieces put together give the archive (moved for .EXE volumes, as it was for
// .ZIP volumes), and the first file keeps the stub, the header block and, for .EXE volumes, piece 1.
TEST_F(Builder, VolumesPutTogetherGiveTheArchive)
{
    const Bytes zip = Zip("infozip.zip");
    ASSERT_GT(zip.size(), 2600u);
    for (const Stub &stub : stubs) {
        for (uint32_t kind : { uint32_t(OptExeVolumes), 0u }) {
            SCOPED_TRACE(std::string(stub.name) + (kind ? ": .EXE volumes" : ": .ZIP volumes"));
            sfxbuild::Options o = Strings();
            o.optionFlags = kind | OptCrcFromSectionTable;
            const sfxbuild::Result single = MustBuild(stub.bytes, zip, o);
            o.optionFlags |= OptMultiVolume;
            o.volumeSizes = { 1000, 1500, 1 };
            const sfxbuild::Result r = MustBuild(stub.bytes, zip, o);
            EXPECT_EQ(r.endRecordOffset, 0u);
            EXPECT_EQ(r.firstLocalHeaderOffset, single.firstLocalHeaderOffset);
            const Bytes lead(r.image.begin(), r.image.begin() + r.firstLocalHeaderOffset);
            EXPECT_EQ(lead.size(), r.headerBlockOffset + 5 + o.folder.size() + o.unused.size() +
                                       o.startPrompt.size() + o.caption.size() + o.info.size());

            std::vector<Bytes> pieces = r.volumes;
            Bytes joined;
            if (kind) {
                // The program reads its own file to the end: the first piece is lengthened to the file
                // alignment instead of being followed by padding.
                pieces.insert(pieces.begin(), Bytes(r.image.begin() + r.firstLocalHeaderOffset, r.image.end()));
                EXPECT_GE(pieces[0].size(), 1000u);
                EXPECT_LT(pieces[0].size(), 1000u + 512);
                joined = Bytes(single.image.begin() + r.firstLocalHeaderOffset,
                               single.image.begin() + r.firstLocalHeaderOffset + zip.size());
            } else {
                EXPECT_TRUE(std::all_of(r.image.begin() + r.firstLocalHeaderOffset, r.image.end(),
                                        [](uint8_t b) { return b == 0; }));
                joined = zip;
            }
            ASSERT_EQ(pieces.size(), 3u);
            // The cut between the second and the third piece stays where it was asked for.
            EXPECT_EQ(pieces[0].size() + pieces[1].size(), 2500u);
            if (!kind) {
                EXPECT_EQ(pieces[0].size(), 1000u);
            }
            // The notes say what the volumes hold otherwise than asked, and where the program must be.
            ASSERT_EQ(r.notes.size(), 1u);
            EXPECT_EQ(r.notes[0], kind ? "the first volume, the self-extractor itself, ends where its file ends, at "
                                         "the file alignment: it holds " + std::to_string(pieces[0].size() - 1000) +
                                             " bytes of the archive more than asked (" +
                                             std::to_string(pieces[0].size()) + "), and the second as many fewer; "
                                             "with the program in front, its file is " +
                                             std::to_string(r.image.size()) + " bytes"
                                       : "the self-extractor reads the first .ZIP volume from its own folder: disk 1 "
                                         "holds both the self-extractor and that volume");
            Bytes all;
            for (const Bytes &p : pieces)
                all.insert(all.end(), p.begin(), p.end());
            EXPECT_EQ(all, joined);

            // The first file is still a sound image with a sound record and CRC.
            const fs::path out = dir / (std::string("multi-") + stub.name + ".exe");
            Save(out, r.image);
            EXPECT_EQ(Check(out, stub, o, " --multi " + std::to_string(kind ? pieces[0].size() : 0)), "");
            // The file that the pieces make reads as a ZIP archive.
            Bytes whole = kind ? lead : Bytes();
            whole.insert(whole.end(), all.begin(), all.end());
            const fs::path joinedPath = dir / "joined.zip";
            Save(joinedPath, whole);
            const Output t = Shell(Quote(Env("SFX_UNZIP")) + " -tq " + Quote(joinedPath.string()));
            EXPECT_EQ(t.status, 0) << t.text;
        }
        // One size: one volume holds the archive, whatever the size asked.
        sfxbuild::Options o = Strings();
        o.volumeSizes = { 1000 };
        const sfxbuild::Result one = MustBuild(stub.bytes, zip, o);
        ASSERT_EQ(one.volumes.size(), 1u);
        EXPECT_EQ(one.notes.at(0), "--volumes gave one size, and the last volume takes the rest: the set has one volume "
                                   "of " + std::to_string(zip.size()) + " bytes of the archive; to cut it, give the "
                                   "size of each volume but the last (1000,1000,0)");
    }
}

// The command-line tool: --help, a refusal with its message and exit code, and the same file as the
// library makes from the same options, volumes included.
TEST_F(Builder, CommandLineToolMatchesTheLibrary)
{
    const std::string cli = Quote(Env("SFX_CLI"));
    const Stub &stub = stubs[0];
    const std::string in = " --stub " + Quote(stub.path.string()) + " --zip " + Quote((dir / "infozip.zip").string());

    Output o = Shell(cli + " --help");
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.text.find("usage: sfxbuild"), std::string::npos) << o.text;

    Bytes overlay = stub.bytes;
    overlay.push_back(1);
    Save(dir / "overlay.exe", overlay);
    o = Shell(cli + " --stub " + Quote((dir / "overlay.exe").string()) + " --zip " +
            Quote((dir / "infozip.zip").string()) + " --out " + Quote((dir / "never.exe").string()));
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.text.find("overlay"), std::string::npos) << o.text;
    EXPECT_FALSE(fs::exists(dir / "never.exe"));
    o = Shell(cli + in + " --out x.exe --set nosuchfield=1");
    EXPECT_NE(o.status, 0);
    EXPECT_NE(o.text.find("unknown field"), std::string::npos) << o.text;

    sfxbuild::Options opts;
    opts.folder = ".";
    opts.caption = "My setup";
    opts.info = "info";
    opts.optionFlags = 0x40010 | OptAutomatic | OptCrcFromSectionTable | OptOverwriteDefault;
    opts.byteTotal = 77;
    opts.entryPointRva = 0x2000;
    opts.corrupt = { { 0x10, 0xFF } };
    o = Shell(cli + in + " --out " + Quote((dir / "cli.exe").string()) +
            " --folder . --caption 'My setup' --info info --flags 0x40010 --auto --crc-from-section-table"
            " --overwrite --set byteTotal=77 --set entryPointRva=0x2000 --corrupt 0x10:0xff");
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(Load(dir / "cli.exe"), MustBuild(stub.bytes, Zip("infozip.zip"), opts).image);

    // Volumes: .EXE volumes go to disk2, disk3, ... under the volume folder, named like the output.
    opts = sfxbuild::Options();
    opts.headerBlock = false;
    opts.computeLeadingCrc = false;
    opts.completionMark = 5;
    opts.optionFlags = OptMultiVolume | OptExeVolumes;
    opts.volumeSizes = { 700, 900, 0 };
    o = Shell(cli + in + " --out " + Quote((dir / "SETUP.EXE").string()) + " --volume-dir " +
            Quote((dir / "set").string()) + " --no-header-block --no-crc --completion-mark 5 --exe-volumes"
            " --volumes 700,900,0");
    ASSERT_EQ(o.status, 0) << o.text;
    const sfxbuild::Result r = MustBuild(stub.bytes, Zip("infozip.zip"), opts);
    EXPECT_EQ(Load(dir / "SETUP.EXE"), r.image);
    EXPECT_EQ(Load(dir / "set/disk2/SETUP.EXE"), r.volumes[0]);
    EXPECT_EQ(Load(dir / "set/disk3/SETUP.EXE"), r.volumes[1]);
    // A shorter set under the same name: the volume left from the longer one is named.
    o = Shell(cli + in + " --out " + Quote((dir / "SETUP.EXE").string()) + " --volume-dir " +
              Quote((dir / "set").string()) + " --exe-volumes --volumes 700,0");
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_NE(o.text.find("sfxbuild: " + (dir / "set/disk3/SETUP.EXE").string() +
                          " is left from an earlier set: it is not part of this one\n"),
              std::string::npos) << o.text;
}

// What producers write by default and the stub cannot walk as it stands is written anew as a plain
// archive with full local headers: streamed archives (bit 3, sizes behind the data), ZIP64 forms of
// values that fit 32 bits (local and central extra fields, 20- and 24-byte descriptors, the ZIP64 end
// record), and bytes after the end record are left out. Bit 3 and the descriptors go, except for
// encrypted members, whose check byte the stub takes from the time while bit 3 is set: they keep it,
// with a 16-byte signed descriptor. The independent reader finds the original's members, data, extra
// fields (less ZIP64's) and comments in the result, and no ZIP64 field; unzip tests it. An archive
// that needs none of it keeps its bytes.
TEST_F(Builder, ProducersArchivesAreWrittenAnewAsPlainOnes)
{
    struct Case {
        const char *archive;
        bool rewritten, encrypted;
        const char *note;                      // also among the notes, when given
        std::function<void(Bytes &)> patch;    // a hand edit of the producer's archive
    };
    const char *const zip64EndRecord = "and a ZIP64 end record)";
    const Case cases[] = {
        { "py_streamed.zip", true, false, nullptr, {} },
        { "iz_pipe.zip", true, false, nullptr, {} },
        { "iz_descriptors.zip", true, false, nullptr, {} },
        { "iz_crypt_pipe.zip", true, true, nullptr, {} },
        { "py_seekable.zip", false, false, nullptr, {} },
        { "iz_crypt.zip", false, true, nullptr, {} },   // bit 3 with full local headers
        { "name_200.zip", false, false, nullptr, {} },
        // Info-ZIP from standard input to a file, and to a pipe (a 24-byte descriptor); zip -fz.
        { "iz_stdin.zip", true, false, "ZIP64 records for values that fit 32 bits (in the only member, and a ZIP64 end "
          "record)", {} },
        { "iz_stdin_pipe.zip", true, false, "(in the only member)", {} },
        { "iz_stdin_pipe.zip", true, false, "the archive was streamed: the only local header lacked the sizes or the "
          "CRC, or its data descriptor was not the 16-byte signed form", {} },
        { "iz_fz.zip", true, false, zip64EndRecord, {} },
        // Python's force_zip64, to a file and to a pipe; bsdtar's zip64 option.
        { "py_zip64.zip", true, false, "(in 4 of 4 members)", {} },
        { "py_zip64_pipe.zip", true, false, "(in 4 of 4 members)", {} },
        { "bsd_zip64.zip", true, false, zip64EndRecord, {} },
        // By hand: ZIP64 central headers only, as yazl's forceZip64Format; 20-byte descriptors; a ZIP64
        // end record in front of plain members.
        { "central_zip64.zip", true, false, "(in 8 of 8 members)", {} },
        { "zip64_descriptor20.zip", true, false, "(in 4 of 4 members)", {} },
        { "zip64_end.zip", true, false, "fit 32 bits (a ZIP64 end record)", {} },
        // bsdtar's standard output, padded to 10,240 bytes; bytes after an archive comment.
        { "bsd_padded.zip", true, false, "bytes after the end record belong to no record: they are left out", {} },
        { "infozip.zip", false, false, "100 bytes after the end record and its comment belong to no record",
          [](Bytes &z) { z.insert(z.end(), 100, 'J'); } },
        { "infozip.zip", false, false,
          "1 byte after the end record and its comment belongs to no record: it is left out",
          [](Bytes &z) { z.push_back('J'); } },
        // fflate's streaming writer: bit 3 in the local headers only. By hand, bit 3 in a central header
        // only, the local header holding the values.
        { "ff_stream.zip", true, false, "4 of 4 members have bit 3 (data descriptor) in one of their two headers only",
          {} },
        { "plain.zip", true, false, "1 of 3 members has bit 3 (data descriptor) in one of its two headers only",
          [](Bytes &z) { Put16(z, EntriesOf(z).at(2).central + 8, 8); } },
        // Prefixes: a script in front, counted by the offsets (zip -A) or not; zeros after zip -A; a script
        // in front of zip -fz's ZIP64 records; an archive without members after zip -A's way.
        { "iz_adjusted.zip", true, false, "68 bytes in front of the archive belong to no record (its offsets count "
          "them, as zip -A writes them): they are left out", {} },
        { "plain_prefix.zip", true, false, "68 bytes in front of the archive belong to no record (its offsets do not "
          "count them): they are left out", {} },
        { "prefixed.zip", true, false, "100 bytes in front of the archive belong to no record (its offsets count", {} },
        { "prefix_fz.zip", true, false, "68 bytes in front of the archive belong to no record (its offsets do not", {} },
        { "empty.zip", true, false, "10 bytes in front of the archive belong to no record (its offsets count",
          [](Bytes &z) {
              z.insert(z.begin(), 10, 'J');
              Put32(z, 10 + 16, 10);
          } },
        { "empty.zip", true, false, "10 bytes in front of the archive belong to no record (its offsets do not",
          [](Bytes &z) { z.insert(z.begin(), 10, 'J'); } },
        { "plain.zip", true, false, "1 byte in front of the archive belongs to no record (its offsets do not count "
          "it): it is left out", [](Bytes &z) { z.insert(z.begin(), 'J'); } },
        { "plain.zip", true, false, "1 byte in front of the archive belongs to no record (its offsets count it, as "
          "zip -A writes them): it is left out", [](Bytes &z) { InsertBytes(z, 0, 1, 'J'); } },
        // A line put in front of a script and an archive after zip -A: its offsets count the script only.
        { "iz_adjusted.zip", true, false, "75 bytes in front of the archive belong to no record (its offsets count 68 "
          "of them): they are left out",
          [](Bytes &z) { z.insert(z.begin(), { '#', ' ', 'm', 'o', 'r', 'e', '\n' }); } },
    };
    const Stub &stub = stubs[1];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        Bytes zip = Zip(c.archive);
        fs::path original = dir / c.archive;
        if (c.patch) {
            c.patch(zip);
            original = dir / "patched.zip";
            Save(original, zip);
        }
        sfxbuild::Options o = Strings();
        o.optionFlags = OptOverwriteDefault;
        const sfxbuild::Result r = MustBuild(stub.bytes, zip, o);
        ASSERT_FALSE(r.image.empty());
        std::string notes;
        for (const std::string &n : r.notes)
            notes += n + "\n";
        EXPECT_EQ(notes.find("written anew") != std::string::npos, c.rewritten) << notes;
        EXPECT_EQ(notes.find("password option 0x100 set") != std::string::npos, c.encrypted) << notes;
        if (c.note) {
            EXPECT_NE(notes.find(c.note), std::string::npos) << notes;
        }
        EXPECT_EQ(r.optionFlags, OptOverwriteDefault | (c.encrypted ? OptEncrypted : 0u));

        const fs::path out = dir / "rewritten.exe";
        Save(out, r.image);
        o.optionFlags = r.optionFlags;
        EXPECT_EQ(Check(out, stub, o,
                        " --zip " + Quote(original.string()) + " --password secret" +
                            (c.rewritten ? " --rewritten" : "")),
                  "");
        if (Get16(r.image, r.endRecordOffset + 10)) {   // unzip finds no members in an empty archive
            const Output t = Shell(Quote(Env("SFX_UNZIP")) + " -t -P secret " + Quote(out.string()));
            EXPECT_EQ(t.status, 0) << t.text;
            EXPECT_EQ(t.text.find("warning"), std::string::npos) << t.text;
        }
        const size_t kept = r.endRecordOffset + 22 + Get16(r.image, r.endRecordOffset + 20) - r.firstLocalHeaderOffset;
        if (!c.rewritten) {   // nothing but the offsets moved, and the bytes after the end record went
            EXPECT_EQ(kept, EndRecordOf(zip) + 22 + Get16(zip, EndRecordOf(zip) + 20));
        }
    }
    // Bytes after the archive that end in an end-record signature with no whole record behind it: no
    // second record, so they are left out like any others. Python's reader, which takes the last
    // signature it finds, reads no archive in them; it reads the self-extractor.
    {
        Bytes zip = Zip("infozip.zip");
        zip.insert(zip.end(), 96, 'J');
        zip.insert(zip.end(), { 'P', 'K', 5, 6 });
        const sfxbuild::Result r = MustBuild(stub.bytes, zip, Strings());
        ASSERT_EQ(r.notes.size(), 1u);
        EXPECT_NE(r.notes[0].find("100 bytes after the end record and its comment belong to no record"),
                  std::string::npos) << r.notes[0];
        Save(dir / "signature_after.zip", zip);
        Save(dir / "signature_after.exe", r.image);
        const std::string names = Quote(Env("SFX_PYTHON")) + " -c 'import sys, zipfile; "
                                  "print(len(zipfile.ZipFile(sys.argv[1]).namelist()))' ";
        EXPECT_NE(Shell(names + Quote((dir / "signature_after.zip").string())).status, 0);
        const Output listed = Shell(names + Quote((dir / "signature_after.exe").string()));
        EXPECT_EQ(listed.status, 0) << listed.text;
        EXPECT_EQ(listed.text, std::to_string(EntriesOf(zip).size()) + "\n");
    }
    // An encrypted member asks for the password whatever the options say: the flag is added, not replaced.
    sfxbuild::Options o = Strings();
    o.optionFlags = OptEncrypted | OptAutomatic;
    const sfxbuild::Result r = MustBuild(stub.bytes, Zip("iz_crypt.zip"), o);
    EXPECT_EQ(r.optionFlags, uint32_t(OptEncrypted | OptAutomatic));
    EXPECT_TRUE(r.notes.empty());
}

// Archives of Python's zipfile that hold exactly the given member names, byte for byte (zipfile itself
// would write a name that is not ASCII in UTF-8): "first.txt", the names, "last.txt"; a name that ends
// in '/' or in the byte 0x5C is a folder entry, without data. One archive per list, made in one run.
std::vector<Bytes> ArchivesOf(const fs::path &dir, const std::vector<std::vector<std::string>> &lists)
{
    std::string script =
        "import sys, zipfile\n"
        "class Raw(zipfile.ZipInfo):\n"
        "    def _encodeFilenameFlags(self):\n"
        "        return self.filename.encode('latin-1'), self.flag_bits\n"
        "for line in sys.stdin.read().splitlines():\n"
        "    target, *names = line.split(' ')\n"
        "    with zipfile.ZipFile(target, 'w') as z:\n"
        "        for name in ['first.txt'] + [bytes.fromhex(n).decode('latin-1') for n in names] + ['last.txt']:\n"
        "            z.writestr(Raw(name, (2023, 6, 7, 8, 9, 10)), b'' if name.endswith(('/', '\\\\')) else b'data')\n";
    std::string lines;
    for (size_t i = 0; i < lists.size(); i++) {
        lines += (dir / ("names" + std::to_string(i) + ".zip")).string();
        for (const std::string &name : lists[i]) {
            lines += ' ';
            for (unsigned char c : name) {
                char hex[3];
                snprintf(hex, sizeof hex, "%02x", c);
                lines += hex;
            }
        }
        lines += '\n';
    }
    const fs::path scriptPath = dir / "names.py", input = dir / "names.txt";
    Save(scriptPath, Bytes(script.begin(), script.end()));
    Save(input, Bytes(lines.begin(), lines.end()));
    const Output o = Shell(Quote(Env("SFX_PYTHON")) + " " + Quote(scriptPath.string()) + " < " + Quote(input.string()));
    EXPECT_EQ(o.status, 0) << o.text;
    std::vector<Bytes> archives;
    for (size_t i = 0; i < lists.size(); i++)
        archives.push_back(Load(dir / ("names" + std::to_string(i) + ".zip")));
    return archives;
}

// Names that Windows cannot create as the self-extractor hands them over are refused before anything is
// written, naming the member and the character or the folder: characters that Windows does not allow in
// a file name ('|' only where it cannot be the second byte of a double-byte character), folder names that
// end in a blank or in more than one dot, and a file where a folder must be, paths compared as Windows
// compares them. Two files that meet are left to the overwrite question, and names that the
// self-extractor passes over make nothing that could meet.
TEST_F(Builder, RefusesNamesWindowsCannotCreate)
{
    struct Case {
        const char *name;
        std::vector<std::string> members;   // between "first.txt" (member 1) and "last.txt"
        const char *expect;                 // empty: accepted
        std::vector<std::string> notes{};   // accepted: one note holding each, in order; none when empty
    };
    const char *const notAllowed = ", which Windows does not allow in a file name";
    const std::string because = " (Windows compares names without regard to the case of letters and to the dots and "
                                "blanks at their end";
    const Case cases[] = {
        { "'?'", { "Why?.txt" }, "member 2 \"Why?.txt\": its name holds '?' (byte 4)" },
        { "'\"'", { "say \"hi\".txt" }, "member 2 \"say \\x22hi\\x22.txt\": its name holds '\"' (byte 5)" },
        { "'*'", { "a*.txt" }, "member 2 \"a*.txt\": its name holds '*' (byte 2)" },
        { "'<'", { "docs/<b>.txt" }, "member 2 \"docs/<b>.txt\": its name holds '<' (byte 6)" },
        { "'>'", { "b>/x.txt" }, "member 2 \"b>/x.txt\": its name holds '>' (byte 2)" },
        { "a tab", { "tab\there.txt" }, "member 2 \"tab\\x09here.txt\": its name holds the control character 0x09 (byte 4)" },
        { "0x01", { "\x01.txt" }, "member 2 \"\\x01.txt\": its name holds the control character 0x01 (byte 1)" },
        { "0x1F", { "a\x1F" }, "member 2 \"a\\x1F\": its name holds the control character 0x1F (byte 2)" },
        { "'|' after a letter", { "a|b.txt" }, "member 2 \"a|b.txt\": its name holds '|' (byte 2)" },
        { "'|' first", { "|.txt" }, "member 2 \"|.txt\": its name holds '|' (byte 1)" },
        { "'|' after 0x80", { "\x80|.txt" }, "member 2 \"\\x80|.txt\": its name holds '|' (byte 2)" },
        { "'|' after 0x81", { "\x81|.txt" }, "", { "(932, 936 or 950) reads as part of a character" } },
        { "'|' after 0x83 (a katakana under code page 932)", { "\x83|.txt" }, "",
          { "member 2 \"\\x83|.txt\": its name holds '|' (byte 2), which only Windows with a double-byte code page (932, "
          "936 or 950) reads as part of a character; elsewhere the self-extractor stops at this member" } },
        { "'|' after 0xA4 (a one-byte katakana under code page 932)", { "\xA4|.txt" }, "",
          { "member 2 \"\\xA4|.txt\": its name holds '|' (byte 2), which only Windows with a double-byte code page (936 "
          "or 950) reads as part of a character; elsewhere the self-extractor stops at this member" } },
        { "'|' after 0xFE (no lead byte under code page 932)", { "\xFE|" }, "", { "a double-byte code page (936 or 950)" } },
        { "'|' in two names, under the code pages of both", { "\x83|a", "b\xA4|" }, "",
          { "member 2 \"\\x83|a\": its name holds '|' (byte 2), which only Windows with a double-byte code page (932, 936 "
          "or 950) reads as part of a character; so does 1 more member: member 3 \"b\\xA4|\" (936 or 950); only Windows "
          "with code page 936 or 950 makes them all, and elsewhere the self-extractor stops at the first of them" } },
        { "'|' in two names that no one code page reads so", { "\xB1\xE0|", "\xA4|" },
          "member 3 \"\\xA4|\": its name holds '|' (byte 2), which only code page 936 or 950 reads as part of a "
          "character, but the names with '|' before it need code page 932 (member 2 \"\\xB1\\xE0|\" the first of them): "
          "no Windows makes them all" },
        { "'|' after a UTF-8 \"\xC3\xA9\" (0xC3 0xA9 a character of its own under 936 and 950)", { "Caf\xC3\xA9|Menu.txt" },
          "member 2 \"Caf\xC3\xA9|Menu.txt\": its name holds '|' (byte 6)" },
        { "'|' after 0xFF, which leads no character", { "\xFF|.txt" },
          "member 2 \"\\xFF|.txt\": its name holds '|' (byte 2)" },
        { "'|' after a UTF-8 euro sign (0xAC 0x7C a character under 936 only)", { "\xE2\x82\xAC|.txt" }, "",
          { "which only Windows with the double-byte code page 936 reads as part of a character",
            "in UTF-8 (without the UTF-8 flag" } },
        { "'|' that only code page 932 reads as a trail byte", { "\xB1\xE0|" }, "", { "the double-byte code page 932 reads" } },
        // The platform reads a lead byte and the byte after it as one character, whatever that byte is: a '|'
        // after a pair is a character of its own under every code page, and a pair that is no character of
        // 936, 949 or 950 becomes '?' there.
        { "'|' after a pair, under every code page", { "\x81\x81|.txt" },
          "member 2 \"\\x81\\x81|.txt\": its name holds '|' (byte 3), which Windows does not allow in a file name" },
        { "'|' that code page 950 would read as a trail byte if 0xE0 0x81 were no pair", { "\xE0\x81|" },
          "member 2 \"\\xE0\\x81|\": its name holds '|' (byte 3), which Windows does not allow in a file name" },
        { "'|' in a character that no code page makes the rest of", { "\xFD|\x81." },
          "member 2 \"\\xFD|\\x81.\": its name holds '|' (byte 2), which Windows allows only as part of a character of "
          "a double-byte code page, and none makes the name: code page 932 reads the '|' at byte 2 alone; code page 936 "
          "reads the bytes 0x81 0x2E (byte 3) as no character, which it makes '?'; code page 949 reads the bytes 0xFD "
          "0x7C (byte 1) as no character, which it makes '?'; code page 950 reads the bytes 0x81 0x2E (byte 3) as no "
          "character, which it makes '?'" },
        { "'|' in a pair that is no character of code page 932, which makes it a middle dot", { "\x85|" }, "",
          { "(932, 936 or 950) reads as part of a character", "member 2 \"\\x85|\" (932); under code page 932 it "
            "becomes its default character, a middle dot (U+30FB)" } },
        { "0x7F", { "a\x7F.txt" }, "" },
        { "a folder name ending in a blank", { "notes /a.txt" },
          "member 2 \"notes /a.txt\": its folder \"notes \" ends in \" \": Windows makes the folder without its "
          "trailing dots and blanks, but keeps them (all but one dot) in the path of what lies inside, which then "
          "cannot be made" },
        { "a folder name ending in two dots", { "docs/sub../log.txt" },
          "member 2 \"docs/sub../log.txt\": its folder \"docs/sub..\" ends in \"..\"" },
        { "a folder entry inside a folder name ending in a dot and a blank", { "a. /b/" },
          "member 2 \"a. /b/\": its folder \"a. \" ends in \". \"" },
        // Windows leaves out the dots and blanks at the end of a name, and one dot at the end of a folder along it.
        { "a folder name ending in one dot", { "sub./log.txt" }, "",
          { "1 member has a name with a part that ends in a dot or a blank, which Windows leaves out: member 2 "
            "\"sub./log.txt\" becomes \"sub/log.txt\"; rename the file or folder without the dots and blanks at the end "
            "to have it made as named" } },
        { "a folder entry ending in a blank", { "notes /" }, "", { "member 2 \"notes /\" becomes \"notes/\"" } },
        { "a file name ending in dots and blanks", { "notes. ." }, "", { "member 2 \"notes. .\" becomes \"notes\"" } },
        { "dots inside names", { "a.b/c..d", "x..txt" }, "" },
        { "a file, then its folder in another case", { "Docs", "docs/readme.txt" },
          "member 2 \"Docs\": it is a file where member 3 \"docs/readme.txt\" needs the folder \"docs\"" },
        { "the folder first", { "docs/readme.txt", "Docs" },
          "member 3 \"Docs\": it is a file where member 2 \"docs/readme.txt\" needs the folder \"docs\"" },
        { "a trailing dot", { "sub.", "sub/log.txt" },
          "member 2 \"sub.\": it is a file where member 3 \"sub/log.txt\" needs the folder \"sub\"" },
        { "a trailing blank", { "notes/a.txt", "notes " },
          "member 3 \"notes \": it is a file where member 2 \"notes/a.txt\" needs the folder \"notes\"" },
        { "a folder entry, then a file", { "x/", "x" },
          "member 3 \"x\": it is a file where member 2 \"x/\" needs the folder \"x\"" },
        { "a file, then a folder entry", { "x", "X/" },
          "member 2 \"x\": it is a file where member 3 \"X/\" needs the folder \"X\"" },
        { "a file inside a file", { "a.txt", "a.txt/b.txt" },
          "member 2 \"a.txt\": it is a file where member 3 \"a.txt/b.txt\" needs the folder \"a.txt\"" },
        { "backslashes and a folder two deep", { "A\\b\\c.txt", "./a/B ." },
          "member 3 \"./a/B .\": it is a file where member 2 \"A\\b\\c.txt\" needs the folder \"A\\b\"" },
        { "a file named \".\"", { "." }, "member 2 \".\": it is a file where the unzip folder itself stands" },
        { "a file whose name ends in \"/.\"", { "a/." },
          "member 2 \"a/.\": it is a file whose name ends in \".\" and so names the folder \"a\" that it lies in" },
        { "letters of code page 1252 in two cases", { "\xE4rger", "\xC4rger/notiz.txt" },
          "member 2 \"\\xE4rger\": it is a file where member 3 \"\\xC4rger/notiz.txt\" needs the folder \"\\xC4rger\" "
          "(Windows compares names without regard to the case of letters and to the dots and blanks at their end; "
          "under code page 1252 these bytes are letters that differ in case only)" },
        { "UTF-8 names that code page 1252 reads as letters in two cases", { "\xC3\x8A/x.txt", "\xC3\x9A" },
          "member 3 \"\xC3\x9A\": it is a file where member 2 \"\xC3\x8A/x.txt\" needs the folder \"\xC3\x8A\" (Windows "
          "compares names without regard to the case of letters and to the dots and blanks at their end; under code "
          "page 1252 these bytes are letters that differ in case only)" },
        { "letters of code page 1251 in two cases", { "\xDF/a", "\xFF" },
          "member 3 \"\\xFF\": it is a file where member 2 \"\\xDF/a\" needs the folder \"\\xDF\" (Windows compares "
          "names without regard to the case of letters and to the dots and blanks at their end; under code page 1251 "
          "these bytes are letters that differ in case only)" },
        { "two files that differ in case only", { "a.txt", "A.TXT", "a.txt.", "\xE9.txt", "\xC9.txt" }, "",
          { "3 files meet a file before them", "member 4 \"a.txt.\" becomes \"a.txt\"",
            "member 5 \"\\xE9.txt\" (932, 936, 949, 950), member 6 \"\\xC9.txt\" (936, 949, 950); under code page 936, 949 "
            "or 950 such a pair becomes '?'" } },
        // Folders that Windows takes for one: the files of both land in the folder made first.
        { "folder entries in two cases", { "Docs/", "docs/x.txt", "DOCS./y.txt" }, "",
          { "2 folders meet a folder before them on Windows, which compares names without regard to the case of "
            "letters and to the dots and blanks at their end: \"docs\" (member 3 \"docs/x.txt\") meets \"Docs\" "
            "(member 2 \"Docs/\"), \"DOCS.\" (member 4 \"DOCS./y.txt\") meets \"docs\" (member 3 \"docs/x.txt\"); the "
            "self-extractor makes one folder of each pair, named as the first, and puts the files of both into it: "
            "rename one folder of each pair to keep them apart",
            "member 4 \"DOCS./y.txt\" becomes \"DOCS/y.txt\"" } },
        { "folders in two cases, deep down, under code page 1252", { "a/\xC4rger/b/x", "a/\xE4rger/b/y", "a/\xC4rger/c" }, "",
          { "1 folder meets a folder before it on Windows, which compares names without regard to the case of letters "
            "and to the dots and blanks at their end: \"a/\\xE4rger\" (member 3 \"a/\\xE4rger/b/y\") meets \"a/\\xC4rger\" "
            "(member 2 \"a/\\xC4rger/b/x\") under code page 1252;",
            "member 3 \"a/\\xE4rger/b/y\" (949)" } },
        { "folders that are one folder", { "a/b/x", "a\\b/y", "./a//b/z", "a/./b/w" }, "" },
        { "similar names", { "doc", "docs/a.txt", "docs.txt", "a b/c", "a" }, "" },
        { "several names", { "a?.txt", "Docs", "docs/x", "b*.txt", "notes /c", "1|", "2|", "3|" },
          "member 2 \"a?.txt\": its name holds '?' (byte 2), which Windows does not allow in a file name; rename the "
          "file, or leave it out of the archive: zip -d ARCHIVE 'a\\?.txt'; 6 more members with names that Windows "
          "cannot create: member 5 \"b*.txt\", member 6 \"notes /c\", member 7 \"1|\", member 8 \"2|\", member 9 "
          "\"3|\", and 1 more" },
        { "names passed over", { "a:b", "a:b/c.txt", "con", "con/x", "aux .txt", "AUX .TXT/y", "x", "x/../y" }, "",
          { "7 members have names that the self-extractor passes over" } },
        // Double-byte code pages: characters that differ in case only, fullwidth Latin, Greek and Cyrillic
        // letters (code page 932: "\x82\x60" and "\x82\x81" are fullwidth A and a), and the 0x5C of a trail
        // byte, which makes a name that ends in it a file rather than a folder entry.
        { "fullwidth letters in two cases under code page 932", { "\x82\x60", "\x82\x81/x.txt" },
          "member 2 \"\\x82`\": it is a file where member 3 \"\\x82\\x81/x.txt\" needs the folder \"\\x82\\x81\" "
          "(Windows compares names without regard to the case of letters and to the dots and blanks at their end; "
          "under code page 932 these bytes are the same characters but for the case of letters)" },
        { "Greek letters in two cases under code page 932", { "\x83\xBF/x.txt", "\x83\x9F" },
          "member 3 \"\\x83\\x9F\": it is a file where member 2 \"\\x83\\xBF/x.txt\" needs the folder \"\\x83\\xBF\"" },
        { "Cyrillic letters in two cases under code page 932", { "\x84\x40", "\x84\x70/x.txt" },
          "member 2 \"\\x84@\": it is a file where member 3 \"\\x84p/x.txt\" needs the folder \"\\x84p\"" },
        { "Greek letters in two cases under code page 936", { "\xA6\xA1", "\xA6\xC1/x.txt" },
          "member 2 \"\\xA6\\xA1\": it is a file where member 3 \"\\xA6\\xC1/x.txt\" needs the folder \"\\xA6\\xC1\" "
          "(Windows compares names without regard to the case of letters and to the dots and blanks at their end; "
          "under code page 936 these bytes" },
        { "Latin letters in two cases under code page 949", { "\xA8\xA1", "\xA9\xA1/x.txt" },
          "member 2 \"\\xA8\\xA1\": it is a file where member 3 \"\\xA9\\xA1/x.txt\" needs the folder \"\\xA9\\xA1\" "
          "(Windows compares names without regard to the case of letters and to the dots and blanks at their end; "
          "under code page 949 these bytes" },
        { "fullwidth letters in two cases under code page 950", { "\xA2\xE9/x.txt", "\xA2\xCF" },
          "member 3 \"\\xA2\\xCF\": it is a file where member 2 \"\\xA2\\xE9/x.txt\" needs the folder \"\\xA2\\xE9\" (Windows "
          "compares names without regard to the case of letters and to the dots and blanks at their end; under code "
          "page 950 these bytes" },
        { "two characters that differ but in case under code page 932", { "\x82\x60", "\x82\x61/x.txt" }, "",
          { "member 2 \"\\x82\x60\" (949); under code page 949 such a pair becomes '?'" } },
        { "a trail byte 0x5C at the end, under code page 932", { "\x95\x5C", "\x95\x5C/x.txt" },
          "member 2 \"\\x95\\\": it is a file where member 3 \"\\x95\\/x.txt\" needs the folder \"\\x95\\\" (code page "
          "932 reads the bytes 0x95 0x5C at the end of its name as one character: there it is a file, not a folder "
          "entry)" },
        { "a trail byte 0x5C at the end, under code page 936", { "\xB1\x5C/x.txt", "\xB1\x5C" },
          "member 3 \"\\xB1\\\": it is a file where member 2 \"\\xB1\\/x.txt\" needs the folder \"\\xB1\\\" (code page "
          "936 reads the bytes 0xB1 0x5C" },
        { "a trail byte 0x5C at the end, alone (0x5C no trail byte under code page 949)", { "\x95\x5C" }, "",
          { "member 2 \"\\x95\\\" (949); under code page 949 such a pair becomes '?'" } },
        { "a folder of a name that code page 932 passes over (a lead byte before '/')",
          { "\x82\x60", "\x82\x81/\x82/y" }, "",
          { "member 2 \"\\x82\x60\" (949), member 3 \"\\x82\\x81/\\x82/y\" (932, 936, 949, 950); under code page 949 such a "
            "pair becomes '?', which Windows does not allow in a file name, and the self-extractor stops at the member; "
            "under code page 932, 936, 949 or 950 a lead byte at the end of a name or before '/' has no second byte, "
            "and the self-extractor passes the member over, making nothing for it and saying nothing" } },
        { "a trail byte 0x5C at the end, beside a folder of its lead byte", { "\x95\x5C", "\x95/x.txt" }, "",
          { "member 2 \"\\x95\\\" (949), member 3 \"\\x95/x.txt\" (932, 936, 949, 950)" } },
        { "fullwidth letters of two files in two cases under code page 932", { "\x82\x60.txt", "\x82\x81.txt" }, "",
          { "1 file meets a file before it on Windows, which compares names without regard to the case of letters and to "
          "the dots and blanks at their end: member 3 \"\\x82\\x81.txt\" meets member 2 \"\\x82\x60.txt\" under code page "
          "932; the self-extractor asks whether to overwrite the earlier file, and in automatic mode waits on that "
          "question: rename one file of each pair, or build with --overwrite to have the later file replace the "
          "earlier without asking",
          "member 2 \"\\x82\x60.txt\" (949), member 3 \"\\x82\\x81.txt\" (950)" } },
        // Bytes that a double-byte code page reads as no character: a lead byte takes the byte after it, whatever
        // it is, and the pair becomes '?' under 936, 949 and 950 (where the run stops) or a middle dot under 932
        // (where names that differed meet).
        { "a name of code page 1252 with a letter before '-'", { "caf\xE9-3.txt" }, "",
          { "1 member has a name with bytes that a double-byte code page reads as no character (a lead byte and the "
            "byte after it that make none): member 2 \"caf\\xE9-3.txt\" (932, 936, 949, 950); under code page 936, 949 or "
            "950 such a pair becomes '?', which Windows does not allow in a file name, and the self-extractor stops at "
            "the member; under code page 932 it becomes its default character, a middle dot (U+30FB), which takes the "
            "byte after the lead byte with it, and the name is made so; give the file an ASCII name, or zip it with its "
            "name in the code page of the machines the self-extractor is meant for" } },
        { "a pair that code page 950 leaves unassigned", { "\xA3\xC1.txt" }, "",
          { "member 2 \"\\xA3\\xC1.txt\" (950); under code page 950 such a pair becomes '?'" } },
        { "two files that code page 932 makes one name, with a middle dot", { "\xA2\xE9.txt", "\xA2\xEA.txt" }, "",
          { "member 3 \"\\xA2\\xEA.txt\" meets member 2 \"\\xA2\\xE9.txt\" under code page 932, which makes bytes of them that "
            "are no character its default character, a middle dot (U+30FB); the self-extractor asks",
            "member 2 \"\\xA2\\xE9.txt\" (932, 949), member 3 \"\\xA2\\xEA.txt\" (932, 949)" } },
        { "a file where code page 932 makes a folder of the same name, with a middle dot", { "\xE0.x", "\xE1.x/y.txt" },
          "member 2 \"\\xE0.x\": it is a file where member 3 \"\\xE1.x/y.txt\" needs the folder \"\\xE1.x\" (Windows compares "
          "names without regard to the case of letters and to the dots and blanks at their end; code page 932 reads "
          "bytes of these names as no character, which it makes its default character, a middle dot (U+30FB), in both)" },
        { "a name that every code page reads as characters", { "\xB0\xA1.txt" }, "" },
    };
    std::vector<std::vector<std::string>> lists;
    for (const Case &c : cases)
        lists.push_back(c.members);
    const std::vector<Bytes> archives = ArchivesOf(dir, lists);
    const Stub &stub = stubs[1];
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        sfxbuild::Result built;
        std::string error;
        if (sfxbuild::Build(stub.bytes, archives.at(i), Strings(), built, error)) {
            EXPECT_EQ(*c.expect, 0) << "built";
            // A name that builds, but that only Windows with a double-byte code page can make, or that
            // the self-extractor makes otherwise than the author may expect: the builder says so.
            if (built.notes.size() != c.notes.size()) {
                std::string all;
                for (const std::string &n : built.notes)
                    all += "\n" + n;
                ADD_FAILURE() << built.notes.size() << " notes:" << all;
                continue;
            }
            for (size_t n = 0; n < c.notes.size(); n++)
                EXPECT_NE(built.notes[n].find(c.notes[n]), std::string::npos) << built.notes[n];
            continue;
        }
        ASSERT_NE(*c.expect, 0) << error;
        EXPECT_EQ(error.rfind(std::string("archive: ") + c.expect, 0), 0u) << error;
        // Each refusal ends in what to do about the member: a command for any shell, or for bash where the
        // name needs bash's $'...'.
        const bool several = error.find("more member") != std::string::npos;
        const std::regex advice(", or leave it out of the archive(, in bash)?: zip -d ARCHIVE (-- )?(\\$?)'[^\n]*'$");
        const bool character = !several && std::string(c.expect).find("its name holds") != std::string::npos &&
                               std::string(c.expect).find("no Windows makes them all") == std::string::npos &&
                               std::string(c.expect).find("none makes the name") == std::string::npos;
        const bool collision = !several && std::string(c.expect).find("needs the folder") != std::string::npos &&
                               std::string(c.expect).find(" reads the bytes ") == std::string::npos;
        std::smatch command;
        if (!several) {
            EXPECT_TRUE(std::regex_search(error, command, advice)) << error;
            EXPECT_EQ(command[1].matched, command[3].length() == 1) << error;
        }
        if (character) {
            EXPECT_NE(error.find(notAllowed + std::string("; rename the file, or leave it out of the archive")),
                      std::string::npos) << error;
        }
        if (collision) {
            EXPECT_NE(error.find(because), std::string::npos) << error;
        }
    }

    // A user's folder, packed by Info-ZIP: names with blanks and mixed case, and one with '?'.
    const fs::path folder = dir / "user" / "My Files";
    fs::create_directories(folder / "Sub Folder");
    for (const char *name : { "Read Me.txt", "Sub Folder/Notes.TXT", "Why?.txt" })
        Save(folder / name, Bytes(100, 'u'));
    const Output o = Shell("cd " + Quote((dir / "user").string()) + " && " + Quote(Env("SFX_ZIP")) +
                           " -q -r ../user.zip 'My Files'");
    ASSERT_EQ(o.status, 0) << o.text;
    const std::string error = Refusal(stub.bytes, Zip("user.zip"), Strings());
    EXPECT_NE(error.find("\"My Files/Why?.txt\": its name holds '?' (byte 13), which Windows does not allow in a "
                         "file name"), std::string::npos) << error;
}

// Names in messages and in the advice's command: what a UTF-8 terminal shows as it stands stays as it is,
// UTF-8 characters included; control characters and bytes that a strict UTF-8 decoder takes for no
// character (overlong forms, surrogates, past U+10FFFF, a character cut short, a stray byte) are written
// as \xHH, C1 control characters too; the command is then in bash's $'...', and said to be for bash.
TEST_F(Builder, NamesShowAsTheyStandOrAsTheirBytes)
{
    struct Case {
        const char *name, *shown, *command;
    };
    const Case cases[] = {
        { "caf\xC3\xA9.txt", "caf\xC3\xA9.txt", "'caf\xC3\xA9.txt'" },
        { "\xC2\xA0\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",   // the first or the
          "\xC2\xA0\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",   // last of their kind
          "'\xC2\xA0\xE0\xA0\x80\xED\x9F\xBF\xEF\xBF\xBD\xF0\x90\x80\x80\xF4\x8F\xBF\xBF'" },
        { "\xE2\x82\xAC \xF0\x9F\x98\x80?", "\xE2\x82\xAC \xF0\x9F\x98\x80?", "'\xE2\x82\xAC \xF0\x9F\x98\x80\\?'" },
        { "caf\xE9?.txt", "caf\\xE9?.txt", "$'caf\\xE9\\\\?.txt'" },
        { "\x95\\", "\\x95\\", "$'\\x95\\\\\\\\'" },
        { "it's \xE9t\xE9", "it's \\xE9t\\xE9", "$'it\\'s \\xE9t\\xE9'" },
        { "C1 \xC2\x85", "C1 \\xC2\\x85", "$'C1 \\xC2\\x85'" },
        { "C1 \xC2\x9F", "C1 \\xC2\\x9F", "$'C1 \\xC2\\x9F'" },
        { "overlong \xC0\xAF", "overlong \\xC0\\xAF", "$'overlong \\xC0\\xAF'" },
        { "overlong \xC1\xBF", "overlong \\xC1\\xBF", "$'overlong \\xC1\\xBF'" },
        { "overlong \xE0\x9F\xBF", "overlong \\xE0\\x9F\\xBF", "$'overlong \\xE0\\x9F\\xBF'" },
        { "overlong \xF0\x8F\xBF\xBF", "overlong \\xF0\\x8F\\xBF\\xBF", "$'overlong \\xF0\\x8F\\xBF\\xBF'" },
        { "surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80", "$'surrogate \\xED\\xA0\\x80'" },
        { "surrogate \xED\xBF\xBF", "surrogate \\xED\\xBF\\xBF", "$'surrogate \\xED\\xBF\\xBF'" },
        { "past \xF4\x90\x80\x80", "past \\xF4\\x90\\x80\\x80", "$'past \\xF4\\x90\\x80\\x80'" },
        { "past \xF5\x80\x80\x80", "past \\xF5\\x80\\x80\\x80", "$'past \\xF5\\x80\\x80\\x80'" },
        { "cut \xE2\x82", "cut \\xE2\\x82", "$'cut \\xE2\\x82'" },
        { "cut \xF0\x9F\x98.txt", "cut \\xF0\\x9F\\x98.txt", "$'cut \\xF0\\x9F\\x98.txt'" },
        { "cut \xE2\x82\xE2\x82\xAC", "cut \\xE2\\x82\xE2\x82\xAC", "$'cut \\xE2\\x82\xE2\x82\xAC'" },
        { "stray \x80\xBF", "stray \\x80\\xBF", "$'stray \\x80\\xBF'" },
        { "stray \xFF", "stray \\xFF", "$'stray \\xFF'" },
        { "\x7F", "\\x7F", "$'\\x7F'" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(sfxbuild::Shown(c.name), "\"" + std::string(c.shown) + "\"");
        const bool bash = c.command[0] == '$';
        EXPECT_EQ(sfxbuild::NameAdvice(c.name), std::string("rename the file, or leave it out of the archive") +
                                                    (bash ? ", in bash" : "") + ": zip -d ARCHIVE " + c.command);
    }
    // A character that the end of the text cuts short is none, whatever bytes follow it elsewhere.
    EXPECT_EQ(sfxbuild::PrintableLength(std::string_view("\xE2\x82\xAC", 2), 0), 0u);
    EXPECT_EQ(sfxbuild::PrintableLength(std::string_view("\xE2\x82\xAC", 3), 0), 3u);
    // A long name is cut before the character that would go past the 60 bytes shown.
    const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    EXPECT_EQ(sfxbuild::Shown("a" + accents + accents + accents), "\"a" + accents + accents +
                                                                      accents.substr(0, 18) + "...\"");
}

// Names that the self-extractor makes otherwise than unzip does, in a user's project folder as each
// producer zips it by default (make_archives.py): names it passes over, symbolic links (written as files
// holding their target), files that meet on Windows (the overwrite question), folders that meet (one
// folder for both), names that end in a dot (made without it), names in UTF-8 (made byte for byte in the
// ANSI code page; Info-ZIP stores them without the flag) and a certificate's name with bytes that code
// page 950 reads as no character. The builder builds, and says so in one note for each kind that occurs,
// naming the members and what the author can do; the same folder without them gives no note.
TEST_F(Builder, NotesSayWhatNamesBecome)
{
    struct Case {
        const char *producer;
        bool links, utf8Flag;   // the producer stores links as links, flags UTF-8 names
    };
    const Case cases[] = {
        { "iz", false, false },   // Info-ZIP stores what a link points to, and no UTF-8 flag
        { "iz_y", true, false },
        { "py", false, true },
        { "bsd", true, true },
        { "7z", true, true },
    };
    const std::regex makefile(R"("Project/([Mm])akefile" meets member \d+ "Project/(?!\1)[Mm]akefile")");
    const std::regex readme(R"("Project/README\.?" meets member \d+ "Project/README\.?")");
    const std::regex sys(R"re("Project/perl/([Ss])ys" \(member \d+ "Project/perl/\1ys/"\) meets "Project/perl/(?!\1)[Ss]ys")re");
    const std::regex apache(R"re("Project/maven/apache" \(member \d+ "Project/maven/apache/"\) meets "Project/maven/)re"
                            R"re(apache\." |"Project/maven/apache\." \(member \d+ "Project/maven/apache\./"\) meets )re"
                            R"re("Project/maven/apache" )re");
    const std::regex utf8(R"re(: member \d+ "Project/(r\xC3\xA9sum\xC3\xA9\.txt|certs/F\xC5\x91tan\xC3\xBAs\xC3\xADtv\xC3\xA1ny\.crt)" )re"
                          R"re(becomes "Project/(r\xC3\x83\xC2\xA9sum\xC3\x83\xC2\xA9\.txt|certs/F\xC3\x85\xE2\x80\x98tan\xC3\x83\xC2\xBAs)re"
                          R"re(\xC3\x83\xC2\xADtv\xC3\x83\xC2\xA1ny\.crt)" under code page 1252, member \d+ "Project/[^"]+"; give )re"
                          R"re(these files ASCII names, or zip them with their names in the code page of the machines the )re"
                          R"re(self-extractor is meant for)re");
    const Stub &stub = stubs[1];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.producer);
        const sfxbuild::Result clean = MustBuild(stub.bytes, Zip(("clean_" + std::string(c.producer) + ".zip").c_str()),
                                                 Strings());
        for (const std::string &n : clean.notes) {   // bsdtar streams: the rewrite notes only
            EXPECT_TRUE(n.rfind("the archive was streamed", 0) == 0 || n.rfind("it is written anew", 0) == 0) << n;
        }

        const sfxbuild::Result r = MustBuild(stub.bytes, Zip(("user_" + std::string(c.producer) + ".zip").c_str()),
                                             Strings());
        std::vector<std::string> notes;
        for (const std::string &n : r.notes)
            if (n.rfind("the archive was streamed", 0) != 0 && n.rfind("it is written anew", 0) != 0)
                notes.push_back(n);
        if (notes.size() != 6u + c.links) {
            ADD_FAILURE() << notes.size() << " notes on names";
            continue;
        }
        const std::string &passed = notes[0];
        EXPECT_EQ(passed.rfind("3 members have names that the self-extractor passes over, making nothing for them and "
                               "saying nothing: member ", 0), 0u) << passed;
        for (const char *member : { "\"Project/src/aux.c\" (the device name AUX)",
                                    "\"Project/nul.tar.gz\" (the device name NUL)",
                                    "\"Project/man/File::Spec.3perl.gz\" (':')" })
            EXPECT_NE(passed.find(member), std::string::npos) << passed;
        EXPECT_EQ(passed.substr(passed.rfind(';')), "; rename these files, or leave them out of the archive");
        if (c.links) {
            EXPECT_TRUE(std::regex_match(notes[1], std::regex(
                R"(1 member is a Unix symbolic link, which the self-extractor writes as a file holding the path the )"
                R"(link points to: member \d+ "Project/include/ncurses.h"; to store the files that links point to in )"
                R"(their place, zip the folder without -y \(Info-ZIP\), with -L \(bsdtar\) or without -snl \(7-Zip\))")))
                << notes[1];
        }
        const std::string &meet = notes[1 + c.links];
        EXPECT_EQ(meet.rfind("2 files meet a file before them on Windows, which compares names without regard to the "
                             "case of letters and to the dots and blanks at their end: member ", 0), 0u) << meet;
        EXPECT_TRUE(std::regex_search(meet, makefile)) << meet;
        EXPECT_TRUE(std::regex_search(meet, readme)) << meet;
        EXPECT_EQ(meet.substr(meet.find("; ")), "; the self-extractor asks whether to overwrite the earlier file, and in "
                  "automatic mode waits on that question: rename one file of each pair, or build with --overwrite to "
                  "have the later file replace the earlier without asking");
        const std::string &folders = notes[2 + c.links];
        EXPECT_EQ(folders.rfind("2 folders meet a folder before them on Windows, which compares names without regard to "
                                "the case of letters and to the dots and blanks at their end: \"Project/", 0), 0u)
            << folders;
        EXPECT_TRUE(std::regex_search(folders, sys)) << folders;
        EXPECT_TRUE(std::regex_search(folders, apache)) << folders;
        EXPECT_EQ(folders.substr(folders.find("; ")), "; the self-extractor makes one folder of each pair, named as the "
                  "first, and puts the files of both into it: rename one folder of each pair to keep them apart");
        const std::string &dots = notes[3 + c.links];
        EXPECT_EQ(dots.rfind("4 members have names with a part that ends in a dot or a blank, which Windows leaves "
                             "out: member ", 0), 0u) << dots;
        EXPECT_NE(dots.find(" \"Project/README.\" becomes \"Project/README\""), std::string::npos) << dots;
        EXPECT_NE(dots.find(" \"Project/maven/apache./"), std::string::npos) << dots;
        EXPECT_EQ(dots.substr(dots.find(", and 2 more; ")), ", and 2 more; rename these files and folders without the "
                  "dots and blanks at the end to have them made as named");
        // Python, bsdtar and 7-Zip flag names in UTF-8; Info-ZIP stores them as they are on a UTF-8 system.
        const std::string &names = notes[4 + c.links];
        EXPECT_EQ(names.rfind(std::string("2 members have names in UTF-8 ") +
                                  (c.utf8Flag ? "(flag bit 11)" : "(without the UTF-8 flag, bit 11, as Info-ZIP zip "
                                                                  "stores names on a UTF-8 system)") +
                                  " with characters beyond ASCII, which the self-extractor makes byte for byte in the "
                                  "ANSI code page of the Windows it runs on",
                              0),
                  0u) << names;
        EXPECT_TRUE(std::regex_search(names, utf8)) << names;
        EXPECT_TRUE(std::regex_match(notes[5 + c.links], std::regex(
            R"(1 member has a name with bytes that a double-byte code page reads as no character \(a lead byte and )"
            R"re(the byte after it that make none\): member \d+ "Project/certs/F\xC5\x91tan\xC3\xBAs\xC3\xADtv\xC3\xA1ny\.crt" )re"
            R"(\(950\); under code page 950 such a pair becomes '\?', which Windows does not allow in a file name, and )"
            R"(the self-extractor stops at the member; give the file an ASCII name, or zip it with its name in the code )"
            R"(page of the machines the self-extractor is meant for)"))) << notes[5 + c.links];
        // Built to overwrite without asking, the later file of each pair takes the earlier one's place.
        sfxbuild::Options overwrite = Strings();
        overwrite.optionFlags = OptOverwriteDefault;
        const sfxbuild::Result o = MustBuild(stub.bytes, Zip(("user_" + std::string(c.producer) + ".zip").c_str()),
                                             overwrite);
        const auto said = std::find_if(o.notes.begin(), o.notes.end(),
                                       [](const std::string &n) { return n.rfind("2 files meet", 0) == 0; });
        ASSERT_NE(said, o.notes.end());
        EXPECT_EQ(said->substr(said->find("; ")), "; built with --overwrite, the self-extractor replaces the earlier "
                  "file with the later without asking, so that one file of each pair is lost: rename one of them to "
                  "keep both");
    }
}

// Archives the walk cannot unzip are refused before anything is written, naming the member and the
// reason. Each archive is sound but for the one thing its case is about.
TEST_F(Builder, RefusesWhatTheWalkCannotUnzip)
{
    struct Case {
        const char *name, *archive;
        std::function<void(Bytes &)> patch;
        const char *expect;   // empty: accepted
    };
    auto member = [](size_t i, std::function<void(Bytes &, const Entry &)> f) {
        return [i, f](Bytes &z) { f(z, EntriesOf(z).at(i)); };
    };
    auto afterStream = [](uint32_t count) {   // bytes after text.txt's deflated stream, within its sizes
        return [count](Bytes &z) {
            InsertBytes(z, DataOf(z, EntriesOf(z).at(2)) + Get32(z, EntriesOf(z).at(2).central + 20), count, 0);
            const Entry e = EntriesOf(z).at(2);
            Put32(z, e.local + 18, Get32(z, e.local + 18) + count);
            Put32(z, e.central + 20, Get32(z, e.central + 20) + count);
        };
    };
    const Case cases[] = {
        { "name of 200 bytes", "name_200.zip", {}, "" },
        { "name of 201 bytes", "name_201.zip", {}, "member 2 \"nnnnn" },
        { "name of 201 bytes, the reason", "name_201.zip", {}, "its name is 201 bytes long" },
        { "bzip2", "bzip2.zip", {}, "member 1 \"a.txt\": compression method 12" },
        { "LZMA", "lzma.zip", {}, "member 1 \"a.txt\": compression method 14" },
        { "ZIP64 local sizes without their extra field", "zip64_local.zip",
          member(0, [](Bytes &z, const Entry &e) { Put16(z, e.local + 30 + Get16(z, e.local + 26), 0x9999); }),
          "member 1 \"big-to-be.txt\": its local header leaves its sizes to a ZIP64 extra field that does not hold" },
        { "ZIP64 central values without their extra field", "central_zip64.zip",
          member(1, [](Bytes &z, const Entry &e) { Put16(z, e.central + 46 + Get16(z, e.central + 28), 0x9999); }),
          "member 2 \"docs/\": its central header leaves a size or its offset to a ZIP64 extra field that does not" },
        { "a member of 4 GiB", "central_zip64.zip",
          member(5, [](Bytes &z, const Entry &e) { Put32(z, Zip64Value(z, e, 0) + 4, 1); }),
          "member 6 \"docs/guide.txt\": its size of 4295035186 bytes needs ZIP64" },
        { "a member of 0xFFFFFFFF bytes", "central_zip64.zip",
          member(5, [](Bytes &z, const Entry &e) { Put32(z, Zip64Value(z, e, 0), 0xFFFFFFFF); }),
          "member 6 \"docs/guide.txt\": its size of 4294967295 bytes needs ZIP64" },
        { "an offset of 4 GiB", "central_zip64.zip",
          member(5, [](Bytes &z, const Entry &e) { Put32(z, Zip64Value(z, e, 2) + 4, 1); }),
          "member 6 \"docs/guide.txt\": it starts at offset 4294967" },
        { "65,536 members", "many.zip", {}, "archive: 65536 members need ZIP64" },
        { "AES encryption", "plain.zip", member(0, [](Bytes &z, const Entry &e) { SetMethod(z, e, 99); }),
          "member 1 \"abc.txt\": it is AES-encrypted (method 99)" },
        { "strong encryption", "plain.zip", member(2, [](Bytes &z, const Entry &e) { SetFlags(z, e, 0x41); }),
          "member 3 \"text.txt\": it uses strong encryption (flag bit 6)" },
        { "a name ending in 0x5C, with data", "plain.zip",
          member(0, [](Bytes &z, const Entry &e) { SetNameByte(z, e, 6, 0x5C); }),
          "member 1 \"abc.tx\\\": its name ends in the byte 0x5C, which some code pages read as '\\'" },
        { "stored data that do not match the CRC", "plain.zip",
          member(0, [](Bytes &z, const Entry &e) { z.at(DataOf(z, e)) ^= 1; }),
          "member 1 \"abc.txt\": its data give CRC-32 0x" },
        { "deflated data that do not match the CRC", "plain.zip",
          member(2, [](Bytes &z, const Entry &e) { z.at(e.local + 14) ^= 1, z.at(e.central + 16) ^= 1; }),
          "member 3 \"text.txt\": its data give CRC-32 0x" },
        { "bytes after a deflated stream", "plain.zip", afterStream(3),
          "member 3 \"text.txt\": its deflated data end 3 bytes before its compressed size" },
        { "a byte after a deflated stream", "plain.zip", afterStream(1),
          "member 3 \"text.txt\": its deflated data end 1 byte before its compressed size of 13 does; the "
          "self-extractor would stop at it with \"Invalid ZIP header\"" },
        { "an invalid deflate block", "plain.zip",
          member(2, [](Bytes &z, const Entry &e) { z.at(DataOf(z, e)) |= 6; }),   // block type 3
          "member 3 \"text.txt\": its deflated data hold an invalid block" },
        { "damaged deflated data", "plain.zip",
          member(2, [](Bytes &z, const Entry &e) {   // a stored block whose length fails its check
              std::fill_n(z.begin() + long(DataOf(z, e)), Get32(z, e.central + 20), 0);
          }),
          "member 3 \"text.txt\": its deflated data are damaged or cut short" },
        { "no name", "no_name.zip", {}, "member 1 \"\": it has no name" },
        { "NUL in a name", "plain.zip", member(0, [](Bytes &z, const Entry &e) { SetNameByte(z, e, 1, 0); }),
          "member 1 \"a\\x00c.txt\": its name holds a NUL byte" },
        { "folder entry with data", "folder_data.zip", {}, "member 1 \"folder/\": it is a folder entry holding 22" },
        { "local name differs", "plain.zip",
          member(0, [](Bytes &z, const Entry &e) { z.at(e.local + 30) = 'x'; }),
          "member 1 \"abc.txt\": its local header names it \"xbc.txt\"" },
        { "local method differs", "plain.zip",
          member(2, [](Bytes &z, const Entry &e) { Put16(z, e.local + 8, 0); }),
          "member 3 \"text.txt\": its local header gives compression method 0, the central directory 8" },
        { "local encryption flag only", "plain.zip",
          member(0, [](Bytes &z, const Entry &e) { Put16(z, e.local + 6, 1); }),
          "member 1 \"abc.txt\": its local header's flags 0x1 and the central directory's 0x0 disagree" },
        { "encrypted, descriptor flag in the local header only", "iz_crypt_pipe.zip",
          member(6, [](Bytes &z, const Entry &e) { Put16(z, e.central + 8, uint16_t(Get16(z, e.central + 8) & ~8)); }),
          "member 7 \"bin/noise.bin\": it is encrypted, and its local header's flags 0x9 and the central "
          "directory's 0x1 disagree on a data descriptor (bit 3)" },
        { "encrypted, descriptor flag in the central header only", "iz_crypt.zip",
          member(6, [](Bytes &z, const Entry &e) { Put16(z, e.local + 6, uint16_t(Get16(z, e.local + 6) & ~8)); }),
          "member 7 \"bin/noise.bin\": it is encrypted, and its local header's flags 0x1 and the central "
          "directory's 0x9 disagree" },
        { "descriptor flag in the central header only, no values in the local one", "py_streamed.zip",
          member(5, [](Bytes &z, const Entry &e) { Put16(z, e.local + 6, 0); }),
          "member 6 \"docs/guide.txt\": its local header gives CRC 0x00000000 and sizes 0/0, the central directory" },
        { "local CRC differs, no descriptor", "plain.zip",
          member(0, [](Bytes &z, const Entry &e) { z.at(e.local + 14) ^= 1; }),
          "member 1 \"abc.txt\": its local header gives CRC" },
        { "bytes between two members", "plain.zip",
          [](Bytes &z) { InsertBytes(z, EntriesOf(z).at(1).local, 4, 'J'); },
          "member 1 \"abc.txt\": 4 bytes follow its data that belong to no member" },
        { "a byte between two members", "plain.zip",
          [](Bytes &z) { InsertBytes(z, EntriesOf(z).at(1).local, 1, 'J'); },
          "member 1 \"abc.txt\": 1 byte follows its data that belongs to no member" },
        { "a member the central directory leaves out", "plain.zip",
          [](Bytes &z) {   // the first central entry taken out, counts and size put right
              const std::vector<Entry> e = EntriesOf(z);
              const size_t length = e[1].central - e[0].central, end = EndRecordOf(z);
              Put16(z, end + 8, uint16_t(Get16(z, end + 8) - 1));
              Put16(z, end + 10, uint16_t(Get16(z, end + 10) - 1));
              Put32(z, end + 12, uint32_t(Get32(z, end + 12) - length));
              z.erase(z.begin() + e[0].central, z.begin() + e[1].central);
          },
          "member 1 \"empty.txt\": 40 bytes before its local header belong to no member" },
        { "an archive put behind another", "plain.zip",
          [](Bytes &z) {
              const Bytes other = Zip("python.zip");
              z.insert(z.begin(), other.begin(), other.end());
          },
          "member 1 \"abc.txt\": 1466 bytes before its local header belong to no member (they start with a local "
          "header that the central directory does not list)" },
        { "no member, a local header in front", "empty.zip",
          [](Bytes &z) {
              const Bytes other = Zip("plain.zip");
              z.insert(z.begin(), other.begin(), other.begin() + 30);
              Put32(z, 30 + 16, 30);
          },
          "archive: 30 bytes before the central directory belong to no member (they start with a local header" },
        { "the end record repeated after it", "plain.zip",
          [](Bytes &z) { z.insert(z.end(), z.end() - 22, z.end()); },
          "archive: it holds two end records, at 0x" },
        { "an end record in the comment", "infozip.zip",
          [](Bytes &z) {   // the comment: an empty archive, which unzip and Python then see
              const size_t end = EndRecordOf(z);
              const Bytes empty = Zip("empty.zip");
              z.resize(end + 22);
              Put16(z, end + 20, uint16_t(empty.size()));
              z.insert(z.end(), empty.begin(), empty.end());
          },
          " inside the first one's comment, which readers would choose between (unzip and Python take the later one)" },
        { "an end-record signature in the comment, no whole record behind it", "infozip.zip",
          [](Bytes &z) {
              const size_t end = EndRecordOf(z);
              z.resize(end + 22);
              Put16(z, end + 20, 26);
              const char text[] = "two: PK\5\6 in a comment";
              z.insert(z.end(), text, text + 26);
          },
          " with only 21 bytes from it to the end of the file, no whole record: readers that take the last signature "
          "they find (Python's) stop there" },
        { "an end record after it", "plain.zip",
          [](Bytes &z) {
              const Bytes empty = Zip("empty.zip");
              z.insert(z.end(), empty.begin(), empty.end());
          },
          " in the bytes after it, which readers would choose between" },
        { "two entries for one local header", "twice.zip",
          [](Bytes &z) { Put32(z, EntriesOf(z).at(1).central + 42, uint32_t(EntriesOf(z).at(0).local)); },
          "member 1 \"same.txt\": its data run into the next record" },
        // A data descriptor present whose values are not the member's: its CRC, its compressed size and
        // its uncompressed size, each with both figures; bytes that form no descriptor.
        { "descriptor with another CRC", "py_streamed.zip",
          member(4, [](Bytes &z, const Entry &e) { z.at(DataOf(z, e) + Get32(z, e.central + 20) + 4) ^= 1; }),
          "member 5 \"readme.txt\": its data descriptor gives CRC-32 0xE5A1A604, the central directory 0xE5A1A605" },
        { "descriptor with another compressed size", "py_streamed.zip",
          member(4, [](Bytes &z, const Entry &e) { z.at(DataOf(z, e) + Get32(z, e.central + 20) + 8) ^= 1; }),
          "member 5 \"readme.txt\": its data descriptor gives compressed size 11, the central directory 10" },
        { "descriptor with another uncompressed size", "py_streamed.zip",
          member(4, [](Bytes &z, const Entry &e) { z.at(DataOf(z, e) + Get32(z, e.central + 20) + 12) ^= 1; }),
          "member 5 \"readme.txt\": its data descriptor gives uncompressed size 9, the central directory 8" },
        { "no descriptor where bit 3 promises one", "py_streamed.zip",
          member(4, [](Bytes &z, const Entry &e) { z.at(DataOf(z, e) + Get32(z, e.central + 20)) ^= 1; }),
          "member 5 \"readme.txt\": 16 bytes follow its data where its data descriptor should be" },
        { "encrypted, no room for the encryption header", "plain.zip",
          member(0, [](Bytes &z, const Entry &e) { SetFlags(z, e, 1); }),
          "member 1 \"abc.txt\": it is encrypted, but its 3 bytes cannot hold the 12-byte encryption header" },
        { "deflated without data", "plain.zip", member(1, [](Bytes &z, const Entry &e) { SetMethod(z, e, 8); }),
          "member 2 \"empty.txt\": it is deflated but holds no compressed data" },
        { "stored without data", "plain.zip", {}, "" },
    };
    const Stub &stub = stubs[1];
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes z = Zip(c.archive);
        if (c.patch)
            c.patch(z);
        const std::string error = Refusal(stub.bytes, z, Strings());
        if (*c.expect == 0)
            EXPECT_EQ(error, "(built)");
        else
            EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    // For tests of the stub itself the archive goes in as given: not refused, not written anew.
    sfxbuild::Options asGiven = Strings();
    asGiven.archiveAsGiven = true;
    for (const char *archive : { "bzip2.zip", "name_201.zip", "py_streamed.zip", "iz_crypt_pipe.zip" }) {
        SCOPED_TRACE(archive);
        const sfxbuild::Result r = MustBuild(stub.bytes, Zip(archive), asGiven);
        EXPECT_TRUE(r.notes.empty());
        EXPECT_EQ(r.optionFlags, 0u);
        const size_t end = r.endRecordOffset + 22 + Get16(r.image, r.endRecordOffset + 20);
        EXPECT_EQ(end - r.firstLocalHeaderOffset, Zip(archive).size());
    }
}

// Volume cuts: the builder walks the set as the stub will and refuses cuts that the stub would read
// wrong: inside a signature or a local header, in a name, an extra field, an encryption header or a
// data descriptor. At a record's start, after a signature, and anywhere in a member's data, read or
// passed over (a folder entry's too), it changes volumes as the set needs. Sets are cut from the
// archive written anew.
TEST_F(Builder, VolumeCutsWhereTheWalkCanCrossThem)
{
    const Stub &stub = stubs[1];
    for (const char *archive : { "iz_crypt_pipe.zip", "py_streamed.zip" }) {
        sfxbuild::Options o = Strings();
        o.optionFlags = OptMultiVolume;
        o.volumeSizes = { 0x7FFFFFFF };   // one .ZIP volume: the archive as the set holds it
        const Bytes whole = MustBuild(stub.bytes, Zip(archive), o).volumes.at(0);
        const std::vector<Entry> entries = EntriesOf(whole);
        ASSERT_EQ(entries.size(), 7u + (archive[0] == 'p'));
        const Entry guide = entries.at(archive[0] == 'p' ? 5 : 4), folder = entries.at(3);
        const Entry extra = archive[0] == 'p' ? entries.at(4) : guide;   // readme.txt has Python's only one
        ASSERT_GT(Get16(whole, extra.local + 28), 2);
        ASSERT_EQ(std::string(reinterpret_cast<const char *>(&whole[guide.local + 30]), 14), "docs/guide.txt");
        const size_t data = DataOf(whole, guide), end = data + Get32(whole, guide.central + 20);
        struct Cut {
            const char *name;
            size_t at;
            const char *expect;   // empty: accepted
        };
        std::vector<Cut> cuts = {
            { "at a local header", guide.local, "" },
            { "inside a signature", guide.local + 2, "cannot read the signature of the local header of member" },
            { "after a signature", guide.local + 4, "" },
            { "inside a local header", guide.local + 12, "cannot read the local header of member" },
            { "before a name", guide.local + 30, "cannot read the name of member" },
            { "inside an extra field", DataOf(whole, extra) - 2, "cannot pass over the extra field of member" },
            { "inside the data", data + 100, "" },
            { "at the central directory", EntriesOf(whole).at(0).central, "" },
            { "inside the central directory", EntriesOf(whole).at(0).central + 50, "" },   // never read
        };
        if (archive[0] == 'i') {
            cuts.push_back({ "before an encryption header", data, "cannot read the encryption header of member" });
            cuts.push_back({ "inside an encryption header", data + 5, "cannot read the encryption header" });
            cuts.push_back({ "after an encryption header", data + 12, "" });
            cuts.push_back({ "before a data descriptor", end, "does not pass over a 16-byte data descriptor" });
            cuts.push_back({ "inside a data descriptor", end + 8, "does not pass over a 16-byte data descriptor" });
            cuts.push_back({ "after a data descriptor", end + 16, "" });
        } else {
            cuts.push_back({ "at the data", data, "" });
            cuts.push_back({ "after the data", end, "" });
            const size_t skipped = DataOf(whole, folder);
            ASSERT_EQ(Get32(whole, folder.central + 20), 2u);   // the deflated folder entry's two bytes
            cuts.push_back({ "inside a folder's data", skipped + 1, "" });   // the skip goes on, too
        }
        // With .EXE volumes the first piece runs to the program file's aligned end: a header block four
        // bytes short of the alignment leaves it the first signature, and the second piece takes the cut.
        sfxbuild::Options exe = o;
        exe.info.clear();
        const sfxbuild::Result plain = MustBuild(stub.bytes, Zip(archive), exe);
        exe.info.assign((508 + 512 - (plain.firstLocalHeaderOffset - plain.headerBlockOffset) % 512) % 512, 'i');
        for (const Cut &c : cuts) {
            SCOPED_TRACE(std::string(archive) + ": " + c.name);
            for (uint32_t kind : { 0u, uint32_t(OptExeVolumes) }) {
                sfxbuild::Options options = kind ? exe : o;
                options.optionFlags = OptMultiVolume | kind;
                if (kind)
                    options.volumeSizes = { 4, uint32_t(c.at - 4), 0 };
                else
                    options.volumeSizes = { uint32_t(c.at), 0 };
                sfxbuild::Result r;
                std::string error;
                const bool built = sfxbuild::Build(stub.bytes, Zip(archive), options, r, error);
                if (*c.expect == 0) {
                    EXPECT_TRUE(built) << error;
                    Bytes joined = kind ? Bytes(r.image.begin() + r.firstLocalHeaderOffset, r.image.end()) : Bytes();
                    for (const Bytes &v : r.volumes)
                        joined.insert(joined.end(), v.begin(), v.end());
                    EXPECT_EQ(joined.size(), whole.size());
                    if (!kind) {
                        EXPECT_EQ(joined, whole);
                    } else {
                        EXPECT_EQ(r.image.size() - r.firstLocalHeaderOffset, 4u);
                    }
                } else {
                    EXPECT_FALSE(built);
                    EXPECT_NE(error.find(c.expect), std::string::npos) << error;
                    // It says which stretch no volume may end in, and the cut lies in it.
                    std::smatch stretch;
                    ASSERT_TRUE(std::regex_search(error, stretch, std::regex(
                        "; choose other volume sizes: let no volume end from archive offset (\\d+) to (\\d+) \\(")))
                        << error;
                    EXPECT_LE(std::stoull(stretch[1]), c.at) << error;
                    EXPECT_GE(std::stoull(stretch[2]), c.at) << error;
                    EXPECT_TRUE(r.image.empty() && r.volumes.empty());
                }
            }
        }
    }
}

// The command-line tool says when it wrote the archive anew and set the password option, and a refusal,
// of the archive or of a volume cut that the walk would misread, exits non-zero and leaves nothing.
TEST_F(Builder, CommandLineToolSaysWhatItDid)
{
    const std::string cli = Quote(Env("SFX_CLI")) + " --stub " + Quote(stubs[0].path.string());
    Output o = Shell(cli + " --zip " + Quote((dir / "iz_crypt_pipe.zip").string()) + " --out " +
                     Quote((dir / "said.exe").string()));
    ASSERT_EQ(o.status, 0) << o.text;
    EXPECT_NE(o.text.find("sfxbuild: the archive was streamed: 4 of 7 local headers"), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("sfxbuild: the archive holds encrypted members: password option 0x100 set"),
              std::string::npos) << o.text;
    EXPECT_NE(o.text.find("optionFlags 0x100,"), std::string::npos) << o.text;

    // Notes on names warn and do not refuse: a few lines whatever the number of members they concern, and
    // none for a folder without such names.
    struct Noted {
        const char *archive;
        size_t lines;          // "sfxbuild: " lines
        const char *expect;    // among them
    };
    const Noted noted[] = {
        { "many_aux.zip", 1, "sfxbuild: 2000 members have names that the self-extractor passes over, making nothing "
          "for them and saying nothing: member 1 \"aux." },
        { "many_aux.zip", 1, " (the device name AUX), and 1997 more; rename these files, or leave them out of the "
          "archive\n" },
        { "user_iz_y.zip", 7, "sfxbuild: 1 member is a Unix symbolic link, which the self-extractor writes as a file "
          "holding the path the link points to" },
        { "clean_iz.zip", 0, "" },
    };
    for (const Noted &c : noted) {
        SCOPED_TRACE(c.archive);
        const fs::path out = dir / "noted.exe";
        fs::remove(out);
        o = Shell(cli + " --zip " + Quote((dir / c.archive).string()) + " --out " + Quote(out.string()));
        EXPECT_EQ(o.status, 0) << o.text;
        EXPECT_TRUE(fs::exists(out));
        size_t lines = 0;
        for (size_t at = o.text.find("sfxbuild: "); at != std::string::npos; at = o.text.find("sfxbuild: ", at + 1))
            lines++;
        EXPECT_EQ(lines, c.lines) << o.text;
        EXPECT_NE(o.text.find(c.expect), std::string::npos) << o.text;
    }

    // A refusal of a name says how to leave the member out, as a command the user can paste into a shell:
    // a macOS folder's Icon\r, names that need quoting for the shell and for zip's patterns, and names from
    // a system with another code page than UTF-8 (a Shift JIS character whose second byte is 0x5C, a Latin-1
    // "é"), whose bytes a UTF-8 terminal would not show as they are: they stand as \xHH in bash's $'...',
    // and the advice says that the command is for bash; a name in UTF-8 stays as it is. Done for one
    // refusal after the other, each command takes out its member alone, and the archive builds with the
    // other files. What the builder says is UTF-8 throughout (its labels show such bytes as \xHH too).
    const fs::path mac = dir / "mac";
    fs::create_directories(mac);
    for (const char *name : { "Icon\r", "it's?.txt", "a\\b*[1].txt", "-n?.txt", "\x95\\", "caf\xE9?.txt",
                              "Why?\xC3\xA9t\xC3\xA9.txt", "ok.txt" })
        Save(mac / name, Bytes(10, 'm'));
    const fs::path macZip = dir / "mac.zip";
    o = Shell("cd " + Quote(mac.string()) + " && " + Quote(Env("SFX_ZIP")) + " -q -r " + Quote(macZip.string()) + " .");
    ASSERT_EQ(o.status, 0) << o.text;
    const std::regex advice(R"(; rename the file, or leave it out of the archive(, in bash)?: zip -d ARCHIVE (.*?))"
                            R"((; \d+ more members? with names that Windows cannot create: .*)?\n)");
    auto members = [&] { return Shell(Quote(Env("SFX_UNZIP")) + " -Z1 " + Quote(macZip.string())).text; };
    auto utf8 = [&](const std::string &text) {   // as Python's strict decoder reads it
        Save(dir / "said.txt", Bytes(text.begin(), text.end()));
        return Shell(Quote(Env("SFX_PYTHON")) + " -c 'import sys; open(sys.argv[1], \"rb\").read().decode()' " +
                     Quote((dir / "said.txt").string())).status == 0;
    };
    std::vector<std::string> commands;
    for (int round = 0; round < 8; round++) {
        o = Shell(cli + " --zip " + Quote(macZip.string()) + " --out " + Quote((dir / "mac.exe").string()));
        std::smatch m;
        if (o.status == 0 || !std::regex_search(o.text, m, advice))
            break;
        EXPECT_TRUE(utf8(o.text)) << o.text;
        const std::string command = m[2];
        commands.push_back(command);
        EXPECT_EQ(m[1].matched, command.rfind("$'", 0) == 0) << o.text;
        const std::string before = members();
        const Output removed = Shell("bash -c " + Quote("zip -d " + Quote(macZip.string()) + " " + command));
        ASSERT_EQ(removed.status, 0) << command << ": " << removed.text;
        const std::string after = members();
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n') + 1, std::count(before.begin(), before.end(), '\n'))
            << command << " took out more than its member: " << after;
    }
    EXPECT_EQ(o.status, 0) << o.text;
    std::sort(commands.begin(), commands.end());   // in the order of the folder's entries
    EXPECT_EQ(commands, (std::vector<std::string>{ "$'Icon\\x0D'", "$'\\x95\\\\\\\\'", "$'caf\\xE9\\\\?.txt'",
                                                   "'Why\\?\xC3\xA9t\xC3\xA9.txt'", "'a\\\\b\\*\\[1].txt'",
                                                   "'it'\\''s\\?.txt'", "-- '-n\\?.txt'" }));
    EXPECT_EQ(members(), "ok.txt\n");
    // A name longer than the builder keeps, of which the refusal knows the start: the command takes the
    // member by it.
    const std::string longName = std::string(120, 'n') + "?" + std::string(120, 'm');
    Save(mac / longName, Bytes(10, 'm'));
    Save(mac / (longName.substr(0, 200) + "x"), Bytes(10, 'm'));
    o = Shell("cd " + Quote(mac.string()) + " && " + Quote(Env("SFX_ZIP")) + " -q " + Quote(macZip.string()) + " " +
              Quote(longName) + " " + Quote(longName.substr(0, 200) + "x"));
    ASSERT_EQ(o.status, 0) << o.text;
    const std::string cut = sfxbuild::NameAdvice(longName.substr(0, 201), true);
    EXPECT_EQ(cut, "rename the file, or leave it out of the archive: zip -d ARCHIVE '" + std::string(120, 'n') + "\\?" +
                       std::string(80, 'm') + "*'");
    o = Shell("bash -c " + Quote("zip -d " + Quote(macZip.string()) + " " + cut.substr(cut.find("ARCHIVE ") + 8)));
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(Shell(Quote(Env("SFX_UNZIP")) + " -Z1 " + Quote(macZip.string())).text,
              "ok.txt\n" + longName.substr(0, 200) + "x\n");

    struct Case {
        const char *archive, *options, *expect;
    };
    const Case refusals[] = {
        { "name_201.zip", "", "sfxbuild: archive: member 2 \"nnn" },
        { "plain.zip", " --volumes 2,0", "sfxbuild: self-check: the self-extractor's walk cannot read the signature" },
        { "plain.zip", " --multi-volume", "sfxbuild: the multi-volume option (0x1000) needs volumes" },
        { "plain.zip", " --flags 0x1000", "sfxbuild: the multi-volume option (0x1000) needs volumes" },
    };
    for (const Case &c : refusals) {
        SCOPED_TRACE(std::string(c.archive) + c.options);
        const fs::path out = dir / "refused" / "SETUP.EXE";
        fs::create_directories(out.parent_path());
        o = Shell(cli + " --zip " + Quote((dir / c.archive).string()) + " --out " + Quote(out.string()) + c.options);
        EXPECT_EQ(o.status, 1) << o.text;
        EXPECT_NE(o.text.find(c.expect), std::string::npos) << o.text;
        EXPECT_TRUE(fs::is_empty(out.parent_path()));
    }
    // A set whose last volume takes one byte of the archive.
    const Bytes plain = Zip("plain.zip");
    o = Shell(cli + " --zip " + Quote((dir / "plain.zip").string()) + " --out " + Quote((dir / "one.exe").string()) +
              " --volumes " + std::to_string(plain.size() - 1) + ",0 --volume-dir " + Quote((dir / "one").string()));
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_NE(o.text.find("\n" + (dir / "one" / "disk1" / "one.ZIP").string() + ": " +
                          std::to_string(plain.size() - 1) + " bytes\n" + (dir / "one" / "disk2" / "one.ZIP").string() +
                          ": 1 byte\n"),
              std::string::npos) << o.text;
    // --out that names no file is refused, and stays what it is.
    const fs::path pipe = dir / "refused" / "pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    o = Shell(cli + " --zip " + Quote((dir / "plain.zip").string()) + " --out " + Quote(pipe.string()));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.text, "sfxbuild: cannot write " + pipe.string() + ": it is not a file (a device, a pipe or a folder)\n");
    EXPECT_TRUE(fs::is_fifo(pipe));
    fs::remove(pipe);
}

}  // namespace

// Archives of installer size. The command-line tool reads the archive where it lies and writes the
// self-extractor as it goes, so that it builds a few hundred MB within an address space of 512 MiB; it
// writes to a temporary file renamed into place at the end, so that a failed write (a file size limit, a
// full disk) leaves nothing at --out, and a file that stood there stays as it was. --out may name the
// archive itself, and a refusal found only once everything is written leaves that archive as it was.
TEST_F(Builder, LargeArchivesInBoundedMemoryWithoutHalfWrittenFiles)
{
    const fs::path work = dir / "large";
    fs::create_directories(work);
    const fs::path zip = work / "setup.zip", out = work / "setup.exe", kept = work / "kept.exe";
    Output o = Shell("cd " + Quote(work.string()) + " && " + Quote(Env("SFX_PYTHON")) +
                     " -c 'import os, zipfile\n"
                     "with zipfile.ZipFile(\"setup.zip\", \"w\") as z:\n"
                     "    for i in range(4):\n"
                     "        info = zipfile.ZipInfo(\"data/part%d.bin\" % i)\n"
                     "        info.file_size = 80 << 20\n"
                     "        with z.open(info, \"w\") as f:\n"
                     "            for _ in range(80): f.write(os.urandom(1 << 20))\n"
                     "    z.writestr(\"readme.txt\", \"large \" * 100000, zipfile.ZIP_DEFLATED)\n'");
    ASSERT_EQ(o.status, 0) << o.text;
    const std::string build = Quote(Env("SFX_CLI")) + " --stub " + Quote(stubs[0].path.string()) + " --zip ";
    o = Shell("ulimit -v 524288 && " + build + Quote(zip.string()) + " --out " + Quote(out.string()));
    ASSERT_EQ(o.status, 0) << o.text;
    o = Shell(Quote(Env("SFX_UNZIP")) + " -tqq " + Quote(out.string()));
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(Check(out, stubs[0], sfxbuild::Options(), " --zip " + Quote(zip.string())), "");
    fs::remove(out);
    // As a set of 400 volumes, in less memory still: one volume at a time holds a buffer.
    std::string sizes;
    for (int v = 0; v < 400; v++)
        sizes += "800000,";
    o = Shell("ulimit -v 262144 && " + build + Quote(zip.string()) + " --out " + Quote(out.string()) +
              " --volume-dir " + Quote((work / "set").string()) + " --volumes " + sizes + "0");
    ASSERT_EQ(o.status, 0) << o.text.substr(0, 300);
    std::string joined = "cat";   // the .ZIP volumes put together: the archive as it was
    for (int v = 1; v <= 401; v++)
        joined += " " + Quote((work / "set" / ("disk" + std::to_string(v)) / "setup.ZIP").string());
    o = Shell(joined + " | cmp - " + Quote(zip.string()));
    EXPECT_EQ(o.status, 0) << o.text;
    fs::remove(out);
    fs::remove_all(work / "set");

    auto leftOver = [&] {   // what the folder holds besides the archive and the kept file
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(work))
            if (entry.path() != zip && entry.path() != kept)
                names.push_back(entry.path().filename().string());
        return names;
    };
    const Bytes old = { 'o', 'l', 'd' };
    Save(kept, old);
    o = Shell("ulimit -f 100000 && " + build + Quote(zip.string()) + " --out " + Quote(kept.string()));
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.text, "sfxbuild: cannot write " + kept.string() + ": File too large\n");
    EXPECT_EQ(Load(kept), old);
    EXPECT_EQ(leftOver(), std::vector<std::string>());

    // A full disk: a file system of 64 MiB of its own, where a user namespace may mount one.
    const std::string full = "d=" + Quote((work / "small").string()) +
                             " && mkdir -p \"$d\" && mount -t tmpfs -o size=64m none \"$d\" && printf old > "
                             "\"$d/setup.exe\" && " + build + Quote(zip.string()) + " --out \"$d/setup.exe\"; "
                             "echo \"exit $?\"; cat \"$d/setup.exe\"; echo; ls -A \"$d\"";
    o = Shell("unshare -rm sh -c " + Quote(full));
    if (o.text.find("exit ") == std::string::npos) {
        std::cout << "[ NOTE     ] no file system of its own could be mounted here (" << o.text.substr(0, 80)
                  << "): the full disk is not tried\n";
    } else {
        EXPECT_NE(o.text.find("sfxbuild: cannot write " + (work / "small/setup.exe").string() +
                              ": No space left on device\nexit 1\nold\nsetup.exe\n"),
                  std::string::npos) << o.text;
    }
    fs::remove_all(work / "small");

    const fs::path self = work / "self.zip";
    fs::copy_file(dir / "infozip.zip", self);
    o = Shell(build + Quote(self.string()) + " --out " + Quote(self.string()) + " --volumes 2,0");
    EXPECT_EQ(o.status, 1) << o.text;
    EXPECT_EQ(Load(self), Zip("infozip.zip"));
    o = Shell(build + Quote(self.string()) + " --out " + Quote(self.string()));
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(Check(self, stubs[0], sfxbuild::Options(), " --zip " + Quote((dir / "infozip.zip").string())), "");
    EXPECT_EQ(leftOver(), std::vector<std::string>{ "self.zip" });
    fs::remove_all(work);
}

// Every file of a set stays below 2 GiB: the self-extractor passes over data on a volume by stepping back
// from its end with one signed 32-bit seek. A file of 2 GiB is refused before anything is written,
// whichever volume it is: the first, a middle one, the last (which takes the rest), or the self-extractor
// itself as the first of .EXE volumes, whose program counts too; a volume one byte smaller is built.
// The archive, from Python's zipfile, holds 2 GiB of zeros that stay holes on disk. The cost: each run's
// CRC check of the zeros (half a second; the first read also fills the page cache, a few seconds of
// system time) and the one volume of 2 GiB - 1 bytes written (a few seconds, and 2 GiB of disk for a
// moment), about 10 s in all.
TEST_F(Builder, VolumesStayBelow2GiB)
{
    const uint64_t twoGiB = uint64_t(1) << 31;
    const fs::path work = dir / "volumes-2gib";
    fs::create_directories(work);
    std::error_code ec;
    const fs::space_info space = fs::space(work, ec);
    if (ec || space.available < 3 * (uint64_t(1) << 30)) {
        std::cout << "[ NOTE     ] less than 3 GiB free under " << work.string()
                  << ": volumes of 2 GiB are not tried\n";
        fs::remove_all(work);
        return;
    }
    // Two members of 1 GiB of zeros (zipfile gives a member near 2 GiB ZIP64 fields), a deflated text,
    // and a comment of 60,000 bytes that takes the archive past 2 GiB.
    Output o = Shell("cd " + Quote(work.string()) + " && " + Quote(Env("SFX_PYTHON")) + " -c '" + R"(
import io, zipfile
ZERO = bytes(1 << 20)
class Holes(io.FileIO):   # pieces of zeros are passed over, not written: they stay holes
    def write(self, b):
        if len(b) == len(ZERO) and b == ZERO:
            self.seek(len(b), 1)
            return len(b)
        return super().write(b)
with Holes("zeros.zip", "w") as fp, zipfile.ZipFile(fp, "w") as z:
    for name, size in (("zeros1.bin", 1 << 30), ("zeros2.bin", (1 << 30) - 4096)):
        info = zipfile.ZipInfo(name)
        info.file_size = size
        with z.open(info, "w") as f:
            while size:
                size -= f.write(ZERO[:size])
    z.writestr("after.txt", "after the zeros\n" * 100, zipfile.ZIP_DEFLATED)
    z.comment = b"c" * 60000
)" + "'");
    ASSERT_EQ(o.status, 0) << o.text;
    const fs::path zip = work / "zeros.zip";
    const uint64_t size = fs::file_size(zip);
    ASSERT_GT(size, twoGiB + 50000);
    ASSERT_LT(size, twoGiB + 60000);
    // The program and the header block that the command line writes in front of the archive.
    const uint64_t program = MustBuild(stubs[0].bytes, Zip("infozip.zip"), sfxbuild::Options()).firstLocalHeaderOffset;
    const std::string cli = Quote(Env("SFX_CLI")) + " --stub " + Quote(stubs[0].path.string()) + " --zip " +
                            Quote(zip.string()) + " --out " + Quote((work / "set" / "SETUP.EXE").string());
    auto volumes = [](const std::vector<uint64_t> &sizes) {
        std::string list;
        for (uint64_t s : sizes)
            list += (list.empty() ? " --volumes " : ",") + std::to_string(s);
        return list;
    };

    // Each cut lies where the walk can cross it (in the zeros or the comment): only the size is wrong.
    struct Case {
        const char *name;
        const char *kind;
        std::vector<uint64_t> sizes;
        const char *volume;   // as the refusal names it
    };
    const Case refused[] = {
        { "the first", "", { twoGiB, 0 }, "volume 1" },
        { "a middle one", "", { 100, twoGiB, 0 }, "volume 2" },
        { "the last, which takes the rest", "", { size - twoGiB, 0 },
          "volume 2, the last, which takes the rest of the archive," },
        { "the self-extractor, with its program", " --exe-volumes", { twoGiB - program, 0 },
          "volume 1, the self-extractor itself with the program in front of its piece," },
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work / "set");
        fs::create_directories(work / "set");
        o = Shell(cli + c.kind + volumes(c.sizes));
        EXPECT_EQ(o.status, 1) << o.text;
        EXPECT_EQ(o.text, "sfxbuild: volumes: " + std::string(c.volume) + " would be 2147483648 bytes; volumes must "
                          "stay below 2 GiB (2147483648 bytes), since the self-extractor passes over a member's "
                          "data on a volume by stepping back from the volume's end with one signed 32-bit seek; "
                          "give volume sizes below 2 GiB, and enough of them that the last volume, which takes the "
                          "rest, stays below too\n");
        EXPECT_TRUE(fs::is_empty(work / "set"));
    }

    // A byte less is built: the first volume's file is 2 GiB - 1 bytes, the second holds the rest.
    o = Shell(cli + volumes({ twoGiB - 1, 0 }));
    EXPECT_EQ(o.status, 0) << o.text;
    EXPECT_EQ(fs::file_size(work / "set" / "disk1" / "SETUP.ZIP", ec), twoGiB - 1);
    EXPECT_EQ(fs::file_size(work / "set" / "disk2" / "SETUP.ZIP", ec), size - (twoGiB - 1));
    fs::remove_all(work);
}

namespace {

// Starts the command-line tool with `args`, its output going to `log`, with the dispositions its caller
// leaves it: the signals in `ignored` ignored (nohup ignores SIGHUP, a script's background job SIGINT and
// SIGQUIT), the others that end a build at their defaults, as a terminal's foreground job has them.
pid_t StartCli(const std::vector<std::string> &args, const std::vector<int> &ignored, const fs::path &log)
{
    const std::string cli = Env("SFX_CLI");
    std::vector<char *> argv{ const_cast<char *>(cli.c_str()) };
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    for (int s : { SIGINT, SIGTERM, SIGHUP, SIGQUIT })
        signal(s, SIG_DFL);
    for (int s : ignored)
        signal(s, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const struct rlimit noCore = { 0, 0 };   // SIGQUIT's default would leave a core file behind
    setrlimit(RLIMIT_CORE, &noCore);
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, 1);
    dup2(fd, 2);
    execv(argv[0], argv.data());
    _exit(127);
}

// The name of a temporary file of the builder's in `folder`, or "" (none yet, or no folder yet).
std::string TemporaryIn(const fs::path &folder)
{
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.find(".sfxbuild-") != std::string::npos)
            return name;
    }
    return "";
}

// Stops the tool (SIGSTOP) as soon as one of its temporary files stands in `folder`: true when it was
// stopped while building, false when it ended first (`status` says how).
bool StopOnceWriting(pid_t pid, const fs::path &folder, int &status)
{
    while (TemporaryIn(folder).empty()) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return false;
        usleep(500);
    }
    kill(pid, SIGSTOP);
    return waitpid(pid, &status, WUNTRACED) == pid && WIFSTOPPED(status);
}

// What a folder holds, each path relative to it: a file with its size, a folder with a '/'.
std::vector<std::string> Tree(const fs::path &folder)
{
    std::vector<std::string> paths;
    for (const auto &e : fs::recursive_directory_iterator(folder))
        paths.push_back(fs::relative(e.path(), folder).string() +
                        (e.is_directory() ? "/" : " " + std::to_string(e.file_size())));
    std::sort(paths.begin(), paths.end());
    return paths;
}

// How a child ended, as a shell tells it: "exit N", or the signal that ended it.
std::string Ended(int status)
{
    if (WIFSIGNALED(status))
        return std::string("SIG") + sigabbrev_np(WTERMSIG(status));
    return WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status)) : "status " + std::to_string(status);
}

std::string Text(const fs::path &path)
{
    const Bytes bytes = Load(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

// What a build leaves when it is stopped or its target is out of the ordinary. A signal that ends it
// (Ctrl-C, kill, a closed terminal, the quit key) leaves nothing behind, however many volumes it had
// begun (400 here) and the folders it made for them included, and the program ends by that signal; a
// signal that its caller ignores (nohup, a script's background job) stays ignored and the build
// completes. A name the file system takes as the target's takes a temporary name too (255 bytes, UTF-8
// cut between characters). Where chmod fails (FAT, a Windows share), the build succeeds. And a set
// replaces the old one whole or not at all: every file is on the disk before the first rename (strace
// shows the order), and when a later volume cannot be written to the disk, the earlier ones have not
// replaced theirs.
TEST_F(Builder, InterruptedOrOddTargetsLeaveWholeFilesOrNothing)
{
    const fs::path work = dir / "files";
    fs::create_directories(work);
    const std::string python = Quote(Env("SFX_PYTHON")), cli = Quote(Env("SFX_CLI"));
    // 200 MiB stored, which takes the builder a moment: time to stop it while it writes.
    const fs::path big = work / "big.zip";
    Output o = Shell("cd " + Quote(work.string()) + " && " + python +
                     " -c 'import os, zipfile\n"
                     "block = os.urandom(1 << 20)\n"
                     "with zipfile.ZipFile(\"big.zip\", \"w\") as z:\n"
                     "    for i in range(2):\n"
                     "        info = zipfile.ZipInfo(\"data/part%d.bin\" % i)\n"
                     "        info.file_size = 100 << 20\n"
                     "        with z.open(info, \"w\") as f:\n"
                     "            for _ in range(100): f.write(block)\n'");
    ASSERT_EQ(o.status, 0) << o.text;
    const std::vector<std::string> in = { "--stub", stubs[0].path.string(), "--zip", big.string() };
    const std::string build = cli + " --stub " + Quote(stubs[0].path.string()) + " --zip ";
    const fs::path reference = work / "reference.exe", log = work / "log.txt";
    o = Shell(build + Quote(big.string()) + " --out " + Quote(reference.string()));
    ASSERT_EQ(o.status, 0) << o.text;
    o = Shell(Quote(Env("SFX_UNZIP")) + " -tqq " + Quote(reference.string()));
    ASSERT_EQ(o.status, 0) << o.text;
    const std::string builtSize = std::to_string(fs::file_size(reference));
    auto sameAsReference = [&](const fs::path &file) {
        return Shell("cmp " + Quote(file.string()) + " " + Quote(reference.string())).status == 0;
    };

    // Signals. The tool is stopped as soon as its first temporary file is there (for a set, the last
    // volume's), sent the signals, and let go on.
    std::string setSizes;
    for (int i = 0; i < 399; i++)
        setSizes += "65536,";
    setSizes += "0";
    struct Interrupt {
        const char *caller;
        std::vector<int> ignored, sent;
        bool set;   // 400 .ZIP volumes under vols/deep, a folder this run makes
    };
    const Interrupt interrupts[] = {
        { "a terminal's foreground job", {}, { SIGINT }, false },
        { "a terminal's foreground job", {}, { SIGTERM }, false },
        { "a terminal's foreground job", {}, { SIGHUP }, false },
        { "a terminal's foreground job", {}, { SIGQUIT }, false },
        { "a terminal's foreground job", {}, { SIGINT }, true },
        { "nohup", { SIGHUP }, { SIGHUP }, false },
        { "nohup", { SIGHUP }, { SIGTERM }, true },
        { "a script's background job", { SIGINT, SIGQUIT }, { SIGINT, SIGQUIT }, false },
    };
    const fs::path out = work / "out", target = out / "SETUP.EXE";
    const Bytes old = { 'o', 'l', 'd' };
    for (const Interrupt &c : interrupts) {
        std::string sent;
        for (int s : c.sent)
            sent += std::string(" SIG") + sigabbrev_np(s);
        SCOPED_TRACE(std::string(c.caller) + (c.set ? ", a set of 400," : "") + sent);
        std::string ends;   // the signal that ends the build: the first one sent that is not ignored
        for (int s : c.sent)
            if (ends.empty() && std::find(c.ignored.begin(), c.ignored.end(), s) == c.ignored.end())
                ends = std::string("SIG") + sigabbrev_np(s);
        std::vector<std::string> args = in;
        args.insert(args.end(), { "--out", target.string() });
        if (c.set)
            args.insert(args.end(), { "--volumes", setSizes, "--volume-dir", (out / "vols/deep").string() });
        const fs::path watched = c.set ? out / "vols/deep/disk400" : out;
        int status = 0;
        bool stopped = false;
        for (int attempt = 0; attempt < 3 && !stopped; attempt++) {   // a build that ends first is tried again
            fs::remove_all(out);
            fs::create_directories(out / "vols");   // there before: it stays
            Save(target, old);
            const pid_t pid = StartCli(args, c.ignored, log);
            ASSERT_GT(pid, 0);
            stopped = StopOnceWriting(pid, watched, status);
            if (stopped) {
                for (int s : c.sent)
                    kill(pid, s);
                kill(pid, SIGCONT);
                waitpid(pid, &status, 0);
            }
        }
        ASSERT_TRUE(stopped) << "the build ended before it could be interrupted: " << Text(log);
        if (!ends.empty()) {
            EXPECT_EQ(Ended(status), ends) << Text(log);
            EXPECT_EQ(Tree(out), (std::vector<std::string>{ "SETUP.EXE 3", "vols/" }));
            EXPECT_EQ(Load(target), old);
        } else {
            EXPECT_EQ(Ended(status), "exit 0") << Text(log);
            EXPECT_EQ(Tree(out), (std::vector<std::string>{ "SETUP.EXE " + builtSize, "vols/" }));
            EXPECT_TRUE(sameAsReference(target));
        }
    }
    fs::remove_all(out);

    // Long names: 249 and 255 bytes, the volumes of a set as long (NAME.ZIP for NAME.exe), and 255 bytes
    // of UTF-8 whose temporary name, seen while the build runs, keeps whole characters.
    const fs::path named = work / "names";
    struct LongName {
        std::string name;
        const char *volumes;
    };
    const LongName longNames[] = {
        { std::string(245, 'n') + ".exe", "" },
        { std::string(251, 'n') + ".exe", "1000,0" },
    };
    for (const LongName &c : longNames) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes" + (*c.volumes ? ", a set" : ""));
        fs::remove_all(named);
        fs::create_directories(named);
        o = Shell(build + Quote((dir / "infozip.zip").string()) + " --out " + Quote((named / c.name).string()) +
                  (*c.volumes ? std::string(" --volumes ") + c.volumes : ""));
        EXPECT_EQ(o.status, 0) << o.text;
        if (o.status != 0)
            continue;
        sfxbuild::Options opts;
        if (*c.volumes) {
            opts.optionFlags = OptMultiVolume;
            opts.volumeSizes = { 1000, 0 };
        }
        const sfxbuild::Result r = MustBuild(stubs[0].bytes, Zip("infozip.zip"), opts);
        EXPECT_EQ(Load(named / c.name), r.image);
        std::vector<std::string> expect = { c.name + " " + std::to_string(r.image.size()) };
        const std::string volume = c.name.substr(0, c.name.size() - 4) + ".ZIP";
        for (size_t v = 0; v < r.volumes.size(); v++) {
            const std::string disk = "disk" + std::to_string(v + 1);
            EXPECT_EQ(Load(named / disk / volume), r.volumes[v]);
            expect.push_back(disk + "/");
            expect.push_back(disk + "/" + volume + " " + std::to_string(r.volumes[v].size()));
        }
        std::sort(expect.begin(), expect.end());
        EXPECT_EQ(Tree(named), expect);
    }
    [&] {   // a fatal failure ends this part only
        std::string wide = "a";
        for (int i = 0; i < 83; i++)
            wide += "\xE6\x97\xA5";   // U+65E5, three bytes
        wide += "x.exe";              // 255 bytes: the first 239 end inside a character
        fs::remove_all(named);
        fs::create_directories(named);
        int status = 0;
        std::string temporary;
        for (int attempt = 0; attempt < 3 && temporary.empty(); attempt++) {
            const pid_t pid = StartCli({ in[0], in[1], in[2], in[3], "--out", (named / wide).string() }, {}, log);
            ASSERT_GT(pid, 0);
            if (StopOnceWriting(pid, named, status)) {
                temporary = TemporaryIn(named);
                kill(pid, SIGCONT);
                waitpid(pid, &status, 0);
            }
        }
        ASSERT_NE(temporary, "") << Text(log);
        EXPECT_EQ(Ended(status), "exit 0") << Text(log);
        const size_t kept = temporary.find(".sfxbuild-");
        EXPECT_LE(temporary.size(), wide.size());
        EXPECT_EQ(temporary.size(), kept + 16) << temporary;
        EXPECT_EQ(temporary.substr(0, kept), wide.substr(0, kept));
        EXPECT_NE(uint8_t(wide.at(kept)) & 0xC0, 0x80) << "cut inside a character: " << kept;
        EXPECT_EQ(Tree(named), std::vector<std::string>{ wide + " " + builtSize });
        EXPECT_TRUE(sameAsReference(named / wide));
    }();
    fs::remove_all(named);

    // Where chmod fails, as on FAT or a Windows share mounted here: the file's mode is best effort, and a set
    // and its program are written there whole, replacing an old program. FAT itself cannot be had here (no
    // vfat in the kernel, and fusefat's read-write mode reads back wrong bytes from a file being written,
    // which the builder's self-check reads): bindfs --chmod-deny refuses chmod as they do.
    const std::string denied =
        "cd " + Quote(work.string()) + " && mkdir -p under over && bindfs --chmod-deny under over && echo mounted && "
        "trap 'umount over' EXIT && printf old > over/SETUP.EXE && " + build + Quote((dir / "infozip.zip").string()) +
        " --out over/SETUP.EXE --volumes 1000,0; echo \"exit $?\"; chmod 600 over/SETUP.EXE 2>/dev/null; "
        "echo \"chmod $?\"";
    o = Shell("unshare -m sh -c " + Quote(denied));
    if (o.text.find("mounted\n") == std::string::npos) {
        std::cout << "[ NOTE     ] no FUSE file system could be mounted here (" << o.text.substr(0, 80)
                  << "): the build where chmod fails is not tried\n";
    } else {
        EXPECT_NE(o.text.find("\nexit 0\nchmod 1\n"), std::string::npos) << o.text;   // chmod fails there
        sfxbuild::Options opts;
        opts.optionFlags = OptMultiVolume;
        opts.volumeSizes = { 1000, 0 };
        const sfxbuild::Result r = MustBuild(stubs[0].bytes, Zip("infozip.zip"), opts);
        ASSERT_EQ(r.volumes.size(), 2u);
        const fs::path under = work / "under";
        EXPECT_EQ(Tree(under), (std::vector<std::string>{ "SETUP.EXE " + std::to_string(r.image.size()), "disk1/",
                                                           "disk1/SETUP.ZIP 1000", "disk2/",
                                                           "disk2/SETUP.ZIP " + std::to_string(r.volumes[1].size()) }));
        EXPECT_EQ(Load(under / "SETUP.EXE"), r.image);
        EXPECT_EQ(Load(under / "disk1/SETUP.ZIP"), r.volumes[0]);
        EXPECT_EQ(Load(under / "disk2/SETUP.ZIP"), r.volumes[1]);
    }

    // The order on the disk, as strace sees it: every file of the set synced before the first rename, the
    // renames with the signals that end a build held back, the volumes first and the program last, then the
    // folders that received them synced.
    const fs::path ordered = work / "ordered", trace = work / "trace.txt";
    fs::create_directories(ordered);
    o = Shell("cd " + Quote(ordered.string()) + " && strace -qq -e trace=openat,fsync,rename,rt_sigprocmask "
              "-e signal=none -o " + Quote(trace.string()) + " " + build + Quote((dir / "infozip.zip").string()) +
              " --out SETUP.EXE --volumes 1000,1000,0");
    if (o.status != 0 || !fs::exists(trace)) {
        std::cout << "[ NOTE     ] strace cannot follow the tool here (" << o.text.substr(0, 80)
                  << "): the order on the disk is not seen\n";
    } else {
        const std::regex opened(R"re(^openat\(AT_FDCWD, "([^"]+)", .*\) = (\d+)$)re"),
            synced(R"re(^fsync\((\d+)\) += 0$)re"),
            renamed(R"re(^rename(?:at2?)?\((?:AT_FDCWD, )?"[^"]+", (?:AT_FDCWD, )?"([^"]+)".*\) = 0$)re"),
            masked(R"re(^rt_sigprocmask\(SIG_(?:BLOCK|SETMASK), \[([^\]]*)\])re"), unique(R"re(sfxbuild-\w{6}$)re");
        std::map<int, std::string> files;
        std::string held;   // the signals blocked: the set that the last SIG_BLOCK or SIG_SETMASK left
        std::vector<std::string> events;
        std::istringstream lines(Text(trace));
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (std::regex_search(line, m, opened))
                files[std::stoi(m[2])] = std::regex_replace(m[1].str(), unique, "sfxbuild-XXXXXX");
            else if (std::regex_search(line, m, synced))
                events.push_back("fsync " + files[std::stoi(m[1])]);
            else if (std::regex_search(line, m, renamed))
                events.push_back("rename to " + m[1].str() + ", [" + held + "] held");
            else if (std::regex_search(line, m, masked))
                held = m[1];
        }
        EXPECT_EQ(events, (std::vector<std::string>{
                              "fsync disk1/SETUP.ZIP.sfxbuild-XXXXXX", "fsync disk2/SETUP.ZIP.sfxbuild-XXXXXX",
                              "fsync disk3/SETUP.ZIP.sfxbuild-XXXXXX", "fsync ./SETUP.EXE.sfxbuild-XXXXXX",
                              "rename to disk1/SETUP.ZIP, [HUP INT QUIT TERM] held",
                              "rename to disk2/SETUP.ZIP, [HUP INT QUIT TERM] held",
                              "rename to disk3/SETUP.ZIP, [HUP INT QUIT TERM] held",
                              "rename to SETUP.EXE, [HUP INT QUIT TERM] held",
                              "fsync disk1", "fsync disk2", "fsync disk3", "fsync ." }));
    }

    // A set replaced whole or not at all. The third volume's folder lies on a disk that runs full beneath
    // a file system that does not know it (ext4 on a loop device over a tmpfs of 4 MiB, as over a thin
    // volume): writing succeeds, syncing the new third volume fails. The first two, finished before it,
    // must not have replaced the old ones.
    o = Shell("cd " + Quote(work.string()) + " && " + python +
              " -c 'import os, zipfile\n"
              "for name, size in ((\"old.zip\", 3), (\"new.zip\", 12)):\n"
              "    with zipfile.ZipFile(name, \"w\") as z:\n"
              "        z.writestr(\"data.bin\", os.urandom(size << 20))\n'");
    ASSERT_EQ(o.status, 0) << o.text;
    const fs::path set = work / "set", third = set / "disk3/SETUP.ZIP";
    const std::string sizes = " --volumes 1048576,1048576,0";
    fs::create_directories(set);
    o = Shell(build + Quote((work / "old.zip").string()) + " --out " + Quote((set / "SETUP.EXE").string()) + sizes);
    ASSERT_EQ(o.status, 0) << o.text;
    const std::vector<std::string> files = { "SETUP.EXE", "disk1/SETUP.ZIP", "disk2/SETUP.ZIP", "disk3/SETUP.ZIP" };
    std::vector<Bytes> before;
    for (const std::string &f : files)
        before.push_back(Load(set / f));
    const std::vector<std::string> oldTree = Tree(set);
    fs::copy_file(third, work / "old3.zip");
    const std::string full =
        "cd " + Quote(work.string()) + " && mkdir -p back && mount -t tmpfs -o size=4m none back && "
        "truncate -s 64m back/fs.img && mkfs.ext4 -q -O ^has_journal back/fs.img && "
        "mount -o loop back/fs.img set/disk3 && trap 'umount set/disk3' EXIT && cp old3.zip set/disk3/SETUP.ZIP && "
        "sync && echo mounted && " + build + Quote((work / "new.zip").string()) + " --out set/SETUP.EXE" + sizes +
        "; echo \"exit $?\"; ls -A set/disk3; cmp old3.zip set/disk3/SETUP.ZIP && echo 'third kept'";
    o = Shell("unshare -m sh -c " + Quote(full));
    if (o.text.find("mounted\n") == std::string::npos) {
        std::cout << "[ NOTE     ] no loop device could be mounted here (" << o.text.substr(0, 80)
                  << "): the set on a disk that runs full is not tried\n";
    } else {
        EXPECT_TRUE(std::regex_search(o.text, std::regex("mounted\nsfxbuild: cannot write set/disk3/SETUP\\.ZIP: "
                                                         "[^\n]+\nexit 1\nSETUP\\.ZIP\nlost\\+found\nthird kept\n")))
            << o.text;
        for (size_t f = 0; f < files.size(); f++)
            EXPECT_EQ(Load(set / files[f]), before[f]) << files[f];
        EXPECT_EQ(Tree(set), oldTree);
    }
    fs::remove_all(work);
}
