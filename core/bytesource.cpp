// The byte source that feeds the decoder and the stored copy from the archive, and the output sink that
// writes each full piece of output.
#include "engine.h"
#include "crypt.h"
#include "volumes.h"

int32_t LoadInputBlock()
{
    const uint32_t left = localHeader.compressedSize;
    if (left == 0) {
        inputLeft = 0;
        return 0;
    }
    const UINT wanted = left < uint32_t(IoPieceSize) ? left : uint32_t(IoPieceSize);
    UINT count = _lread(archiveFile, inputBuffer, wanted);
    if (count != wanted) {
        if (!multiVolume || count == UINT(HFILE_ERROR))
            ReportReadError(2);
        // The volume ended: the next one goes on where this one stopped.
        RequestNextVolume();
        if (count == 0) {
            count = _lread(archiveFile, inputBuffer, wanted);
            if (count == UINT(HFILE_ERROR))
                ReportReadError(2);
        }
    }
    localHeader.compressedSize = left - count;
    inputNext = inputBuffer;
    if (memberEncrypted)
        DecryptBlock(inputBuffer, int32_t(count));
    // A new volume that brought nothing: no byte now, and nothing owed.
    inputLeft = count ? int32_t(count) - 1 : 0;
    return int32_t(count);
}

int32_t FlushOutputBuffer()
{
    if (memoryMode) {
        outputFill = 0;
        return 0;
    }
    bytesWritten += uint32_t(outputFill);
    if (bytesWritten - lastMeterMark >= 65536) {
        lastMeterMark = bytesWritten;
        RefreshMeter(meterShown);
    }
    AccumulateCrc(outputBuffer, outputFill);
    CheckWriteAndPoll(int32_t(_lwrite(outputFile, reinterpret_cast<LPCCH>(outputBuffer), UINT(outputFill))));
    outputNext = outputBuffer;
    outputFill = 0;
    return 0;
}
