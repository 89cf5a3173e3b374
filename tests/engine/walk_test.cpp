// The record walk against damaged archives, and member names that must not leave the unzip folder.
#include <zlib.h>
#include <fstream>
#include <algorithm>
#include <map>
#include "engine_support.h"
#include "engine.h"
#include "namecheck.h"
#include "inflate.h"
#include "volume_standin.h"

namespace {

const std::string InvalidHeader = "Invalid ZIP header.  Possible cause: file transfer error.";
const std::string NameTooLong = "Zip contains filenames longer than are allowed by\nWindows. Ambrel "
                                "Self-Extractor cannot process this\nZip file.";

class Walk : public EngineTest {
protected:
    // Unzips names/n_<archive>.zip (one member with the name under test, then ok.txt) into the folder
    // out of a fresh one: no box, and besides out/ and out/ok.txt the files and folders `made` (none
    // when the name is refused, which is not counted).
    void ExpectNameUnzipped(const std::string &archive, const std::string &folder, std::set<std::string> made)
    {
        Start("names/n_" + archive + ".zip");
        const std::string root = FreshFolder(folder);
        EXPECT_EQ(sfxload::Extract(root + "\\out"), AbortNone);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>());
        const int32_t files = made.empty() ? 1 : 2;
        made.insert({ "out/", "out/ok.txt" });
        EXPECT_EQ(ListTree(root), made);
        EXPECT_EQ(filesUnzipped, files);
    }
};

// The one box a failed run shows: message 36 with a read-error code, or a text; none for neither.
std::vector<std::string> ExpectedBoxes(int readError, const std::string &text)
{
    if (readError)
        return { ReadErrorText(readError) };
    if (!text.empty())
        return { text };
    return {};
}

TEST_F(Walk, DamagedArchives)
{
    const std::string n200(200, 'n');
    struct Case {
        const char *archive;
        int32_t result;
        int readError;       // message 36 with this code, or 0
        std::string box;     // or this text ("" and no read error: no box)
        std::set<std::string> files;
    } cases[] = {
        { "junk_signature", AbortError, 0, InvalidHeader, { "a.txt" } },
        { "descriptor_signature", AbortError, 0, InvalidHeader, { "a.txt" } },
        { "no_end_record", AbortError, 9, "", { "a.txt", "b.txt" } },
        { "cut_in_signature", AbortError, 9, "", { "a.txt", "b.txt" } },
        { "cut_in_local_header", AbortError, 4, "", { "a.txt" } },
        { "cut_in_name", AbortError, 1, "", { "a.txt" } },
        { "cut_in_data", AbortError, 2, "", { "a.txt" } },
        { "cut_in_central_header", AbortError, 6, "", { "a.txt", "b.txt" } },
        { "cut_in_central_name", AbortError, 1, "", { "a.txt", "b.txt" } },
        { "cut_in_end_record", AbortError, 7, "", { "a.txt", "b.txt" } },
        { "method_12", AbortError, 0, "Unsupported compression method", { "a.txt", "b.txt" } },
        { "huge_skip", AbortError, 9, "", {} },
        { "name_201", AbortError, 0, NameTooLong, { "a.txt" } },
        { "name_200", AbortNone, 0, "", { n200, "a.txt" } },
        { "central_name_201", AbortError, 0, NameTooLong, { "a.txt", n200 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        Start(std::string("reject/") + c.archive + ".zip");
        const std::string out = ShortFolder(std::string("engine_walk_") + c.archive);
        EXPECT_EQ(sfxload::Extract(out), c.result);
        EXPECT_EQ(BoxTexts(), ExpectedBoxes(c.readError, c.box));
        EXPECT_EQ(ListTree(out), c.files);
        EXPECT_EQ(outputFile, 0);
    }
}

// Method 12 leaves the file it created, empty; a bad CRC leaves the whole file and names both values.
TEST_F(Walk, WhatAFailedMemberLeaves)
{
    Start("reject/method_12.zip");
    std::string out = FreshFolder("engine_walk_left");
    EXPECT_EQ(sfxload::Extract(out), AbortError);
    EXPECT_EQ(sfxload::ReadBytes(out + "\\b.txt").size(), 0u);

    testbox::Reset();
    Start("reject/bad_crc.zip");
    out = FreshFolder("engine_walk_left");
    EXPECT_EQ(sfxload::Extract(out), AbortError);
    const std::vector<uint8_t> b = sfxload::ReadBytes(out + "\\b.txt");
    std::string second;
    for (int i = 0; i < 20; ++i)
        second += "second member ";
    ASSERT_EQ(std::string(b.begin(), b.end()), second);
    char expected[200];
    wsprintfA(expected, "ZIP damaged: file %s\\b.txt: Bad CRC %08lx (should be 12345678).  Possible cause: file "
                        "transfer error.", out.c_str(), crc32(0, b.data(), uInt(b.size())));
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ expected });
}

