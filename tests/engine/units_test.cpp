// The engine's small routines: meter percentages, time stamps, path helpers and the header block.
#include "engine_support.h"
#include "engine.h"
#include "guard.h"
#include "volume_standin.h"

namespace {

// MeterPercent reads its total from SfxConfig.byteTotal, so each case sets that global before the
// call.
TEST(MeterPercent, NeverOverflowsNorDividesByZero)
{
    struct Case {
        uint32_t total, count, percent;
    } cases[] = {
        { 1000, 250, 25 },
        { 100000000, 50000000, 50 },          // count x 100 does not fit in 32 bits
        { 0xFFFFFFFF, 0xFFFFFFFF, 100 },
        { 0xFFFFFFFF, 0x80000000, 50 },
        { 3, 2, 66 },                         // the quotient is cut
        { 1000, 5000, 100 },                  // never above 100
        { 0, 0, 100 },                        // no total: full
        { 0, 12345, 100 },
    };
    for (const Case &c : cases) {
        SfxConfig.byteTotal = c.total;
        EXPECT_EQ(MeterPercent(c.count), c.percent) << c.count << " of " << c.total;
    }
    // Exact against a 64-bit product over totals and counts of every size.
    uint32_t seed = 1;
    // The totals span every width: the seed is shifted by i % 32 and ORed with 1, so a total is
    // never zero. Taking the high half of seed * total keeps count below total, so the exact
    // percentage stays under 100.
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1664525 + 1013904223;
        const uint32_t total = (seed >> (i % 32)) | 1;
        seed = seed * 1664525 + 1013904223;
        const uint32_t count = uint32_t(uint64_t(seed) * total >> 32);
        SfxConfig.byteTotal = total;
        ASSERT_EQ(MeterPercent(count), uint32_t(uint64_t(count) * 100 / total)) << count << " of " << total;
    }
    // The total is set back to zero so that later tests start with no total.
    SfxConfig.byteTotal = 0;
}

// The byte source across volumes: a short block brings the next volume, and a volume that brings nothing
// gives no byte and owes none.
class ByteSource : public EngineTest {};

TEST_F(ByteSource, VolumeChanges)
{
    const std::string folder = FreshFolder("engine_source");
    const std::string first = folder + "\\first", empty = folder + "\\empty", last = folder + "\\last";
    sfxload::WriteBytes(first, { 'a', 'b', 'c', 'd' });
    sfxload::WriteBytes(empty, {});
    sfxload::WriteBytes(last, { 'x', 'y', 'z' });
    uint8_t input[IoBufferSize];
    inputBuffer = input;
    multiVolume = 1;
    // Ten bytes are owed but only seven exist on disk, so the source keeps asking for volumes
    // until the queue is spent. Each byte taken lowers the count: 10 - 4 = 6 after the first
    // volume, 6 - 3 = 3 at the end.
    localHeader.compressedSize = 10;
    archiveFile = _lopen(first.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    // These are opened in order as disks 2 to 5, which is why currentDisk ends at 5 and the queue
    // ends empty.
    nextVolumes = { empty, empty, last, empty };

    std::string got;
    // The 0x5555 sentinel shows whether a fetch that yields no byte leaves the cell untouched.
    uint16_t cell = 0x5555;
    // Guarded catches an engine abort, so a failing volume change shows as a result other than
    // AbortNone instead of ending the test.
    int32_t result = Guarded([&] {
        for (int i = 0; i < 4; ++i) {   // the short block of disk 1 is kept; disk 2 is open behind it
            ASSERT_EQ(FetchInputByte(&cell), 8);
            got += char(cell);
        }
        EXPECT_EQ(currentDisk, 2);
        cell = 0x5555;
        EXPECT_EQ(FetchInputByte(&cell), 0);   // disk 2 and disk 3 bring nothing
        EXPECT_EQ(cell, 0x5555);
        EXPECT_EQ(inputLeft, 0);
        EXPECT_EQ(localHeader.compressedSize, 6u);
        while (FetchInputByte(&cell) == 8)      // disk 4 holds three more; disk 5 nothing
            got += char(cell);
    });
    EXPECT_EQ(result, AbortNone);
    EXPECT_EQ(got, "abcdxyz");
    EXPECT_EQ(localHeader.compressedSize, 3u);
    EXPECT_EQ(currentDisk, 5);
    EXPECT_TRUE(nextVolumes.empty());
    // The buffer is a local array, so the global pointer is cleared before it goes out of scope.
    inputBuffer = nullptr;
    nextVolumes.clear();
}

class Stamp : public EngineTest {};

TEST_F(Stamp, ClampsEachFieldAndSkipsDaysThatDoNotExist)
{
    const std::string path = FreshFolder("engine_stamp") + "\\stamped";
    struct Case {
        uint16_t date, time;
        std::vector<int> expected;   // empty: the times stay as creation set them
    } cases[] = {
        { 0x2821, 0x6000, { 2000, 1, 1, 12, 0, 0 } },
        { 0x2821, 0xFFFF, { 2000, 1, 1, 23, 59, 58 } },   // every time field clamped
        { 0x0000, 0x0000, { 1980, 1, 1, 0, 0, 0 } },      // day and month 0 become 1
        { 0x29BF, 0x0000, { 2000, 12, 31, 0, 0, 0 } },    // month 13 becomes December
        { 0x29E1, 0x0000, { 2000, 12, 1, 0, 0, 0 } },     // month 15 too
        { 0xFF9F, 0x0000, { 2107, 12, 31, 0, 0, 0 } },    // the year is kept
        { 0x285D, 0x0000, { 2000, 2, 29, 0, 0, 0 } },     // a leap day
        { 0x285E, 0x0000, {} },                           // 30 February
        { 0x265D, 0x0000, {} },                           // 29 February 1999
        { 0xF05D, 0x0000, {} },                           // 29 February 2100, no leap year
        { 0x289F, 0x0000, {} },                           // 31 April
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.date);
        // Deleting first makes each case create its file anew, so its creation time is the current
        // moment.
        DeleteFileA(path.c_str());
        SYSTEMTIME before;
        GetLocalTime(&before);
        outputFile = _lcreat(path.c_str(), 0);
        ASSERT_NE(outputFile, HFILE_ERROR);
        // The date packs the year from 1980 in the top seven bits, then four bits of month and
        // five of day. For example, 0x2821 gives 20 + 1980 = 2000, month 1, day 1. In the time,
        // 0x6000 puts 12 in the hour bits.
        localHeader.lastModDate = c.date;
        localHeader.lastModTime = c.time;
        StampOutputFile();
        _lclose(outputFile);
        outputFile = 0;
        const std::vector<int> t = LocalWriteTime(path);
        if (!c.expected.empty())
            EXPECT_EQ(t, c.expected);
        else
            EXPECT_EQ(t[0], before.wYear);   // left at its creation, not some made-up moment
    }
}

