// Output files: creation, the overwrite question, the time stamp and the status line.
#pragma once
#include "sfx.h"

enum { StatusTextSize = 292 };           // room for FormatStatusText's line
int32_t ConfirmOverwrite();
int32_t CreateOutputFile();
void StampOutputFile();
int32_t SetDosFileTime(HFILE file, uint16_t dosDate, uint16_t dosTime);
void FormatStatusText(char *buffer);   // buffer of StatusTextSize bytes
void ShowStatusLine();
