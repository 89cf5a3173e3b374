// The cursors of the byte source and the output sink, the work buffers they run through, and the runs
// of bytes they copy.
#include "stream.h"

uint8_t *decodeWindow;
uint8_t *inputBuffer;
uint8_t *outputBuffer;
uint8_t *inputNext;
int32_t inputLeft;
uint8_t *outputNext;
int32_t outputFill;
int32_t memoryMode;

void CopyBytes(uint8_t *to, const uint8_t *from, uint32_t count)
{
    // Two words a step while they last, then one, then the bytes.
    for (; count >= 2 * sizeof(uintptr_t); count -= 2 * sizeof(uintptr_t)) {
        uintptr_t word[2];
        __builtin_memcpy(word, from, sizeof word);
        __builtin_memcpy(to, word, sizeof word);
        from += sizeof word;
        to += sizeof word;
    }
    if (count >= sizeof(uintptr_t)) {
        uintptr_t word;
        __builtin_memcpy(&word, from, sizeof word);
        __builtin_memcpy(to, &word, sizeof word);
        from += sizeof word;
        to += sizeof word;
        count -= sizeof word;
    }
    while (count--)
        *to++ = *from++;
}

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
    CopyBytes(to, inputNext, run);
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
