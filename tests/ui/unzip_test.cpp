// Unzipping from the dialog: the folder checks, the password, the overwrite and abort questions, the
// meter and the result; judged by the files on disk, the status line, the boxes and the exit code.
#include <stdio.h>
#include "uitest.h"

using harness::AnswerBox;
using harness::ExitCodeOf;

namespace {

const std::string Title = "Ambrel Self-Extractor";
const std::string PasswordTitle = "Ambrel Self-Extractor - Password";
const std::vector<std::string> SmallFiles = {"a.txt", "c.txt", "sub\\b.txt"};
const std::vector<std::string> EncryptedFiles = {"one.txt", "two\\three.txt"};
const long long BigSize = 4 << 20;

std::string FilesUnzipped(int count)
{
    char text[100];
    snprintf(text, sizeof text, "%d file(s) unzipped successfully", count);
    return text;
}

}  // namespace

class Unzip : public UiTest {
protected:
    // Unzips and checks the result box, the status line and the buttons after the run.
    void ExpectSuccess(driver::Process &p, HWND dialog, int files)
    {
        driver::BoxInfo box = UnzipAndConfirm(p, dialog);
        EXPECT_EQ(box.text, FilesUnzipped(files));
        EXPECT_EQ(box.caption, Title);
        EXPECT_FALSE(box.hasIcon);
        EXPECT_EQ(driver::ControlText(dialog, StatusTextId), FilesUnzipped(files));
        EXPECT_TRUE(driver::IsControlVisible(dialog, StatusTextId));
        EXPECT_FALSE(driver::IsControlVisible(dialog, MeterId));
        EXPECT_TRUE(p.WaitUntil([&] { return driver::IsControlEnabled(dialog, IDOK); }, "Unzip enabled"));
        EXPECT_EQ(driver::DefaultButton(dialog), IDCANCEL);
    }
};

TEST_F(Unzip, UnzipsIntoTheFolderAndReports)
{
    driver::Process p;
    std::string out = work + "\\new folder\\deeper";
    HWND dialog = Open(p, Build("sample.zip"), out);
    ASSERT_TRUE(dialog);
    ExpectSuccess(p, dialog, 4);
    EXPECT_EQ(harness::ListFiles(out),
              (std::vector<std::string>{"data\\numbers.csv", "docs\\guide.txt", "docs\\notes\\todo.txt",
                                        "readme.txt"}));
    EXPECT_EQ(harness::ReadText(out + "\\docs\\notes\\todo.txt"),
              harness::ReadText(WinPath(SourceDir() + "/demo/sample/docs/notes/todo.txt")));
    // A second run in the same dialog, with the overwrite box ticked: the same result.
    EXPECT_TRUE(driver::PostInput(GetDlgItem(dialog, OverwriteBoxId), BM_CLICK, 0, 0));
    EXPECT_TRUE(p.WaitUntil([&] { return driver::CheckState(dialog, OverwriteBoxId) == 1; }, "the box ticked"));
    ExpectSuccess(p, dialog, 4);
    EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
}

TEST_F(Unzip, RefusedFoldersLeaveTheDialogReady)
{
    driver::Process p;
    HWND dialog = Open(p, Build("small.zip"));
    ASSERT_TRUE(dialog);
    ASSERT_TRUE(driver::SetControlText(dialog, FolderBoxId, ""));
    EXPECT_TRUE(driver::PressButton(dialog, IDOK));
    driver::BoxInfo box = AnswerBox(p, IDOK, dialog);
    ASSERT_TRUE(box.window) << p.Error();
    EXPECT_EQ(box.text, Msg(MsgNoFolder));
    EXPECT_EQ(box.icon, driver::BoxIcon::Hand);
    EXPECT_TRUE(p.WaitUntil([&] { return driver::IsControlEnabled(dialog, IDOK); }, "Unzip enabled again"));
    EXPECT_EQ(driver::DefaultButton(dialog), IDCANCEL);
    EXPECT_EQ(harness::ListFiles(work), std::vector<std::string>{"setup.exe"});
    EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
}