std::string Text(const std::vector<uint8_t> &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::string Repeat(const std::string &part, int times)
{
    std::string all;
    while (times--)
        all += part;
    return all;
}

// A deflated stream must end with its member's data. Where it ends early (a size that takes in the next
// record, a byte too many) or the decoder rejects it, the run stops with message 31 once the CRC has
// matched; the file stays as written. A CRC that differs is told first.
TEST_F(Walk, DeflatedStreamEndsWithItsData)
{
    const std::string text = Repeat("deflated member ", 40), first = Repeat("first member ", 20);
    const std::string stored = Text(sfxload::ReadBytes(Fixture("reject/a2043.bin")));
    struct Case {
        const char *archive;
        bool badCrc;          // message 30 instead of 31
        bool onlyArchiveLeft;  // the stream used up its last read whole: the rest waits in the archive
        std::map<std::string, std::string> files;
    } cases[] = {
        { "overstated_size", false, false, { { "a.txt", text } } },
        { "overstated_bad_crc", true, false, { { "a.txt", text } } },
        { "overstated_at_read_end", false, true, { { "a.txt", stored } } },
        { "decoder_fault", false, false, { { "a.txt", first }, { "e.txt", "" } } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        Start(std::string("reject/") + c.archive + ".zip");
        const std::string out = FreshFolder("engine_stream_end");
        EXPECT_EQ(sfxload::Extract(out), AbortError);
        std::set<std::string> names;
        for (const auto &file : c.files) {
            names.insert(file.first);
            EXPECT_EQ(Text(sfxload::ReadBytes(out + "\\" + file.first)), file.second) << file.first;
        }
        EXPECT_EQ(ListTree(out), names);
        ASSERT_EQ(BoxTexts().size(), 1u);
        if (c.badCrc)
            EXPECT_EQ(BoxTexts()[0].find("ZIP damaged: file " + out + "\\a.txt: Bad CRC 11a53d08 (should be "
                                         "12345678)"), 0u) << BoxTexts()[0];
        else
            EXPECT_EQ(BoxTexts()[0], InvalidHeader);
        EXPECT_EQ(filesUnzipped, int32_t(c.files.size()));
        if (c.onlyArchiveLeft) {
            EXPECT_EQ(inputLeft, 0);
            EXPECT_EQ(UnusedLookAheadBytes(), 0u);
            EXPECT_GT(localHeader.compressedSize, 0u);
        }
    }

    // One byte too many, behind the data. Where the stream ends decides whether the decoder fetches it as
    // look-ahead or leaves it in the source; either way the run stops, and some of these members take
    // the first road.
    int fetchedAhead = 0;
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE(n);
        Start("lookahead/la_" + std::to_string(n) + ".zip");
        const std::string out = FreshFolder("engine_stream_end");
        EXPECT_EQ(sfxload::Extract(out), AbortError);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{ InvalidHeader });
        EXPECT_EQ(ListTree(out), std::set<std::string>{ "a.txt" });
        if (inputLeft == 0 && localHeader.compressedSize == 0 && UnusedLookAheadBytes() == 1)
            ++fetchedAhead;
    }
    EXPECT_GT(fetchedAhead, 0);
}

// The files below an output folder and what each holds; folders end in '/' and hold "".
std::map<std::string, std::string> Contents(const std::string &root)
{
    std::map<std::string, std::string> contents;
    for (const std::string &entry : ListTree(root)) {
        std::string path = root + "\\" + entry;
        std::replace(path.begin(), path.end(), '/', '\\');
        contents[entry] = entry.back() == '/' ? "" : Text(sfxload::ReadBytes(path));
    }
    return contents;
}

