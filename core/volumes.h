// Multi-volume sets: the wanted disk, asked for by its volume label, and its volume file.
#pragma once
#include "sfx.h"

enum : uint16_t { NoDiskNumber = 0xFFFF };
enum { VolumePathSize = 260 };

int32_t RequestVolume(uint16_t wantedDisk, int32_t exeVolume);
uint16_t GetVolumeDiskNumber(const char *drive);
// The volume file's path: ownPath with the extension of its file name replaced by ".EXE" (exeVolume
// non-zero) or ".ZIP", or with that extension appended to a name without one. 0 when the path would
// not fit in VolumePathSize bytes (path is then left as an empty string).
int32_t MakeVolumePath(char *path, int32_t exeVolume);
