// The self-extractor's shared state and the routines the core and the dialogs call on each other.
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
#include "mem.h"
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

// ---- message table ------------------------------------------------------------------------------
enum MessageId {
    MsgIncomplete = 0, MsgInsertDisk = 1, MsgDiskMissing = 4, MsgNoPassword = 5,
    MsgIncorrectPassword = 6, MsgNoAutoOption = 7, MsgSetup = 8, MsgAutoOption = 9,
    MsgNeedsWindows95 = 10, MsgAbortUnzip = 11, MsgUnzipAborted = 13, MsgOverwrite = 16,
    MsgNoFolder = 17, MsgFilesUnzipped = 21, MsgIntro = 22, MsgToolNotFound = 27,
    MsgCreateFileError = 28, MsgUnsupportedMethod = 29, MsgBadCrc = 30, MsgInvalidHeader = 31,
    MsgCreateFolderError = 32, MsgUnzipping = 34, MsgWriteError = 35, MsgReadError = 36,
    MsgIoError = 37, MsgHelp = 38, MsgArchiveDamaged = 39, MsgAbout = 43, MsgInvalidDrive = 45,
    MsgBrowseTitle = 48, MsgTempFolder = 49, MsgNameTooLong = 50, MsgThisSelfExtractor = 51,
    MsgMainDialogTemplate = 52,
};
char *GetMsgText(int32_t index);

// ---- message boxes: every box of the program goes through this one call ----------------------------
int SfxMessageBox(HWND owner, const char *text, const char *caption, UINT style);
int32_t AskOkCancel(const char *text);
void SwitchCursor(HCURSOR cursor);

// wsprintfA into a buffer of the given size; the text is cut to fit, never written past the buffer.
void FormatText(char *buffer, int32_t size, const char *format, ...);
