// The disk prompts as a user meets them: a separate program asks for a disk with real message boxes,
// and the test changes the disk in the drive (with the mount helper) while a box waits, then answers.
#include <windows.h>
#include <gtest/gtest.h>
#include <string>
#include "disks.h"
#include "paths.h"

namespace {

const char Drive = 'R';
const DWORD WaitLimit = 20000;   // ms for any one thing to happen
const char DiskMissingText[] =
    "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2.";
const char InsertDiskText[] = "Please insert disk 2 in drive R:.";

std::string ProgramPath(const char *name) { return WinPath(BinaryDir() + "/tests/volumes/" + name); }

// Starts a program; its exit code, or -1 when it could not start or did not end in time.
int RunProgram(const std::string &commandLine)
{
    STARTUPINFOA startup = {sizeof startup};
    PROCESS_INFORMATION process;
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    DWORD code = DWORD(-1);
    if (WaitForSingleObject(process.hProcess, WaitLimit) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return int(code);
}

// "Inserts" a disk through the mount helper program.
int Mount(const std::string &folder)
{
    return RunProgram("\"" + ProgramPath("sfx_mountdrive.exe") + "\" " + Drive + ": \"" + folder + "\"");
}

struct BoxSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK FindBox(HWND window, LPARAM context)
{
    BoxSearch *search = reinterpret_cast<BoxSearch *>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[16], caption[64];
    if (owner == search->processId && IsWindowVisible(window) && GetClassNameA(window, className, 16) &&
        !lstrcmpA(className, "#32770") && GetWindowTextA(window, caption, 64) &&
        !lstrcmpA(caption, "Ambrel Self-Extractor")) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A run of the probe program: one disk request with real boxes.
class Probe {
public:
    Probe(const char *own, int disk, int kind) : result_(FreshFolder("volumes_probe") + "\\result.bin")
    {
        STARTUPINFOA startup = {sizeof startup};
        std::string line = "\"" + ProgramPath("volume_probe.exe") + "\" " + own + " " + std::to_string(disk) +
                           " " + std::to_string(kind) + " \"" + result_ + "\"";
        started_ = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                  &process_);
    }
    ~Probe()
    {
        if (!started_)
            return;
        if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0)
            TerminateProcess(process_.hProcess, 1);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    bool Started() const { return started_; }
    // The next box the program shows (once the one before is gone); none when the program ended first
    // or nothing came in time.
    HWND NextBox()
    {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < WaitLimit) {
            if (!last_ || !IsWindow(last_)) {
                BoxSearch search = {process_.dwProcessId, nullptr};
                EnumWindows(FindBox, LPARAM(&search));
                if (search.found && GetDlgItem(search.found, 0xFFFF))
                    return last_ = search.found;
                if (WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0)
                    return nullptr;
            }
            Sleep(30);
        }
        return nullptr;
    }
    static std::string Text(HWND box)
    {
        char text[512] = "";
        GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
        return text;
    }
    static void Press(HWND box, int button) { PostMessageA(box, WM_COMMAND, button, 0); }
    // The exit code (abort code * 1000 + currentDisk), or -1 when the program did not end in time.
    int Finish()
    {
        DWORD code = DWORD(-1);
        if (WaitForSingleObject(process_.hProcess, WaitLimit) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_.hProcess, &code);
        return int(code);
    }
    std::string Opened() const
    {
        std::string data;
        HANDLE file = CreateFileA(result_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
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
    PROCESS_INFORMATION process_ = {};
    bool started_ = false;
    HWND last_ = nullptr;
};

TestDisk Disk(const std::string &name, const char *label)
{
    TestDisk disk = MakeDisk("volumes_prompt_" + name, label);
    PutFile(disk, "SETUP.EXE", name + " exe");
    PutFile(disk, "SETUP.ZIP", name + " zip");
    return disk;
}

class DiskPrompts : public ::testing::Test {
protected:
    void TearDown() override { EjectDisk(Drive); }
};

TEST_F(DiskPrompts, DiskIsChangedWhileTheInsertPromptWaits)
{
    const TestDisk disk2 = Disk("d2", "PKBACK# 002");
    ASSERT_EQ(Mount(Disk("d3", "PKBACK# 003").unixPath), 0);
    Probe probe("R:\\SETUP.EXE", 2, 1);
    ASSERT_TRUE(probe.Started());
    HWND box = probe.NextBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Probe::Text(box), InsertDiskText);
    EXPECT_TRUE(GetDlgItem(box, IDOK) && GetDlgItem(box, IDCANCEL));
    EXPECT_FALSE(GetDlgItem(box, IDRETRY));
    // OK with the wrong disk still in: asked again.
    Probe::Press(box, IDOK);
    box = probe.NextBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Probe::Text(box), InsertDiskText);
    ASSERT_EQ(Mount(disk2.winPath), 0);   // the helper also takes a Windows path
    Probe::Press(box, IDOK);
    EXPECT_FALSE(probe.NextBox());
    EXPECT_EQ(probe.Finish(), 2);
    EXPECT_EQ(probe.Opened(), "d2 exe");
}

TEST_F(DiskPrompts, FromNoDiskThroughTheWrongOneToTheRightOne)
{
    const TestDisk disk1 = Disk("d1", "PKBACK# 001");
    const TestDisk disk2 = Disk("d2", "PKBACK# 002");
    ASSERT_EQ(RunProgram("\"" + ProgramPath("sfx_mountdrive.exe") + "\" R: -"), 0);
    Probe probe("R:\\SETUP.EXE", 2, 0);
    ASSERT_TRUE(probe.Started());
    HWND box = probe.NextBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Probe::Text(box), DiskMissingText);
    EXPECT_TRUE(GetDlgItem(box, IDABORT) && GetDlgItem(box, IDRETRY) && GetDlgItem(box, IDIGNORE));
    EXPECT_TRUE(SendDlgItemMessageA(box, 1088, STM_GETICON, 0, 0));
    ASSERT_EQ(Mount(disk1.unixPath), 0);
    Probe::Press(box, IDRETRY);
    box = probe.NextBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Probe::Text(box), InsertDiskText);
    ASSERT_EQ(Mount(disk2.unixPath), 0);
    Probe::Press(box, IDOK);
    EXPECT_FALSE(probe.NextBox());
    EXPECT_EQ(probe.Finish(), 2);
    EXPECT_EQ(probe.Opened(), "d2 zip");
}