TEST_F(Unzip, Password)
{
    sfxbuild::Options options;
    options.optionFlags = OptEncrypted;
    std::string exe = Build("enc.zip", options);
    struct Case {
        const char *what;
        std::string typed;
        int button;
    } cases[] = {{"right", "secret", IDOK}, {"cancelled", "secret", IDCANCEL}, {"wrong", "wrong", IDOK}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = work + "\\" + c.what;
        driver::Process p;
        HWND dialog = StartUnzip(p, exe, c.what);
        ASSERT_TRUE(dialog);
        HWND password = harness::WaitForWindow(p, PasswordTitle);
        ASSERT_TRUE(password) << p.Error();
        EXPECT_EQ(GetWindow(password, GW_OWNER), dialog);
        EXPECT_FALSE(IsWindowEnabled(dialog));
        EXPECT_TRUE(driver::SetControlText(password, PasswordBoxId, c.typed));
        EXPECT_TRUE(driver::PressButton(password, c.button));
        if (c.button == IDCANCEL) {
            EXPECT_TRUE(p.WaitForWindowGone(password));
            EXPECT_TRUE(p.WaitUntil([&] { return driver::IsControlEnabled(dialog, IDOK); }, "Unzip enabled"));
            EXPECT_FALSE(harness::FolderExists(out));
            EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
        } else if (c.typed == "secret") {
            driver::BoxInfo box = AnswerBox(p, IDOK, dialog);
            EXPECT_EQ(box.text, FilesUnzipped(2));
            EXPECT_EQ(harness::ListFiles(out), EncryptedFiles);
            EXPECT_EQ(harness::ReadText(out + "\\one.txt").substr(0, 23), "first encrypted member\n");
            EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
        } else {
            driver::BoxInfo box = AnswerBox(p, IDOK, dialog);
            EXPECT_EQ(box.text, Msg(MsgIncorrectPassword));
            EXPECT_EQ(box.icon, driver::BoxIcon::Hand);
            EXPECT_EQ(ExitCodeOf(p), DWORD(ExitFailed));
        }
    }
}

// The question names the full output path; Yes replaces, No passes over, Cancel ends the run.
TEST_F(Unzip, OverwriteQuestion)
{
    std::string exe = Build("small.zip");
    struct Case {
        const char *what;
        int answer;
        std::string aText;
        std::vector<std::string> files;
        DWORD exitCode;
    } cases[] = {
        {"yes", IDYES, "alpha\r\n", SmallFiles, ExitSuccess},
        {"no", IDNO, "old", SmallFiles, ExitSuccess},
        {"cancel", IDCANCEL, "old", {"a.txt"}, ExitCancelled},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = work + "\\" + c.what;
        CreateDirectoryA(out.c_str(), nullptr);
        ASSERT_TRUE(harness::WriteText(out + "\\a.txt", "old"));
        driver::Process p;
        HWND dialog = StartUnzip(p, exe, c.what);
        ASSERT_TRUE(dialog);
        driver::BoxInfo question = AnswerBox(p, c.answer, dialog);
        ASSERT_TRUE(question.window) << p.Error();
        EXPECT_EQ(question.text, Format(MsgOverwrite, out + "\\a.txt"));
        EXPECT_EQ(question.buttons, (std::vector<int>{IDCANCEL, IDYES, IDNO}));
        if (c.exitCode == ExitSuccess) {
            driver::BoxInfo result = AnswerBox(p, IDOK, dialog);
            EXPECT_EQ(result.text, FilesUnzipped(c.answer == IDYES ? 3 : 2));
            EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
        } else {
            EXPECT_EQ(ExitCodeOf(p), c.exitCode);
        }
        EXPECT_EQ(harness::ReadText(out + "\\a.txt"), c.aText);
        EXPECT_EQ(harness::ListFiles(out), c.files);
    }
}

