// Whole multi-volume sets: a self-extractor and its volumes on labelled removable disks in drive A:,
// unzipped by the engine in process and by the program itself, the disks changed at the prompts as a
// user would.
#include <gtest/gtest.h>
#include <stdio.h>
#include <functional>
#include <string>
#include <vector>
#include "disks.h"
#include "driver.h"
#include "engine.h"
#include "testpaths.h"
#include "sfxbuild.h"
#include "sfxload.h"
#include "testbox.h"

namespace {

const char Drive = 'A';
const char SetupPath[] = "A:\\SETUP.EXE";
const int32_t TooManyBoxes = 77;
const char HeaderCorrupt[] =
    "Ambrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";
const char *const TreeFiles[] = {"readme.txt", "data\\empty.txt", "data\\random.bin", "text\\big.txt"};

std::string Fixture(const std::string &name) { return WinPath(BinaryDir() + "/tests/volumes/sets/" + name); }
std::vector<uint8_t> FixtureBytes(const std::string &name) { return sfxload::ReadBytes(Fixture(name)); }
std::string InsertText(int disk) { return "Please insert disk " + std::to_string(disk) + " in drive A:."; }
std::string MissingText(int disk)
{
    return "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number " +
           std::to_string(disk) + ".";
}

// The disk that a prompt asks for, or 0.
int WantedDisk(const std::string &text)
{
    int disk = 0;
    char drive = 0;
    const size_t missing = text.find("Insert disk number ");
    if (sscanf(text.c_str(), "Please insert disk %d in drive %c:.", &disk, &drive) == 2 ||
        (missing != std::string::npos && sscanf(text.c_str() + missing, "Insert disk number %d.", &disk) == 1))
        return disk;
    return 0;
}

uint16_t Get16(const std::vector<uint8_t> &b, size_t at) { return uint16_t(b.at(at) | b.at(at + 1) << 8); }
uint32_t Get32(const std::vector<uint8_t> &b, size_t at) { return Get16(b, at) | uint32_t(Get16(b, at + 2)) << 16; }

// Where a member's local header and its data (after the header, name and extra field) start in the
// archive, from the central directory.
struct Place {
    uint32_t header = 0, data = 0;
};

Place Locate(const std::vector<uint8_t> &zip, const std::string &name)
{
    size_t end = zip.size() - 22;
    while (end && Get32(zip, end) != 0x06054b50)
        --end;
    for (size_t at = Get32(zip, end + 16); Get32(zip, at) == 0x02014b50;
         at += 46 + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32)) {
        if (std::string(reinterpret_cast<const char *>(&zip[at + 46]), Get16(zip, at + 28)) == name) {
            const uint32_t local = Get32(zip, at + 42);
            return {local, local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28)};
        }
    }
    ADD_FAILURE() << name << " is not in the archive";
    return {};
}

// The disks of a set, numbered from 1 and labelled "PKBACK# 00n", each still without files.
class DiskSet {
public:
    DiskSet(const std::string &name, int count)
    {
        for (int n = 1; n <= count; ++n) {
            char label[16];
            sprintf(label, "PKBACK# %03d", n);
            disks_.push_back(MakeDisk("volumes_set_" + name + std::to_string(n), label));
        }
    }
    const TestDisk &operator[](int n) const { return disks_.at(size_t(n - 1)); }
    int Count() const { return int(disks_.size()); }

private:
    std::vector<TestDisk> disks_;
};

// A user with the set at hand: asked for disk n (either prompt), puts it in the drive and answers as
// testbox::answers say (OK, or Retry, when they run out). `act` may do something else first for a box
// (and return true to leave the drive as it is).
void AnswerAsUser(const DiskSet &set, std::function<bool(const RecordedBox &)> act = nullptr)
{
    testbox::beforeAnswer = [&set, act](const RecordedBox &box) {
        if (testbox::shown.size() > 40)
            TakeAbortJump(TooManyBoxes);
        if (act && act(box))
            return;
        const int disk = WantedDisk(box.text);
        if (disk >= 1 && disk <= set.Count())
            InsertDisk(Drive, set[disk]);
    };
}

