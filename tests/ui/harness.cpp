/*
 * Builds self-extractors and drives them the way a user would. It reads the stub and archive bytes
 * and hands them to sfxbuild, inspects and lists the files a run wrote, polls for conditions, and
 * works the program's windows through a started driver::Process. Each helper returns what it saw
 * (a flag, a handle, a size or -1, a box reading) and leaves the judging to the caller. WhileHeld
 * and PressWhileHeld suspend the thread that owns a window, so that input posted to it is queued
 * before the program can react to any of it.
 */
#include "harness.h"
#include "testpaths.h"
#include <algorithm>
#include <stdio.h>

namespace harness {

bool BuildSfx(const std::string &stubPath, const std::string &zipPath, const sfxbuild::Options &options,
              const std::string &exePath, std::string &error, sfxbuild::Result *result)
{
    std::vector<uint8_t> stub, zip;
    // The stub is read first; the first read that fails leaves its message in error and stops, so
    // the archive is not read.
    if (!sfxbuild::ReadFile(stubPath, stub, error) || !sfxbuild::ReadFile(zipPath, zip, error))
        return false;
    sfxbuild::Result built;
    // The image is built entirely in memory, so nothing is written to exePath when the build
    // fails.
    if (!sfxbuild::Build(stub, zip, options, built, error))
        return false;
    if (!sfxbuild::WriteFile(exePath, built.image, error))
        return false;
    // The caller's Result is filled only after the image is on disk, so it never describes an
    // executable that was not written.
    if (result)
        *result = built;
    return true;
}

bool FileExists(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    // A missing path gives INVALID_FILE_ATTRIBUTES; a folder of that name also counts as no file.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string ReadText(const std::string &path)
{
    std::string text;
    // A file that cannot be opened gives the same empty string as an empty file; binary mode keeps
    // line endings byte for byte.
    if (FILE *f = fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
            text.append(buffer, n);
        fclose(f);
    }
    return text;
}

bool WriteText(const std::string &path, const std::string &text)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose runs even after a short write, so the handle is always released; a failure of either
    // gives false.
    return fclose(f) == 0 && ok;
}

long long FileSize(const std::string &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return -1;
    // Joins the two 32-bit halves, e.g. high 1 and low 5 give 4294967301.
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

static void ListInto(const std::string &folder, const std::string &prefix, std::vector<std::string> &out)
{
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        // Skipping these keeps the walk from recursing into the folder itself or its parent.
        if (name == "." || name == "..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListInto(folder + "\\" + name, prefix + name + "\\", out);
        else
            out.push_back(prefix + name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

std::vector<std::string> ListFiles(const std::string &folder)
{
    std::vector<std::string> out;
    ListInto(folder, "", out);
    // The search returns names in whatever order the file system keeps them, so sorting lets
    // callers compare with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

void RemoveTree(const std::string &path)
{
    ::RemoveTree(path);
}

std::string ParentOf(const std::string &path)
{
    size_t cut = path.find_last_of("\\/");
    // "C:\\a\\b.txt" gives "C:\\a"; a path with no separator gives an empty string.
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string NameOf(const std::string &path)
{
    size_t cut = path.find_last_of("\\/");
    // A path with no separator is returned whole.
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool Eventually(const std::function<bool()> &condition, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        // The unsigned subtraction stays correct when the tick count wraps. The condition is
        // tested first, so one that already holds returns true even with a timeout of 0.
        if (GetTickCount() - start >= timeoutMs)
            return false;
        Sleep(20);
    }
    return true;
}

HWND WaitForMainDialog(driver::Process &process)
{
    driver::DialogQuery query;
    // The main dialog is told apart from other dialogs by the folder box control it contains.
    query.controlId = FolderBox;
    return process.WaitForDialog(query);
}

HWND WaitForWindow(driver::Process &process, const std::string &caption)
{
    HWND found = nullptr;
    // found is set from inside the predicate; if the wait gives up, the function returns null.
    process.WaitUntil([&] {
        for (HWND window : driver::VisibleTopWindows(process.Id()))
            if (driver::WindowText(window) == caption) {
                found = window;
                return true;
            }
        return false;
    }, "a window titled \"" + caption + "\"");
    return found;
}

driver::BoxInfo AnswerBox(driver::Process &process, int button, HWND owner)
{
    driver::BoxInfo info;
    HWND box = process.WaitForBox(0, owner);
    if (!box)
        return info;
    info = driver::ReadBox(box);
    driver::PressButton(box, button);
    // Waiting for the box to close means the next step sees the program after it has taken the
    // answer.
    process.WaitForWindowGone(box);
    return info;
}

bool WhileHeld(HWND window, const std::function<bool()> &act, DWORD holdMs)
{
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetWindowThreadProcessId(window, nullptr));
    if (!thread)
        return false;
    // SuspendThread returns DWORD(-1) on failure; act runs only on a thread that is really held.
    bool held = SuspendThread(thread) != DWORD(-1);
    bool done = held && act();
    if (held) {
        // The sleep happens while the thread is still suspended, so program timers can fall due
        // before it resumes.
        Sleep(holdMs);
        ResumeThread(thread);
    }
    CloseHandle(thread);
    return done;
}

bool PressWhileHeld(HWND box, int button, DWORD holdMs)
{
    return WhileHeld(box, [&] { return driver::PressButton(box, button); }, holdMs);
}

DWORD ExitCodeOf(driver::Process &process)
{
    DWORD code = driver::KilledExitCode;
    // When the wait fails, KilledExitCode is reported whatever code holds.
    if (!process.WaitForExit(&code))
        return driver::KilledExitCode;
    return code;
}

}  // namespace harness