// Makes the walk take a fixture archive as a set of .ZIP volumes, cut at the given offsets into files
// of a fresh folder: the volume stand-in hands them out in order, the first at the start of the run.
void UseAsSet(const std::string &zip, const std::vector<uint32_t> &cuts)
{
    const std::vector<uint8_t> bytes = sfxload::ReadBytes(Fixture(zip));
    const std::string folder = FreshFolder("engine_set");
    nextVolumes.clear();
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t to = i < cuts.size() ? cuts[i] : bytes.size();
        ASSERT_LE(from, to);
        ASSERT_LE(to, bytes.size());
        nextVolumes.push_back(folder + "\\volume" + std::to_string(i + 1));
        sfxload::WriteBytes(nextVolumes.back(), std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to));
        from = to;
    }
    multiVolume = 1;
    exeVolumes = 0;
}

// The 16 bytes behind a member with bit 3 must be a signed data descriptor with the sizes of its local
// header, or the walk would go on from a place it cannot trust. Streamed members (local sizes and CRC
// 0) that are not empty make an empty file, whose CRC matches, before the run stops.
TEST_F(Walk, DataDescriptors)
{
    const std::string encrypted = Repeat("encrypted member ", 40), second = Repeat("second member ", 20);
    const std::map<std::string, std::string> empties = { { "empty.txt", "" }, { "folder/", "" },
                                                         { "folder/empty.txt", "" } };
    const std::map<std::string, std::string> pair = { { "a.txt", encrypted }, { "b.txt", second } };
    // Where cut_short.zip ends: 8 bytes into b.txt's descriptor.
    const uint32_t inDescriptor = uint32_t(sfxload::ReadBytes(Fixture("descriptor/cut_short.zip")).size());
    struct Case {
        const char *archive;
        bool set;              // walked as a set of volumes
        uint32_t cut;          // where its first volume ends, or 0
        int32_t result;
        int readError;         // message 36 with this code, or 0
        std::string box;       // or this text ("" and no read error: no box)
        std::map<std::string, std::string> files;
        size_t volumesLeft;    // volumes of the set never asked for
    } cases[] = {
        // zipfile's empty members and a folder, each with a descriptor of the local header's sizes;
        // Info-ZIP's encrypted members, whose sizes count the encryption header
        { "empty_members", false, 0, AbortNone, 0, "", empties },
        { "empty_members", true, 0, AbortNone, 0, "", empties },
        { "pair", false, 0, AbortNone, 0, "", pair },
        // the 16 bytes are 4 bytes of data and an unsigned descriptor: the next record stands behind them
        { "unsigned", false, 0, AbortError, 0, InvalidHeader, { { "a.txt", "" } } },
        // an end record 16 bytes into the data, zeros where the sizes would stand
        { "end_record_inside", false, 0, AbortError, 0, InvalidHeader, { { "a.txt", "" } } },
        // zipfile's streamed data on a set, whose walk would pass over them to the next record
        { "streamed_data", true, 0, AbortError, 0, InvalidHeader, { { "a.txt", "" } } },
        // a descriptor of other sizes behind an encrypted member written whole
        { "packed_differs", false, 0, AbortError, 0, InvalidHeader, { { "a.txt", encrypted } } },
        { "unpacked_differs", false, 0, AbortError, 0, InvalidHeader, { { "a.txt", encrypted } } },
        // a descriptor cut short: by the end of the archive, or by the end of a volume, where the builder
        // never cuts (the next volume is not asked for)
        { "cut_short", false, 0, AbortError, 10, "", pair },
        { "pair", true, inDescriptor, AbortError, 10, "", pair, 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.archive) + (c.set ? " as a set" : ""));
        const std::string zip = std::string("descriptor/") + c.archive + ".zip";
        Start(zip);
        if (c.set)
            UseAsSet(zip, c.cut ? std::vector<uint32_t>{ c.cut } : std::vector<uint32_t>{});
        char given[] = "secret";
        password = given;
        const std::string out = FreshFolder(std::string("engine_descriptor_") + c.archive);
        EXPECT_EQ(sfxload::Extract(out), c.result);
        EXPECT_EQ(BoxTexts(), ExpectedBoxes(c.readError, c.box));
        EXPECT_EQ(Contents(out), c.files);
        EXPECT_EQ(nextVolumes.size(), c.volumesLeft);
        nextVolumes.clear();
        password = nullptr;
    }
}

