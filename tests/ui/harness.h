// Helpers for driving built self-extractors as a user would: build one from a stub and an archive,
// start it, answer its boxes, look at the files it wrote. No gtest inside, so that the 32-bit smoke
// program uses them too; each helper returns what it saw and leaves the judging to the caller.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>
#include "driver.h"
#include "sfxbuild.h"

namespace harness {

// Builds `exePath` from the stub and the archive (both Windows paths); false with a message on failure.
bool BuildSfx(const std::string &stubPath, const std::string &zipPath, const sfxbuild::Options &options,
              const std::string &exePath, std::string &error, sfxbuild::Result *result = nullptr);

// Files
bool FileExists(const std::string &path);
bool FolderExists(const std::string &path);
std::string ReadText(const std::string &path);           // empty when missing
bool WriteText(const std::string &path, const std::string &text);
long long FileSize(const std::string &path);              // -1 when missing
// Every file under the folder, as relative paths with '\', sorted.
std::vector<std::string> ListFiles(const std::string &folder);
void RemoveTree(const std::string &path);
std::string ParentOf(const std::string &path);
std::string NameOf(const std::string &path);

// Polls the condition until it holds or the time is up (20 s unless given).
bool Eventually(const std::function<bool()> &condition, DWORD timeoutMs = 20000);

// Windows of the program
constexpr int FolderBox = 106;
HWND WaitForMainDialog(driver::Process &process);
// A visible top-level window of the process with exactly this caption (an owned dialog, say).
HWND WaitForWindow(driver::Process &process, const std::string &caption);
// Waits for a box (owned by `owner` when given), reads it and presses `button`; the box's reading, with
// window null when no box came.
driver::BoxInfo AnswerBox(driver::Process &process, int button, HWND owner = nullptr);
// Runs `act` while the thread that owns `window` is held, and holds it `holdMs` longer: everything
// `act` posts is queued before the program takes any of it. False when the thread could not be held
// or `act` failed.
bool WhileHeld(HWND window, const std::function<bool()> &act, DWORD holdMs = 0);
// Presses `button` on the box while the program's thread is held, and holds it `holdMs` longer: a
// timer of the program falls due before the program takes the answer.
bool PressWhileHeld(HWND box, int button, DWORD holdMs);
// Waits for the program to end; its exit code, or driver::KilledExitCode when it had to be killed.
DWORD ExitCodeOf(driver::Process &process);

}  // namespace harness
