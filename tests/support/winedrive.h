// Drive letters of the wine prefix mapped to folders while a program runs: how a test "inserts a
// disk". Wine's mount manager takes the request, so every process under the same prefix sees the new
// folder's files and its volume label (the folder's .windows-label file) at once, without a restart
// of the wine server. Plain Win32, no test framework: the mount helper program uses it too.
#pragma once
#include <windows.h>

// Maps `letter` (a to z) to a Unix folder, as a drive of the given type (DRIVE_REMOVABLE, DRIVE_FIXED,
// DRIVE_CDROM, ...). Returns ERROR_SUCCESS or a Win32 error code.
DWORD MapWineDrive(char letter, const char *unixFolder, UINT type);
// Takes the letter's mapping away; a letter without one is left as it is (ERROR_SUCCESS).
DWORD UnmapWineDrive(char letter);
// The Unix path of a Windows path (under wine); false when there is none or it does not fit.
bool WineUnixPath(const char *windowsPath, char *unixPath, DWORD size);
