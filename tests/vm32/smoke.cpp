// The smoke set for the 32-bit product, run inside the 32-bit guest: builds self-extractors from the
// i686 stub and the fixture archives, runs each one as a user would, and checks the files and the exit
// code. Prints one line per case and ends with 1 when any case failed.
//
//     smoke.exe STUB.EXE FIXTURES_DIR SAMPLE_DIR WORK_DIR [LARGE_DIR]
//
// LARGE_DIR, when given, holds large.exe, a self-extractor of more than 2 GiB that the host made (see
// scripts/vm32/smoke.sh), and notes.txt, the text it must unzip.
#include <stdio.h>
#include <algorithm>
#include <string>
#include <vector>
#include "config.h"
#include "harness.h"

namespace {

std::string stubPath, fixtures, sampleFolder, workFolder, largeFolder;
const std::string Title = "Ambrel Self-Extractor";

struct Check {
    std::vector<std::string> failures;
    void That(bool ok, const std::string &what)
    {
        if (!ok)
            failures.push_back(what);
    }
    void Equal(const std::string &got, const std::string &expected, const std::string &what)
    {
        if (got != expected)
            failures.push_back(what + ": got \"" + got + "\", expected \"" + expected + "\"");
    }
    void Exit(driver::Process &p, DWORD expected)
    {
        DWORD code = harness::ExitCodeOf(p);
        if (code != expected)
            failures.push_back("exit code " + std::to_string(code) + ", expected " + std::to_string(expected) +
                               (p.Error().empty() ? "" : " (" + p.Error() + ")"));
    }
};

// Builds NAME.exe in a fresh folder of its own; that folder, or empty after a failure noted in `check`.
std::string Build(Check &check, const std::string &name, const std::string &zip, const sfxbuild::Options &options,
                  std::string &exe)
{
    std::string folder = workFolder + "\\" + name;
    harness::RemoveTree(folder);
    CreateDirectoryA(folder.c_str(), nullptr);
    exe = folder + "\\" + name + ".exe";
    std::string error;
    if (!harness::BuildSfx(stubPath, fixtures + "\\" + zip, options, exe, error)) {
        check.failures.push_back("build: " + error);
        return "";
    }
    return folder;
}

bool Start(Check &check, driver::Process &p, const std::string &exe, const std::string &tail = "")
{
    driver::StartOptions options;
    options.program = exe;
    options.rawTail = tail;
    if (p.Start(options))
        return true;
    check.failures.push_back("start: " + p.Error());
    return false;
}

HWND OpenDialog(Check &check, driver::Process &p, const std::string &exe, const std::string &folder)
{
    if (!Start(check, p, exe))
        return nullptr;
    HWND dialog = harness::WaitForMainDialog(p);
    check.That(dialog, "main dialog: " + p.Error());
    if (dialog)
        driver::SetControlText(dialog, harness::FolderBox, folder);
    return dialog;
}

void SameTree(Check &check, const std::string &got, const std::string &expected)
{
    std::vector<std::string> files = harness::ListFiles(expected);
    check.That(harness::ListFiles(got) == files, "the files under " + got + " differ from " + expected);
    for (const std::string &file : files)
        check.That(harness::ReadText(got + "\\" + file) == harness::ReadText(expected + "\\" + file),
                   file + " differs");
}

// Builds NAME.exe in automatic mode, its header block naming NAME\TARGET as the folder, and runs it;
// NAME's folder, or empty after a failure.
std::string RunAutomatic(Check &check, const std::string &name, const std::string &zip, const std::string &target)
{
    sfxbuild::Options options;
    options.optionFlags = OptAutomatic;
    options.folder = workFolder + "\\" + name + "\\" + target;
    std::string exe, folder = Build(check, name, zip, options, exe);
    driver::Process p;
    if (folder.empty() || !Start(check, p, exe))
        return "";
    check.Exit(p, 0);
    return folder;
}

void AutomaticSample(Check &check)
{
    std::string folder = RunAutomatic(check, "autosample", "sample.zip", "out");
    if (!folder.empty())
        SameTree(check, folder + "\\out", sampleFolder);
}

void AutomaticLarge(Check &check)
{
    std::string exe, folder = Build(check, "autobig", "big.zip", {}, exe);
    if (folder.empty())
        return;
    driver::Process p;
    if (!Start(check, p, exe, "/auto \"" + folder + "\\out dir\""))
        return;
    check.Exit(p, 0);
    check.That(harness::FileSize(folder + "\\out dir\\big.txt") == (4 << 20), "big.txt has its full size");
    check.Equal(harness::ReadText(folder + "\\out dir\\after.txt"), "after\r\n", "after.txt");
}

void Password(Check &check)
{
    sfxbuild::Options options;
    options.optionFlags = OptEncrypted;
    std::string exe, folder = Build(check, "password", "enc.zip", options, exe);
    if (folder.empty())
        return;
    driver::Process p;
    HWND dialog = OpenDialog(check, p, exe, folder + "\\out");
    if (!dialog)
        return;
    driver::PressButton(dialog, IDOK);
    HWND password = harness::WaitForWindow(p, Title + " - Password");
    check.That(password, "password dialog: " + p.Error());
    if (!password)
        return;
    driver::SetControlText(password, 402, "secret");
    driver::PressButton(password, IDOK);
    check.Equal(harness::AnswerBox(p, IDOK, dialog).text, "2 file(s) unzipped successfully", "result box");
    driver::PressButton(dialog, IDCANCEL);
    check.Exit(p, 0);
    check.That(harness::ReadText(folder + "\\out\\one.txt").rfind("first encrypted member\n", 0) == 0, "one.txt");
    check.That(harness::FileSize(folder + "\\out\\two\\three.txt") == 20000, "two\\three.txt");
}

void Overwrite(Check &check)
{
    std::string exe, folder = Build(check, "overwrite", "small.zip", {}, exe);
    if (folder.empty())
        return;
    std::string out = folder + "\\out";
    CreateDirectoryA(out.c_str(), nullptr);
    harness::WriteText(out + "\\a.txt", "old");
    driver::Process p;
    HWND dialog = OpenDialog(check, p, exe, out);
    if (!dialog)
        return;
    driver::PressButton(dialog, IDOK);
    driver::BoxInfo question = harness::AnswerBox(p, IDNO, dialog);
    check.Equal(question.text, "File " + out + "\\a.txt already exists.  Overwrite file?", "overwrite question");
    check.Equal(harness::AnswerBox(p, IDOK, dialog).text, "2 file(s) unzipped successfully", "result box");
    check.That(p.WaitUntil([&] { return driver::IsControlEnabled(dialog, IDOK); }, "Unzip enabled"), p.Error());
    driver::PressButton(dialog, IDOK);
    harness::AnswerBox(p, IDCANCEL, dialog);      // Cancel at the question of a second run
    check.Exit(p, 1);
    check.Equal(harness::ReadText(out + "\\a.txt"), "old", "a.txt kept");
    check.Equal(harness::ReadText(out + "\\c.txt"), "charlie\r\n", "c.txt");
}

void Refusal(Check &check)
{
    sfxbuild::Options options;
    options.completionMark = 0;
    std::string exe;
    if (Build(check, "refusal", "small.zip", options, exe).empty())
        return;
    driver::Process p;
    if (!Start(check, p, exe))
        return;
    driver::BoxInfo box = harness::AnswerBox(p, IDOK);
    check.Equal(box.text, "This is an incomplete self-extractor;\nplease re-create the file and try again.",
                "refusal box");
    check.Exit(p, 2);
}

void HostileNames(Check &check)
{
    std::string folder = RunAutomatic(check, "hostile", "hostile.zip", "inner\\out");
    check.That(!folder.empty() &&
                   harness::ListFiles(folder + "\\inner") ==
                       std::vector<std::string>{"out\\a..b\\dots.txt", "out\\ok\\ok.txt", "out\\rooted.txt"},
               "only the harmless names are unzipped, inside the folder");
}

// An archive that the builder writes anew, in automatic mode: every file is unzipped, each of full size,
// and the last one of `sizes` holds `text`.
void ExpectWrittenAnew(Check &check, const std::string &name, const std::string &zip,
                       const std::vector<std::pair<std::string, long long>> &sizes, const std::string &text)
{
    std::string folder = RunAutomatic(check, name, zip, "out");
    if (folder.empty())
        return;
    std::vector<std::string> files;
    for (const auto &file : sizes)
        files.push_back(file.first);
    std::sort(files.begin(), files.end());
    check.That(harness::ListFiles(folder + "\\out") == files, "every member of " + zip + " is unzipped");
    for (size_t i = 0; i + 1 < sizes.size(); i++)
        check.That(harness::FileSize(folder + "\\out\\" + sizes[i].first) == sizes[i].second,
                   sizes[i].first + " has its full size");
    check.Equal(harness::ReadText(folder + "\\out\\" + sizes.back().first), text, sizes.back().first);
}

// A streamed archive (no sizes in its local headers): the stub unzips it whole, the deflated member
// through the decoder's word-wide path.
void StreamedArchive(Check &check)
{
    ExpectWrittenAnew(check, "streamed", "streamed.zip",
                      { { "docs\\words.txt", 300000 }, { "stored.bin", 16384 }, { "last.txt", 6 } }, "last\r\n");
}

// An archive with ZIP64 records for small sizes (zip -fz), written anew as a plain one.
void Zip64Archive(Check &check)
{
    ExpectWrittenAnew(check, "zip64", "zip64.zip", { { "docs\\words.txt", 100000 }, { "end.txt", 5 } }, "end\r\n");
}

// fflate's streaming output behind a script (offsets that do not count it), which the builder leaves
// out.
void PrefixedStream(Check &check)
{
    ExpectWrittenAnew(check, "prefixed", "fflate_prefixed.zip",
                      { { "docs\\words.txt", 200000 }, { "raw.bin", 8192 }, { "tail.txt", 6 } }, "tail\r\n");
}

// A self-extractor of 2.2 GB: aux.bin, 2.2 GB of zeros that the stub passes over as a device name, then
// a deflated text. Start-up checks the end record past 2 GiB, and the walk skips across the mark to
// the text.
void PastTwoGiB(Check &check)
{
    const std::string out = largeFolder + "\\out";
    driver::Process p;
    if (!Start(check, p, largeFolder + "\\large.exe", "/auto \"" + out + "\""))
        return;
    check.Exit(p, 0);
    check.That(harness::ListFiles(out) == std::vector<std::string>{"notes.txt"}, "only notes.txt is unzipped");
    const std::string notes = harness::ReadText(largeFolder + "\\notes.txt");
    check.That(!notes.empty(), "the expected notes.txt is there");
    check.That(harness::ReadText(out + "\\notes.txt") == notes, "notes.txt holds the text of the archive's");
}

// A Unix path (as ctest passes under wine64) becomes the Windows path of drive Z:.
std::string WindowsPath(const char *path)
{
    std::string out = path[0] == '/' ? "Z:" : "";
    for (const char *c = path; *c; ++c)
        out += *c == '/' ? '\\' : *c;
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 5 && argc != 6) {
        fprintf(stderr, "usage: smoke STUB.EXE FIXTURES_DIR SAMPLE_DIR WORK_DIR [LARGE_DIR]\n");
        return 2;
    }
    stubPath = WindowsPath(argv[1]);
    fixtures = WindowsPath(argv[2]);
    sampleFolder = WindowsPath(argv[3]);
    workFolder = WindowsPath(argv[4]);
    if (argc == 6)
        largeFolder = WindowsPath(argv[5]);
    CreateDirectoryA(workFolder.c_str(), nullptr);
    struct Case {
        const char *name;
        void (*run)(Check &);
    };
    std::vector<Case> cases = {
        {"automatic mode, sample folder", AutomaticSample},
        {"automatic mode from the command line, deflated archive of 4 MB", AutomaticLarge},
        {"encrypted archive, password typed into the dialog", Password},
        {"overwrite question: No, then Cancel", Overwrite},
        {"start-up refusal: incomplete file", Refusal},
        {"hostile member names", HostileNames},
        {"streamed archive written anew by the builder", StreamedArchive},
        {"ZIP64 archive of small sizes written anew by the builder", Zip64Archive},
        {"fflate's streamed archive behind a script, written anew by the builder", PrefixedStream},
    };
    if (!largeFolder.empty())
        cases.push_back({"automatic mode past 2 GiB: 2.2 GB of zeros passed over, deflated text behind them",
                         PastTwoGiB});
    int failed = 0;
    for (const Case &c : cases) {
        Check check;
        c.run(check);
        printf("%s: %s\n", check.failures.empty() ? "PASS" : "FAIL", c.name);
        for (const std::string &failure : check.failures)
            printf("    %s\n", failure.c_str());
        fflush(stdout);
        failed += !check.failures.empty();
    }
    printf("%d of %d cases failed\n", failed, int(cases.size()));
    return failed ? 1 : 0;
}
