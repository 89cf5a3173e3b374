// The cursors of the byte source and the output sink, the work buffers they run through, and the runs
// of input they copy.
#include "stream.h"
#include "blocks.h"

uint8_t *decodeWindow;
uint8_t *inputBuffer;
uint8_t *outputBuffer;
uint8_t *inputNext;
int32_t inputLeft;
uint8_t *outputNext;
int32_t outputFill;
int32_t memoryMode;

uint32_t TakeInput(uint8_t *to, uint32_t room)
{
    uint32_t count = 0;
    if (!inputLeft) {
        uint16_t cell;
        if (!FetchInputByte(&cell))
            return 0;
        *to++ = static_cast<uint8_t>(cell);
        count = 1;
        --room;
    }
    const uint32_t run = static_cast<uint32_t>(inputLeft) < room ? static_cast<uint32_t>(inputLeft) : room;
    CopyBlock(to, inputNext, run);
    inputNext += run;
    inputLeft -= run;
    return count + run;
}

void CopyInputToOutput()
{
    while (const uint32_t count = TakeInput(outputNext, IoPieceSize - outputFill)) {
        outputNext += count;
        outputFill += count;
        if (outputFill == IoPieceSize)
            FlushOutputBuffer();
    }
}
