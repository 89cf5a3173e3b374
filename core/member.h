// One member's data: a stored copy or an inflation into the output file.
#pragma once
#include "sfx.h"

enum : uint16_t { MethodStored = 0, MethodDeflated = 8 };
void ExtractMember();
