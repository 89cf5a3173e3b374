// The main dialog as it opens, and its commands Help, About and Run archive tool.
#include "uitest.h"

using harness::AnswerBox;
using harness::ExitCodeOf;

namespace {

// This is the fixed part of the main dialog's title and of the box captions; the default title
// adds " - " and the program's file name.
const std::string Title = "Ambrel Self-Extractor";
// The default value of this key under HKEY_CLASSES_ROOT holds the archive tool's command line.
const char ToolKey[] = "ambrel\\shell\\open\\command";

// The archive tool's registration for one test: set on construction, removed again afterwards.
struct ToolRegistration {
    explicit ToolRegistration(const std::string &command)
    {
        // RegSetValueA creates any missing keys along the path and sets the key's default value.
        RegSetValueA(HKEY_CLASSES_ROOT, ToolKey, REG_SZ, command.c_str(), DWORD(command.size()));
    }
    ~ToolRegistration() { Remove(); }
    // Keys are removed deepest first, because RegDeleteKeyA will not delete a key that still has
    // subkeys. A key that is missing just makes its call fail, so Remove also works as a clean
    // start.
    static void Remove()
    {
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "ambrel\\shell\\open\\command");
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "ambrel\\shell\\open");
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "ambrel\\shell");
        RegDeleteKeyA(HKEY_CLASSES_ROOT, "ambrel");
    }
};

// The TEMP folder under the Windows folder as a case wants it: there (as the prefix made it), missing, or
// a file of that name. Put back as it was afterwards.
enum class WindowsTemp { Folder, Missing, File };
struct WindowsTempAs {
    static constexpr const char *Path = "C:\\windows\\TEMP";
    static constexpr const char *Saved = "C:\\windows\\TEMP.saved-by-ui-tests";
    WindowsTemp state;
    std::string spelled;   // the folder's name as the prefix spells it
    // Folder leaves the prefix untouched. The other two states record how the real name is
    // spelled, move the folder aside, and for File put a text file at the path.
    explicit WindowsTempAs(WindowsTemp wanted) : state(wanted)
    {
        if (state == WindowsTemp::Folder)
            return;
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA(Path, &found);
        EXPECT_NE(search, INVALID_HANDLE_VALUE);
        if (search != INVALID_HANDLE_VALUE) {
            // The search returns the name as stored, whose case may differ from TEMP; the
            // destructor moves the folder back under that spelling.
            spelled = found.cFileName;
            FindClose(search);
        }
        EXPECT_TRUE(MoveFileA(Path, Saved));
        if (state == WindowsTemp::File)
            EXPECT_TRUE(harness::WriteText(Path, "not a folder"));
    }
    ~WindowsTempAs()
    {
        if (state == WindowsTemp::Folder)
            return;
        // Both removals are tried, because the path may hold the test's file, a folder the program
        // created, or nothing at all.
        DeleteFileA(Path);
        RemoveDirectoryA(Path);
        EXPECT_TRUE(MoveFileA(Saved, ("C:\\windows\\" + spelled).c_str()));
    }
};

std::string ToolLogger()
{
    // This helper writes the command line it was started with to toollog.txt in its own folder, as
    // the Case entries below expect.
    return WinPath(BinaryDir() + "/tests/ui/toollog.exe");
}

}  // namespace

class Dialog : public UiTest {};

TEST_F(Dialog, OpensWithItsTextsAndControls)
{
    sfxbuild::Options options;
    // The header's folder becomes the folder box's starting text.
    options.folder = work + "\\out";
    std::string exe = Build("small.zip", options);
    driver::Process p;
    HWND dialog = Open(p, exe);
    ASSERT_TRUE(dialog);
    // The title adds the program's file name only, not its folder.
    EXPECT_EQ(driver::WindowText(dialog), Title + " - setup.exe");
    EXPECT_EQ(driver::ControlText(dialog, IntroTextId), Format(MsgIntro, "setup.exe"));
    EXPECT_EQ(driver::ControlText(dialog, FolderBoxId), work + "\\out");
    EXPECT_EQ(driver::ControlText(dialog, StatusTextId), "");
    EXPECT_TRUE(driver::IsControlVisible(dialog, StatusTextId));
    // Before any unzip, the status line is shown and the meter stays hidden.
    EXPECT_FALSE(driver::IsControlVisible(dialog, MeterId));
    EXPECT_FALSE(driver::IsControlVisible(dialog, HiddenBoxId));
    EXPECT_TRUE(driver::IsControlVisible(dialog, BrowseButtonId));
    EXPECT_EQ(driver::CheckState(dialog, OverwriteBoxId), 0);
    EXPECT_EQ(driver::DefaultButton(dialog), IDOK);
    // Centred on the screen.
    RECT box = driver::WindowRect(dialog);
    // A centred window has left + right equal to the screen width, within one pixel for odd sizes.
    // For example, on a 1024-pixel screen a 300-pixel window at 362 gives 362 + 662 = 1024.
    EXPECT_LE(abs(box.left + box.right - GetSystemMetrics(SM_CXSCREEN)), 1);
    EXPECT_LE(abs(box.top + box.bottom - GetSystemMetrics(SM_CYSCREEN)), 1);
    // Closing without unzipping ends the program with ExitCancelled.
    EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));

    options.optionFlags = OptOverwriteDefault;
    // A second file name keeps both builds in work.
    exe = Build("small.zip", options, "ticked.exe");
    driver::Process q;
    dialog = Open(q, exe);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(driver::CheckState(dialog, OverwriteBoxId), 1);
    EXPECT_EQ(Close(q, dialog), DWORD(ExitCancelled));
}

