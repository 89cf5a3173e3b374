// The self-extractor's shared state (defined in state.cpp), and the headers every part of it uses.
// One set of globals, plain procedural code, one thread.
#pragma once
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <stdint.h>

#include "abort.h"
#include "blocks.h"
#include "config.h"
#include "crc32.h"
#include "helpers.h"
#include "mem.h"
#include "msgbox.h"
#include "msgtable.h"
#include "stream.h"

enum { PathBufferSize = 261, TextBufferSize = 500, CaptionSize = 65, InfoTextSize = 512,
       StartPromptSize = 514, MaxMemberName = 200 };

// The 26 bytes that follow a local header's signature, as read.
#pragma pack(push, 1)
struct LocalFileHeader {
    uint16_t versionNeeded;
    uint16_t generalFlags;
    uint16_t compressionMethod;
    uint16_t lastModTime;
    uint16_t lastModDate;
    uint32_t fileCrc;
    uint32_t compressedSize;   // counted down as the member's data are read
    uint32_t uncompressedSize;
    uint16_t nameLength;
    uint16_t extraLength;
};
#pragma pack(pop)
static_assert(sizeof(LocalFileHeader) == 26, "local header is 26 bytes");

// ---- shared state -------------------------------------------------------------------------------
extern HINSTANCE moduleInstance;
extern char ownPath[PathBufferSize];
extern char unzipFolder[PathBufferSize];
extern char memberPath[PathBufferSize];
extern char currentFileName[PathBufferSize];
extern char *textBuffer;       // 500 bytes: texts are formatted here before a box
extern char *captionText;      // 65 bytes
extern char *infoText;         // 512 bytes
extern char *startPrompt;      // 514 bytes, or none
extern char *messageBase;      // the unpacked message table
extern HWND mainDialog;        // owner of every box; none before the dialog exists
extern HFILE archiveFile;      // 0 when closed
extern HFILE outputFile;       // 0 when closed
extern LocalFileHeader localHeader;
extern int32_t memberEncrypted;
extern int32_t memberHasDescriptor;
extern char *password;         // the password last given, or none
extern int32_t multiVolume;
extern int32_t exeVolumes;
extern uint16_t currentDisk;   // 1 at load
extern int32_t overwriteSilently; // 1 at load
extern int32_t automaticMode;
extern int32_t extracting;
extern int32_t filesUnzipped;
extern uint32_t bytesWritten;
extern uint32_t lastMeterMark;
extern int32_t meterShown;
extern UINT_PTR meterTimer;
extern HCURSOR waitCursor;
extern HCURSOR arrowCursor;
extern int32_t useCodePageFont;
extern HFONT codePageFont;
extern HMODULE shellModule;
extern FARPROC shBrowseForFolder;
extern FARPROC shGetMalloc;
extern FARPROC shGetPathFromIdList;
extern int32_t browseAllowed;
extern int32_t exitCode;       // what the process ends with
