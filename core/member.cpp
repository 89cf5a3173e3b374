// One member's data: a stored copy or an inflation, from the byte source into the output file.
#include "engine.h"
#include "inflate.h"

static void CopyStoredData()
{
    CopyInputToOutput();
}


void ExtractMember()
{
    outputNext = outputBuffer;
    crcRegister = 0xFFFFFFFF;
    inputLeft = 0;
    outputFill = 0;
    CreateOutputFile();

    // A deflated stream must end with the member's data. A decoder fault, or whole bytes left over (in
    // the archive, in the source or fetched ahead), mean a wrong size or damaged data: what follows them
    // is no record the walk can trust.
    uint32_t badEnd = 0;
    if (localHeader.compressedSize != 0) {
        if (localHeader.compressionMethod == MethodStored) {
            ShowStatusLine();
            CopyStoredData();
        } else if (localHeader.compressionMethod == MethodDeflated) {
            ShowStatusLine();
            // The decoder runs first: what it leaves behind is read only once it has returned.
            const uint32_t decoded = uint32_t(DecodeStream());
            badEnd = decoded | localHeader.compressedSize | uint32_t(inputLeft) | UnusedLookAheadBytes();
        } else {
            ShowErrorAndAbort(GetMsgText(MsgUnsupportedMethod));
        }
    }
    ++filesUnzipped;

    if (outputFill > 0) {
        AccumulateCrc(outputBuffer, outputFill);
        CheckWriteAndPoll(int32_t(_lwrite(outputFile, reinterpret_cast<LPCCH>(outputBuffer), UINT(outputFill))));
    }
    StampOutputFile();
    _lclose(outputFile);
    outputFile = 0;
    crcRegister = ~crcRegister;

    if (crcRegister != localHeader.fileCrc) {
        FormatText(textBuffer, TextBufferSize, GetMsgText(MsgBadCrc), currentFileName, crcRegister,
                   localHeader.fileCrc);
        ShowErrorAndAbort(textBuffer);
    }
    if (badEnd)
        ShowErrorAndAbort(GetMsgText(MsgInvalidHeader));
}
