// Multi-volume sets: the wanted disk, asked for by its volume label, and its volume file.
#pragma once
#include "sfx.h"

enum : uint16_t { NoDiskNumber = 0xFFFF };

int32_t RequestVolume(uint16_t wantedDisk, int32_t exeVolume);
uint16_t GetVolumeDiskNumber(const char *drive);
