// The extraction guard and the record walk: the archive is read front to back, one record at a time.
#include "engine.h"
#include "crypt.h"
#include "volumes.h"

enum : uint32_t { SignatureSize = 4, CentralHeaderSize = 42, EndRecordSize = 18, DescriptorSize = 16,
                  LargestSeekStep = 0x7FFFFFFF };

static int32_t ReadArchive(void *buffer, uint32_t count)
{
    return _lread(archiveFile, buffer, count) == count;
}

void RequestNextVolume()
{
    RequestVolume(uint16_t(currentDisk + 1), exeVolumes);
}

static uint16_t ReadUint16(const uint8_t *bytes)
{
    return uint16_t(bytes[0] | bytes[1] << 8);
}

void SkipArchiveBytes(uint32_t count)
{
    // _llseek takes a signed distance: large skips go in steps. A step the platform refuses (a position
    // beyond what a 32-bit offset reaches) leaves the file at its end, so the next read comes up short.
    while (count) {
        const uint32_t step = count > LargestSeekStep ? LargestSeekStep : count;
        if (_llseek(archiveFile, LONG(step), 1) == HFILE_ERROR) {
            _llseek(archiveFile, 0, 2);
            return;
        }
        count -= step;
    }
}

// Passes over a member's data. On a set, data that run past the end of a volume go on at the start of the
// next one, as the byte source reads them: the skip goes on there by the bytes that remain, so that the
// walk goes on behind the data and not inside them. What is left of a volume is measured at its end, and
// the skip steps back from there (one signed seek: volumes are disks' files, below 2 GB).
static void SkipMemberData(uint32_t count)
{
    while (multiVolume) {
        const uint32_t at = uint32_t(_llseek(archiveFile, 0, 1));
        const uint32_t left = uint32_t(_llseek(archiveFile, 0, 2)) - at;
        if (count <= left) {
            _llseek(archiveFile, LONG(count - left), 1);
            return;
        }
        count -= left;
        RequestNextVolume();
    }
    SkipArchiveBytes(count);
}

int32_t SeekArchiveTo(uint32_t offset)
{
    // _llseek takes a signed distance, and one from the start may not be negative: an offset of 2 GiB
    // and more is reached from the start in forward steps, as a skip goes. The position reached is
    // read back and compared unsigned. _llseek answers HFILE_ERROR (-1) when it fails, which the
    // offset 0xFFFFFFFF would pass for.
    if (_llseek(archiveFile, 0, 0) != 0)
        return 0;
    SkipArchiveBytes(offset);
    const LONG reached = _llseek(archiveFile, 0, 1);
    return reached != HFILE_ERROR && uint32_t(reached) == offset;
}

void ReadArchiveString(uint32_t count, char *buffer)
{
    if (!ReadArchive(buffer, count))
        ReportReadError(1);
    buffer[count] = 0;
}

static void RefuseLongName(uint16_t length)
{
    if (length > MaxMemberName)
        ShowErrorAndAbort(GetMsgText(MsgNameTooLong));
}

// The data descriptor behind a member with bit 3: the walk goes on behind it only when it is one, signed,
// with the sizes of the local header (as read, before the data were counted down), so that the sizes the
// walk went by are confirmed. A descriptor cut short is a read error, on a set too: the builder never
// ends a volume at or inside one, so the next volume cannot hold its rest; asking for it would read on
// from a place the walk cannot trust.
static void CheckDescriptor(uint32_t compressedSize)
{
    uint8_t descriptor[DescriptorSize];
    if (!ReadArchive(descriptor, DescriptorSize))
        ReportReadError(10);
    const uint32_t sizes[2] = { compressedSize, localHeader.uncompressedSize };
    if (BlocksDiffer(descriptor, SpanMarkerSig, SignatureSize) || BlocksDiffer(descriptor + 8, sizes, 8))
        ShowErrorAndAbort(GetMsgText(MsgInvalidHeader));
}

