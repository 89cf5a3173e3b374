// The main function, and the command-line options it reads.
#pragma once
#include "sfx.h"

int32_t RunSelfExtractor(HINSTANCE instance, HINSTANCE previous, char *commandTail, int showState);
void ExpandLongFileName(char *path);
void ReadCommandOptions(char *commandTail);
