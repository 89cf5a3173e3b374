// The disk prompts as a user meets them: a separate program asks for a disk with real message boxes,
// and the test changes the disk in the drive (with the mount helper) while a box waits, then answers.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include "disks.h"
#include "driver.h"
#include "testpaths.h"

using namespace driver;

namespace driver {
void PrintTo(BoxIcon icon, std::ostream *out) { *out << IconName(icon); }
}

namespace {

const char Drive = 'R';
const char DiskMissingText[] =
    "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2.";
const char InsertDiskText[] = "Please insert disk 2 in drive R:.";

std::string ProgramPath(const char *name) { return WinPath(BinaryDir() + "/tests/volumes/" + name); }

// Wine now and then fails to start a process right after another one ended (error 1359, an internal
// error): one more try after a pause.
bool Start(Process &process, const StartOptions &options)
{
    return process.Start(options) || (Sleep(300), process.Start(options));
}

// Runs the mount helper with the arguments; its exit code, or -1 when it did not run to its end.
int MountHelper(const std::vector<std::string> &arguments)
{
    Process helper;
    StartOptions options;
    options.program = ProgramPath("sfx_mountdrive.exe");
    options.arguments = arguments;
    DWORD code = DWORD(-1);
    if (!Start(helper, options) || !helper.WaitForExit(&code))
        ADD_FAILURE() << helper.Error();
    return int(code);
}

// "Inserts" a disk through the mount helper.
int Mount(const std::string &folder) { return MountHelper({std::string(1, Drive) + ":", folder}); }

TestDisk Disk(const std::string &name, const char *label)
{
    TestDisk disk = MakeDisk("volumes_prompt_" + name, label);
    PutFile(disk, "SETUP.EXE", name + " exe");
    PutFile(disk, "SETUP.ZIP", name + " zip");
    return disk;
}

// One run of the probe: a request for disk 2 of R:\SETUP.EXE's set with real boxes.
class Probe {
public:
    explicit Probe(int kind) : result_(FreshFolder("volumes_probe") + "\\result.bin")
    {
        StartOptions options;
        options.program = ProgramPath("volume_probe.exe");
        options.arguments = {"R:\\SETUP.EXE", "2", std::to_string(kind), result_};
        started_ = Start(process_, options);
    }
    Process &process() { return process_; }
    bool Started() const { return started_; }
    // The box now up, once the one answered before is gone.
    HWND NextBox()
    {
        if (last_ && !process_.WaitForWindowGone(last_))
            return nullptr;
        return last_ = process_.WaitForBox();
    }
    // The exit code (abort code * 1000 + currentDisk) once the program ended without another box.
    DWORD Finish()
    {
        DWORD code = STILL_ACTIVE;
        if (last_)
            EXPECT_TRUE(process_.WaitForWindowGone(last_)) << process_.Error();
        EXPECT_TRUE(process_.WaitForExit(&code)) << process_.Error();
        return code;
    }
    std::string Opened() const
    {
        std::string data;
        HANDLE file = CreateFileA(result_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                  nullptr);
        char block[256];
        DWORD got;
        while (file != INVALID_HANDLE_VALUE && ReadFile(file, block, sizeof block, &got, nullptr) && got)
            data.append(block, got);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
        return data;
    }

private:
    std::string result_;
    Process process_;
    bool started_ = false;
    HWND last_ = nullptr;
};

void ExpectInsertPrompt(HWND box)
{
    const BoxInfo info = ReadBox(box);
    EXPECT_EQ(info.caption, "Ambrel Self-Extractor");
    EXPECT_EQ(info.text, InsertDiskText);
    EXPECT_EQ(info.buttons, (std::vector<int>{IDOK, IDCANCEL}));
    EXPECT_FALSE(info.hasIcon);
}

void ExpectMissingPrompt(HWND box)
{
    const BoxInfo info = ReadBox(box);
    EXPECT_EQ(info.caption, "Ambrel Self-Extractor");
    EXPECT_EQ(info.text, DiskMissingText);
    EXPECT_EQ(info.buttons, (std::vector<int>{IDABORT, IDRETRY, IDIGNORE}));
    EXPECT_EQ(info.icon, BoxIcon::Question);
}

class DiskPrompts : public ::testing::Test {
protected:
    void TearDown() override { EjectDisk(Drive); }
};

TEST_F(DiskPrompts, DiskIsChangedWhileTheInsertPromptWaits)
{
    const TestDisk disk2 = Disk("d2", "PKBACK# 002");
    ASSERT_EQ(Mount(Disk("d3", "PKBACK# 003").unixPath), 0);
    Probe probe(1);
    ASSERT_TRUE(probe.Started()) << probe.process().Error();
    HWND box = probe.NextBox();
    ASSERT_TRUE(box) << probe.process().Error();
    ExpectInsertPrompt(box);
    // OK with the wrong disk still in: asked again.
    PressButton(box, IDOK);
    box = probe.NextBox();
    ASSERT_TRUE(box) << probe.process().Error();
    ExpectInsertPrompt(box);
    ASSERT_EQ(Mount(disk2.winPath), 0);   // the helper also takes a Windows path
    PressButton(box, IDOK);
    EXPECT_EQ(probe.Finish(), 2u);
    EXPECT_EQ(probe.Opened(), "d2 exe");
}

TEST_F(DiskPrompts, FromNoDiskThroughTheWrongOneToTheRightOne)
{
    const TestDisk disk1 = Disk("d1", "PKBACK# 001");
    const TestDisk disk2 = Disk("d2", "PKBACK# 002");
    ASSERT_EQ(Mount(disk1.unixPath), 0);
    ASSERT_EQ(MountHelper({"R:", "-"}), 0);
    Probe probe(0);
    ASSERT_TRUE(probe.Started()) << probe.process().Error();
    HWND box = probe.NextBox();
    ASSERT_TRUE(box) << probe.process().Error();
    ExpectMissingPrompt(box);
    ASSERT_EQ(Mount(disk1.unixPath), 0);
    PressButton(box, IDRETRY);
    box = probe.NextBox();
    ASSERT_TRUE(box) << probe.process().Error();
    ExpectInsertPrompt(box);
    ASSERT_EQ(Mount(disk2.unixPath), 0);
    PressButton(box, IDOK);
    EXPECT_EQ(probe.Finish(), 2u);
    EXPECT_EQ(probe.Opened(), "d2 zip");
}

TEST_F(DiskPrompts, CancelAndAbortEndTheRequestWithoutAnotherBox)
{
    for (const char *label : {"PKBACK# 003", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(label ? label : "(no label)");
        ASSERT_EQ(Mount(Disk("other", label).unixPath), 0);
        Probe probe(1);
        ASSERT_TRUE(probe.Started()) << probe.process().Error();
        HWND box = probe.NextBox();
        ASSERT_TRUE(box) << probe.process().Error();
        EXPECT_EQ(ReadBox(box).text, label ? InsertDiskText : DiskMissingText);
        PressButton(box, label ? IDCANCEL : IDABORT);
        EXPECT_EQ(probe.Finish(), 2000u + (label ? 3 : 1));
        EXPECT_EQ(probe.Opened(), "");
    }
}

TEST_F(DiskPrompts, MountHelperUsage)
{
    EXPECT_EQ(MountHelper({}), 2);
    EXPECT_EQ(MountHelper({"RR:", "/tmp"}), 2);
    EXPECT_EQ(MountHelper({"R:", "/tmp", "sideways"}), 2);
    EXPECT_EQ(MountHelper({"7:", "/tmp"}), 1);
    EXPECT_EQ(MountHelper({"R:", "-"}), 0);
    EXPECT_EQ(MountHelper({"R:", "-"}), 0);   // nothing mapped: nothing to do
}

}  // namespace