// Members passed over on a set whose data go on to the next volume, or across one more: the walk goes on
// behind their data, as reading them would, and every member after them unzips. In passover.zip (from
// zipfile) declined.bin is declined at the overwrite question, ../climb.bin has a refused name and the
// folder member somedir/ holds the 2 bytes of an empty deflated stream. Its records stand at offsets
// that are multiples of 4 and the cuts elsewhere: a walk that went on from a cut four bytes at a time,
// looking for a record, would meet none.
TEST_F(Walk, PassedOverDataAcrossVolumes)
{
    std::map<std::string, uint32_t> dataAt;   // where each member's data begin
    std::ifstream layout(BinaryDir() + "/tests/engine/fixtures/passover.layout");
    std::string name;
    for (uint32_t offset, size; layout >> name >> offset >> size;)
        dataAt[name] = offset;
    ASSERT_EQ(dataAt.size(), 6u);
    struct Case {
        const char *member;
        std::vector<uint32_t> cuts;   // where volumes end, counted from the member's first data byte
    } cases[] = {
        { "declined.bin", { 1001 } },
        { "declined.bin", { 1001, 3003 } },
        { "declined.bin", { 0, 6001 } },   // a volume of its data alone, and one byte on the last volume
        { "declined.bin", { 6002 } },      // the volume ends with the data: the skip asks for no volume
        { "../climb.bin", { 2501 } },
        { "../climb.bin", { 1, 4001 } },
        { "somedir/", { 1 } },
        { "somedir/", { 0, 1 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.member) + " cut at +" + testing::PrintToString(c.cuts));
        Start("passover.zip");
        std::vector<uint32_t> cuts;
        for (uint32_t cut : c.cuts)
            cuts.push_back(dataAt.at(c.member) + cut);
        UseAsSet("passover.zip", cuts);
        const std::string root = FreshFolder("engine_passover"), out = root + "\\out";
        const bool declined = c.member == std::string("declined.bin");
        if (declined) {
            CreateDirectoryA(out.c_str(), nullptr);
            sfxload::WriteBytes(out + "\\declined.bin", { 'k', 'e', 'p', 't' });
            overwriteSilently = 0;
            testbox::answers = { IDNO };
        }
        EXPECT_EQ(sfxload::Extract(out), AbortNone);
        EXPECT_EQ(BoxTexts(), declined ? std::vector<std::string>{ "File " + out + "\\declined.bin already "
                                                                   "exists.  Overwrite file?" }
                                       : std::vector<std::string>());
        std::set<std::string> names = { "out/", "out/somedir/" };
        for (const std::string file : { "first.txt", "declined.bin", "somedir/inside.txt", "last.bin" }) {
            names.insert("out/" + file);
            const std::vector<uint8_t> made = sfxload::ReadBytes(root + "\\out\\" + file);
            const std::vector<uint8_t> kept = { 'k', 'e', 'p', 't' };
            const bool right = declined && file == "declined.bin"
                                   ? made == kept
                                   : made == sfxload::ReadBytes(Fixture("passover/" + file));
            EXPECT_TRUE(right) << file << " holds " << made.size() << " bytes";
        }
        EXPECT_EQ(ListTree(root), names);
        EXPECT_EQ(filesUnzipped, declined ? 3 : 4);
        EXPECT_EQ(currentDisk, c.cuts.size() + 1);
        EXPECT_TRUE(nextVolumes.empty());
        nextVolumes.clear();
    }
}

// An encrypted deflated member whose size holds its encryption header and nothing more has no stream:
// refused like a deflated member of size 0, before a file is made, whatever the password.
TEST_F(Walk, EncryptedDeflatedMemberWithoutData)
{
    Start("reject/encrypted_header_only.zip");
    char given[] = "secret";
    password = given;
    const std::string out = FreshFolder("engine_header_only");
    EXPECT_EQ(sfxload::Extract(out), AbortError);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ InvalidHeader });
    EXPECT_EQ(ListTree(out), std::set<std::string>());
    password = nullptr;
}