std::vector<std::string> BoxTexts()
{
    std::vector<std::string> texts;
    for (const RecordedBox &box : testbox::shown)
        texts.push_back(box.text);
    return texts;
}

class Sets : public ::testing::Test {
protected:
    void SetUp() override
    {
        sfxload::ResetEngine();
        testbox::Reset();
        out_ = FreshFolder("volumes_set_out");
    }
    void TearDown() override
    {
        sfxload::ResetEngine();
        testbox::Reset();
        EjectDisk(Drive);
    }
    // Builds the self-extractor from this build's x86_64 stub; its volumes in `result`.
    // asGiven: the archive goes in as it stands, without the builder's checks and repairs, as an
    // archive that did not come from this builder would.
    sfxbuild::Result Build(const std::string &zip, uint32_t flags, const std::vector<uint32_t> &sizes,
                           bool asGiven = false)
    {
        std::vector<uint8_t> stub;
        std::string error;
        sfxbuild::Options options;
        options.archiveAsGiven = asGiven;
        options.optionFlags = OptMultiVolume | OptHasCaption | flags;
        options.volumeSizes = sizes;
        options.caption = "Volume test";
        sfxbuild::Result result;
        EXPECT_TRUE(sfxbuild::ReadFile(StubPath(), stub, error)) << error;
        EXPECT_TRUE(sfxbuild::Build(stub, FixtureBytes(zip), options, result, error)) << error;
        return result;
    }
    // Starts the engine on disk 1's SETUP.EXE, as the program's start-up does: no prompt with disk 1 in.
    void Start(const DiskSet &set)
    {
        ASSERT_TRUE(InsertDisk(Drive, set[1]));
        ASSERT_TRUE(sfxload::Load(SetupPath));
        ASSERT_EQ(sfxload::Init(), 0) << (testbox::shown.empty() ? "" : testbox::shown[0].text);
        EXPECT_TRUE(testbox::shown.empty());
        EXPECT_EQ(multiVolume, 1);
        EXPECT_EQ(currentDisk, 1);
        EXPECT_STREQ(captionText, "Volume test");   // the header block came from disk 1's program
    }
    void ExpectWholeTree(const std::string &folder)
    {
        for (const char *name : TreeFiles) {
            std::string source = Fixture(std::string("src\\") + name);
            EXPECT_EQ(sfxload::ReadBytes(folder + "\\" + name), sfxload::ReadBytes(source)) << name;
        }
    }
    std::string out_;
};

// .EXE volumes cut by the builder: a cut some 1,000 bytes into random.bin's data (a short block, then
// the rest from the next volume), one right before big.txt's local header and one exactly two blocks
// into big.txt's data (a read that brings nothing).
class ExeSet : public Sets {
protected:
    void SetUp() override
    {
        Sets::SetUp();
        const std::vector<uint8_t> zip = FixtureBytes("plain.zip");
        const Place random = Locate(zip, "data/random.bin"), big = Locate(zip, "text/big.txt");
        // The builder lengthens the first piece to the program file's alignment (no padding may follow
        // it there): the first cut lands up to 511 bytes later, still inside random.bin's data.
        const uint32_t cuts[] = {random.data + 1000, big.header, big.data + 2 * 2048};
        const sfxbuild::Result built =
            Build("plain.zip", OptExeVolumes, {cuts[0], cuts[1] - cuts[0], cuts[2] - cuts[1], 0});
        const uint32_t first = uint32_t(built.image.size() - built.firstLocalHeaderOffset);
        ASSERT_GE(first, cuts[0]);
        ASSERT_LT(first, random.data + 1512);
        ASSERT_EQ(built.volumes[0].size(), cuts[1] - first);
        ASSERT_EQ(built.volumes.size(), 3u);
        PutFile(set_[1], "SETUP.EXE", built.image);
        for (int n = 2; n <= 4; ++n)
            PutFile(set_[n], "SETUP.EXE", built.volumes[size_t(n - 2)]);
        Start(set_);
    }
    DiskSet set_{"exe", 4};
};

