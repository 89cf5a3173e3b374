// Decoding a Huffman block's data: literals and matches through the lookup trees into the window.
// The decoder's inner loop, in a file of its own so that the build can optimise it for speed alone.
#include "bitreader.h"

// Stands in for the tree of a code set without codes: every lookup in it is an invalid code.
static const DecodeEntry NoCodes = { OpInvalid, 0, { 0 } };

// Copies one match inside the window, in runs that stop where either position would leave the window.
// Bytes go in rising order, so a source that overlaps the destination repeats what the copy just wrote.
static inline HOT_INLINE uint32_t CopyMatch(uint8_t *window, uint32_t pos, uint32_t length, uint32_t distance)
{
    uint32_t source = pos - distance;
    for (;;) {
        source &= WindowSize - 1;
        uint32_t run = WindowSize - (source > pos ? source : pos);
        if (run > length)
            run = length;
        length -= run;
        uint8_t *to = window + pos;
        const uint8_t *from = window + source;
        pos += run;
        source += run;
#ifndef __OPTIMIZE_SIZE__
        if (static_cast<uint32_t>(to - from) >= sizeof(uintptr_t)) {
            // No word of the run reads a byte that the same word writes: copy a word at a time.
            for (; run >= sizeof(uintptr_t); run -= sizeof(uintptr_t)) {
                uintptr_t word;
                __builtin_memcpy(&word, from, sizeof word);
                __builtin_memcpy(to, &word, sizeof word);
                from += sizeof word;
                to += sizeof word;
            }
        }
#endif
        while (run--)
            *to++ = *from++;
        if (pos == WindowSize) {
            EmitWindow(WindowSize);
            pos = 0;
        }
        if (!length)
            return pos;
    }
}

int DecodeBlockData(const DecodeEntry *literalTable, const DecodeEntry *distanceTable, int32_t literalBits,
                    int32_t distanceBits)
{
    if (!literalTable) {
        literalTable = &NoCodes;
        literalBits = 0;
    }
    if (!distanceTable) {
        distanceTable = &NoCodes;
        distanceBits = 0;
    }
    const uint32_t literalMask = bitMasks[literalBits];
    const uint32_t distanceMask = bitMasks[distanceBits];
    BitCursor c;
    LoadCursor(c);
    uint32_t pos = decoderState.windowPos;
    uint8_t *const window = decodeWindow;
    int result = 1;
    for (;;) {
        const DecodeEntry *entry = DecodeSymbol(c, literalTable, literalBits, literalMask);
        uint32_t op = entry->opCode;
        if (InputOverrun(c))
            break;
        if (op == OpLiteral) {
            pos = PutByte(window, pos, entry->value);
            continue;
        }
        if (op == OpEndOfBlock) {
            result = 0;
            break;
        }
        if (op == OpInvalid)
            break;
        const uint32_t length = entry->value + ReadBits(c, op);
        entry = DecodeSymbol(c, distanceTable, distanceBits, distanceMask);
        op = entry->opCode;
        if (op == OpInvalid)
            break;
        const uint32_t distance = entry->value + ReadBits(c, op);
        if (InputOverrun(c))
            break;
        pos = CopyMatch(window, pos, length, distance);
    }
    SaveCursor(c);
    decoderState.windowPos = static_cast<uint16_t>(pos);
    return result;
}
