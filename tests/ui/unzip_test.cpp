// Unzipping from the dialog: the folder checks, the password, the overwrite and abort questions, the
// meter and the result; judged by the files on disk, the status line, the boxes and the exit code.
#include <stdio.h>
#include "engine.h"
#include "sfxload.h"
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

int MeterPosition(HWND dialog)
{
    DWORD_PTR position = DWORD_PTR(-1);
    SendMessageTimeoutA(GetDlgItem(dialog, MeterId), MeterGetPos, 0, 0, SMTO_ABORTIFHUNG, 3000, &position);
    return int(position);
}

bool PostCommands(HWND dialog, std::initializer_list<int> commands)
{
    for (int command : commands)
        if (!driver::PostInput(dialog, WM_COMMAND, command, 0))
            return false;
    return true;
}

// The next window that the program shows besides its dialog (a box, the password dialog); with
// `orReady`, null once the dialog stands alone with Unzip enabled.
HWND NextOver(driver::Process &p, HWND dialog, bool orReady = true)
{
    HWND found = nullptr;
    p.WaitUntil([&] {
        for (HWND window : driver::VisibleTopWindows(p.Id()))
            if (window != dialog)
                found = window;
        return found || (orReady && driver::IsControlEnabled(dialog, IDOK));
    }, orReady ? "a window besides the dialog, or the dialog ready" : "a window besides the dialog");
    return found;
}

// A ZIP file of one stored member, written here because the member's size has to put the end record
// at an exact offset of the self-extractor.
std::vector<uint8_t> StoredZip(const std::string &name, uint32_t size)
{
    const std::vector<uint8_t> data(size, 'x');
    const uint32_t crc = sfxbuild::Crc32(data.data(), data.size());
    std::vector<uint8_t> zip;
    auto put16 = [&](uint32_t v) { zip.push_back(uint8_t(v)); zip.push_back(uint8_t(v >> 8)); };
    auto put32 = [&](uint32_t v) { put16(v & 0xFFFF); put16(v >> 16); };
    auto header = [&](bool central) {
        put32(central ? 0x02014B50 : 0x04034B50);
        if (central)
            put16(20);                                    // made by
        put16(10), put16(0), put16(0), put16(0), put16(0x21);  // needed, flags, stored, time, date
        put32(crc), put32(size), put32(size), put16(uint32_t(name.size())), put16(0);
        if (central)
            put16(0), put16(0), put16(0), put32(0), put32(0);  // comment, disk, attributes, local header
        zip.insert(zip.end(), name.begin(), name.end());
    };
    header(false);
    zip.insert(zip.end(), data.begin(), data.end());
    const uint32_t central = uint32_t(zip.size());
    header(true);
    const uint32_t centralSize = uint32_t(zip.size()) - central;
    put32(0x06054B50), put16(0), put16(0), put16(1), put16(1), put32(centralSize), put32(central), put16(0);
    return zip;
}

}  // namespace

class Unzip : public UiTest {
protected:
    // Unzips exe into work\out, where a file named `existing` stands already, up to the overwrite
    // question about that file; the question (null when none came) and, in `dialog`, the main dialog.
    HWND UpToTheQuestionAbout(driver::Process &p, const std::string &exe, const std::string &existing,
                              HWND &dialog)
    {
        const std::string out = work + "\\out";
        CreateDirectoryA(out.c_str(), nullptr);
        EXPECT_TRUE(harness::WriteText(out + "\\" + existing, "old"));
        dialog = StartUnzip(p, exe, "out");
        HWND question = dialog ? p.WaitForBox(0, dialog) : nullptr;
        EXPECT_TRUE(question) << p.Error();
        if (question)
            EXPECT_EQ(driver::ReadBox(question).text, Format(MsgOverwrite, out + "\\" + existing));
        return question;
    }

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
    EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));    // no run succeeded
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
            EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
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
    driver::Process p;
    HWND dialog = nullptr, question = UpToTheQuestionAbout(p, Build("long.zip"), "first.txt", dialog);
    ASSERT_TRUE(question);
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

