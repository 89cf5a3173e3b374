// The one set of globals that the engine and the dialogs share.
#include "sfx.h"

HINSTANCE moduleInstance;
char ownPath[PathBufferSize];
char unzipFolder[PathBufferSize];
char memberPath[PathBufferSize];
char currentFileName[PathBufferSize];
char *textBuffer;
char *captionText;
char *infoText;
char *startPrompt;
char *messageBase;
HWND mainDialog;
HFILE archiveFile;
HFILE outputFile;
LocalFileHeader localHeader;
int32_t memberEncrypted;
int32_t memberHasDescriptor;
char *password;
int32_t multiVolume;
int32_t exeVolumes;
uint16_t currentDisk = 1;
int32_t overwriteSilently = 1;
int32_t automaticMode;
int32_t extracting;
int32_t filesUnzipped;
uint32_t bytesWritten;
uint32_t lastMeterMark;
int32_t meterShown;
UINT_PTR meterTimer;
HCURSOR waitCursor;
HCURSOR arrowCursor;
int32_t useCodePageFont;
HFONT codePageFont;
HMODULE shellModule;
FARPROC shBrowseForFolder;
FARPROC shGetMalloc;
FARPROC shGetPathFromIdList;
int32_t browseAllowed;
// Closing the dialog before any run has succeeded is a cancel.
int32_t exitCode = ExitCancelled;
