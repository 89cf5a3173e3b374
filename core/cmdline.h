// The command-line options: automatic mode on or off, and the unzip folder.
#pragma once
#include "sfx.h"

void ReadCommandOptions(char *commandTail);