void HandleLocalHeader()
{
    if (!ReadArchive(&localHeader, sizeof localHeader)) {
        if (!multiVolume)
            ReportReadError(4);
        RequestNextVolume();
        if (!ReadArchive(&localHeader, sizeof localHeader))
            ReportReadError(3);
    }
    memberEncrypted = localHeader.generalFlags & 1;
    memberHasDescriptor = (localHeader.generalFlags >> 3) & 1;
    const uint32_t compressedSize = localHeader.compressedSize;   // reading the data counts it down
    RefuseLongName(localHeader.nameLength);
    ReadArchiveString(localHeader.nameLength, memberPath);
    SkipArchiveBytes(localHeader.extraLength);

    // A name ends at its first NUL, for this test as for every later use of it.
    lstrcpynA(currentFileName, memberPath, PathBufferSize);
    if (EndsInSeparator(memberPath)) {
        MakeOutputFolders();
        if (localHeader.uncompressedSize == 0)
            SkipMemberData(localHeader.compressedSize);
    } else {
        // The shortest deflated stream takes 2 bytes: a member with no room for one behind its encryption
        // header was written without its sizes, and the walk cannot know where its data end. It is
        // refused before anything is made for it.
        if (localHeader.compressionMethod == MethodDeflated &&
            localHeader.compressedSize <= uint32_t(memberEncrypted ? EncryptionHeaderSize : 0))
            ShowErrorAndAbort(GetMsgText(MsgInvalidHeader));
        if (!BuildOutputPath() || !MakeOutputFolders() || !ConfirmOverwrite()) {
            SkipMemberData(localHeader.compressedSize);
        } else {
            if (memberEncrypted && !VerifyMemberPassword())
                ShowErrorAndAbort(GetMsgText(password ? MsgIncorrectPassword : MsgNoPassword));
            ExtractMember();
        }
    }
    if (memberHasDescriptor)
        CheckDescriptor(compressedSize);
}

void SkipCentralHeader()
{
    uint8_t header[CentralHeaderSize];
    if (!ReadArchive(header, CentralHeaderSize))
        ReportReadError(6);
    const uint16_t nameLength = ReadUint16(header + 24);
    RefuseLongName(nameLength);
    ReadArchiveString(nameLength, memberPath);
    SkipArchiveBytes(ReadUint16(header + 26));
    SkipArchiveBytes(ReadUint16(header + 28));
}

int32_t SkipEndRecord()
{
    uint8_t record[EndRecordSize];
    if (!ReadArchive(record, EndRecordSize))
        ReportReadError(7);
    SkipArchiveBytes(ReadUint16(record + 16));
    return 0;
}

void WalkArchiveRecords()
{
    for (;;) {
        uint8_t signature[SignatureSize];
        if (!ReadArchive(signature, SignatureSize)) {
            if (!multiVolume)
                ReportReadError(9);
            RequestNextVolume();
            if (!ReadArchive(signature, SignatureSize))
                ReportReadError(8);
        }
        if (!BlocksDiffer(signature, LocalHeaderSig, SignatureSize)) {
            HandleLocalHeader();
        } else if (!BlocksDiffer(signature, SpanMarkerSig, SignatureSize)) {
            if (!multiVolume)
                ShowErrorAndAbort(GetMsgText(MsgInvalidHeader));
        } else if (!BlocksDiffer(signature, CentralHeaderSig, SignatureSize)) {
            if (multiVolume)
                return;
            SkipCentralHeader();
        } else if (!BlocksDiffer(signature, EndRecordSig, SignatureSize)) {
            SkipEndRecord();
            return;
        } else if (BlocksDiffer(signature, TempSpanMarkerSig, SignatureSize) && !multiVolume) {
            ShowErrorAndAbort(GetMsgText(MsgInvalidHeader));
        }
    }
}

__attribute__((noinline)) int32_t ExtractArchive()
{
    // This run's abort target sits on top of the main function's until the run returns. A jump taken
    // now lands here, never across a dialog's frames, so it must not end the process.
    void *outerTarget[5];
    CopyBlock(outerTarget, AbortTarget, sizeof outerTarget);
    volatile int32_t outerEndsProcess = abortEndsProcess;
    abortEndsProcess = 0;
    extracting = 1;

    volatile int32_t result = AbortNone;
    if (__builtin_setjmp(AbortTarget) == 0) {
        SwitchCursor(waitCursor);
        knownFolders[0] = 0;
        lastPollTick = GetTickCount() - PollInterval;
        if (multiVolume)
            RequestVolume(1, exeVolumes);
        if (!multiVolume || exeVolumes) {
            if (!SeekArchiveTo(SfxConfig.firstLocalHeaderOffset))
                ShowErrorAndAbort(GetMsgText(MsgIoError));
        }
        WalkArchiveRecords();
    } else {
        SwitchCursor(waitCursor);
        result = abortCode;
        if (outputFile) {
            _lclose(outputFile);
            outputFile = 0;
        }
    }

    SwitchCursor(arrowCursor);
    extracting = 0;
    abortEndsProcess = outerEndsProcess;
    CopyBlock(AbortTarget, outerTarget, sizeof outerTarget);
    return result;
}