// Input aimed at the dialog while unzipping runs asks whether to abort; so does Close (Alt+F4 or the
// caption's close box), while a second Unzip is ignored. The large archive shows the meter at once.
TEST_F(Unzip, AbortQuestionAndCloseDuringTheRun)
{
    std::string exe = Build("big.zip");
    struct Case {
        const char *what;
        UINT message;
        WPARAM wParam;
        int answer;
    } cases[] = {
        {"click no", WM_LBUTTONDOWN, MK_LBUTTON, IDNO},
        {"click yes", WM_LBUTTONDOWN, MK_LBUTTON, IDYES},
        {"close no", WM_SYSCOMMAND, SC_CLOSE, IDNO},
        {"close yes", WM_SYSCOMMAND, SC_CLOSE, IDYES},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = work + "\\" + c.what;
        driver::Process p;
        HWND dialog = StartUnzip(p, exe, c.what);
        ASSERT_TRUE(dialog);
        // Posted right behind Unzip: the busy pump finds it after the first write.
        if (c.message == WM_LBUTTONDOWN)
            EXPECT_TRUE(driver::PostInput(GetDlgItem(dialog, FolderBoxId), c.message, c.wParam, 0));
        else
            EXPECT_TRUE(driver::PostInput(dialog, c.message, c.wParam, 0));
        EXPECT_TRUE(driver::PostInput(dialog, WM_COMMAND, IDOK, 0));   // a second Unzip
        HWND question = p.WaitForBox(0, dialog);
        ASSERT_TRUE(question) << p.Error();
        driver::BoxInfo info = driver::ReadBox(question);
        EXPECT_EQ(info.text, Msg(MsgAbortUnzip));
        EXPECT_EQ(info.icon, driver::BoxIcon::Question);
        EXPECT_EQ(info.buttons, (std::vector<int>{IDYES, IDNO}));
        // While the run lasts the meter stands where the status line was.
        EXPECT_TRUE(driver::IsControlVisible(dialog, MeterId));
        EXPECT_FALSE(driver::IsControlVisible(dialog, StatusTextId));
        EXPECT_FALSE(driver::IsControlEnabled(dialog, IDOK));
        EXPECT_TRUE(driver::PressButton(question, c.answer));
        EXPECT_TRUE(p.WaitForWindowGone(question)) << p.Error();
        if (c.answer == IDNO) {
            driver::BoxInfo result = AnswerBox(p, IDOK, dialog);
            EXPECT_EQ(result.text, FilesUnzipped(2)) << p.Error();
            EXPECT_EQ(harness::FileSize(out + "\\big.txt"), BigSize);
            EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
        } else {
            EXPECT_EQ(ExitCodeOf(p), DWORD(ExitFailed));
            long long size = harness::FileSize(out + "\\big.txt");
            EXPECT_GE(size, 0);
            EXPECT_LT(size, BigSize);
            EXPECT_FALSE(harness::FileExists(out + "\\after.txt"));
        }
    }
}

// A small archive: the meter waits for its timer, whose ticks are ignored while a box is open.
TEST_F(Unzip, MeterShownByItsTimer)
{
    std::string out = work + "\\out";
    CreateDirectoryA(out.c_str(), nullptr);
    ASSERT_TRUE(harness::WriteText(out + "\\first.txt", "old"));
    driver::Process p;
    HWND dialog = StartUnzip(p, Build("long.zip"), "out");
    ASSERT_TRUE(dialog);
    HWND question = p.WaitForBox(0, dialog);
    ASSERT_TRUE(question) << p.Error();
    Sleep(1200);   // the timer ticks twice behind the open box, to no effect
    EXPECT_FALSE(driver::IsControlVisible(dialog, MeterId));
    EXPECT_TRUE(driver::IsControlVisible(dialog, StatusTextId));
    // The program is held while the answer waits for it, so that the timer is due when the question
    // closes: the first tick the busy pump then meets finds no box open and little written yet.
    EXPECT_TRUE(harness::PressWhileHeld(question, IDYES, 700));
    EXPECT_TRUE(p.WaitUntil([&] { return driver::IsControlVisible(dialog, MeterId) || !p.Running(); },
                            "the meter")) << p.Error();
    EXPECT_TRUE(driver::IsControlVisible(dialog, MeterId));
    EXPECT_FALSE(driver::IsControlVisible(dialog, StatusTextId));
    driver::BoxInfo result = AnswerBox(p, IDOK, dialog);
    EXPECT_EQ(result.text, FilesUnzipped(2));
    EXPECT_FALSE(driver::IsControlVisible(dialog, MeterId));
    EXPECT_EQ(harness::FileSize(out + "\\zeros.bin"), 64ll << 20);
    EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
}

// Names that climb out of the unzip folder are passed over; the rest lands inside it.
TEST_F(Unzip, HostileNamesStayInside)
{
    std::string out = work + "\\inner\\out";
    driver::Process p;
    HWND dialog = Open(p, Build("hostile.zip"), out);
    ASSERT_TRUE(dialog);
    ExpectSuccess(p, dialog, 3);
    EXPECT_EQ(harness::ListFiles(out), (std::vector<std::string>{"a..b\\dots.txt", "ok\\ok.txt", "rooted.txt"}));
    EXPECT_EQ(harness::ListFiles(work + "\\inner"),
              (std::vector<std::string>{"out\\a..b\\dots.txt", "out\\ok\\ok.txt", "out\\rooted.txt"}));
    EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
}
