// Removable disks for multi-volume tests: a fresh folder under the build's test-output folder with a
// volume label and files, inserted into a drive letter of the wine prefix while the test runs.
#pragma once
#include <stdint.h>
#include <string>
#include <utility>
#include <vector>

struct TestDisk {
    std::string unixPath;   // the folder, as wine's mount manager takes it
    std::string winPath;    // the same folder through Z:
};

// A new, empty disk folder; `label` becomes its volume label (none when null).
TestDisk MakeDisk(const std::string &name, const char *label);
// Writes a file on the disk (outside any drive mapping); false when it cannot.
bool PutFile(const TestDisk &disk, const std::string &name, const std::vector<uint8_t> &data);
bool PutFile(const TestDisk &disk, const std::string &name, const std::string &text);
// Maps the drive letter to the disk as a removable drive; false when wine refuses.
bool InsertDisk(char letter, const TestDisk &disk);
// Takes the disk out of the drive: the letter names no drive afterwards.
void EjectDisk(char letter);