class Paths : public EngineTest {};

// GetNamePart returns what follows the last backslash or slash. A separator in the first position
// stays with the name, and a trailing separator gives an empty name.
TEST_F(Paths, Helpers)
{
    struct NameCase {
        const char *path, *part;
    } names[] = { { "C:\\a\\b.txt", "b.txt" }, { "a/b", "b" }, { "b.txt", "b.txt" }, { "\\b.txt", "\\b.txt" },
                  { "C:\\a\\", "" }, { "", "" } };
    for (const NameCase &c : names) {
        char path[PathBufferSize];
        lstrcpyA(path, c.path);
        EXPECT_STREQ(GetNamePart(path), c.part) << c.path;
    }

    // AppendSeparator adds a backslash unless the path already ends in one or in a slash.
    // StripTrailingSeparator removes a single trailing backslash, but not one after a drive colon,
    // after another backslash, or a trailing slash.
    struct EditCase {
        void (*edit)(char *);
        const char *before, *after;
    } edits[] = {
        { AppendSeparator, "", "\\" }, { AppendSeparator, "C:", "C:\\" },
        { AppendSeparator, "C:\\OUT/", "C:\\OUT/" },
        { StripTrailingSeparator, "C:\\TEMP\\", "C:\\TEMP" }, { StripTrailingSeparator, "C:\\", "C:\\" },
        { StripTrailingSeparator, "\\\\", "\\\\" }, { StripTrailingSeparator, "a\\\\", "a\\\\" },
        { StripTrailingSeparator, "a/", "a/" },
    };
    for (const EditCase &c : edits) {
        char path[PathBufferSize];
        lstrcpyA(path, c.before);
        c.edit(path);
        EXPECT_STREQ(path, c.after) << c.before;
    }
    // A full buffer takes no separator rather than run over.
    char full[PathBufferSize];
    // The buffer is filled to PathBufferSize - 1 characters, leaving room only for the terminator.
    memset(full, 'x', PathBufferSize - 1);
    full[PathBufferSize - 1] = 0;
    AppendSeparator(full);
    EXPECT_EQ(lstrlenA(full), PathBufferSize - 1);
}

