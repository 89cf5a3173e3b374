// Help, and the launch of the archive tool registered for ZIP files.
#pragma once
#include "sfx.h"

void ShowHelpBox();
int32_t LaunchArchiveTool();
UINT LaunchCommand(const char *commandLine);
