// The extraction guard and the record walk.
#pragma once
#include "sfx.h"

int32_t ExtractArchive();
// Seeks archiveFile to an offset from its start; 1 when it stands there (a failed seek never counts).
int32_t SeekArchiveTo(uint32_t offset);
void WalkArchiveRecords();
void HandleLocalHeader();
void SkipCentralHeader();
int32_t SkipEndRecord();
void ReadArchiveString(uint32_t count, char *buffer);
// Asks for the next volume of a set and opens it in place of the current one.
void RequestNextVolume();
// Moves the archive forward by an unsigned count; a count past the end shows up at the next read.
void SkipArchiveBytes(uint32_t count);