// Slashes become backslashes, and a separator is added after the folder when it lacks one. Only
// one leading separator of the name is dropped, so "//x" keeps one. UNC names, "..", a colon and
// an empty name are refused, leaving memberPath as it was.
TEST_F(Paths, OutputPathFromFolderAndName)
{
    struct Case {
        const char *folder, *name, *path;   // path null: refused
    } cases[] = {
        { "C:\\OUT\\", "/x/y", "C:\\OUT\\x\\y" },
        { "C:\\OUT\\", "//x", "C:\\OUT\\\\x" },
        { "C:/OUT", "x", "C:\\OUT\\x" },
        { "C:\\OUT", "a/b/c.txt", "C:\\OUT\\a\\b\\c.txt" },
        { "\\\\srv\\share", "x", "\\\\srv\\share\\x" },
        { "\\", "\\\\srv\\x", nullptr },
        { "C:\\OUT", "a/../x", nullptr },
        { "C:\\OUT", "x:y", nullptr },
        { "C:\\OUT", "", nullptr },
    };
    for (const Case &c : cases) {
        lstrcpyA(unzipFolder, c.folder);
        lstrcpyA(memberPath, c.name);
        // Starting at -1 shows when BuildOutputPath never returned, for instance because it
        // aborted inside Guarded.
        int32_t built = -1;
        EXPECT_EQ(Guarded([&] { built = BuildOutputPath(); }), AbortNone);
        EXPECT_EQ(built, c.path ? 1 : 0) << c.folder << " + " << c.name;
        EXPECT_STREQ(memberPath, c.path ? c.path : c.name);
    }
}

TEST_F(Paths, FindPathAndFolders)
{
    const std::string root = FreshFolder("engine_paths");
    int32_t flag = 0;
    // FindPath returns 0 when the path exists and sets the flag to 0x10 for a folder or 0 for a
    // file. For a missing path it returns 1 and leaves the flag unchanged.
    EXPECT_EQ(FindPath(root.c_str(), &flag), 0);
    EXPECT_EQ(flag, 0x10);
    sfxload::WriteBytes(root + "\\file", { 'x' });
    flag = 0;
    EXPECT_EQ(FindPath((root + "\\file").c_str(), &flag), 0);
    EXPECT_EQ(flag, 0);
    flag = 7;
    EXPECT_EQ(FindPath((root + "\\missing").c_str(), &flag), 1);
    EXPECT_EQ(flag, 7);
    // MakeFolder returns 0 when it creates the folder and 1 when it already exists.
    EXPECT_EQ(MakeFolder((root + "\\new").c_str()), 0);
    EXPECT_EQ(MakeFolder((root + "\\new").c_str()), 1);
    EXPECT_EQ(IsValidDrive("Z:\\x"), 1);
    EXPECT_EQ(IsValidDrive("Q:\\x"), 0);

    // A file member makes every missing folder of its path, the unzip folder included; doubled
    // separators name no folder of their own.
    lstrcpyA(unzipFolder, (root + "\\out").c_str());
    // The doubled separator between a and b still yields only out/a and out/a/b in the tree below.
    lstrcpyA(memberPath, (root + "\\out\\a\\\\b\\c.txt").c_str());
    EXPECT_EQ(Guarded([] { EXPECT_EQ(MakeOutputFolders(), 1); }), AbortNone);
    // A folder member is joined to the unzip folder whole.
    lstrcpyA(memberPath, "d/e/");
    EXPECT_EQ(Guarded([] { EXPECT_EQ(MakeOutputFolders(), 1); }), AbortNone);
    EXPECT_EQ(ListTree(root), (std::set<std::string>{ "file", "new/", "out/", "out/a/", "out/a/b/", "out/d/",
                                                      "out/d/e/" }));
}

class HeaderBlock : public EngineTest {};

