// The DEFLATE decoder (raw streams, 32 KB sliding window). It reads through FetchInputByte and writes
// through the output buffer and FlushOutputBuffer (core/stream.h). Platform-free: besides the byte source
// and the sink it calls only AllocLocalBlock/FreeLocalBlock and ShowErrorAndAbort.
#pragma once
#include <stdint.h>

#include "tables.h"
#include "blockdata.h"

// ---- decoder state --------------------------------------------------------------------------------
struct DecoderState {
    uint16_t lastInputByte;  // the byte FetchInputByte delivered last
    uint32_t bitBuffer;      // fetched bits not yet used, the next one as bit 0
    uint16_t bitCount;       // valid bits in bitBuffer
    uint16_t windowPos;      // next free window position; 0..windowPos-1 are not emitted yet
    uint16_t phantomBits;    // bits added as look-ahead after the input ended (no byte behind them)
};
extern DecoderState decoderState;

extern const uint16_t bitMasks[17];
extern const uint16_t LengthBase[31];
extern const uint16_t LengthExtraBits[31];
extern const uint16_t DistanceBase[30];
extern const uint16_t DistanceExtraBits[30];
extern const uint8_t CodeLengthOrder[19];

enum { LiteralLookupBits = 9, DistanceLookupBits = 6 };

// ---- blocks and streams ---------------------------------------------------------------------------
// Decodes one whole stream: 0 done, 1 bad data, 2 block type 3 or an over-subscribed code set.
int DecodeStream();
int DecodeBlock(int *lastBlock);
int DecodeStoredBlock();
int DecodeFixedBlock();
int DecodeDynamicBlock();
// Hands the first count window bytes to the output buffer, flushing each full 2,048-byte piece.
void EmitWindow(uint32_t count);

// Memory mode in one call: decodes the stream of the given length into the zero-filled block, never
// writing past its end (outputEnd); afterwards memory mode is off and the cursors are cleared.
// DecodeStream's result.
int DecodeIntoMemory(const uint8_t *stream, int32_t length, uint8_t *block, uint32_t blockSize);
// Whole bytes that the decoder fetched as look-ahead in the last stream and never used.
uint32_t UnusedLookAheadBytes();

// ---- the byte path through a Huffman block (blockdata.cpp's fallback; bitreader.h has the types) -----
struct BitCursor;
struct BlockCodes;
// Decodes symbols with the byte-wise reader: 0 at the end of the block, 1 on bad data or when the input
// ends, -1 when the source holds FastResumeLeft bytes or more again (after a symbol).
int DecodeBytewise(BitCursor &c, const BlockCodes &codes, uint32_t &pos);
// Copies one match inside the window, byte by byte in runs that stop where either position would leave
// the window; a full window is emitted. The next window position.
uint32_t CopyMatch(uint8_t *window, uint32_t pos, uint32_t length, uint32_t distance);