TEST_F(Dialog, TitleAndIntroduction)
{
    // With 24 characters the name is still used in the introduction. With 25 it is replaced by the
    // MsgThisSelfExtractor text, so the limit lies between the two.
    const std::string name24 = "abcdefghijklmnopqrst.exe", name25 = "abcdefghijklmnopqrstu.exe";
    // A caption becomes the title only with both OptCaptionTitle and OptHasCaption and a non-empty
    // caption. OptCaptionTitle with no kept caption gives MsgSetup, and OptHasCaption alone keeps
    // the default title.
    struct Case {
        std::string name;
        uint32_t flags;
        std::string caption, title, introName;
    } cases[] = {
        {name24, 0, "", Title + " - " + name24, name24},
        {name25, 0, "", Title + " - " + name25, Msg(MsgThisSelfExtractor)},
        {"captioned.exe", OptCaptionTitle | OptHasCaption, "Sample Setup", "Sample Setup", "captioned.exe"},
        {"empty caption.exe", OptCaptionTitle | OptHasCaption, "", Msg(MsgSetup), "empty caption.exe"},
        {"not kept.exe", OptCaptionTitle, "Not kept", Msg(MsgSetup), "not kept.exe"},
        {"no title flag.exe", OptHasCaption, "Only the prompt's", Title + " - no title flag.exe", "no title flag.exe"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        sfxbuild::Options options;
        options.optionFlags = c.flags;
        options.caption = c.caption;
        driver::Process p;
        // Each case gets its own file name, because that name appears in both the title and the
        // introduction.
        HWND dialog = Open(p, Build("small.zip", options, c.name));
        ASSERT_TRUE(dialog);
        EXPECT_EQ(driver::WindowText(dialog), c.title);
        EXPECT_EQ(driver::ControlText(dialog, IntroTextId), Format(MsgIntro, c.introName));
        EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
    }
}

// The TEMP folder under the Windows folder is made when it is missing; a file of that name leaves the
// folder box empty.
TEST_F(Dialog, DefaultUnzipFolder)
{
    const std::string longValue = "C:\\" + std::string(258, 'x');   // 261 characters: too long
    // A header folder of "." gives work and any other header folder is kept as given. Without one,
    // TMP is used with a trailing separator dropped except at a root. TEMP is used when TMP is
    // unset, empty or too long, and C:\windows\TEMP when neither is set.
    struct Case {
        std::string what, headerFolder;
        std::vector<std::pair<std::string, std::string>> set;
        std::vector<std::string> unset;
        std::string expected;
        WindowsTemp windowsTemp;
    } cases[] = {
        {"dot", ".", {}, {}, work, WindowsTemp::Folder},
        {"TMP with a trailing separator", "", {{"TMP", "C:\\tmpdir\\"}, {"TEMP", "C:\\other"}}, {}, "C:\\tmpdir",
         WindowsTemp::Folder},
        {"TMP at a root", "", {{"TMP", "C:\\"}}, {}, "C:\\", WindowsTemp::Folder},
        {"TMP empty", "", {{"TMP", ""}, {"TEMP", "D:\\WORK"}}, {}, "D:\\WORK", WindowsTemp::Folder},
        {"TMP too long", "", {{"TMP", longValue}, {"TEMP", "D:\\WORK"}}, {}, "D:\\WORK", WindowsTemp::Folder},
        {"TEMP alone", "", {{"TEMP", "C:\\a/b"}}, {"TMP"}, "C:\\a/b", WindowsTemp::Folder},
        {"neither", "", {}, {"TMP", "TEMP"}, WindowsTempAs::Path, WindowsTemp::Folder},
        {"neither, TEMP folder missing", "", {}, {"TMP", "TEMP"}, WindowsTempAs::Path, WindowsTemp::Missing},
        {"neither, a file named TEMP", "", {}, {"TMP", "TEMP"}, "", WindowsTemp::File},
        {"given folder", "C:\\given\\", {{"TMP", "C:\\tmpdir"}}, {}, "C:\\given\\", WindowsTemp::Folder},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sfxbuild::Options options;
        options.folder = c.headerFolder;
        // n gives each case its own file name in work.
        std::string exe = Build("small.zip", options, "folder" + std::to_string(n++) + ".exe");
        driver::StartOptions environment;
        environment.setVariables = c.set;
        environment.unsetVariables = c.unset;
        // This is declared before p, so the TEMP folder is put back only after the program has
        // ended.
        WindowsTempAs windowsTemp(c.windowsTemp);
        driver::Process p;
        Start(p, exe, "", environment);
        HWND dialog = harness::WaitForMainDialog(p);
        ASSERT_TRUE(dialog) << p.Error();
        EXPECT_EQ(driver::ControlText(dialog, FolderBoxId), c.expected);
        // The program created the missing folder. The destructor removes it again before moving
        // the saved one back.
        if (c.windowsTemp == WindowsTemp::Missing)
            EXPECT_TRUE(harness::FolderExists(WindowsTempAs::Path));
        EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
    }
}

TEST_F(Dialog, HelpAndAboutBoxes)
{
    // The file name has blanks in it, and the Help text repeats it in full.
    std::string exe = Build("small.zip", {}, "Sample Setup Program.exe");
    driver::Process p;
    HWND dialog = Open(p, exe);
    ASSERT_TRUE(dialog);
    struct Case {
        int button;
        std::string text;
    } cases[] = {
        {HelpButtonId, Format(MsgHelp, "Sample Setup Program.exe")},
        {AboutButtonId, Msg(MsgAbout)},
    };
    // Both boxes have the plain title as caption, no icon and only an OK button.
    for (const Case &c : cases) {
        EXPECT_TRUE(driver::PressButton(dialog, c.button));
        driver::BoxInfo box = AnswerBox(p, IDOK, dialog);
        ASSERT_TRUE(box.window) << p.Error();
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, Title);
        EXPECT_FALSE(box.hasIcon);
        EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    }
    EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
}