TEST_F(HeaderBlock, StringsAndMalformedBlocks)
{
    const std::string path = FreshFolder("engine_header") + "\\block.bin";
    const std::string s260(260, 'f'), s513(513, 'p'), s64(64, 'c'), s511(511, 'i');
    using Bytes = std::string;
    // Each string gets its NUL, so a block of n strings is their lengths plus n bytes.
    auto block = [](std::initializer_list<std::string> strings) {
        Bytes b;
        for (const std::string &s : strings)
            b += s + '\0';
        return b;
    };
    struct Case {
        const char *what;
        Bytes bytes;
        // The block holds five strings: folder, an unused one, prompt, caption and information.
        // Each string has a limit (260, 513, 64 and 511 characters for the checked ones), the
        // fifth must end in a NUL, and bytes after it are accepted.
        bool refused;
    } cases[] = {
        { "five strings", block({ "C:\\Out", "unused", "Go?", "Title", "About" }), false },
        { "five empty strings", Bytes(5, '\0'), false },
        { "strings at their room", block({ s260, "x", s513, s64, "" }), false },
        { "information at its room", block({ "", "", "", "", s511 }), false },
        { "padding after the fifth", block({ "a", "b", "c", "d", "e" }) + "junk", false },
        { "four strings", block({ "a", "b", "c", "d" }), true },
        { "no NUL at the end", block({ "a", "b", "c", "d" }) + "e", true },
        { "folder too long", block({ s260 + "f", "", "", "", "" }), true },
        { "prompt too long", block({ "", "", s513 + "p", "", "" }), true },
        { "caption too long", block({ "", "", "", s64 + "c", "" }), true },
        { "information too long", block({ "", "", "", "", s511 + "i" }), true },
        { "longer than its area", block({ "", "", "", "", "" }) + Bytes(1252, 'x'), true },
        { "empty block", Bytes(), true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sfxload::ResetEngine();
        testbox::Reset();
        const uint32_t start = 100;
        // A hundred 0xEE bytes before the block and fifty 'Z' bytes after it would surface in a
        // string if the reader strayed outside the block.
        std::vector<uint8_t> file(start, 0xEE);
        file.insert(file.end(), c.bytes.begin(), c.bytes.end());
        file.insert(file.end(), 50, 'Z');
        sfxload::WriteBytes(path, file);
        SfxConfig.headerBlockOffset = start;
        // The first local header ends the block's area, so "junk" padding lies inside it.
        SfxConfig.firstLocalHeaderOffset = start + uint32_t(c.bytes.size());
        // With OptHasCaption set, the caption string is kept in captionText.
        SfxConfig.optionFlags = OptHasCaption;
        archiveFile = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
        ASSERT_NE(archiveFile, HFILE_ERROR);
        EXPECT_EQ(Guarded([] { ReadHeaderBlock(); }), c.refused ? AbortError : AbortNone);
        if (c.refused) {
            EXPECT_EQ(BoxTexts(), std::vector<std::string>{ HeaderCorruptText });
            continue;
        }
        EXPECT_EQ(BoxTexts(), std::vector<std::string>());
        std::vector<std::string> strings;
        // The expected block is split back into its five strings by walking from NUL to NUL.
        for (size_t at = 0; strings.size() < 5; at += strings.back().size() + 1)
            strings.push_back(c.bytes.c_str() + at);
        EXPECT_EQ(unzipFolder, strings[0]);
        // An empty prompt leaves startPrompt null instead of pointing at an empty string.
        EXPECT_EQ(startPrompt ? std::string(startPrompt) : std::string("(none)"),
                  strings[2].empty() ? "(none)" : strings[2]);
        EXPECT_EQ(captionText, strings[3]);
        EXPECT_EQ(infoText, strings[4]);
    }
}

TEST_F(HeaderBlock, CaptionOnlyWithItsFlagAndNoBlockAtAll)
{
    const std::string path = FreshFolder("engine_header") + "\\block.bin";
    // The explicit length of 23 keeps the embedded NULs: the strings are "folder", "", "",
    // "Caption", "Info".
    const std::string bytes("folder\0\0\0Caption\0Info\0", 23);
    std::vector<uint8_t> file(10, 0);
    file.insert(file.end(), bytes.begin(), bytes.end());
    sfxload::WriteBytes(path, file);
    archiveFile = _lopen(path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    ASSERT_NE(archiveFile, HFILE_ERROR);
    // No option flags are set here, so OptHasCaption is absent.
    SfxConfig.firstLocalHeaderOffset = 10 + uint32_t(bytes.size());
    EXPECT_EQ(Guarded([] { ReadHeaderBlock(); }), AbortNone);   // offset 0: there is no block
    EXPECT_STREQ(unzipFolder, "");
    EXPECT_STREQ(infoText, "");

    SfxConfig.headerBlockOffset = 10;
    EXPECT_EQ(Guarded([] { ReadHeaderBlock(); }), AbortNone);
    EXPECT_STREQ(unzipFolder, "folder");
    // The block names "Caption", but without OptHasCaption it is not taken.
    EXPECT_STREQ(captionText, "");
    EXPECT_STREQ(infoText, "Info");
    EXPECT_EQ(startPrompt, nullptr);
}

}  // namespace
