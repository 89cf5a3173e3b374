// Drives the demo: opens a self-extractor's dialog, takes its picture, unzips into a folder as a user
// would, and with a second self-extractor of a large archive takes a picture of the meter at work.
//
//     demo_run.exe SETUP.EXE OUT_FOLDER PICTURE_FOLDER [METER_SETUP.EXE]
#include <stdio.h>
#include "harness.h"

namespace {

int Fail(driver::Process &p, const char *what)
{
    fprintf(stderr, "demo: %s: %s\n", what, p.Error().c_str());
    return 1;
}

// Starts the program and sets its folder box; the dialog, or null after a message.
HWND OpenDialog(driver::Process &p, const std::string &exe, const std::string &out)
{
    driver::StartOptions options;
    options.program = exe;
    HWND dialog = p.Start(options) ? harness::WaitForMainDialog(p) : nullptr;
    if (!dialog)
        Fail(p, "main dialog");
    else
        driver::SetControlText(dialog, harness::FolderBox, out);
    return dialog;
}

int UnzipWithTheDialog(const std::string &exe, const std::string &out, const std::string &pictures)
{
    driver::Process p;
    HWND dialog = OpenDialog(p, exe, out);
    if (!dialog)
        return 1;
    Sleep(300);   // let the dialog paint before its picture is taken
    driver::SaveScreenshot(pictures + "\\dialog.bmp", dialog);
    driver::PressButton(dialog, IDOK);
    driver::BoxInfo result = harness::AnswerBox(p, IDOK, dialog);
    if (!result.window)
        return Fail(p, "result box");
    printf("demo: the self-extractor says: %s\n", result.text.c_str());
    Sleep(300);
    driver::SaveScreenshot(pictures + "\\result.bmp", dialog);
    driver::PressButton(dialog, IDCANCEL);
    DWORD code = harness::ExitCodeOf(p);
    printf("demo: exit code %lu\n", code);
    return code == 0 ? 0 : 1;
}

// The large archive waits for the meter's timer; the first file is there already, and the program is
// held while it takes the answer to the overwrite question, so the meter comes up at once after it.
int PictureOfTheMeter(const std::string &exe, const std::string &out, const std::string &pictures)
{
    CreateDirectoryA(out.c_str(), nullptr);
    harness::WriteText(out + "\\first.txt", "");
    driver::Process p;
    HWND dialog = OpenDialog(p, exe, out);
    if (!dialog)
        return 1;
    driver::PressButton(dialog, IDOK);
    HWND question = p.WaitForBox(0, dialog);
    if (!question)
        return Fail(p, "overwrite question");
    harness::PressWhileHeld(question, IDYES, 700);
    if (!p.WaitUntil([&] { return driver::IsControlVisible(dialog, 201); }, "the meter"))
        return Fail(p, "meter");
    // A picture with some of the bar filled, while the run lasts.
    p.WaitUntil([&] {
        DWORD_PTR position = 0;
        SendMessageTimeoutA(GetDlgItem(dialog, 201), WM_USER + 3, 0, 0, SMTO_ABORTIFHUNG, 1000, &position);
        return position >= 30 || !driver::IsControlVisible(dialog, 201);
    }, "the meter at 30 %");
    driver::SaveScreenshot(pictures + "\\meter.bmp", dialog);
    harness::AnswerBox(p, IDOK, dialog);
    driver::PressButton(dialog, IDCANCEL);
    return harness::ExitCodeOf(p) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: demo_run SETUP.EXE OUT_FOLDER PICTURE_FOLDER [METER_SETUP.EXE]\n");
        return 2;
    }
    int failed = UnzipWithTheDialog(argv[1], argv[2], argv[3]);
    if (argc == 5) {
        std::string meterOut = std::string(argv[3]) + "\\meter-run";
        failed |= PictureOfTheMeter(argv[4], meterOut, argv[3]);
        harness::RemoveTree(meterOut);
    }
    return failed;
}