TEST_F(ExeSet, UnzipsAcrossAllDisks)
{
    AnswerAsUser(set_);
    EXPECT_EQ(sfxload::Extract(out_), AbortNone) << testing::PrintToString(BoxTexts());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{InsertText(2), InsertText(3), InsertText(4)}));
    EXPECT_EQ(currentDisk, 4);
    EXPECT_EQ(filesUnzipped, 4);
    ExpectWholeTree(out_);

    // Every Unzip starts again from disk 1.
    testbox::shown.clear();
    const std::string again = FreshFolder("volumes_set_again");
    EXPECT_EQ(sfxload::Extract(again), AbortNone);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{InsertText(1), InsertText(2), InsertText(3), InsertText(4)}));
    ExpectWholeTree(again);
}

TEST_F(ExeSet, CancelAtAPromptEndsTheRunAndKeepsThePartlyWrittenFile)
{
    testbox::answers = {IDCANCEL};
    AnswerAsUser(set_, [](const RecordedBox &) { return true; });
    EXPECT_EQ(sfxload::Extract(out_), AbortError);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{InsertText(2)});
    EXPECT_EQ(outputFile, 0);
    EXPECT_EQ(archiveFile, 0);
    EXPECT_EQ(sfxload::ReadBytes(out_ + "\\readme.txt"), FixtureBytes("src\\readme.txt"));
    const std::vector<uint8_t> partial = sfxload::ReadBytes(out_ + "\\data\\random.bin");
    EXPECT_LT(partial.size(), 150000u);
    EXPECT_EQ(partial.size() % 2048, 0u);
    EXPECT_EQ(GetFileAttributesA((out_ + "\\text\\big.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(ExeSet, EmptyDriveThenAbort)
{
    testbox::answers = {IDOK, IDABORT};
    AnswerAsUser(set_, [](const RecordedBox &) {
        EjectDisk(Drive);
        return true;
    });
    EXPECT_EQ(sfxload::Extract(out_), AbortError);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{InsertText(2), MissingText(2)}));
    EXPECT_EQ(outputFile, 0);
}

TEST_F(ExeSet, IgnoreTakesAnUnlabelledCopyOfTheDisk)
{
    TestDisk copy = MakeDisk("volumes_set_copy", nullptr);
    PutFile(copy, "SETUP.EXE", sfxload::ReadBytes(set_[3].winPath + "\\SETUP.EXE"));
    testbox::answers = {IDOK, IDOK, IDIGNORE};
    AnswerAsUser(set_, [&](const RecordedBox &box) {
        if (box.text == InsertText(3))
            InsertDisk(Drive, copy);
        return box.text == InsertText(3) || box.text == MissingText(3);
    });
    EXPECT_EQ(sfxload::Extract(out_), AbortNone) << testing::PrintToString(BoxTexts());
    // The unlabelled disk is still in when disk 4 is wanted: the missing-label prompt, then Retry.
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{InsertText(2), InsertText(3), MissingText(3), MissingText(4)}));
    ExpectWholeTree(out_);
}

TEST_F(ExeSet, MissingVolumeFile)
{
    DeleteFileA((set_[3].winPath + "\\SETUP.EXE").c_str());
    AnswerAsUser(set_);
    EXPECT_EQ(sfxload::Extract(out_), AbortError);
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{InsertText(2), InsertText(3), HeaderCorrupt}));
    EXPECT_EQ(testbox::shown.back().style, UINT(MB_ICONHAND | MB_OK));
    EXPECT_EQ(archiveFile, 0);
    EXPECT_EQ(outputFile, 0);
}

