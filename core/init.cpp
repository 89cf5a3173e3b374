// Engine start-up and release: the record signatures, the own-file open, the work buffers, the message
// table and the end-record check.
#include "engine.h"
#include "inflate.h"
#include "sfx_tables.h"
#include "volumes.h"

uint8_t LocalHeaderSig[5], CentralHeaderSig[5], EndRecordSig[5], SpanMarkerSig[5], TempSpanMarkerSig[5];

// The three bytes that follow "P" in each signature, with their NUL. They live in writable data and are
// read through volatile, so the compiler never assembles a whole signature into the program's bytes.
volatile char LocalHeaderTail[4] = "K\3\4";
volatile char CentralHeaderTail[4] = "K\1\2";
volatile char EndRecordTail[4] = "K\5\6";
volatile char SpanMarkerTail[4] = "K\7\10";
volatile char TempSpanMarkerTail[4] = "K00";

static void BuildSignature(uint8_t *signature, volatile char *tail)
{
    signature[0] = 'P';
    for (int i = 0; i < 4; ++i)
        signature[i + 1] = tail[i];
}

void AllocIoBuffers()
{
    inputBuffer = static_cast<uint8_t *>(AllocLocalBlock(IoBufferSize));
    outputBuffer = static_cast<uint8_t *>(AllocLocalBlock(IoBufferSize));
}

void OpenArchiveFile()
{
    archiveFile = _lopen(ownPath, OF_READ | OF_SHARE_DENY_WRITE);
    if (archiveFile == HFILE_ERROR) {
        archiveFile = 0;
        ReportHeaderCorrupt();
    }
}

void UnpackMessageTable()
{
    uint8_t *block = static_cast<uint8_t *>(AllocLocalBlock(MessageBlockSize));
    if (!block)
        ReportHeaderCorrupt();
    block[MessageBlockSize - 2] = 0xDE;
    block[MessageBlockSize - 1] = 0xAD;

    // The output stops at the block's end: a stream that ran into the guard bytes has changed them.
    DecodeIntoMemory(MessageStream, MessageStreamLength, block, MessageBlockSize);
    if (block[MessageBlockSize - 2] != 0xDE || block[MessageBlockSize - 1] != 0xAD)
        ReportHeaderCorrupt();

    char *texts = reinterpret_cast<char *>(block);
    OemToCharBuffA(texts, texts, MessageOffsets[MsgMainDialogTemplate]);

    HGLOBAL handle = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, MessageBlockSize);
    char *base = handle ? static_cast<char *>(GlobalLock(handle)) : 0;
    if (!base)
        ReportHeaderCorrupt();
    CopyBlock(base, block, MessageBlockSize);
    messageBase = base;
    FreeLocalBlock(block);
}

void InitExtractor()
{
    BuildSignature(LocalHeaderSig, LocalHeaderTail);
    BuildSignature(CentralHeaderSig, CentralHeaderTail);
    BuildSignature(EndRecordSig, EndRecordTail);
    BuildSignature(SpanMarkerSig, SpanMarkerTail);
    BuildSignature(TempSpanMarkerSig, TempSpanMarkerTail);
    BuildCrcTable();
    OpenArchiveFile();

    const uint32_t flags = SfxConfig.optionFlags;
    if (SfxConfig.leadingCrc != 0)
        CheckLeadingCrc(SfxConfig.firstLocalHeaderOffset, SfxConfig.leadingCrc,
                        const_cast<const uint8_t *>(SfxConfig.marker));
    if (flags & OptMultiVolume)
        multiVolume = 1;
    if (flags & OptExeVolumes)
        exeVolumes = 1;

    decodeWindow = static_cast<uint8_t *>(AllocLocalBlock(WindowBlockSize));
    AllocIoBuffers();
    if (!decodeWindow || !inputBuffer || !outputBuffer)
        ReportHeaderCorrupt();

    UnpackMessageTable();
    if (multiVolume)
        RequestVolume(1, 1);
    ReadHeaderBlock();

    const uint32_t endRecord = SfxConfig.endRecordOffset;
    if (!multiVolume && endRecord != 0) {
        uint8_t signature[4];
        if (!SeekArchiveTo(endRecord) || _lread(archiveFile, signature, 4) != 4 ||
            BlocksDiffer(signature, EndRecordSig, 4))
            ShowErrorAndAbort(GetMsgText(MsgArchiveDamaged));
    }
}

void ReleaseWorkState()
{
    FreeLocalBlock(decodeWindow);
    FreeLocalBlock(inputBuffer);
    FreeLocalBlock(outputBuffer);
    decodeWindow = inputBuffer = outputBuffer = 0;
    if (archiveFile) {
        _lclose(archiveFile);
        archiveFile = 0;
    }
    if (outputFile) {
        _lclose(outputFile);
        outputFile = 0;
    }
}