// Browse opens the shell's folder browser over the dialog, with the dialog's title line; cancelling it
// leaves the folder as it was.
TEST_F(Dialog, BrowseOpensTheFolderBrowser)
{
    driver::Process p;
    // The folder box starts with C:\before, which must survive the cancel.
    HWND dialog = Open(p, Build("small.zip"), "C:\\before");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(driver::PressButton(dialog, BrowseButtonId));
    HWND browser = nullptr;
    // The browser is found as a visible top-level window of the program that is owned by the
    // dialog.
    EXPECT_TRUE(p.WaitUntil([&] {
        for (HWND window : driver::VisibleTopWindows(p.Id()))
            if (window != dialog && GetWindow(window, GW_OWNER) == dialog)
                browser = window;
        return browser != nullptr;
    }, "the folder browser")) << p.Error();
    ASSERT_TRUE(browser);
    EXPECT_NE(driver::DescribeWindows(p.Id()).find(Msg(MsgBrowseTitle)), std::string::npos)
        << driver::DescribeWindows(p.Id());
    EXPECT_TRUE(driver::CancelDialog(browser));
    EXPECT_TRUE(p.WaitForWindowGone(browser)) << p.Error();
    EXPECT_EQ(driver::ControlText(dialog, FolderBoxId), "C:\\before");
    EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
}