// The program itself (this build's x86_64 stub) on disk 1, started in automatic mode: the prompts are
// real boxes, and the disks are changed with the mount helper while a box waits.
class ProgramSets : public ExeSet {
protected:
    void SetUp() override
    {
        ExeSet::SetUp();
        sfxload::ResetEngine();   // the in-process start lets go of disk 1's program file
    }
    struct Seen {
        std::string text;
        bool owned;   // by the main dialog (else by nothing)
    };
    // Runs A:\SETUP.EXE /auto <out>, answers every box with `answer` (which may change the disk first)
    // and returns the exit code.
    DWORD Run(std::vector<Seen> &seen, std::function<int(const std::string &)> answer)
    {
        driver::Process p;
        driver::StartOptions options;
        options.program = SetupPath;
        options.rawTail = "/auto \"" + out_ + "\"";
        if (!p.Start(options) && !(Sleep(300), p.Start(options)))
            return ADD_FAILURE() << p.Error(), DWORD(-1);
        for (;;) {
            HWND box = nullptr;
            if (!p.WaitUntil([&] {
                    for (HWND w : driver::VisibleTopWindows(p.Id()))
                        if (driver::IsMessageBox(w))
                            box = w;
                    return box || !p.Running();
                }, "a box or the end"))
                return ADD_FAILURE() << p.Error(), DWORD(-1);
            if (!box)
                break;
            const driver::BoxInfo info = driver::ReadBox(box);
            if (info.owner)
                EXPECT_EQ(driver::ClassName(info.owner), "#32770");
            seen.push_back({info.text, info.owner != nullptr});
            driver::PressButton(box, answer(info.text));
            if (!p.WaitForWindowGone(box))
                return ADD_FAILURE() << p.Error(), DWORD(-1);
        }
        DWORD code = DWORD(-1);
        EXPECT_TRUE(p.WaitForExit(&code)) << p.Error();
        return code;
    }
    // A user with the set at hand: puts the wanted disk in (with the mount helper) and goes on.
    int InsertWanted(const std::string &text)
    {
        const int disk = WantedDisk(text);
        if (disk >= 1 && disk <= set_.Count())
            EXPECT_EQ(Mount(set_[disk]), 0);
        return text.find("Insert disk number") != std::string::npos ? IDRETRY : IDOK;
    }
    static int Mount(const TestDisk &disk)
    {
        driver::Process helper;
        driver::StartOptions options;
        options.program = WinPath(BinaryDir() + "/tests/volumes/sfx_mountdrive.exe");
        options.arguments = {"A:", disk.unixPath};
        DWORD code = DWORD(-1);
        if ((!helper.Start(options) && !(Sleep(300), helper.Start(options))) || !helper.WaitForExit(&code))
            ADD_FAILURE() << helper.Error();
        return int(code);
    }
    static std::vector<std::string> Texts(const std::vector<Seen> &seen)
    {
        std::vector<std::string> texts;
        for (const Seen &s : seen)
            texts.push_back(s.text);
        return texts;
    }
};

TEST_F(ProgramSets, AutomaticModeUnzipsAcrossAllDisks)
{
    std::vector<Seen> seen;
    EXPECT_EQ(Run(seen, [&](const std::string &text) { return InsertWanted(text); }), DWORD(ExitSuccess));
    EXPECT_EQ(Texts(seen), (std::vector<std::string>{InsertText(2), InsertText(3), InsertText(4)}));
    for (const Seen &s : seen)
        EXPECT_TRUE(s.owned) << s.text;
    ExpectWholeTree(out_);
}

TEST_F(ProgramSets, CancelAtADiskPromptEndsTheRun)
{
    std::vector<Seen> seen;
    const DWORD code = Run(seen, [&](const std::string &text) {
        return text == InsertText(3) ? IDCANCEL : InsertWanted(text);
    });
    EXPECT_EQ(code, DWORD(ExitFailed));
    EXPECT_EQ(Texts(seen), (std::vector<std::string>{InsertText(2), InsertText(3)}));
    EXPECT_EQ(sfxload::ReadBytes(out_ + "\\data\\random.bin"), FixtureBytes("src\\data\\random.bin"));
    EXPECT_EQ(GetFileAttributesA((out_ + "\\text\\big.txt").c_str()), INVALID_FILE_ATTRIBUTES);
}

