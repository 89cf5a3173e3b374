/*
 * Helpers for the dialog tests. SetUp gives each test its own folder, Build makes a self-extractor
 * there, and Start, Open and StartUnzip take the program from launch to a pressed Unzip.
 * UnzipAndConfirm and Close finish a run.
 */
#include "uitest.h"
#include <stdio.h>

void UiTest::SetUp()
{
    MessageTableFixture::SetUp();
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The folder is named suite.test, so every test and case writes apart from the others.
    work = FreshFolder(std::string(test->test_suite_name()) + "." + test->name());
}

std::string UiTest::Fixture(const std::string &zipName)
{
    return WinPath(std::string(SFX_FIXTURES) + "/" + zipName);
}

std::string UiTest::Format(int id, const std::string &argument)
{
    char text[1024];
    // The message text is the format and gets the argument as a C string; output past 1023
    // characters is cut.
    snprintf(text, sizeof text, GetMsgText(id), argument.c_str());
    return text;
}

std::string UiTest::Build(const std::string &zipName, const sfxbuild::Options &options, const std::string &name,
                          sfxbuild::Result *result)
{
    std::string exe = work + "\\" + name, error;
    // EXPECT rather than ASSERT, so the path comes back even when the build failed and the
    // caller's later steps report it.
    EXPECT_TRUE(harness::BuildSfx(StubPath(), Fixture(zipName), options, exe, error, result)) << error;
    return exe;
}

void UiTest::Start(driver::Process &process, const std::string &exe, const std::string &tail,
                   const driver::StartOptions &environment)
{
    driver::StartOptions options = environment;
    options.program = exe;
    options.rawTail = tail;
    // An ASSERT here returns only from Start; the calling test goes on.
    ASSERT_TRUE(process.Start(options)) << process.Error();
}

HWND UiTest::Open(driver::Process &process, const std::string &exe, const std::string &folder)
{
    Start(process, exe);
    HWND dialog = harness::WaitForMainDialog(process);
    EXPECT_TRUE(dialog) << process.Error();
    if (dialog && !folder.empty())
        EXPECT_TRUE(driver::SetControlText(dialog, FolderBoxId, folder));
    return dialog;
}

HWND UiTest::StartUnzip(driver::Process &process, const std::string &exe, const std::string &name)
{
    HWND dialog = Open(process, exe, work + "\\" + name);
    if (dialog)
        EXPECT_TRUE(driver::PressButton(dialog, IDOK));
    return dialog;
}

driver::BoxInfo UiTest::UnzipAndConfirm(driver::Process &process, HWND dialog)
{
    EXPECT_TRUE(driver::PressButton(dialog, IDOK));
    driver::BoxInfo box = harness::AnswerBox(process, IDOK, dialog);
    EXPECT_TRUE(box.window) << process.Error();
    return box;
}

DWORD UiTest::Close(driver::Process &process, HWND dialog)
{
    EXPECT_TRUE(driver::PressButton(dialog, IDCANCEL));
    // The exit code is read after Cancel is pressed on the dialog.
    return harness::ExitCodeOf(process);
}
