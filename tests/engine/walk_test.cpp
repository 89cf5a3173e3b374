// The record walk against damaged archives, and member names that must not leave the unzip folder.
#include <zlib.h>
#include <fstream>
#include "engine_support.h"
#include "engine.h"

namespace {

const std::string InvalidHeader = "Invalid ZIP header.  Possible cause: file transfer error.";
const std::string NameTooLong = "Zip contains filenames longer than are allowed by\nWindows. Ambrel "
                                "Self-Extractor cannot process this\nZip file.";

class Walk : public EngineTest {};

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
        std::vector<std::string> boxes;
        if (c.readError)
            boxes.push_back(ReadErrorText(c.readError));
        else if (!c.box.empty())
            boxes.push_back(c.box);
        EXPECT_EQ(BoxTexts(), boxes);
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
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.archive);
        std::ifstream nameFile(BinaryDir() + "/tests/engine/fixtures/names/n_" + c.archive + ".name");
        std::string hex;
        nameFile >> hex;
        ASSERT_EQ(FromHex(hex), c.name) << "the fixture holds another name";

        Start(std::string("names/n_") + c.archive + ".zip");
        const std::string root = FreshFolder(std::string("engine_name_") + c.archive);
        EXPECT_EQ(sfxload::Extract(root + "\\out"), AbortNone);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>());
        std::set<std::string> expected = c.made;
        expected.insert({ "out/", "out/ok.txt" });
        EXPECT_EQ(ListTree(root), expected);
        EXPECT_EQ(filesUnzipped, c.made.empty() ? 1 : 2);
    }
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
