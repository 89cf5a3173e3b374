// Engine initialisation and release: the record signatures, the work buffers, the message table,
// the archive file.
#pragma once
#include "sfx.h"

// Record signatures, built at start-up as "P" and three stored bytes (the stub never holds a whole one).
extern uint8_t LocalHeaderSig[5], CentralHeaderSig[5], EndRecordSig[5], SpanMarkerSig[5], TempSpanMarkerSig[5];

void InitExtractor();
void UnpackMessageTable();
void AllocIoBuffers();
void OpenArchiveFile();
void ReleaseWorkState();