// The registered command's program part, a blank and this file in double quotes; the dialog ends. For a
// set of .ZIP volumes the file is the .ZIP one of the program's folder and base name.
TEST_F(Dialog, RunArchiveToolStartsTheRegisteredCommand)
{
    // The tool's folder has a blank in it, so a registered path in quotes must stay quoted in the
    // command.
    std::string toolFolder = work + "\\tool dir";
    ASSERT_TRUE(CreateDirectoryA(toolFolder.c_str(), nullptr));
    std::string tool = toolFolder + "\\toollog.exe";
    ASSERT_TRUE(CopyFileA(ToolLogger().c_str(), tool.c_str(), FALSE));
    // An unquoted copy in work serves the cases whose registration has no quotes.
    std::string plainTool = work + "\\toollog.exe";
    ASSERT_TRUE(CopyFileA(ToolLogger().c_str(), plainTool.c_str(), FALSE));
    std::string exe = Build("small.zip");
    // One-disk sets: the program is never asked for a disk here.
    sfxbuild::Options zipVolumes, exeVolumes;
    zipVolumes.optionFlags = OptMultiVolume;
    exeVolumes.optionFlags = OptMultiVolume | OptExeVolumes;
    zipVolumes.volumeSizes = exeVolumes.volumeSizes = {0x7FFFFFFF};
    std::string zipSet = Build("small.zip", zipVolumes, "zipset.exe");
    std::string exeSet = Build("small.zip", exeVolumes, "exeset.exe");
    const std::string quotedTool = "\"" + tool + "\" \"%1\"";

    // Each case gives the program started, the registered command, the expected logged command
    // line, and the folder that receives the log. Everything after the program part of a
    // registration is dropped, /open included. An .exe set passes the program itself, while a .zip
    // set passes the .zip of the same folder and base name.
    struct Case {
        std::string program, registered, expected, log;
    } cases[] = {
        {exe, quotedTool, "\"" + tool + "\" \"" + exe + "\"", toolFolder},
        {exe, plainTool + " /open \"%1\"", plainTool + " \"" + exe + "\"", work},
        {exe, plainTool, plainTool + " \"" + exe + "\"", work},
        {zipSet, quotedTool, "\"" + tool + "\" \"" + work + "\\zipset.zip\"", toolFolder},
        {exeSet, quotedTool, "\"" + tool + "\" \"" + exeSet + "\"", toolFolder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program + " with " + c.registered);
        std::string log = c.log + "\\toollog.txt";
        // The old log is removed first, so Eventually waits for this case's line and not the
        // previous case's.
        DeleteFileA(log.c_str());
        // The registration exists for this iteration only; the destructor removes the keys before
        // the next case.
        ToolRegistration registration(c.registered);
        driver::Process p;
        Start(p, c.program);
        if (c.program != exe) {
            // Disk 1 of a set, started from a disk without the set's label: the start-up asks for disk 1
            // twice, and Ignore takes the disk as it is.
            for (int prompt = 0; prompt < 2; ++prompt)
                EXPECT_TRUE(AnswerBox(p, IDIGNORE).HasButton(IDIGNORE)) << p.Error();
        }
        HWND dialog = harness::WaitForMainDialog(p);
        ASSERT_TRUE(dialog) << p.Error();
        EXPECT_TRUE(driver::PressButton(dialog, RunToolButtonId));
        // Starting the tool ends the program with ExitSuccess.
        EXPECT_EQ(ExitCodeOf(p), DWORD(ExitSuccess)) << p.Error();
        // The tool is a separate process, so its log may appear only after the program has exited.
        EXPECT_TRUE(harness::Eventually([&] { return !harness::ReadText(log).empty(); }));
        EXPECT_EQ(harness::ReadText(log), c.expected + "\n");
    }
}

TEST_F(Dialog, RunArchiveToolWithoutRegistrationExplains)
{
    // Any registration left behind by another test is cleared, so the lookup finds nothing.
    ToolRegistration::Remove();
    driver::Process p;
    HWND dialog = Open(p, Build("small.zip"));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(driver::PressButton(dialog, RunToolButtonId));
    driver::BoxInfo box = AnswerBox(p, IDOK, dialog);
    ASSERT_TRUE(box.window) << p.Error();
    EXPECT_EQ(box.text, Msg(MsgToolNotFound));
    EXPECT_EQ(box.caption, Title);
    EXPECT_FALSE(box.hasIcon);
    // The dialog stays.
    EXPECT_TRUE(driver::IsControlEnabled(dialog, IDOK));
    EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
}

// With Shift held the registration is not read. The test shares the program's input state and marks
// Shift as down in it, which is what the program's thread sees while a user holds the key.
TEST_F(Dialog, RunArchiveToolWithShiftHeldExplains)
{
    std::string tool = work + "\\toollog.exe";
    ASSERT_TRUE(CopyFileA(ToolLogger().c_str(), tool.c_str(), FALSE));
    ToolRegistration registration("\"" + tool + "\" \"%1\"");
    driver::Process p;
    HWND dialog = Open(p, Build("small.zip"));
    ASSERT_TRUE(dialog);
    // This is the dialog's thread, whose input state is joined to this thread's below.
    DWORD programThread = GetWindowThreadProcessId(dialog, nullptr);
    ASSERT_TRUE(AttachThreadInput(GetCurrentThreadId(), programThread, TRUE));
    BYTE keys[256];
    ASSERT_TRUE(GetKeyboardState(keys));
    // The high bit marks a key as down in the keyboard state array.
    keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
    ASSERT_TRUE(SetKeyboardState(keys));
    EXPECT_TRUE(driver::PressButton(dialog, RunToolButtonId));
    driver::BoxInfo box = AnswerBox(p, IDOK, dialog);
    // Shift is released and the input detached before the asserts, so a failing assert cannot
    // leave Shift down for later tests.
    keys[VK_SHIFT] = keys[VK_LSHIFT] = 0;
    SetKeyboardState(keys);
    AttachThreadInput(GetCurrentThreadId(), programThread, FALSE);
    ASSERT_TRUE(box.window) << p.Error();
    EXPECT_EQ(box.text, Msg(MsgToolNotFound));
    // No log file appears because the registered tool was never started.
    EXPECT_FALSE(harness::FileExists(work + "\\toollog.txt"));
    EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
}