// Disk 1's program copied to a disk without a label: start-up asks for disk 1 twice (before and for the
// header block), both times before the dialog exists; Ignore accepts the disk each time. The Unzip asks
// for disk 1 again, now from the dialog.
TEST_F(ProgramSets, StartedFromAnUnlabelledDisk)
{
    TestDisk copy = MakeDisk("volumes_set_copy1", nullptr);
    PutFile(copy, "SETUP.EXE", sfxload::ReadBytes(set_[1].winPath + "\\SETUP.EXE"));
    ASSERT_EQ(Mount(copy), 0);
    std::vector<Seen> seen;
    EXPECT_EQ(Run(seen, [&](const std::string &text) {
        return seen.size() <= 2 ? IDIGNORE : InsertWanted(text);
    }), DWORD(ExitSuccess));
    const std::vector<bool> owned = {false, false, true, true, true, true};
    ASSERT_EQ(Texts(seen), (std::vector<std::string>{MissingText(1), MissingText(1), MissingText(1), InsertText(2),
                                                     InsertText(3), InsertText(4)}));
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i].owned, owned[i]) << i;
    ExpectWholeTree(out_);

    // Abort at the first prompt ends the run before any dialog.
    ASSERT_EQ(Mount(copy), 0);
    seen.clear();
    out_ = FreshFolder("volumes_set_out");
    EXPECT_EQ(Run(seen, [](const std::string &) { return IDABORT; }), DWORD(ExitFailed));
    EXPECT_EQ(Texts(seen), std::vector<std::string>{MissingText(1)});
    EXPECT_EQ(seen.at(0).owned, false);
}

// .ZIP volumes as Info-ZIP splits them (zip -s): disk 1 carries the program and the first piece.
TEST_F(Sets, InfoZipSplitAsZipVolumes)
{
    const char *const pieces[] = {"split.z01", "split.z02", "split.z03", "split.z04", "split.zip"};
    DiskSet set("zip", 5);
    sfxbuild::Result built = Build("plain.zip", 0, {100000, 0});
    ASSERT_TRUE(built.volumes.size() == 2);
    PutFile(set[1], "SETUP.EXE", built.image);
    for (int n = 1; n <= 5; ++n)
        PutFile(set[n], "SETUP.ZIP", FixtureBytes(pieces[n - 1]));
    Start(set);
    AnswerAsUser(set);
    EXPECT_EQ(sfxload::Extract(out_), AbortNone) << testing::PrintToString(BoxTexts());
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{InsertText(2), InsertText(3), InsertText(4), InsertText(5)}));
    ExpectWholeTree(out_);
}

// zip writing to a pipe leaves the compressed sizes out of its local headers. A set's walk would pass
// over such data four bytes at a time, looking for the next record; the first deflated member is refused
// before anything is made for it.
TEST_F(Sets, MembersWithoutSizesAreRefused)
{
    DiskSet set("streamed", 1);
    const sfxbuild::Result built = Build("streamed.zip", OptExeVolumes, {0}, true);
    ASSERT_TRUE(built.volumes.empty());
    PutFile(set[1], "SETUP.EXE", built.image);
    Start(set);
    AnswerAsUser(set);
    EXPECT_EQ(sfxload::Extract(out_), AbortError);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Invalid ZIP header.  Possible cause: file transfer error."});
    EXPECT_EQ(GetFileAttributesA((out_ + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(filesUnzipped, 0);
}

// An encrypted member whose data go on on the next disk: the keys run on across the volume change.
TEST_F(Sets, EncryptedMemberAcrossDisks)
{
    const std::vector<uint8_t> zip = FixtureBytes("crypt.zip");
    const uint32_t big = Locate(zip, "text/big.txt").data;
    DiskSet set("crypt", 2);
    sfxbuild::Result built = Build("crypt.zip", 0, {big + 12 + 5000, 0});
    ASSERT_EQ(built.volumes.size(), 2u);
    PutFile(set[1], "SETUP.EXE", built.image);
    PutFile(set[1], "SETUP.ZIP", built.volumes[0]);
    PutFile(set[2], "SETUP.ZIP", built.volumes[1]);
    Start(set);
    AnswerAsUser(set);
    char secret[] = "secret";
    password = secret;
    EXPECT_EQ(sfxload::Extract(out_), AbortNone) << testing::PrintToString(BoxTexts());
    password = nullptr;
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{InsertText(2)});
    EXPECT_EQ(filesUnzipped, 3);
    for (const char *name : {"readme.txt", "data\\random.bin", "text\\big.txt"})
        EXPECT_EQ(sfxload::ReadBytes(out_ + "\\" + name), FixtureBytes(std::string("src\\") + name)) << name;
}

}  // namespace