// The folder walk passes over folders that this run has made already, but only whole ones: "a" is not
// made by "ab".
TEST_F(Walk, FolderWhoseNameBeginsAnother)
{
    Start("cache_prefix.zip");
    const std::string out = FreshFolder("engine_cache_prefix");
    EXPECT_EQ(sfxload::Extract(out), AbortNone);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>());
    EXPECT_EQ(ListTree(out), (std::set<std::string>{ "ab/", "ab/x.txt", "a/", "a/y.txt" }));
}

std::string FromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Each archive holds one member with the name under test, then ok.txt. A refused name makes nothing and
// is not counted; an accepted one lands below the unzip folder.
TEST_F(Walk, MemberNames)
{
    struct Case {
        const char *archive;
        const char *name;
        std::set<std::string> made;   // besides out/ and out/ok.txt; empty: refused
    } cases[] = {
        { "dotdot", "../x.txt", {} },
        { "dotdot_inner", "a/../../x.txt", {} },
        { "dotdot_backslash", "a\\..\\x.txt", {} },
        { "dotdot_folder", "a/../", {} },
        { "three_dots", ".../x.txt", {} },
        { "dot_blank", "a/. ./x.txt", {} },
        { "blank", " /x.txt", {} },
        { "dotdot_blank", ".. /x.txt", {} },
        { "drive", "c:/x.txt", {} },
        { "drive_relative", "c:x.txt", {} },
        { "stream", "a.txt:hidden", {} },
        { "con", "CON", {} },
        { "con_ext", "con.txt", {} },
        { "nul_folder", "a/Nul/x.txt", {} },
        { "nul_blank_ext", "nul .txt", {} },
        { "aux_dot", "AUX.", {} },
        { "prn_blanks", "prn  ", {} },
        { "com1", "COM1", {} },
        { "lpt9", "lpt9.log", {} },
        { "conin", "CONIN$", {} },
        { "conout", "conout$.txt", {} },
        { "clock", "Clock$", {} },
        { "empty", "", {} },
        { "ok_dotdot_prefix", "a/..b/x.txt", { "out/a/", "out/a/..b/", "out/a/..b/x.txt" } },
        { "ok_dot", "./x.txt", { "out/x.txt" } },
        { "ok_double_separator", "a//b.txt", { "out/a/", "out/a/b.txt" } },
        { "ok_leading_double", "//x.txt", { "out/x.txt" } },
        { "ok_rooted", "/x.txt", { "out/x.txt" } },
        { "ok_console", "CONSOLE.txt", { "out/CONSOLE.txt" } },
        { "ok_com10", "COM10", { "out/COM10" } },
        { "ok_com0", "com0.txt", { "out/com0.txt" } },
        { "ok_lpt", "LPT.txt", { "out/LPT.txt" } },
        { "ok_backslash", "a\\b\\x.txt", { "out/a/", "out/a/b/", "out/a/b/x.txt" } },
        { "ok_dots_inside", "a.b.c", { "out/a.b.c" } },
        { "ok_trailing_dot_name", "x..txt", { "out/x..txt" } },
        // COM and LPT with a superscript digit of code page 1252 are devices on NT
        { "com_sup1", "COM\xB9", {} },
        { "lpt_sup2_ext", "lpt\xB2.txt", {} },
        { "com_sup3_folder", "a/Com\xB3/x.txt", {} },
        { "ok_com_acute", "COM\xB4", { "out/COM\xB4" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        std::ifstream nameFile(BinaryDir() + "/tests/engine/fixtures/names/n_" + c.archive + ".name");
        std::string hex;
        nameFile >> hex;
        ASSERT_EQ(FromHex(hex), c.name) << "the fixture holds another name";
        ExpectNameUnzipped(c.archive, std::string("engine_name_") + c.archive, c.made);
    }
}

// Member names with double-byte characters of code page 932 whose trail byte is '\\' or '|', and lead
// bytes without a trail byte. ctest runs this under code page 1252 and, as test engine_cp932, under 932: the
// names are split into folders by character, and a refusal holds when either reading refuses.
class CodePages : public Walk {};

TEST_F(CodePages, DoubleByteNames)
{
    const UINT codePage = GetACP();
    if (codePage != 932 && codePage != 1252)
        GTEST_SKIP() << "needs code page 932 or 1252";
    // Folders of their own for each code page: names made under one need not be spelt under the other.
    const std::string folder = "engine_dbcs" + std::to_string(codePage) + "_";
    struct Case {
        const char *archive;
        std::set<std::string> made932, made1252;   // besides out/ and out/ok.txt; empty: refused
    } cases[] = {
        { "table", { "out/\x95\x5c.txt" }, { "out/\x95/", "out/\x95/.txt" } },
        { "table_alone", { "out/\x95\x5c" }, { "out/\x95/" } },   // 1252: a folder member
        { "nested", { "out/\x83\x5c/", "out/\x83\x5c/\x94\x5c/", "out/\x83\x5c/\x94\x5c/x.txt" },
          { "out/\x83/", "out/\x83/\x94/", "out/\x83/\x94/x.txt" } },
        { "dotdot_behind_trail", {}, {} },
        { "device_behind_trail", {}, {} },
        { "lone_lead", {}, { "out/NUL\x81" } },
        { "e_acute", {}, { "out/caf\xE9" } },
        { "lead_slash", {}, { "out/\x81/", "out/\x81/x.txt" } },
        // A lead byte takes the byte after it, whatever it is: 0xE9 0x2E is no character of code page 932,
        // which makes it its default character, a middle dot (0x81 0x45), and the dot is gone.
        { "no_character", { "out/\xA2\x81\x45txt" }, { "out/\xA2\xE9.txt" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        Start(std::string("dbcs/") + c.archive + ".zip");
        const std::string root = FreshFolder(folder + c.archive);
        EXPECT_EQ(sfxload::Extract(root + "\\out"), AbortNone);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>());
        std::set<std::string> expected = codePage == 932 ? c.made932 : c.made1252;
        const int32_t files = 1 + std::count_if(expected.begin(), expected.end(),
                                                [](const std::string &e) { return e.back() != '/'; });
        expected.insert({ "out/", "out/ok.txt" });
        EXPECT_EQ(ListTree(root), expected);
        EXPECT_EQ(filesUnzipped, files);
    }

    // '|' as the trail byte of a character of code page 932, a name that the builder lets through with a
    // note: made under 932; under 1252 the platform refuses the name, and the run stops at it.
    Start("dbcs/pipe_trail.zip");
    const std::string pipe = FreshFolder(folder + "pipe_trail");
    if (codePage == 932) {
        EXPECT_EQ(sfxload::Extract(pipe + "\\out"), AbortNone);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>());
        EXPECT_EQ(ListTree(pipe), (std::set<std::string>{ "out/", "out/\x83|.txt", "out/ok.txt" }));
    } else {
        EXPECT_EQ(sfxload::Extract(pipe + "\\out"), AbortError);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{ "Can't create output file: " + pipe + "\\out\\\x83|.txt" });
    }

    // Two members that only a double-byte code page makes into one name, which the builder refuses: a file
    // and a folder whose names differ in the case of fullwidth, Greek or Cyrillic letters, and a member
    // that ends in a trail byte 0x5C and holds no data, which code page 932 makes a file, beside a folder
    // of its name. Under 932 the file is made, and the folder's file stops the run with the create-file
    // box; under 1252 each member is made.
    struct Pair {
        const char *archive;
        std::string first, second;   // the first member as made under 932; the folder that the second needs
        std::set<std::string> made1252;
    } pairs[] = {
        { "fullwidth_case", "\x82\x60", "\x82\x81", { "out/\x82\x60", "out/\x82\x81/", "out/\x82\x81/x.txt" } },
        { "greek_case", "\x83\x9f", "\x83\xbf", { "out/\x83\x9f", "out/\x83\xbf/", "out/\x83\xbf/x.txt" } },
        { "cyrillic_case", "\x84\x40", "\x84\x70", { "out/\x84\x40", "out/\x84\x70/", "out/\x84\x70/x.txt" } },
        { "trail_file", "\x95\x5c", "\x95\x5c", { "out/\x95/", "out/\x95/x.txt" } },
    };
    for (const Pair &c : pairs) {
        SCOPED_TRACE(c.archive);
        Start(std::string("dbcs/") + c.archive + ".zip");
        const std::string root = FreshFolder(folder + c.archive);
        if (codePage == 932) {
            EXPECT_EQ(sfxload::Extract(root + "\\out"), AbortError);
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{ "Can't create output file: " + root + "\\out\\" + c.second +
                                                            "\\x.txt" });
            EXPECT_EQ(ListTree(root), (std::set<std::string>{ "out/", "out/" + c.first }));
        } else {
            EXPECT_EQ(sfxload::Extract(root + "\\out"), AbortNone);
            EXPECT_EQ(BoxTexts(), std::vector<std::string>());
            std::set<std::string> expected = c.made1252;
            expected.insert({ "out/", "out/ok.txt" });
            EXPECT_EQ(ListTree(root), expected);
        }
    }

    // An unzip folder that ends in such a character still takes a separator before the name.
    Start("dbcs/table.zip");
    const std::string root = FreshFolder(folder + "in_table");
    EXPECT_EQ(sfxload::Extract(root + "\\\x95\x5c"), AbortNone);
    const std::set<std::string> in932 = { "\x95\x5c/", "\x95\x5c/\x95\x5c.txt", "\x95\x5c/ok.txt" };
    const std::set<std::string> in1252 = { "\x95/", "\x95/\x95/", "\x95/\x95/.txt", "\x95/ok.txt" };
    EXPECT_EQ(ListTree(root), codePage == 932 ? in932 : in1252);

    // Folders that share their first bytes, one after the other: the folders already made are known by
    // whole characters. Under 932 the last member, a lead byte before '/', is refused.
    Start("dbcs/folders.zip");
    const std::string out = FreshFolder(folder + "folders");
    EXPECT_EQ(sfxload::Extract(out), AbortNone);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>());
    const std::set<std::string> made932 = { "\x95\x5c/", "\x95\x5c/a.txt", "\x95\x5c/\x95\x5c.txt",
                                            "\x95\x5c\x95\x5c/", "\x95\x5c\x95\x5c/b.txt", "\x95\x5c/c.txt" };
    const std::set<std::string> made1252 = { "\x95/", "\x95/a.txt", "\x95/\x95/", "\x95/\x95/.txt",
                                             "\x95/\x95/b.txt", "\x95/c.txt", "\x95/d.txt" };
    EXPECT_EQ(ListTree(out), codePage == 932 ? made932 : made1252);
    EXPECT_EQ(filesUnzipped, codePage == 932 ? 4 : 5);
    // Each file holds its member's name.
    const char *second = codePage == 932 ? "\\\x95\x5c\\\x95\x5c.txt" : "\\\x95\\\x95\\.txt";
    EXPECT_EQ(Text(sfxload::ReadBytes(out + second)), "\x95\x5c/\x95\x5c.txt");
}