TEST_F(DiskPrompts, CancelAndAbortEndTheRequestWithoutAnotherBox)
{
    for (const char *label : {"PKBACK# 003", static_cast<const char *>(nullptr)}) {
        SCOPED_TRACE(label ? label : "(no label)");
        ASSERT_EQ(Mount(Disk("other", label).unixPath), 0);
        Probe probe("R:\\SETUP.EXE", 2, 1);
        ASSERT_TRUE(probe.Started());
        HWND box = probe.NextBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(Probe::Text(box), label ? InsertDiskText : DiskMissingText);
        Probe::Press(box, label ? IDCANCEL : IDABORT);
        EXPECT_FALSE(probe.NextBox());
        EXPECT_EQ(probe.Finish(), 2000 + (label ? 3 : 1));
        EXPECT_EQ(probe.Opened(), "");
    }
}

TEST_F(DiskPrompts, MountHelperUsage)
{
    const std::string helper = "\"" + ProgramPath("sfx_mountdrive.exe") + "\"";
    EXPECT_EQ(RunProgram(helper), 2);
    EXPECT_EQ(RunProgram(helper + " RR: /tmp"), 2);
    EXPECT_EQ(RunProgram(helper + " R: /tmp sideways"), 2);
    EXPECT_EQ(RunProgram(helper + " 7: /tmp"), 1);
}

}  // namespace
