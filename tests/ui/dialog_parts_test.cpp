// The two dialogs created in this process, where their controls' fonts can be read, and the password
// dialog's limits.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "msgtable_fixture.h"
#include "engine.h"
#include "sfx_tables.h"
#include "ui.h"

namespace {

const char PasswordTitle[] = "Ambrel Self-Extractor - Password";

HFONT FontOf(HWND dialog, int id)
{
    return HFONT(SendDlgItemMessageA(dialog, id, WM_GETFONT, 0, 0));
}

// What a timer does inside the password dialog's modal loop: one step per tick, each typing a text and
// pressing a button.
std::vector<std::pair<std::string, int>> steps;
size_t nextStep;
HFONT boxFont, promptFont;

// This thread's password dialog: other test programs may show one of the same title at the same time.
BOOL CALLBACK TakeIfPasswordDialog(HWND window, LPARAM into)
{
    char title[64] = {}, kind[16] = {};
    GetWindowTextA(window, title, sizeof title);
    GetClassNameA(window, kind, sizeof kind);
    if (lstrcmpA(title, PasswordTitle) || lstrcmpA(kind, "#32770"))
        return TRUE;
    *reinterpret_cast<HWND *>(into) = window;
    return FALSE;
}

HWND FindOwnPasswordDialog()
{
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), TakeIfPasswordDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

void CALLBACK WorkPasswordDialog(HWND, UINT, UINT_PTR, DWORD)
{
    HWND dialog = FindOwnPasswordDialog();
    if (!dialog || nextStep >= steps.size())
        return;
    boxFont = FontOf(dialog, PasswordBoxId);
    promptFont = FontOf(dialog, PasswordPromptId);
    const std::pair<std::string, int> &step = steps[nextStep++];
    SetDlgItemTextA(dialog, PasswordBoxId, step.first.c_str());
    SendMessageA(dialog, WM_COMMAND, step.second, 0);
}

}  // namespace

class DialogParts : public MessageTableFixture {
protected:
    HFONT font = nullptr;
    void SetUp() override
    {
        MessageTableFixture::SetUp();
        moduleInstance = GetModuleHandleA(nullptr);
        RegisterMeterClass(moduleInstance);
        font = CreateFontA(14, 0, 0, 0, 0, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0x12, PROOF_QUALITY, VARIABLE_PITCH, "Helv");
        decodeWindow = static_cast<uint8_t *>(AllocLocalBlock(WindowBlockSize));
    }
    void TearDown() override
    {
        useCodePageFont = 0;
        codePageFont = nullptr;
        mainDialog = nullptr;
        DeleteObject(font);
        FreeLocalBlock(decodeWindow);
        decodeWindow = nullptr;
        MessageTableFixture::TearDown();
    }
    // The main dialog, modeless, from the template in the message table.
    HWND OpenMainDialog()
    {
        lstrcpyA(ownPath, "C:\\downloads\\setup.exe");
        lstrcpyA(unzipFolder, "C:\\out");
        std::vector<DWORD> copy(MainTemplateCopySize / 4);
        CopyBlock(copy.data(), GetMsgText(MsgMainDialogTemplate), MainTemplateCopySize);
        return CreateDialogIndirectParamA(moduleInstance, reinterpret_cast<LPCDLGTEMPLATEA>(copy.data()), nullptr,
                                          MainDialogProc, 0);
    }
    uint8_t RunPassword(std::vector<std::pair<std::string, int>> work)
    {
        steps = std::move(work);
        nextStep = 0;
        boxFont = promptFont = nullptr;
        UINT_PTR timer = SetTimer(nullptr, 0, 20, WorkPasswordDialog);
        uint8_t result = RunPasswordDialog(nullptr);
        KillTimer(nullptr, timer);
        EXPECT_EQ(nextStep, steps.size());
        return result;
    }
};

TEST_F(DialogParts, CodePageFontOnIntroductionAndStatusLineOnly)
{
    useCodePageFont = 1;
    codePageFont = font;
    HWND dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(mainDialog, dialog);
    EXPECT_EQ(FontOf(dialog, IntroTextId), font);
    EXPECT_EQ(FontOf(dialog, StatusTextId), font);
    for (int id : {int(FolderLabelId), int(FolderBoxId), int(OverwriteBoxId), IDOK, IDCANCEL, int(HelpButtonId), int(EmptyTextId)})
        EXPECT_NE(FontOf(dialog, id), font) << id;
    EXPECT_EQ(FontOf(dialog, FolderLabelId), FontOf(dialog, FolderBoxId));
    DestroyWindow(dialog);

    useCodePageFont = 0;
    dialog = OpenMainDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(FontOf(dialog, IntroTextId), FontOf(dialog, FolderLabelId));
    DestroyWindow(dialog);
}

TEST_F(DialogParts, PasswordDialogFontAndAnswers)
{
    memberEncrypted = 1;
    useCodePageFont = 1;
    codePageFont = font;
    EXPECT_EQ(RunPassword({{"secret", IDCANCEL}}), 0);
    EXPECT_EQ(boxFont, font);
    EXPECT_NE(promptFont, font);
    EXPECT_EQ(password, nullptr);

    useCodePageFont = 0;
    // OK with an empty box does nothing; a long text is cut to 254 characters.
    EXPECT_EQ(RunPassword({{"", IDOK}, {std::string(300, 'p'), IDOK}}), 1);
    EXPECT_NE(boxFont, font);
    ASSERT_TRUE(password);
    EXPECT_EQ(std::string(password), std::string(254, 'p'));
    // Cancel later keeps the password given before; a new OK replaces it.
    EXPECT_EQ(RunPassword({{"other", IDCANCEL}}), 0);
    EXPECT_EQ(std::string(password), std::string(254, 'p'));
    EXPECT_EQ(RunPassword({{"second", IDOK}}), 1);
    EXPECT_STREQ(password, "second");
    // Nothing to ask while the members are not encrypted.
    memberEncrypted = 0;
    EXPECT_EQ(RunPasswordDialog(nullptr), 1);
    EXPECT_STREQ(password, "second");
    GlobalFree(password);
    password = nullptr;
}
