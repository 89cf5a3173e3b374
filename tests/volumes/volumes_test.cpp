// Disk numbers from volume labels, the disk prompts and the volume files, on real drives of the wine
// prefix: a test inserts a disk by mapping the drive letter to a folder that carries the label.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "disks.h"
#include "guard.h"
#include "msgtable_fixture.h"
#include "testbox.h"
#include "volumes.h"

namespace {

// The drive these tests use; no other test program of the suite maps it.
const char Drive = 'R';
const char DiskMissing2[] =
    "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2.";
const char InsertDisk2[] = "Please insert disk 2 in drive R:.";
// A loop that never ends its prompting is stopped by a jump with this code.
const int32_t TooManyBoxes = 77;

std::string ReadAll(HFILE file)
{
    std::string data;
    char block[256];
    UINT got;
    while ((got = _lread(file, block, sizeof block)) != 0 && got != UINT(HFILE_ERROR))
        data.append(block, got);
    return data;
}

// A disk with the label, holding SETUP.EXE and SETUP.ZIP whose contents name the disk.
TestDisk SetDisk(const std::string &name, const char *label, bool volumeFiles = true)
{
    TestDisk disk = MakeDisk("volumes_" + name, label);
    if (volumeFiles) {
        PutFile(disk, "SETUP.EXE", name + " exe");
        PutFile(disk, "SETUP.ZIP", name + " zip");
    }
    return disk;
}

class Volumes : public MessageTableFixture {
protected:
    void SetUp() override
    {
        MessageTableFixture::SetUp();
        lstrcpyA(ownPath, "R:\\SETUP.EXE");
        mainDialog = HWND(0x1234);
        archiveFile = 0;
        currentDisk = 1;
        Act([](size_t) {});
    }
    void TearDown() override
    {
        if (archiveFile)
            _lclose(archiveFile);
        archiveFile = 0;
        mainDialog = 0;
        currentDisk = 1;
        EjectDisk(Drive);
        MessageTableFixture::TearDown();
    }
    // What the user does while box number n (from 0) waits for an answer.
    template <class F> void Act(F f)
    {
        testbox::beforeAnswer = [f](const RecordedBox &) {
            if (testbox::shown.size() > 10)
                TakeAbortJump(TooManyBoxes);
            f(testbox::shown.size() - 1);
        };
    }
    // RequestVolume under an abort target of the test's own; the code a jump brought back, or 0.
    int32_t Request(uint16_t disk, int32_t exeVolume)
    {
        return Guarded([&] { EXPECT_EQ(RequestVolume(disk, exeVolume), 0); });
    }
    std::string Opened()
    {
        if (!archiveFile)
            return "(closed)";
        _llseek(archiveFile, 0, 0);
        return ReadAll(archiveFile);
    }
    const RecordedBox &Box(size_t n) { return testbox::shown.at(n); }
};

struct LabelCase {
    const char *label;   // none: the disk has no label
    uint16_t number;
};

TEST_F(Volumes, DiskNumberFromLabel)
{
    const LabelCase cases[] = {
        {"PKBACK# 001", 1}, {"PKBACK#.002", 2}, {"PKBACK# 12X", 12}, {"PKBACK# A7", 7},
        {"PKBACK# 000", 0}, {"PKBACK#.", 0},   {"PKBACK# X", 0},    {"PKBACK#3", NoDiskNumber},
        {"PKBACK#", NoDiskNumber}, {"pkback# 001", NoDiskNumber}, {"PKBACK-001", NoDiskNumber},
        {"DISK 1", NoDiskNumber},  {nullptr, NoDiskNumber},       {"PKBACK#  4 5", 4},
        {"PKBACK#.65534", 65534},
    };
    int n = 0;
    for (const LabelCase &c : cases) {
        SCOPED_TRACE(c.label ? c.label : "(no label)");
        ASSERT_TRUE(InsertDisk(Drive, MakeDisk("volumes_label" + std::to_string(n++), c.label)));
        EXPECT_EQ(GetVolumeDiskNumber("R:"), c.number);
    }
    EjectDisk(Drive);
    EXPECT_EQ(GetVolumeDiskNumber("R:"), NoDiskNumber);   // no disk in the drive
}

TEST_F(Volumes, LabelIsReadWhereverTheDrivesCurrentFolderIs)
{
    TestDisk disk = MakeDisk("volumes_cwd", "PKBACK# 003");
    CreateDirectoryA((disk.winPath + "\\sub").c_str(), nullptr);
    ASSERT_TRUE(InsertDisk(Drive, disk));
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    ASSERT_TRUE(SetCurrentDirectoryA("R:\\sub"));
    const uint16_t number = GetVolumeDiskNumber("R:");
    SetCurrentDirectoryA(before);
    EXPECT_EQ(number, 3);
}

TEST_F(Volumes, RightDiskOpensItsVolumeWithoutAPrompt)
{
    ASSERT_TRUE(InsertDisk(Drive, SetDisk("d2", "PKBACK# 002")));
    EXPECT_EQ(Request(2, 1), AbortNone);
    EXPECT_TRUE(testbox::shown.empty());
    EXPECT_EQ(currentDisk, 2);
    EXPECT_EQ(Opened(), "d2 exe");
    EXPECT_EQ(Request(2, 0), AbortNone);
    EXPECT_EQ(Opened(), "d2 zip");
    // The volume is open for reading with writing denied to others.
    EXPECT_EQ(_lopen("R:\\SETUP.ZIP", OF_WRITE | OF_SHARE_DENY_NONE), HFILE_ERROR);
}

TEST_F(Volumes, WrongDiskAsksForTheWantedOneUntilItIsIn)
{
    const TestDisk disk2 = SetDisk("d2", "PKBACK# 002");
    const TestDisk disk3 = SetDisk("d3", "PKBACK# 003");
    ASSERT_TRUE(InsertDisk(Drive, disk3));
    ASSERT_EQ(_llseek(archiveFile = _lopen("R:\\SETUP.EXE", OF_READ | OF_SHARE_DENY_WRITE), 0, 0), 0);
    Act([&](size_t n) {
        // Nothing is open on the drive while the prompt waits: the disk can be changed.
        EXPECT_EQ(archiveFile, 0);
        HFILE check = _lopen("R:\\SETUP.EXE", OF_WRITE | OF_SHARE_DENY_NONE);
        EXPECT_NE(check, HFILE_ERROR);
        _lclose(check);
        EXPECT_EQ(currentDisk, 3);   // the number read is kept, wrong or not
        if (n == 1)
            InsertDisk(Drive, disk2);
    });
    EXPECT_EQ(Request(2, 1), AbortNone);
    ASSERT_EQ(testbox::shown.size(), 2u);   // OK with disk 3 still in asks again
    for (const RecordedBox &box : testbox::shown) {
        EXPECT_EQ(box.text, InsertDisk2);
        EXPECT_EQ(box.caption, "Ambrel Self-Extractor");
        EXPECT_EQ(box.style, UINT(MB_OKCANCEL));
        EXPECT_EQ(box.owner, HWND(0x1234));
    }
    EXPECT_EQ(currentDisk, 2);
    EXPECT_EQ(Opened(), "d2 exe");
}

TEST_F(Volumes, DiskNumberZeroIsAWrongDiskNotAMissingOne)
{
    const TestDisk disk2 = SetDisk("d2", "PKBACK# 002");
    for (const char *label : {"PKBACK# 000", "PKBACK#.x"}) {
        SCOPED_TRACE(label);
        testbox::shown.clear();
        ASSERT_TRUE(InsertDisk(Drive, SetDisk("d0", label)));
        Act([&](size_t) { InsertDisk(Drive, disk2); });
        EXPECT_EQ(Request(2, 0), AbortNone);
        ASSERT_EQ(testbox::shown.size(), 1u);
        EXPECT_EQ(Box(0).text, InsertDisk2);
        EXPECT_EQ(Opened(), "d2 zip");
    }
}

TEST_F(Volumes, CancelAtTheInsertPromptAbortsWithoutAnotherBox)
{
    ASSERT_TRUE(InsertDisk(Drive, SetDisk("d3", "PKBACK# 003")));
    testbox::answers = {IDCANCEL};
    EXPECT_EQ(Request(2, 1), AbortError);
    EXPECT_EQ(testbox::shown.size(), 1u);
    EXPECT_EQ(archiveFile, 0);
    EXPECT_EQ(currentDisk, 3);
}

TEST_F(Volumes, UnlabelledDisk)
{
    const TestDisk plain = SetDisk("plain", nullptr);
    const TestDisk disk2 = SetDisk("d2", "PKBACK# 002");
    struct Case {
        const char *name;
        std::vector<int> answers;
        int insertAtBox;          // the labelled disk 2 goes in while this box waits (-1: never)
        int32_t code;
        size_t boxes;
        const char *opened;
    } cases[] = {
        {"Ignore accepts the disk in the drive", {IDIGNORE}, -1, AbortNone, 1, "plain exe"},
        {"Abort ends silently", {IDABORT}, -1, AbortError, 1, "(closed)"},
        {"Retry reads the label again", {IDRETRY, IDRETRY, IDABORT}, -1, AbortError, 3, "(closed)"},
        {"Retry with disk 2 inserted goes on", {IDRETRY}, 0, AbortNone, 1, "d2 exe"},
        {"any other answer retries", {IDOK}, 0, AbortNone, 1, "d2 exe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testbox::shown.clear();
        testbox::answers = c.answers;
        currentDisk = 7;
        ASSERT_TRUE(InsertDisk(Drive, plain));
        Act([&](size_t n) {
            if (int(n) == c.insertAtBox)
                InsertDisk(Drive, disk2);
        });
        EXPECT_EQ(Request(2, 1), c.code);
        ASSERT_EQ(testbox::shown.size(), c.boxes);
        for (const RecordedBox &box : testbox::shown) {
            EXPECT_EQ(box.text, DiskMissing2);
            EXPECT_EQ(box.caption, "Ambrel Self-Extractor");
            EXPECT_EQ(box.style, UINT(MB_ICONQUESTION | MB_ABORTRETRYIGNORE));
            EXPECT_EQ(box.owner, HWND(0x1234));
        }
        EXPECT_EQ(currentDisk, c.code == AbortNone ? 2 : 7);
        EXPECT_EQ(Opened(), c.opened);
        if (archiveFile)
            _lclose(archiveFile);
        archiveFile = 0;
    }
}

TEST_F(Volumes, NoDiskThenWrongDiskThenTheRightOne)
{
    const TestDisk disk1 = SetDisk("d1", "PKBACK# 001");
    const TestDisk disk2 = SetDisk("d2", "PKBACK# 002");
    EjectDisk(Drive);
    Act([&](size_t n) { InsertDisk(Drive, n == 0 ? disk1 : disk2); });
    EXPECT_EQ(Request(2, 0), AbortNone);
    ASSERT_EQ(testbox::shown.size(), 2u);
    EXPECT_EQ(Box(0).text, DiskMissing2);
    EXPECT_EQ(Box(1).text, InsertDisk2);
    EXPECT_EQ(Opened(), "d2 zip");
}

TEST_F(Volumes, MissingVolumeFileIsAHeaderCorruptError)
{
    TestDisk disk = SetDisk("d2", "PKBACK# 002", false);
    PutFile(disk, "SETUP.EXE", "d2 exe");   // a .ZIP set wants SETUP.ZIP
    ASSERT_TRUE(InsertDisk(Drive, disk));
    EXPECT_EQ(Request(2, 0), AbortError);
    ASSERT_EQ(testbox::shown.size(), 1u);
    EXPECT_EQ(Box(0).text,
              "Ambrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
    EXPECT_EQ(Box(0).style, UINT(MB_ICONHAND | MB_OK));
    EXPECT_EQ(archiveFile, 0);
    EXPECT_EQ(currentDisk, 2);
}

// Volume paths alone: no drive is touched.
class VolumeNames : public MessageTableFixture {};

TEST_F(VolumeNames, FromTheProgramsPath)
{
    const struct {
        const char *own;
        int32_t exe;
        const char *volume;
    } cases[] = {
        {"A:\\SETUP.EXE", 1, "A:\\SETUP.EXE"},      {"A:\\SETUP.EXE", 0, "A:\\SETUP.ZIP"},
        {"A:\\Setup.exe", 1, "A:\\Setup.EXE"},      {"A:\\Setup.exe", 0, "A:\\Setup.ZIP"},
        {"A:\\set.up.exe", 0, "A:\\set.up.ZIP"},    {"A:\\sub.d\\SETUP", 1, "A:\\sub.d\\SETUP.EXE"},
        {"A:\\SETUP", 0, "A:\\SETUP.ZIP"},          {"A:\\SETUP.", 1, "A:\\SETUP.EXE"},
        {"A:\\Setup.e", 0, "A:\\Setup.ZIP"},        {"A:\\sub.d/SETUP", 0, "A:\\sub.d/SETUP.ZIP"},
    };
    for (const auto &c : cases) {
        lstrcpyA(ownPath, c.own);
        char path[VolumePathSize];
        EXPECT_EQ(MakeVolumePath(path, c.exe), 1) << c.own;
        EXPECT_STREQ(path, c.volume) << c.own;
    }
}

TEST_F(VolumeNames, DoubleByteNamesAreSteppedByCharacter)
{
    // Under code page 932 the trail byte of 0x95 0x5C is no separator.
    if (GetACP() != 932)
        GTEST_SKIP() << "needs code page 932";
    lstrcpyA(ownPath, "A:\\a.b\x95\x5c");
    char path[VolumePathSize];
    ASSERT_EQ(MakeVolumePath(path, 1), 1);
    EXPECT_STREQ(path, "A:\\a.EXE");
}

TEST_F(VolumeNames, StayInsideTheirBuffer)
{
    // A base of 255 bytes still fits (255 + ".EXE" + NUL = 260 bytes); a longer one is refused.
    const std::string x252(252, 'x');
    const struct {
        std::string own, volume;   // volume "": refused
    } cases[] = {
        {"A:\\" + x252 + ".E", "A:\\" + x252 + ".EXE"},
        {"A:\\" + x252 + "x.E", ""},                 // would need 261 bytes
        {"A:\\" + x252, "A:\\" + x252 + ".EXE"},     // no extension: appended
        {"A:\\" + x252 + "x", ""},
        {"A:\\" + x252 + "xxxxx", ""},               // 260 characters
        {"A:\\" + x252 + ".", "A:\\" + x252 + ".EXE"},
        {"A:\\" + x252 + ".ABCD", "A:\\" + x252 + ".EXE"},
    };
    for (const auto &c : cases) {
        lstrcpyA(ownPath, c.own.c_str());
        struct {
            char path[VolumePathSize];
            char guard[16];
        } area;
        memset(&area, 0x5A, sizeof area);
        EXPECT_EQ(MakeVolumePath(area.path, 1), c.volume.empty() ? 0 : 1) << c.own.size();
        EXPECT_EQ(area.path, c.volume) << c.own.size();
        EXPECT_EQ(std::string(area.guard, 16), std::string(16, 0x5A)) << c.own.size();
    }
}

TEST_F(Volumes, VolumePathTooLongIsAHeaderCorruptError)
{
    // The right disk is in, but its volume cannot be named: the header-corrupt text, nothing opened.
    ASSERT_TRUE(InsertDisk(Drive, SetDisk("d1", "PKBACK# 001")));
    lstrcpyA(ownPath, ("R:\\" + std::string(257, 'x')).c_str());
    EXPECT_EQ(Request(1, 1), AbortError);
    ASSERT_EQ(testbox::shown.size(), 1u);
    EXPECT_EQ(Box(0).text,
              "Ambrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
    EXPECT_EQ(archiveFile, 0);
}

}  // namespace
