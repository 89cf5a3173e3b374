// The default unzip folder: TMP, TEMP or the TEMP folder under the Windows folder.
#pragma once
#include "sfx.h"

int32_t HasDbcsSeparatorByte(const char *text);
DWORD ReadEnvironmentVariable(const char *name, char *buffer, DWORD size);
int32_t TryEnvironmentFolder(const char *name, char *buffer);
int32_t EnsureTempSubfolder(char *path);
int32_t TryWindowsTempFolder(char *buffer);
int32_t ChooseDefaultFolder(char *destination);
