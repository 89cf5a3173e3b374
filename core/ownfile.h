// Checks of the program's own file: the leading part's CRC-32 and the entry point in its header.
#pragma once
#include "sfx.h"

void CheckLeadingCrc(uint32_t length, uint32_t expected, const uint8_t *marker);
uint32_t GetSectionTableOffset(const uint8_t *image);
int32_t CheckOwnExeHeader();
