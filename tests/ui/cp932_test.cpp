// Under code page 932 (this program runs with LC_ALL=ja_JP.UTF-8, and so do the programs it starts):
// folders whose double-byte characters carry a separator byte are refused, others are unzipped to.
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
