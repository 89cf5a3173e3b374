// The header block of the appended section: unzip folder, start prompt, caption and information text.
#pragma once
#include "sfx.h"

void ReadHeaderBlock();
