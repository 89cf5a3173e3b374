// Start-up on built self-extractors: the checks of the program's own file, the message table, the header
// block and the end record.
#include "engine_support.h"
#include "engine.h"
#include "guard.h"
#include "msgtable_fixture.h"
#include "sfx_tables.h"

namespace {

const std::string ArchiveDamaged = "Zip file is damaged, truncated, or has been changed since it was created.   "
                                   "If you downloaded this file, try downloading again.";

class OwnFile : public EngineTest {};

TEST_F(OwnFile, StartUpChecks)
{
    sfxbuild::Options base;
    base.folder = "abc";   // a header block byte to change, without breaking the block's form
    sfxbuild::Result plain;
    BuildSfx("py_stored.zip", base, "engine_own_plain", &plain);
    const uint32_t headerBlock = plain.headerBlockOffset, record = plain.recordOffset;
    ASSERT_GT(headerBlock, 0u);
    const uint32_t dosStub = 0x40;   // between the DOS header and the NT headers

    enum Outcome { Starts, HeaderCorrupt, Damaged, WrongHeader };
    struct Case {
        const char *what;
        uint32_t flags;
        std::vector<std::pair<uint64_t, uint8_t>> corrupt;
        Outcome outcome;
        void (*adjust)(sfxbuild::Options &);
    } cases[] = {
        { "as built", 0, {}, Starts, nullptr },
        { "as built, CRC from the section table", OptCrcFromSectionTable, {}, Starts, nullptr },
        { "header block byte", 0, { { headerBlock, 0x20 } }, HeaderCorrupt, nullptr },
        { "header block byte, CRC from the section table", OptCrcFromSectionTable, { { headerBlock, 0x20 } },
          HeaderCorrupt, nullptr },
        { "DOS stub byte", 0, { { dosStub, 0x01 } }, HeaderCorrupt, nullptr },
        { "DOS stub byte, CRC from the section table", OptCrcFromSectionTable, { { dosStub, 0x01 } }, Starts,
          nullptr },
        { "archive byte (outside the leading part)", 0, { { plain.firstLocalHeaderOffset + 40, 0x01 } }, Starts,
          nullptr },
        { "marker gone", 0, { { record, 0x01 } }, HeaderCorrupt, nullptr },
        { "header block byte, no CRC", 0, { { headerBlock, 0x20 } }, Starts,
          [](sfxbuild::Options &o) { o.computeLeadingCrc = false; } },
        { "e_lfanew far past the leading part", OptCrcFromSectionTable, { { 62, 0x10 } }, HeaderCorrupt, nullptr },
        { "e_lfanew wrapping round", OptCrcFromSectionTable, { { 61, 0xFF }, { 62, 0xFF }, { 63, 0xFF } },
          HeaderCorrupt, nullptr },
        { "leading part shorter than a marker", 0, {}, HeaderCorrupt,
          [](sfxbuild::Options &o) { o.firstLocalHeaderOffset = 4; } },
        { "end record elsewhere", 0, {}, Damaged,
          [](sfxbuild::Options &o) { o.endRecordOffset = 100; } },
        { "end record past the end of the file", 0, {}, Damaged,
          [](sfxbuild::Options &o) { o.endRecordOffset = 0x7FFFFFF0; } },
        { "entry point differs", 0, {}, WrongHeader,
          [](sfxbuild::Options &o) { o.entryPointRva = 0x1234; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sfxbuild::Options options = base;
        options.optionFlags = c.flags;
        if (c.adjust)
            c.adjust(options);
        sfxload::ResetEngine();   // the last case's file is open
        // The program in memory carries the record as built; the file on disk has the changed bytes.
        const std::string clean = BuildSfx("py_stored.zip", options, "engine_own_clean");
        options.corrupt = c.corrupt;
        const std::string path = BuildSfx("py_stored.zip", options, "engine_own_case");
        testbox::Reset();
        ASSERT_TRUE(sfxload::Load(clean));
        lstrcpynA(ownPath, path.c_str(), PathBufferSize);
        const int32_t init = sfxload::Init();
        switch (c.outcome) {
        case Starts:
        case WrongHeader:
            EXPECT_EQ(init, AbortNone);
            EXPECT_EQ(BoxTexts(), std::vector<std::string>());
            EXPECT_EQ(CheckOwnExeHeader(), c.outcome == Starts ? 1 : 0);
            break;
        case HeaderCorrupt:
        case Damaged:
            EXPECT_EQ(init, AbortError);
            EXPECT_EQ(BoxTexts(),
                      std::vector<std::string>{ c.outcome == Damaged ? ArchiveDamaged : HeaderCorruptText });
            ASSERT_FALSE(testbox::shown.empty());
            EXPECT_EQ(testbox::shown[0].style, UINT(MB_ICONHAND | MB_OK));
            EXPECT_EQ(testbox::shown[0].owner, HWND(nullptr));
            break;
        }
    }
}

TEST_F(OwnFile, WhatStartUpLeaves)
{
    sfxbuild::Options options;
    options.optionFlags = OptHasCaption;
    options.folder = "C:\\Target";
    options.startPrompt = "Ready?";
    options.caption = "A caption";
    options.info = "Some information";
    StartBuilt(BuildSfx("py_deflated.zip", options, "engine_own_strings"));

    // The message table, unpacked in place, guard bytes untouched, zeros after its end.
    ASSERT_NE(messageBase, nullptr);
    EXPECT_EQ(memcmp(messageBase, ExpectedMessageTable, MessageUnpackedLength), 0);
    for (int i = MessageUnpackedLength; i < MessageBlockSize - 2; ++i)
        ASSERT_EQ(messageBase[i], 0) << i;
    EXPECT_STREQ(GetMsgText(MsgIoError), "I/O error on file.  Possible cause: file transfer error.");

    EXPECT_STREQ(unzipFolder, "C:\\Target");
    ASSERT_NE(startPrompt, nullptr);
    EXPECT_STREQ(startPrompt, "Ready?");
    EXPECT_STREQ(captionText, "A caption");
    EXPECT_STREQ(infoText, "Some information");
    EXPECT_NE(archiveFile, 0);
    EXPECT_TRUE(decodeWindow && inputBuffer && outputBuffer);
    EXPECT_EQ(memoryMode, 0);

    // The same start-up serves several runs; each run looks at the folders afresh.
    std::string out = FreshFolder("engine_own_runs");
    EXPECT_EQ(sfxload::Extract(out), AbortNone);
    EXPECT_EQ(filesUnzipped, 7);
    const std::set<std::string> first = ListTree(out);
    out = FreshFolder("engine_own_runs");
    EXPECT_EQ(sfxload::Extract(out), AbortNone);
    EXPECT_EQ(filesUnzipped, 7);
    EXPECT_EQ(ListTree(out), first);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>());

    ReleaseWorkState();
    EXPECT_EQ(archiveFile, 0);
    EXPECT_EQ(decodeWindow, nullptr);
}

// An end record at 2 GiB and beyond, where a signed 32-bit distance from the start cannot reach: the
// start-up check finds its signature there. The built file is made longer afterwards, the bytes up to
// the signature left as holes, and the configuration record names the offset; the engine takes the
// record from a copy as built, as the program carries it in memory.
TEST_F(OwnFile, EndRecordPastTwoGiB)
{
    const std::vector<uint8_t> signature = { 'P', 'K', 5, 6 };
    struct Case {
        const char *what;
        uint32_t endRecord;
        uint64_t signatureAt;
        bool starts;
    } cases[] = {
        { "at 2 GiB", 0x80000000, 0x80000000, true },
        { "between 2 and 4 GiB, at an odd offset", 0xC0000003, 0xC0000003, true },
        { "16 bytes below 4 GiB", 0xFFFFFFF0, 0xFFFFFFF0, true },
        { "the signature a byte further on", 0x80000000, 0x80000001, false },
        { "past the end of the file", 0xC0000000, 0x80000000, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sfxbuild::Options options;
        options.endRecordOffset = c.endRecord;
        sfxload::ResetEngine();
        testbox::Reset();
        const std::string clean = BuildSfx("py_stored.zip", options, "engine_own_far_clean");
        const std::string path = BuildSfx("py_stored.zip", options, "engine_own_far");
        ASSERT_TRUE(sfxload::WriteBytesAt(path, c.signatureAt, signature));
        ASSERT_TRUE(sfxload::Load(clean));
        lstrcpynA(ownPath, path.c_str(), PathBufferSize);
        const int32_t init = sfxload::Init();
        EXPECT_EQ(init, c.starts ? AbortNone : AbortError);
        EXPECT_EQ(BoxTexts(), c.starts ? std::vector<std::string>() : std::vector<std::string>{ ArchiveDamaged });
        sfxload::ResetEngine();
        EXPECT_TRUE(DeleteFileA(path.c_str()));
    }
}

// _llseek answers -1 when it fails: an offset of 0xFFFFFFFF must not pass for reached. The archive holds
// the end record alone, so that a failed seek followed by a read from where the file stands would find
// its signature.
TEST_F(OwnFile, AFailedSeekNeverReachesItsOffset)
{
    sfxbuild::Options endRecord;
    endRecord.endRecordOffset = 0xFFFFFFFF;
    sfxload::ResetEngine();
    testbox::Reset();
    ASSERT_TRUE(sfxload::Load(BuildSfx("empty.zip", endRecord, "engine_own_seek_end")));
    EXPECT_EQ(sfxload::Init(), AbortError);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ ArchiveDamaged });

    // The first local header: no leading part to check and no header block, which would read up to it.
    sfxbuild::Options firstHeader;
    firstHeader.firstLocalHeaderOffset = 0xFFFFFFFF;
    firstHeader.computeLeadingCrc = false;
    firstHeader.headerBlock = false;
    StartBuilt(BuildSfx("empty.zip", firstHeader, "engine_own_seek_first"));
    EXPECT_EQ(sfxload::Extract(FreshFolder("engine_own_seek")), AbortError);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{ GetMsgText(MsgIoError) });
}

// The signatures are made at start-up; the program holds only their tails.
TEST_F(OwnFile, SignaturesBuiltAtStartUp)
{
    StartBuilt(BuildSfx("py_stored.zip", {}, "engine_own_signatures"));
    EXPECT_EQ(memcmp(LocalHeaderSig, "PK\3\4", 5), 0);
    EXPECT_EQ(memcmp(CentralHeaderSig, "PK\1\2", 5), 0);
    EXPECT_EQ(memcmp(EndRecordSig, "PK\5\6", 5), 0);
    EXPECT_EQ(memcmp(SpanMarkerSig, "PK\7\10", 5), 0);
    EXPECT_EQ(memcmp(TempSpanMarkerSig, "PK00", 5), 0);
}

}  // namespace
