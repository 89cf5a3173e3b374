/*
 * Makes test disks as fresh folders under test-output, each known by a Windows and a Unix path.
 * Files are written through the Windows path, a label is written as a .windows-label file, and a
 * disk is mounted or unmounted as a removable wine drive by its Unix path.
 */
#include "disks.h"
#include <windows.h>
#include "testpaths.h"
#include "winedrive.h"

TestDisk MakeDisk(const std::string &name, const char *label)
{
    TestDisk disk;
    disk.winPath = FreshFolder(name);
    disk.unixPath = BinaryDir() + "/test-output/" + name;
    if (label)
        PutFile(disk, ".windows-label", std::string(label));
    return disk;
}

bool PutFile(const TestDisk &disk, const std::string &name, const std::vector<uint8_t> &data)
{
    HANDLE file = CreateFileA((disk.winPath + "\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    // With empty data, WriteFile is skipped: written stays 0, which matches the size.
    const BOOL ok = data.empty() || WriteFile(file, data.data(), DWORD(data.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == data.size();
}

bool PutFile(const TestDisk &disk, const std::string &name, const std::string &text)
{
    return PutFile(disk, name, std::vector<uint8_t>(text.begin(), text.end()));
}

bool InsertDisk(char letter, const TestDisk &disk)
{
    return MapWineDrive(letter, disk.unixPath.c_str(), DRIVE_REMOVABLE) == ERROR_SUCCESS;
}

void EjectDisk(char letter)
{
    UnmapWineDrive(letter);
}