// The builder reads names under the double-byte code pages as the platform does: the same lead bytes, a
// lead byte and any byte after it one character, and a pair that is no character the code page's default
// character. Every pair of the four code pages, against the platform's own conversion.
TEST(BuilderReadings, DoubleBytePairsAsThePlatformReadsThem)
{
    for (size_t k = 0; k < sfxbuild::DoubleBytePages; k++) {
        const UINT codePage = UINT(sfxbuild::DoubleBytePage(k));
        SCOPED_TRACE(codePage);
        CPINFOEXA info;
        ASSERT_TRUE(GetCPInfoExA(codePage, 0, &info));
        // The pair that the default character itself is written as: a character of the code page.
        char own[2] = {};
        const int ownLength = WideCharToMultiByte(codePage, 0, &info.UnicodeDefaultChar, 1, own, 2, nullptr, nullptr);
        size_t differ = 0;
        for (unsigned lead = 1; lead < 0x100; lead++) {
            const bool platformLead = IsDBCSLeadByteEx(codePage, BYTE(lead)) != 0;
            if (sfxbuild::IsLeadByte(k, uint8_t(lead)) != platformLead && differ++ < 5)
                ADD_FAILURE() << std::hex << "byte " << lead << (platformLead ? " leads" : " leads no") << " character";
            if (!platformLead)
                continue;
            for (unsigned trail = 1; trail < 0x100; trail++) {
                const char pair[2] = { char(lead), char(trail) };
                WCHAR platform[2] = {};
                const int length = MultiByteToWideChar(codePage, 0, pair, 2, platform, 2);
                const bool platformCharacter = length == 1 && (platform[0] != info.UnicodeDefaultChar ||
                                                               (ownLength == 2 && !memcmp(own, pair, 2)));
                const bool character = sfxbuild::IsDoubleByteCharacter(k, uint8_t(lead), uint8_t(trail));
                const uint16_t made = character ? uint16_t(lead << 8 | trail) : sfxbuild::DefaultCharacter(k);
                // What the builder makes of a pair that is none, through the platform: its default character.
                const char madeBytes[2] = { char(made >> 8), char(made) };
                WCHAR defaultMade = 0;
                if (!character)
                    MultiByteToWideChar(codePage, 0, made < 0x100 ? madeBytes + 1 : madeBytes, made < 0x100 ? 1 : 2,
                                        &defaultMade, 1);
                if ((character != platformCharacter || (!character && (length != 1 || platform[0] != defaultMade))) &&
                    differ++ < 5)
                    ADD_FAILURE() << std::hex << "pair " << lead << " " << trail << ": the platform makes U+"
                                  << platform[0] << ", the builder " << (character ? "a character" : "its default");
            }
        }
        EXPECT_EQ(differ, 0u);
    }
}

