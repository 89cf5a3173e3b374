// Start-up as a user meets it: refusals, "-info", the start prompt and automatic mode.
#include "uitest.h"

using harness::AnswerBox;
using harness::ExitCodeOf;

namespace {

// The caption expected on boxes when the build supplies no caption of its own.
const std::string Title = "Ambrel Self-Extractor";
// Relative paths in the sorted form ListFiles returns, as expected after unpacking small.zip.
const std::vector<std::string> SmallFiles = {"a.txt", "c.txt", "sub\\b.txt"};

}  // namespace

class StartUp : public UiTest {};

// A box without owner, then the end of the run with the exit code of a refusal.
TEST_F(StartUp, RefusalsShowTheirBoxAndEndTheRun)
{
    sfxbuild::Result plain;
    // This unchanged build supplies the header block offset and entry point that the damaged
    // builds below are derived from.
    Build("small.zip", {}, "plain.exe", &plain);
    // The corrupt case aims at a byte inside the header block, so it needs a real, non-zero
    // offset.
    ASSERT_NE(plain.headerBlockOffset, 0u);

    struct Case {
        const char *what;
        sfxbuild::Options options;
        std::string text;
    };
    std::vector<Case> cases(3);
    cases[0] = {"incomplete file", {}, Msg(MsgIncomplete)};
    // Building with a completion mark of 0 gives the incomplete-file refusal.
    cases[0].options.completionMark = 0;
    cases[1] = {"changed leading part", {}, HeaderCorruptText};
    cases[1].options.info = "information";
    // The byte two past the start of the header block is set to 0x20, which the program reports
    // with the header-corrupt text.
    cases[1].options.corrupt = {{plain.headerBlockOffset + 2, 0x20}};
    cases[2] = {"wrong entry point", {}, Msg(MsgArchiveDamaged)};
    // Moving the entry point 16 bytes past the real one is refused as a damaged archive.
    cases[2].options.entryPointRva = plain.entryPointRva + 16;

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        std::string exe = Build("small.zip", cases[i].options, "refused" + std::to_string(i) + ".exe");
        driver::Process p;
        Start(p, exe);
        // OK is the only button these boxes carry; the checks below show which box it was.
        driver::BoxInfo box = AnswerBox(p, IDOK);
        ASSERT_TRUE(box.window) << p.Error();
        EXPECT_EQ(box.text, cases[i].text);
        EXPECT_EQ(box.caption, Title);
        EXPECT_EQ(box.icon, driver::BoxIcon::Hand);
        // No owner: each refusal comes before any dialog exists.
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
        // Every refusal, once acknowledged, ends the run with ExitFailed.
        EXPECT_EQ(ExitCodeOf(p), DWORD(ExitFailed));
    }
}

TEST_F(StartUp, InfoOptionShowsTheInformationText)
{
    sfxbuild::Options options;
    options.info = "Packed for the tests.\nSecond line.";
    std::string exe = Build("small.zip", options);
    // The second build keeps options.info, so both executables are expected to show the same text.
    options.completionMark = 0;     // the completion mark is tested after "-info"
    std::string incomplete = Build("small.zip", options, "incomplete.exe");

    struct Case {
        std::string exe, tail;
        bool info;
    } cases[] = {
        {exe, "-info", true},
        {exe, "x-infoy z", true},       // inside a word
        {incomplete, "-info", true},
        {exe, "-INFO", false},          // case counts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        driver::Process p;
        Start(p, c.exe, c.tail);
        // "-info" is matched case-sensitively anywhere in the tail, even inside a word; "-INFO" is
        // not matched, and the program opens its main dialog instead.
        if (c.info) {
            driver::BoxInfo box = AnswerBox(p, IDOK);
            ASSERT_TRUE(box.window) << p.Error();
            EXPECT_EQ(box.text, options.info);
            EXPECT_EQ(box.caption, Title);
            // The information box carries no icon, unlike the refusals.
            EXPECT_FALSE(box.hasIcon);
            EXPECT_EQ(ExitCodeOf(p), DWORD(ExitSuccess));
        } else {
            HWND dialog = harness::WaitForMainDialog(p);
            ASSERT_TRUE(dialog) << p.Error();
            // Closing the main dialog without unpacking gives ExitCancelled.
            EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
        }
    }
}

