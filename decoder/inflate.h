// The DEFLATE decoder (raw streams, 32 KB sliding window). It reads through FetchInputByte and writes
// through the output buffer and FlushOutputBuffer (core/stream.h). Platform-free: besides the byte source
// and the sink it calls only AllocLocalBlock/FreeLocalBlock and ShowErrorAndAbort.
#pragma once
#include <stdint.h>

// ---- decoding tables ------------------------------------------------------------------------------
// One slot of a lookup table. opCode: 0..13 extra bits of a length or distance base, 15 end of block,
// 16 literal (or code-length symbol), 16 + j link to a sub-table of 2^j entries, 99 invalid.
struct DecodeEntry {
    uint8_t opCode;
    uint8_t codeBits;   // bits the entry accounts for; for a link the lookup bits of the tree
    union {
        uint16_t value;
        DecodeEntry *subTable;
    };
};

enum DecodeOp : uint8_t { OpEndOfBlock = 15, OpLiteral = 16, OpInvalid = 99 };

// Builds the lookup tree of one canonical code set (at most 288 symbols, lengths 0 to 16). Each table is a zero-filled local block whose first
// entry links the tree's tables into a list (the root first); *table receives the root (none for a set
// without codes). *lookupBits: in, the root width asked for; out, the width used.
// Result: 0 complete (or no codes, or a single 1-bit code), 1 incomplete (built anyway, the caller frees
// it), 2 over-subscribed (nothing built, *table untouched). Shows "not enough memory" and takes the
// abort jump when a table cannot be allocated.
int BuildDecodeTable(const uint16_t *lengths, uint32_t count, uint32_t simpleCount, const uint16_t *baseTable,
                     const uint16_t *extraTable, DecodeEntry **table, int32_t *lookupBits);
// Releases every table of the tree whose root is given; none releases nothing. Always 0.
int FreeDecodeTable(DecodeEntry *table);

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
// Decodes a Huffman block's data up to its end-of-block code: 0 at the end, 1 on an invalid code.
int DecodeBlockData(const DecodeEntry *literalTable, const DecodeEntry *distanceTable, int32_t literalBits,
                    int32_t distanceBits);
// Hands the first count window bytes to the output buffer, flushing each full 2,048-byte piece.
void EmitWindow(uint32_t count);

// Memory mode in one call: decodes the stream of the given length into the zero-filled block, never
// writing past its end (outputEnd); afterwards memory mode is off and the cursors are cleared.
// DecodeStream's result.
int DecodeIntoMemory(const uint8_t *stream, int32_t length, uint8_t *block, uint32_t blockSize);