// COM and LPT followed by a superscript one, two or three are devices: the character as the platform reads
// it in the ANSI code page. ctest runs this under code pages 1252, 932 (engine_cp932) and 949
// (engine_cp949); each archive holds one member with the name under test, then ok.txt.
TEST_F(CodePages, SuperscriptDevices)
{
    const UINT codePage = GetACP();
    struct Case {
        const char *archive;
        UINT codePage;
        std::set<std::string> made;   // besides out/ and out/ok.txt; empty: refused
    } cases[] = {
        { "com_sup1", 1252, {} },                                   // COM and superscript one
        { "lpt_sup2_ext", 1252, {} },
        { "com_sup3_folder", 1252, {} },
        { "com_sup1_949", 1252, { "out/COM\xA9\xF6.txt" } },       // COM, copyright sign, o umlaut
        { "com_sup1", 932, { "out/COM\xB9" } },                     // half-width katakana
        { "lpt_sup2_ext", 932, { "out/lpt\xB2.txt" } },
        { "com_sup3_folder", 932, { "out/a/", "out/a/Com\xB3/", "out/a/Com\xB3/x.txt" } },
        { "com_sup1_949", 949, {} },                                // the two-byte superscripts
        { "lpt_sup2_949", 949, {} },
        { "com_sup3_949_folder", 949, {} },
        { "ok_com_sup4_949", 949, { "out/COM\xA9\xF9.txt" } },      // superscript four: no device
    };
    int ran = 0;
    for (const Case &c : cases) {
        if (c.codePage != codePage)
            continue;
        SCOPED_TRACE(c.archive);
        ++ran;
        ExpectNameUnzipped(c.archive, "engine_superscript" + std::to_string(codePage) + "_" + c.archive, c.made);
    }
    if (!ran)
        GTEST_SKIP() << "needs code page 932, 949 or 1252";
}

// A network path can only come from an unzip folder that is a lone separator: the member is passed over.
TEST_F(Walk, NoNetworkPathFromAName)
{
    for (const char *archive : { "network", "network_folder" }) {
        SCOPED_TRACE(archive);
        Start(std::string("names/n_") + archive + ".zip");
        EXPECT_EQ(sfxload::Extract("\\"), AbortNone);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>());
        EXPECT_EQ(filesUnzipped, 0);
    }
}

// The joined path must fit what the platform takes; the user is told before anything is made.
TEST_F(Walk, OutputPathTooLong)
{
    Start("reject/name_200.zip");
    const std::string root = ShortFolder("engine_long_path");
    std::string folder = root + "\\";
    folder += std::string(size_t(MaxOutputPath) - 200 - folder.size(), 'f');  // one character too many
    EXPECT_EQ(sfxload::Extract(folder), AbortError);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ NameTooLong });
    EXPECT_EQ(ListTree(root), std::set<std::string>());

    testbox::Reset();
    folder.pop_back();
    EXPECT_EQ(sfxload::Extract(folder), AbortNone);
    EXPECT_EQ(filesUnzipped, 2);
}

}  // namespace
