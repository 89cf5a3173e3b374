// Output paths and folders, and the path helpers the dialogs share.
#pragma once
#include "sfx.h"

// The path arguments are 261-byte path buffers.
enum { MaxOutputPath = MAX_PATH - 1 };  // longest path, in characters, that the platform's file calls take
char *GetNamePart(char *path);
int32_t EndsInSeparator(const char *path);   // its last character is '/' or '\\'; stepped by character
void AppendSeparator(char *path);
void StripTrailingSeparator(char *path);
int32_t FindPath(const char *path, int32_t *folderFlag);
int32_t MakeFolder(const char *path);
char *GetCurrentFolder(char *buffer, int32_t size);
int32_t IsValidDrive(const char *path);
int32_t BuildOutputPath();
int32_t MakeOutputFolders();
// The folders that this run has seen or made along the last output path ('\\'-separated, no final
// separator): the next member's walk does not look at them again. Emptied when a run starts.
extern char knownFolders[PathBufferSize];