TEST_F(StartUp, StartPromptButtonsCaptionsAndAnswers)
{
    struct Case {
        uint32_t flags;
        std::string caption;
        std::vector<int> buttons;
        int answer;
        std::string expectedCaption;
        bool goesOn;
    } cases[] = {
        {0, "", {IDOK}, IDOK, Title, true},
        {OptPromptButtons, "Ignored without the flag", {IDYES, IDNO}, IDYES, Title, true},
        {OptPromptButtons | OptHasCaption, "Welcome", {IDYES, IDNO}, IDNO, "Welcome", false},
        {OptPromptButtons | OptPromptOkCancel | OptHasCaption, "Welcome", {IDOK, IDCANCEL}, IDOK, "Welcome", true},
        {OptPromptButtons | OptPromptOkCancel | OptHasCaption, "", {IDOK, IDCANCEL}, IDCANCEL, Title, false},
    };
    // n numbers both the executable names and the trace, so a failing case can be identified.
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(n);
        sfxbuild::Options options;
        // The cases show the flag rules: without OptHasCaption the caption is ignored, and
        // OptPromptButtons gives Yes/No unless OptPromptOkCancel turns that into OK/Cancel.
        options.optionFlags = c.flags;
        options.startPrompt = "Unpack the sample files?";
        options.caption = c.caption;
        std::string exe = Build("small.zip", options, "prompt" + std::to_string(n++) + ".exe");
        driver::Process p;
        Start(p, exe);
        driver::BoxInfo box = AnswerBox(p, c.answer);
        ASSERT_TRUE(box.window) << p.Error();
        EXPECT_EQ(box.text, options.startPrompt);
        EXPECT_EQ(box.caption, c.expectedCaption);
        EXPECT_EQ(box.buttons, c.buttons);
        EXPECT_FALSE(box.hasIcon);
        EXPECT_EQ(box.owner, nullptr);
        // Yes or OK carries on to the main dialog; No or Cancel ends the run at once with
        // ExitCancelled.
        if (c.goesOn) {
            HWND dialog = harness::WaitForMainDialog(p);
            ASSERT_TRUE(dialog) << p.Error();
            EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
        } else {
            EXPECT_EQ(ExitCodeOf(p), DWORD(ExitCancelled));
        }
    }
}

// Automatic mode unzips without a word and closes the dialog; the command line has the last word.
TEST_F(StartUp, AutomaticModeFromTheFlagAndTheCommandLine)
{
    struct Case {
        uint32_t flags;
        // In the last case the option word is folded to upper case, so "RUN" is taken as a
        // relative folder that is expected under work.
        std::string headerFolder, tail, target;
    } cases[] = {
        {OptAutomatic, work + "\\from flag", "", work + "\\from flag"},
        {0, work + "\\unused", " /AUTO \"" + work + "\\quoted dir\" more words", work + "\\quoted dir"},
        {0, "", "-auto  " + work + "\\plain dir", work + "\\plain dir"},
        {0, work + "\\unused", "-autoRUN", work + "\\RUN"},   // the folded rest of the word
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        sfxbuild::Options options;
        options.optionFlags = c.flags;
        options.folder = c.headerFolder;
        std::string exe = Build("small.zip", options, "auto" + std::to_string(n++) + ".exe");
        driver::Process p;
        Start(p, exe, c.tail);
        EXPECT_EQ(ExitCodeOf(p), DWORD(ExitSuccess)) << p.Error();
        EXPECT_EQ(harness::ListFiles(c.target), SmallFiles);
    }
    // The header's folder loses to the command line's, so it is never created.
    EXPECT_FALSE(harness::FolderExists(work + "\\unused"));
}

TEST_F(StartUp, NoAutoOptionKeepsTheDialogWaiting)
{
    sfxbuild::Options options;
    options.optionFlags = OptAutomatic;
    options.folder = work + "\\out";
    std::string exe = Build("small.zip", options);
    driver::Process p;
    // "-NOAUTOMATIC" switches off the OptAutomatic mode the build gave.
    Start(p, exe, "-NOAUTOMATIC");
    HWND dialog = harness::WaitForMainDialog(p);
    ASSERT_TRUE(dialog) << p.Error();
    // Commands run in the order they were posted: an automatic Unzip would be over before Help.
    EXPECT_TRUE(driver::PressButton(dialog, HelpButtonId));
    // The Help box, owned by the dialog, shows that the Help command was taken.
    EXPECT_TRUE(AnswerBox(p, IDOK, dialog).window) << p.Error();
    // No folder and an empty status line show that no unpacking took place.
    EXPECT_FALSE(harness::FolderExists(work + "\\out"));
    EXPECT_EQ(driver::ControlText(dialog, StatusTextId), "");
    EXPECT_EQ(Close(p, dialog), DWORD(ExitCancelled));
}

// A command line whose program name has no quotes (CreateProcess takes one): the option after the first
// blank is still read.
TEST_F(StartUp, UnquotedProgramName)
{
    std::string exe = Build("small.zip");
    std::string out = work + "\\out dir";
    driver::StartOptions options;
    // This replaces the whole command line, which is why the tail passed to Start is empty.
    options.commandLine = "setup.exe /auto " + out;
    driver::Process p;
    Start(p, exe, "", options);
    EXPECT_EQ(ExitCodeOf(p), DWORD(ExitSuccess)) << p.Error();
    // The folder contains a blank and is unquoted, and it is still read whole as the target.
    EXPECT_EQ(harness::ListFiles(out), SmallFiles);
}
