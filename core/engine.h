// The extraction engine: initialisation, own-file checks, header block, record walk, members, paths,
// output files and the busy pump.
#pragma once
#include "sfx.h"

// Record signatures, built at start-up as "P" and three stored bytes (the stub never holds a whole one).
extern uint8_t LocalHeaderSig[5], CentralHeaderSig[5], EndRecordSig[5], SpanMarkerSig[5], TempSpanMarkerSig[5];

// Initialisation and release
void InitExtractor();
void UnpackMessageTable();
void AllocIoBuffers();
void OpenArchiveFile();
void ReleaseWorkState();

// Own-file checks
void CheckLeadingCrc(uint32_t length, uint32_t expected, const uint8_t *marker);
uint32_t GetSectionTableOffset(const uint8_t *image);
int32_t CheckOwnExeHeader();

// Header block
void ReadHeaderBlock();

// Extraction guard and record walk
int32_t ExtractArchive();
// Seeks archiveFile to an offset from its start; 1 when it stands there (a failed seek never counts).
int32_t SeekArchiveTo(uint32_t offset);
void WalkArchiveRecords();
void HandleLocalHeader();
void SkipCentralHeader();
int32_t SkipEndRecord();
void ReadArchiveString(uint32_t count, char *buffer);
// Moves the archive forward by an unsigned count; a count past the end shows up at the next read.
void SkipArchiveBytes(uint32_t count);

// Member extraction
enum : uint16_t { MethodStored = 0, MethodDeflated = 8 };
void ExtractMember();
// Whole bytes that the decoder fetched as look-ahead in the last stream and never used.
uint32_t UnusedLookAheadBytes();

// Busy pump and write check. The queue is looked at after the first write of a run and then after any
// write that comes PollInterval ms or more after the last look.
enum : uint32_t { PollInterval = 10 };
extern uint32_t lastPollTick;
void CheckWriteAndPoll(int32_t written);
int32_t PumpBusyMessages();

// Output paths and folders. The path arguments are 261-byte path buffers.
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

// Output files
enum { StatusTextSize = 292 };           // room for FormatStatusText's line
int32_t ConfirmOverwrite();
int32_t CreateOutputFile();
void StampOutputFile();
int32_t SetDosFileTime(HFILE file, uint16_t dosDate, uint16_t dosTime);
void FormatStatusText(char *buffer);   // buffer of StatusTextSize bytes
void ShowStatusLine();

// Progress: count x 100 / byteTotal, never above 100 (100 when the total is 0).
uint32_t MeterPercent(uint32_t count);
// Invalidates the meter control and repaints the dialog, after sending it the current position when asked.
void RefreshMeter(int32_t sendPosition);

// Meter messages (the meter control answers them; the engine sends positions)
enum MeterMessage { MeterSetRange = WM_USER, MeterGetRange = WM_USER + 1, MeterSetPos = WM_USER + 2,
                    MeterGetPos = WM_USER + 3 };
enum { MeterControlId = 201, StatusLineId = 109 };