// Closing the dialog is a cancel (exit code 1) until a run has succeeded in it: here in automatic mode,
// after Cancel at the password dialog.
TEST_F(Unzip, CloseAfterACancelledPasswordIsACancel)
{
    sfxbuild::Options options;
    options.optionFlags = OptEncrypted | OptAutomatic;
    options.folder = work + "\\out";
    driver::Process p;
    Start(p, Build("enc.zip", options));
    HWND password = harness::WaitForWindow(p, PasswordTitle);
    ASSERT_TRUE(password) << p.Error();
    HWND dialog = GetWindow(password, GW_OWNER);
    EXPECT_TRUE(driver::PressButton(password, IDCANCEL));
    EXPECT_TRUE(p.WaitUntil([&] { return driver::IsControlEnabled(dialog, IDOK); }, "Unzip enabled"));
    EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
    EXPECT_FALSE(harness::FolderExists(work + "\\out"));
}

// A run that succeeded keeps exit code 0 through a later refusal.
TEST_F(Unzip, AnEarlierSuccessKeepsItsExitCode)
{
    driver::Process p;
    HWND dialog = Open(p, Build("small.zip"), work + "\\out");
    ASSERT_TRUE(dialog);
    ExpectSuccess(p, dialog, 3);
    ASSERT_TRUE(driver::SetControlText(dialog, FolderBoxId, ""));
    EXPECT_TRUE(driver::PressButton(dialog, IDOK));
    EXPECT_EQ(AnswerBox(p, IDOK, dialog).text, Msg(MsgNoFolder));
    EXPECT_TRUE(p.WaitUntil([&] { return driver::IsControlEnabled(dialog, IDOK); }, "Unzip enabled"));
    EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
}

