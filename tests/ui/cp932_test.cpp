// Under code page 932 (this program runs with LC_ALL=ja_JP.UTF-8, and so do the programs it starts):
// the code-page font and folders whose double-byte characters carry a separator byte.
#include "uitest.h"

using harness::AnswerBox;

namespace {
const char TableWithSeparator[] = "\x95\x5C";     // a character whose second byte is '\'
const char Japan[] = "\x93\xFA\x96\x7B";           // two characters without separator bytes
}

class CodePage932 : public UiTest {};

TEST_F(CodePage932, TheCodePageIsInEffect)
{
    ASSERT_EQ(GetACP(), 932u);
    EXPECT_EQ(HasDbcsSeparatorByte(TableWithSeparator), 1);
    EXPECT_EQ(HasDbcsSeparatorByte(Japan), 0);
    EXPECT_EQ(HasDbcsSeparatorByte("C:\\a\\b"), 0);
}

TEST_F(CodePage932, IntroductionStatusLineAndPasswordBoxTakeTheFont)
{
    sfxbuild::Options options;
    options.optionFlags = OptEncrypted;
    driver::Process p;
    HWND dialog = Open(p, Build("enc.zip", options), work + "\\out");
    ASSERT_TRUE(dialog);
    ULONG_PTR templateFont = harness::ControlFont(dialog, FolderLabelId);
    EXPECT_NE(templateFont, 0u);
    EXPECT_EQ(harness::ControlFont(dialog, FolderBoxId), templateFont);
    EXPECT_NE(harness::ControlFont(dialog, IntroTextId), templateFont);
    EXPECT_EQ(harness::ControlFont(dialog, StatusTextId), harness::ControlFont(dialog, IntroTextId));

    EXPECT_TRUE(driver::PressButton(dialog, IDOK));
    HWND password = harness::WaitForWindow(p, "Ambrel Self-Extractor - Password");
    ASSERT_TRUE(password) << p.Error();
    EXPECT_NE(harness::ControlFont(password, PasswordBoxId), harness::ControlFont(password, PasswordPromptId));
    EXPECT_EQ(harness::ControlFont(password, PasswordBoxId), harness::ControlFont(dialog, IntroTextId));
    EXPECT_TRUE(driver::PressButton(password, IDCANCEL));
    EXPECT_TRUE(p.WaitForWindowGone(password));
    EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
}

TEST_F(CodePage932, FolderWithASeparatorByteIsRefused)
{
    std::string exe = Build("small.zip");
    std::string refused = work + "\\" + TableWithSeparator, accepted = work + "\\" + Japan;
    driver::Process p;
    HWND dialog = Open(p, exe, refused);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(driver::PressButton(dialog, IDOK));
    driver::BoxInfo box = AnswerBox(p, IDOK, dialog);
    ASSERT_TRUE(box.window) << p.Error();
    EXPECT_EQ(box.text, UnsupportedFolderText);
    EXPECT_EQ(box.icon, driver::BoxIcon::Hand);
    EXPECT_TRUE(p.WaitUntil([&] { return driver::IsControlEnabled(dialog, IDOK); }, "Unzip enabled again"));
    EXPECT_EQ(driver::ControlText(dialog, FolderBoxId), refused);
    EXPECT_FALSE(harness::FolderExists(refused));

    ASSERT_TRUE(driver::SetControlText(dialog, FolderBoxId, accepted));
    EXPECT_TRUE(driver::PressButton(dialog, IDOK));
    EXPECT_EQ(AnswerBox(p, IDOK, dialog).text, "3 file(s) unzipped successfully");
    EXPECT_TRUE(harness::FileExists(accepted + "\\sub\\b.txt"));
    EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
}

TEST_F(CodePage932, TmpWithASeparatorByteFallsToTemp)
{
    std::string exe = Build("small.zip");
    driver::StartOptions environment;
    environment.Set("TMP", std::string("C:\\") + TableWithSeparator).Set("TEMP", std::string("C:\\") + Japan);
    driver::Process p;
    Start(p, exe, "", environment);
    HWND dialog = harness::WaitForMainDialog(p);
    ASSERT_TRUE(dialog) << p.Error();
    EXPECT_EQ(driver::ControlText(dialog, FolderBoxId), std::string("C:\\") + Japan);
    EXPECT_EQ(Close(p, dialog), DWORD(ExitSuccess));
}
