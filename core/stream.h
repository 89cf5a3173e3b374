// The byte source and the output sink that connect the engine with the DEFLATE decoder.
// Platform-free: the decoder and its native tests see only this.
#pragma once
#include <stdint.h>
#include "bytesource.h"

enum {
    IoPieceSize     = 2048,   // bytes read or written at a time
    IoBufferSize    = 2068,   // allocated size of the input and output buffers
    WindowSize      = 32768,  // the sliding window
    WindowBlockSize = 32776,  // allocated size of the window
};

extern uint8_t *decodeWindow;
extern uint8_t *inputBuffer;
extern uint8_t *outputBuffer;
extern uint8_t *inputNext;   // next byte the source delivers
extern int32_t inputLeft;    // bytes the source holds and has not delivered
extern uint8_t *outputNext;  // where the next output byte goes
extern int32_t outputFill;   // bytes waiting in the output buffer (0 to 2,048)
extern int32_t memoryMode;   // 1 while an internal table is unpacked from memory into memory
// Memory mode: the end of the caller's target block. Output stops there, whatever the stream holds, so
// every memory-mode caller sets it together with outputNext (DecodeIntoMemory does both).
extern uint8_t *outputEnd;


// Bytes the sink can still take at outputNext: up to outputEnd in memory mode, else up to the end of the
// 2,048-byte piece in outputBuffer.
static inline uint32_t OutputRoom()
{
    const uint8_t *end = memoryMode ? outputEnd : outputBuffer + IoPieceSize;
    return outputNext && outputNext < end ? static_cast<uint32_t>(end - outputNext) : 0;
}

// Takes a run of input: copies to `to` as many of the bytes the source holds as `room` (1 or more)
// allows, after a refill when it holds none. The count copied; 0 when the source answers no byte.
// The source delivers exactly the bytes that as many FetchInputByte calls would.
uint32_t TakeInput(uint8_t *to, uint32_t room);
// The stored copy: all of the source's bytes through the output buffer and FlushOutputBuffer, in runs.
void CopyInputToOutput();

// Delivers the next input byte into the cell and returns 8, or returns 0 (no byte) without touching
// the cell once the input is used up.
static inline int FetchInputByte(uint16_t *cell)
{
    if (inputLeft == 0) {
        if (memoryMode || LoadInputBlock() <= 0)
            return 0;
    } else {
        --inputLeft;
    }
    *cell = *inputNext++;
    return 8;
}
