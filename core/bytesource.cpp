// The byte source that feeds the decoder and the stored copy from the archive, and the output sink that
// writes each full piece of output.
#include "engine.h"
#include "crypt.h"
#include "volumes.h"

uint32_t MeterPercent(uint32_t count)
{
    const uint32_t total = SfxConfig.byteTotal;
    if (total == 0 || count >= total)
        return 100;
    // count × 100 / total, exact, without a product that could overflow: a long multiplication in which
    // q × total + r tracks the product of count and the bits of 100 taken so far, r staying below total.
    uint32_t q = 0, r = 0;
    for (uint32_t bit = 64; bit; bit >>= 1) {
        q <<= 1;
        if (r >= total - r) {
            r -= total - r;
            ++q;
        } else {
            r += r;
        }
        if (100 & bit) {
            if (r >= total - count) {
                r -= total - count;
                ++q;
            } else {
                r += count;
            }
        }
    }
    return q;
}

void RefreshMeter(int32_t sendPosition)
{
    if (!mainDialog)
        return;
    // A meter that is sent its position paints itself at once; it is only invalidated when it was not.
    if (sendPosition)
        SendDlgItemMessageA(mainDialog, MeterControlId, MeterSetPos, WPARAM(uint16_t(MeterPercent(bytesWritten))),
                            0);
    else
        InvalidateRect(GetDlgItem(mainDialog, MeterControlId), 0, FALSE);
    UpdateWindow(mainDialog);
}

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
        RequestVolume(uint16_t(currentDisk + 1), exeVolumes);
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
