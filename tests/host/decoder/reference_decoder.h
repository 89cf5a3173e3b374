// The decoder as it stood before its fast paths (reference_decoder.cpp), in a namespace of its own. It
// shares the byte source, the sink, the window and the lookup tables with the decoder under test.
#pragma once
#include "inflate.h"

namespace reference {
struct DecoderState {
    uint16_t lastInputByte;
    uint32_t bitBuffer;
    uint16_t bitCount;
    uint16_t windowPos;
    uint16_t phantomBits;
};
extern DecoderState decoderState;

int DecodeStream();
int DecodeBlock(int *lastBlock);
int DecodeStoredBlock();
int DecodeFixedBlock();
int DecodeDynamicBlock();
int DecodeBlockData(const DecodeEntry *literalTable, const DecodeEntry *distanceTable, int32_t literalBits,
                    int32_t distanceBits);
void EmitWindow(uint32_t count);
}
