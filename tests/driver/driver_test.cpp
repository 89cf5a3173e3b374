// The driver, proven on the probe: real windows of another process, found, read and worked.
#include <gtest/gtest.h>
#include <fstream>
#include <set>
#include <string>
#include "abort.h"
#include "driver.h"
#include "testpaths.h"
#include "probe.h"

using namespace driver;

namespace driver {
// gtest finds this overload by argument-dependent lookup, so failed expectations on `BoxIcon`
// print the icon's name instead of raw bytes.
void PrintTo(BoxIcon icon, std::ostream *out) { *out << IconName(icon); }
}

namespace {

const char Caption[] = "Ambrel Self-Extractor";

// The probe is expected beside the running test program: "C:\b\driver_test.exe" becomes
// "C:\b\probe.exe". With no backslash, `find_last_of` gives npos, npos + 1 wraps to 0, and the
// result is plain "probe.exe".
std::string ProbePath()
{
    char path[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string self = path;
    return self.substr(0, self.find_last_of('\\') + 1) + "probe.exe";
}

// With no arguments the probe runs its default mode, the header-corrupt error box, which several
// tests rely on.
StartOptions Probe(std::vector<std::string> arguments = {})
{
    StartOptions options;
    options.program = ProbePath();
    options.arguments = std::move(arguments);
    return options;
}

// Answers the one box the probe shows and returns its exit code.
DWORD AnswerBox(Process &p, HWND box, int button)
{
    // The box must be gone before the exit wait, since the probe ends only after its box is
    // answered. `code` starts as `STILL_ACTIVE`, so if `WaitForExit` leaves it unwritten the
    // caller compares a value the probe does not end with.
    EXPECT_TRUE(PressButton(box, button));
    EXPECT_TRUE(p.WaitForWindowGone(box)) << p.Error();
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(p.WaitForExit(&code)) << p.Error();
    return code;
}

// The text of the error box that a probe run shows; the run must end with AbortError.
std::string BoxTextOf(const StartOptions &options)
{
    // Failures come back as text rather than assertions, so the caller's `EXPECT_EQ` shows the
    // reason in its diff.
    Process p;
    if (!p.Start(options))
        return "start failed: " + p.Error();
    HWND box = p.WaitForBox();
    if (!box)
        return "no box: " + p.Error();
    std::string text = ReadBox(box).text;
    // The echo and argument modes end through `ShowErrorAndAbort`, so OK on their box must give
    // `ExitFailed`.
    EXPECT_EQ(AnswerBox(p, box, IDOK), DWORD(ExitFailed));
    return text;
}

}  // namespace

TEST(Driver, ErrorBoxFromTheProgramsOwnRoutines)
{
    Process p;
    ASSERT_TRUE(p.Start(Probe())) << p.Error();
    HWND box = p.WaitForBox();
    ASSERT_TRUE(box) << p.Error();
    BoxInfo info = ReadBox(box);
    EXPECT_EQ(info.window, box);
    EXPECT_EQ(info.caption, Caption);
    EXPECT_EQ(info.text,
              "Ambrel Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
    EXPECT_TRUE(info.hasIcon);
    EXPECT_EQ(info.icon, BoxIcon::Hand);
    EXPECT_EQ(info.owner, nullptr);
    EXPECT_EQ(info.buttons, std::vector<int>{IDOK});
    EXPECT_EQ(AnswerBox(p, box, IDOK), DWORD(ExitFailed));

    // Waiting on an ended program fails at once and says how it ended.
    EXPECT_FALSE(p.WaitForBox());
    // The failed wait reports the exit code the ended program left, here 2 from the abort.
    EXPECT_NE(p.Error().find("exited with code 2 while waiting for a message box"), std::string::npos)
        << p.Error();
}

TEST(Driver, QuestionAnsweredEitherWay)
{
    // OK lets the probe return `ExitSuccess`; Cancel takes the abort jump with `AbortCancel`,
    // which surfaces as `ExitCancelled`.
    const struct { int button; DWORD exitCode; } cases[] = {{IDOK, ExitSuccess}, {IDCANCEL, ExitCancelled}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        Process p;
        ASSERT_TRUE(p.Start(Probe({"/ask"}))) << p.Error();
        HWND box = p.WaitForBox();
        ASSERT_TRUE(box) << p.Error();
        BoxInfo info = ReadBox(box);
        EXPECT_EQ(info.caption, Caption);
        EXPECT_EQ(info.text, "Unzip the files now?");
        EXPECT_FALSE(info.hasIcon);
        EXPECT_EQ(info.icon, BoxIcon::None);
        EXPECT_EQ(info.buttons, (std::vector<int>{IDOK, IDCANCEL}));
        // A button id the box lacks is refused and leaves the box up, so the answer below still
        // works.
        EXPECT_FALSE(PressButton(box, IDYES));  // not on this box
        EXPECT_EQ(AnswerBox(p, box, c.button), c.exitCode);
    }
}

TEST(Driver, IconOfABoxThatAnotherProgramCovers)
{
    // Tests run side by side on one screen, and boxes come up in its middle.
    Process below, above;
    ASSERT_TRUE(below.Start(Probe())) << below.Error();
    HWND covered = below.WaitForBox();
    ASSERT_TRUE(covered) << below.Error();
    // 120 characters and three line breaks make the question wide and tall. Both boxes come up
    // centred, so this one covers the first box's icon.
    ASSERT_TRUE(above.Start(Probe({"/ask", std::string(120, 'W') + "\n\n\n?"}))) << above.Error();
    HWND cover = above.WaitForBox();
    ASSERT_TRUE(cover) << above.Error();
    // The control with this id in the covered box is taken as its icon, and its screen rectangle
    // is compared with the whole covering box.
    RECT icon = WindowRect(Control(covered, 1088)), over = WindowRect(cover), both;
    ASSERT_TRUE(IntersectRect(&both, &icon, &over));  // the question lies over the stop icon
    // `ReadBox` must still report the stop icon while another window hides it on screen.
    EXPECT_EQ(ReadBox(covered).icon, BoxIcon::Hand);
    EXPECT_EQ(ReadBox(cover).icon, BoxIcon::None);
    EXPECT_EQ(AnswerBox(above, cover, IDOK), DWORD(ExitSuccess));
    EXPECT_EQ(AnswerBox(below, covered, IDOK), DWORD(ExitFailed));
}

TEST(Driver, FailedWaitEndsQuicklyKillsTheProgramAndSaysWhy)
{
    Process p;
    ASSERT_TRUE(p.Start(Probe({"/ask"}))) << p.Error();
    ASSERT_TRUE(p.WaitForBox()) << p.Error();
    // The question is up, but no main dialog will ever come.
    EXPECT_FALSE(p.WaitForDialog({}, 300));
    const std::string &error = p.Error();
    EXPECT_NE(error.find("timed out after 300 ms waiting for the main dialog of probe.exe"), std::string::npos)
        << error;
    EXPECT_NE(error.find("\"Unzip the files now?\""), std::string::npos) << error;  // the windows it had
    EXPECT_NE(error.find("the program was killed"), std::string::npos) << error;
    EXPECT_FALSE(p.Running());
    DWORD code = 0;
    // The kill has already ended the process, so a short wait succeeds and reports
    // `KilledExitCode`.
    EXPECT_TRUE(p.WaitForExit(&code, 1000)) << p.Error();
    EXPECT_EQ(code, KilledExitCode);

    // So does a wait for an exit that does not come.
    Process q;
    ASSERT_TRUE(q.Start(Probe({"/ask"}))) << q.Error();
    // A timed-out exit wait also kills the program, as `ExitCode` shows below. A null code pointer
    // is accepted.
    EXPECT_FALSE(q.WaitForExit(nullptr, 200));
    EXPECT_NE(q.Error().find("timed out after 200 ms waiting for the exit"), std::string::npos) << q.Error();
    EXPECT_EQ(q.ExitCode(), KilledExitCode);

    Process r;
    StartOptions missing = Probe();
    // The suffix names a file that does not exist, so `Start` fails and quotes the full program
    // path.
    missing.program += ".missing";
    EXPECT_FALSE(r.Start(missing));
    EXPECT_NE(r.Error().find("cannot start \"" + missing.program + "\""), std::string::npos) << r.Error();
}

TEST(Driver, EnvironmentAndFolderReachTheProgram)
{
    std::string folder = FreshFolder("driver-environment");
    // These are set in the test's own process, so the probe sees them only through inheritance.
    SetEnvironmentVariableA("SFX_PROBE_INHERITED", "from the driver");
    SetEnvironmentVariableA("SFX_PROBE_GONE", "dropped");
    StartOptions options = Probe({"/echo", "SFX_PROBE_VALUE", "SFX_PROBE_INHERITED", "SFX_PROBE_GONE", "TMP",
                                  "SFX_PROBE_CASE"});
    options.folder = folder;
    options.Set("SFX_PROBE_VALUE", "two  words").Set("TMP", folder).Unset("sfx_probe_gone");
    options.Set("SFX_PROBE_CASE", "first").Set("sfx_probe_case", "second");
    EXPECT_EQ(BoxTextOf(options), "folder=" + folder +
                                      "\nSFX_PROBE_VALUE=two  words"
                                      "\nSFX_PROBE_INHERITED=from the driver"
                                      "\nSFX_PROBE_GONE=(unset)"
                                      "\nTMP=" + folder +
                                      "\nSFX_PROBE_CASE=second");

    // A whole environment of the test's own: nothing of the driver's comes along.
    options.replaceEnvironment = true;
    // Assigning `setVariables` drops the earlier `Set` and `Unset` entries. With
    // `replaceEnvironment`, only these two variables exist in the probe.
    options.setVariables = {{"SFX_PROBE_VALUE", "alone"}, {"TMP", folder}};
    EXPECT_EQ(BoxTextOf(options), "folder=" + folder +
                                      "\nSFX_PROBE_VALUE=alone"
                                      "\nSFX_PROBE_INHERITED=(unset)"
                                      "\nSFX_PROBE_GONE=(unset)"
                                      "\nTMP=" + folder +
                                      "\nSFX_PROBE_CASE=(unset)");
    // A null value deletes the variable, so it does not leak into later tests.
    SetEnvironmentVariableA("SFX_PROBE_INHERITED", nullptr);
    SetEnvironmentVariableA("SFX_PROBE_GONE", nullptr);
}

TEST(Driver, ArgumentsArriveAsGiven)
{
    // Each argument is a hard case for command-line quoting: a space, an empty string, quotes, a
    // trailing backslash, backslashes before a quote, and a tab. Each must arrive unchanged
    // between brackets.
    StartOptions options = Probe({"/args", "plain", "two words", "", "say \"hi\"", "C:\\dir\\", "a\\\\b\\\"c",
                                  "tab\there"});
    // The raw tail is appended unquoted, so the probe's own parsing splits it into "raw" and "x
    // y".
    options.rawTail = "raw \"x y\"";
    EXPECT_EQ(BoxTextOf(options), "[plain]\n[two words]\n[]\n[say \"hi\"]\n[C:\\dir\\]\n[a\\\\b\\\"c]\n"
                                  "[tab\there]\n[raw]\n[x y]");
    // The program and "a b" are quoted, "c" needs no quotes, and the tail "d" is appended as it
    // stands.
    EXPECT_EQ(BuildCommandLine("C:\\p.exe", {"a b", "c"}, "d"), "\"C:\\p.exe\" \"a b\" c d");
    // A whole command line of the test's own: the program name as it stands, here without quotes.
    options = Probe();
    // The whole command line is replaced, so `argv[1]` is "/args" and the echo begins with
    // `argv[2]`.
    options.commandLine = "probe.exe /args one \"two three\"";
    EXPECT_EQ(BoxTextOf(options), "[one]\n[two three]");
}

TEST(Driver, DialogControlsInputAndOwnedQuestion)
{
    Process p;
    ASSERT_TRUE(p.Start(Probe({"/dialog"}))) << p.Error();
    HWND dialog = p.WaitForDialog({"Probe", ProbeFolder});
    ASSERT_TRUE(dialog) << p.Error();
    EXPECT_FALSE(IsMessageBox(dialog));
    EXPECT_EQ(WindowText(dialog), "Probe");
    EXPECT_EQ(ControlText(dialog, ProbeLabel), "&Folder:");
    EXPECT_EQ(ControlText(dialog, ProbeFolder), "C:\\start");
    EXPECT_EQ(ControlText(dialog, IDOK), "&Unzip");
    EXPECT_TRUE(IsControlEnabled(dialog, IDOK));
    EXPECT_FALSE(IsControlEnabled(dialog, ProbeRun));
    EXPECT_TRUE(IsControlVisible(dialog, ProbeRun));
    EXPECT_FALSE(ControlExists(dialog, 999));
    // The button is visible but disabled, and `PressButton` refuses it as a user's click would
    // fail.
    EXPECT_FALSE(PressButton(dialog, ProbeRun));  // disabled: a user could not press it
    EXPECT_EQ(CheckState(dialog, ProbeOverwrite), BST_UNCHECKED);
    EXPECT_EQ(DefaultButton(dialog), IDOK);
    RECT r = WindowRect(dialog);
    EXPECT_GT(r.right - r.left, 100);
    EXPECT_GT(r.bottom - r.top, 50);
    RECT edit = ControlRect(dialog, ProbeFolder);
    // `ControlRect` is measured from the dialog's own left edge, so the edit lies within the
    // dialog's width.
    EXPECT_GE(edit.left, 0);
    EXPECT_LT(edit.right, r.right - r.left);

    // Input as a user gives it: a new text, the End key and typed characters, a click on the check box.
    HWND folder = Control(dialog, ProbeFolder);
    ASSERT_TRUE(SetControlText(dialog, ProbeFolder, "C:\\out"));
    // End moves the caret past "C:\out", so the typed "\x y" appends and gives "C:\out\x y".
    // Posted input arrives later, hence the polling `WaitUntil`.
    ASSERT_TRUE(PostKeyDown(folder, VK_END));
    ASSERT_TRUE(PostKeyUp(folder, VK_END));
    ASSERT_TRUE(TypeText(folder, "\\x y"));
    ASSERT_TRUE(p.WaitUntil([&] { return ControlText(dialog, ProbeFolder) == "C:\\out\\x y"; }, "the typed text"))
        << p.Error() << ControlText(dialog, ProbeFolder);
    ASSERT_TRUE(ClickControl(dialog, ProbeOverwrite));
    ASSERT_TRUE(p.WaitUntil([&] { return CheckState(dialog, ProbeOverwrite) == BST_CHECKED; }, "the check"))
        << p.Error();

    // Unzip asks, in a box owned by the dialog; Cancel returns to the dialog, OK ends the run.
    ASSERT_TRUE(PressButton(dialog, IDOK));
    HWND box = p.WaitForBox(0, dialog);
    ASSERT_TRUE(box) << p.Error();
    BoxInfo info = ReadBox(box);
    EXPECT_EQ(info.owner, dialog);
    EXPECT_EQ(info.text, "Unzip to C:\\out\\x y?");
    EXPECT_EQ(info.buttons, (std::vector<int>{IDOK, IDCANCEL}));
    // On Cancel, `AskOkCancel` returns false and the dialog stays, so the process keeps running
    // and OK can be pressed again.
    ASSERT_TRUE(PressButton(box, IDCANCEL));
    ASSERT_TRUE(p.WaitForWindowGone(box)) << p.Error();
    EXPECT_TRUE(p.Running());
    ASSERT_TRUE(PressButton(dialog, IDOK));
    box = p.WaitForBox(0, dialog);
    ASSERT_TRUE(box) << p.Error();
    // The overwrite box was checked, so the exit code is `ProbeUnzipCode` + `BST_CHECKED` = 10 + 1
    // = 11.
    EXPECT_EQ(AnswerBox(p, box, IDOK), DWORD(ProbeUnzipCode + BST_CHECKED));
}

TEST(Driver, CloseAndCancelEndTheDialog)
{
    for (bool viaClose : {true, false}) {
        Process p;
        ASSERT_TRUE(p.Start(Probe({"/dialog"}))) << p.Error();
        HWND dialog = p.WaitForDialog();
        ASSERT_TRUE(dialog) << p.Error();
        // A posted close reaches the dialog as a cancel command, so both paths end the dialog with
        // `ExitCancelled`.
        ASSERT_TRUE(viaClose ? PostClose(dialog) : CancelDialog(dialog));
        EXPECT_TRUE(p.WaitForWindowGone(dialog)) << p.Error();
        DWORD code = 0;
        EXPECT_TRUE(p.WaitForExit(&code)) << p.Error();
        EXPECT_EQ(code, DWORD(ExitCancelled));
    }
}

TEST(Driver, ErrorBoxOwnedByTheDialogAndScreenshots)
{
    Process p;
    ASSERT_TRUE(p.Start(Probe({"/dialog"}))) << p.Error();
    HWND dialog = p.WaitForDialog();
    ASSERT_TRUE(dialog) << p.Error();
    // `mainDialog` is set during the dialog, so Help's error box is owned by the dialog, as the
    // next checks require.
    ASSERT_TRUE(PressButton(dialog, ProbeHelp));
    HWND box = p.WaitForBox();
    ASSERT_TRUE(box) << p.Error();
    BoxInfo info = ReadBox(box);
    EXPECT_EQ(info.owner, dialog);
    EXPECT_EQ(info.caption, Caption);
    EXPECT_EQ(info.text, "Help is not available.");
    EXPECT_EQ(info.icon, BoxIcon::Hand);

    std::string folder = FreshFolder("driver-screenshots");
    std::string error;
    // One capture is taken with no window and one of the box itself; only the box's file is
    // examined.
    ASSERT_TRUE(SaveScreenshot(folder + "\\screen.bmp", nullptr, &error)) << error;
    ASSERT_TRUE(SaveScreenshot(folder + "\\box.bmp", box, &error)) << error;
    // The box's picture has its size and shows more than one colour (a box owned by a dialog is
    // black in an X server capture).
    std::ifstream file(folder + "\\box.bmp", std::ios::binary);
    std::string bmp((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A BMP opens with a 14-byte file header and a 40-byte info header, so a file of 54 bytes or
    // fewer holds no pixels.
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    // Reads a little-endian 32-bit field; offsets 18 and 22 hold the bitmap's width and height.
    auto field = [&](size_t at) { return *reinterpret_cast<const int32_t *>(&bmp[at]); };
    RECT r = WindowRect(box);
    EXPECT_EQ(field(18), r.right - r.left);
    EXPECT_EQ(field(22), r.bottom - r.top);
    std::set<std::string> colours;
    // Pixels are taken as 3-byte groups after the headers; the loop stops once three distinct
    // groups are seen.
    for (size_t at = 54; at + 3 <= bmp.size() && colours.size() < 3; at += 3)
        colours.insert(bmp.substr(at, 3));
    EXPECT_GE(colours.size(), 3u);

    // Help aborted through the error path, so OK on its box ends the probe with `ExitFailed`.
    EXPECT_EQ(AnswerBox(p, box, IDOK), DWORD(ExitFailed));
}