// Commands queued before the dialog takes the first: the Unzip command runs once, and while its refusal
// box, password dialog or result box is open neither a second Unzip nor Close gets in; the Close is
// dropped, and the dialog stays, ready.
TEST_F(Unzip, QueuedCommandsDoNotReenterTheUnzipCommand)
{
    sfxbuild::Options encrypted;
    encrypted.optionFlags = OptEncrypted;
    struct Case {
        const char *what;
        std::string exe, folder;
    } cases[] = {
        {"no folder", Build("small.zip"), ""},
        {"password", Build("enc.zip", encrypted, "enc.exe"), work + "\\out"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        driver::Process p;
        HWND dialog = Open(p, c.exe);
        ASSERT_TRUE(dialog);
        ASSERT_TRUE(driver::SetControlText(dialog, FolderBoxId, c.folder));
        ASSERT_TRUE(harness::WhileHeld(dialog, [&] { return PostCommands(dialog, {IDOK, IDOK, IDCANCEL}); }));
        HWND first = NextOver(p, dialog, false);
        ASSERT_TRUE(first) << p.Error();
        if (c.folder.empty()) {
            EXPECT_EQ(driver::ReadBox(first).text, Msg(MsgNoFolder));
            EXPECT_TRUE(driver::PressButton(first, IDOK));
        } else {
            ASSERT_EQ(driver::WindowText(first), PasswordTitle);
            EXPECT_TRUE(driver::SetControlText(first, PasswordBoxId, "secret"));
            EXPECT_TRUE(driver::PressButton(first, IDOK));
            EXPECT_TRUE(p.WaitForWindowGone(first)) << p.Error();
            first = NextOver(p, dialog);
            ASSERT_TRUE(first) << p.Error();
            EXPECT_EQ(driver::ReadBox(first).text, FilesUnzipped(2));
            // Unzip and Close again, handled by the result box before its OK.
            EXPECT_TRUE(harness::WhileHeld(first, [&] {
                return PostCommands(dialog, {IDOK, IDCANCEL}) && driver::PressButton(first, IDOK);
            }));
        }
        EXPECT_TRUE(p.WaitForWindowGone(first)) << p.Error();
        HWND next = NextOver(p, dialog);
        EXPECT_FALSE(next) << driver::DescribeWindows(p.Id());
        EXPECT_TRUE(IsWindowVisible(dialog)) << "the dialog stays";
        if (next)
            continue;   // the process goes with p
        EXPECT_EQ(Close(p, dialog), DWORD(c.folder.empty() ? ExitCancelled : ExitSuccess));
        if (!c.folder.empty())
            EXPECT_EQ(harness::ListFiles(c.folder), EncryptedFiles);
    }
}

// Input that comes while a later member is written raises the abort question too: the queue is looked
// at through the whole run. The click is posted right behind the answer to the overwrite question of
// the large second member, after the first member has been written.
TEST_F(Unzip, InputDuringALaterMemberAsksToAbort)
{
    std::string out = work + "\\out";
    driver::Process p;
    HWND dialog = nullptr, question = UpToTheQuestionAbout(p, Build("long.zip"), "zeros.bin", dialog);
    ASSERT_TRUE(question);
    EXPECT_EQ(harness::ReadText(out + "\\first.txt"), "first\r\n");
    ASSERT_TRUE(harness::WhileHeld(question, [&] {
        return driver::PressButton(question, IDYES) &&
               driver::PostInput(GetDlgItem(dialog, FolderBoxId), WM_LBUTTONDOWN, MK_LBUTTON, 0);
    }));
    EXPECT_TRUE(p.WaitForWindowGone(question)) << p.Error();
    driver::BoxInfo abort = AnswerBox(p, IDYES, dialog);
    EXPECT_EQ(abort.text, Msg(MsgAbortUnzip)) << p.Error();
    EXPECT_EQ(ExitCodeOf(p), DWORD(ExitFailed));
    long long size = harness::FileSize(out + "\\zeros.bin");
    EXPECT_GE(size, 0);
    EXPECT_LT(size, 64ll << 20);
    EXPECT_EQ(harness::ReadText(out + "\\first.txt"), "first\r\n");
}

// A second Unzip starts the meter from 0, not from the 100 that the first run left. The first member is
// there from the first run, so the second stops at its overwrite question before anything is written,
// and the small archive's meter is still hidden then: nothing but the command has set the position.
TEST_F(Unzip, SecondUnzipStartsTheMeterFromZero)
{
    driver::Process p;
    HWND dialog = Open(p, Build("small.zip"), work + "\\out");
    ASSERT_TRUE(dialog);
    ExpectSuccess(p, dialog, 3);
    EXPECT_EQ(MeterPosition(dialog), 100);
    EXPECT_TRUE(driver::PressButton(dialog, IDOK));
    HWND question = p.WaitForBox(0, dialog);
    ASSERT_TRUE(question) << p.Error();
    EXPECT_EQ(MeterPosition(dialog), 0);
    EXPECT_TRUE(driver::PressButton(question, IDCANCEL));
    EXPECT_EQ(ExitCodeOf(p), DWORD(ExitCancelled));   // Cancel at the question, after a successful run
}

// Where the end record stands decides how the meter starts: below 0x80000 it waits for its timer (and is
// hidden while the first member's overwrite question is open), from 0x80000 on it shows at once, past
// 2 GiB too. An end record that far is named by the configuration record, and its signature is written
// there into the built file, made longer with holes; the walk ends at the archive's own end record.
TEST_F(Unzip, MeterThresholdAtTheEndRecordOffset)
{
    const struct {
        uint32_t endRecord;
        bool shownAtOnce;
    } cases[] = {{0x7FFFF, false}, {0x80000, true}, {0x80000000, true}, {0xFFFFFFF0, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.endRecord);
        const std::string zip = work + "\\pad.zip", exe = work + "\\at" + std::to_string(c.endRecord) + ".exe";
        std::string error;
        sfxbuild::Result built;
        if (c.endRecord < 0x100000) {
            // The member's size puts the end record in place: measured once, then corrected.
            uint32_t size = 0x60000;
            for (int pass = 0; pass < 2; ++pass) {
                ASSERT_TRUE(sfxbuild::WriteFile(zip, StoredZip("pad.bin", size), error)) << error;
                ASSERT_TRUE(harness::BuildSfx(StubPath(), zip, {}, exe, error, &built)) << error;
                size += c.endRecord - built.endRecordOffset;
            }
        } else {
            sfxbuild::Options options;
            options.endRecordOffset = c.endRecord;
            ASSERT_TRUE(sfxbuild::WriteFile(zip, StoredZip("pad.bin", 0x1000), error)) << error;
            ASSERT_TRUE(harness::BuildSfx(StubPath(), zip, options, exe, error, &built)) << error;
            ASSERT_TRUE(sfxload::WriteBytesAt(exe, c.endRecord, {'P', 'K', 5, 6}));
        }
        ASSERT_EQ(built.endRecordOffset, c.endRecord);
        {
            driver::Process p;
            HWND dialog = nullptr, question = UpToTheQuestionAbout(p, exe, "pad.bin", dialog);
            ASSERT_TRUE(question);
            EXPECT_EQ(driver::IsControlVisible(dialog, MeterId), c.shownAtOnce);
            EXPECT_EQ(driver::IsControlVisible(dialog, StatusTextId), !c.shownAtOnce);
            EXPECT_TRUE(driver::PressButton(question, IDCANCEL));
            EXPECT_EQ(ExitCodeOf(p), DWORD(ExitCancelled));
        }
        EXPECT_TRUE(DeleteFileA(exe.c_str()));
    }
}
