// One member's data: a stored copy or an inflation, from the byte source into the output file.
#include "engine.h"
#include "inflate.h"

enum : uint16_t { MethodStored = 0, MethodDeflated = 8 };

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

    if (localHeader.compressedSize != 0) {
        if (localHeader.compressionMethod == MethodStored) {
            ShowStatusLine();
            CopyStoredData();
        } else if (localHeader.compressionMethod == MethodDeflated) {
            ShowStatusLine();
            DecodeStream();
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
}
