// Raw DEFLATE streams: the bit reader, the 32 KB window and its emission, stored blocks, the decoding of
// codes through the lookup trees, and the block and stream structure.
//
// End of input: once the source answers no byte, the bit reader adds the last byte again as look-ahead
// and counts those bits in phantomBits. They sit above every real bit, so the stream has consumed a bit
// that no byte delivered exactly when fewer bits are held than were added that way. That is checked
// before anything is written to the window and before each header decision, and ends the stream with 1.
#include "inflate.h"
#include "blocks.h"
#include "stream.h"

DecoderState decoderState;
uint8_t *outputEnd;

const uint16_t bitMasks[17] = {
    0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
    0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF,
};
const uint16_t LengthBase[31] = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
    35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0, 0,
};
const uint16_t LengthExtraBits[31] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, OpInvalid, OpInvalid,
};
const uint16_t DistanceBase[30] = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193,
    257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577,
};
const uint16_t DistanceExtraBits[30] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13,
};
const uint8_t CodeLengthOrder[19] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };

// Stands in for the tree of a code set without codes: every lookup in it is an invalid code.
static const DecodeEntry NoCodes = { OpInvalid, 0, { 0 } };

#ifdef __OPTIMIZE_SIZE__
#define HOT_INLINE
#else
#define HOT_INLINE __attribute__((always_inline))
#endif

// ---- bit reader -----------------------------------------------------------------------------------
// One more byte for the bit buffer: the next input byte, or once the input has ended the last one again.
static inline HOT_INLINE uint32_t NextInputByte()
{
    if (!decoderState.phantomBits && FetchInputByte(&decoderState.lastInputByte))
        return decoderState.lastInputByte;
    decoderState.phantomBits += 8;
    return decoderState.lastInputByte;
}

// DecodeBlockData keeps the bit state and the source's cursors in locals: bits and held, next and left,
// last, the byte delivered last, and phantom, the look-ahead bits added after the end of input. A byte
// that the cursors hold is taken at once; otherwise the cursors and the last byte go back to the shared
// state for NextInputByte (a refill, or the end of input).
#define NEED_BITS(n)                                      \
    while (held < static_cast<uint32_t>(n)) {             \
        if (left) {                                       \
            --left;                                       \
            last = *next++;                               \
        } else {                                          \
            inputNext = next;                             \
            inputLeft = 0;                                \
            decoderState.lastInputByte = static_cast<uint16_t>(last); \
            last = NextInputByte();                       \
            next = inputNext;                             \
            left = inputLeft;                             \
            phantom = decoderState.phantomBits;           \
        }                                                 \
        bits |= last << held;                             \
        held += 8;                                        \
    }
#define DROP_BITS(n) (bits >>= (n), held -= (n))
#define INPUT_OVERRUN() (held < phantom)

// The block headers read through the shared state.
static void NeedBits(uint32_t n)
{
    while (decoderState.bitCount < n) {
        decoderState.bitBuffer |= NextInputByte() << decoderState.bitCount;
        decoderState.bitCount += 8;
    }
}

static void DropBits(uint32_t n)
{
    decoderState.bitBuffer >>= n;
    decoderState.bitCount -= n;
}

static uint32_t ReadBits(uint32_t n)
{
    NeedBits(n);
    const uint32_t value = decoderState.bitBuffer & bitMasks[n];
    DropBits(n);
    return value;
}

// Whether the stream has consumed bits that no input byte delivered.
static int InputOverrun()
{
    return decoderState.bitCount < decoderState.phantomBits;
}

// ---- window ---------------------------------------------------------------------------------------
void EmitWindow(uint32_t count)
{
    const uint8_t *source = decodeWindow;
    while (count) {
        uint32_t piece = IoPieceSize - outputFill;
        if (piece > count)
            piece = count;
        uint32_t copied = OutputRoom();
        if (copied > piece)
            copied = piece;
        __builtin_memcpy(outputNext, source, copied);
        outputNext += copied;
        outputFill += piece;
        if (outputFill == IoPieceSize)
            FlushOutputBuffer();
        source += piece;
        count -= piece;
    }
}

int DecodeStoredBlock()
{
    DropBits(decoderState.bitCount & 7);
    const uint32_t length = ReadBits(16);
    const uint32_t check = ReadBits(16);
    if (InputOverrun() || (length ^ 0xFFFF) != check)
        return 1;
    uint8_t *const window = decodeWindow;
    uint32_t pos = decoderState.windowPos;
    for (uint32_t n = length; n; --n) {
        const uint8_t byte = static_cast<uint8_t>(ReadBits(8));
        if (InputOverrun())
            return 1;
        window[pos++] = byte;
        if (pos == WindowSize) {
            EmitWindow(WindowSize);
            pos = 0;
        }
    }
    decoderState.windowPos = static_cast<uint16_t>(pos);
    return 0;
}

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
    uint32_t bits = decoderState.bitBuffer;
    uint32_t held = decoderState.bitCount;
    uint32_t pos = decoderState.windowPos;
    uint32_t last = decoderState.lastInputByte;
    uint32_t phantom = decoderState.phantomBits;
    uint8_t *next = inputNext;
    int32_t left = inputLeft;
    uint8_t *const window = decodeWindow;
    int result = 1;
    for (;;) {
        NEED_BITS(literalBits);
        const DecodeEntry *entry = literalTable + (bits & literalMask);
        uint32_t op = entry->opCode;
        while (op > OpLiteral) {
            if (op == OpInvalid)
                goto done;
            DROP_BITS(entry->codeBits);
            op -= OpLiteral;
            NEED_BITS(op);
            entry = entry->subTable + (bits & bitMasks[op]);
            op = entry->opCode;
        }
        DROP_BITS(entry->codeBits);
        if (INPUT_OVERRUN())
            goto done;
        if (op == OpLiteral) {
            window[pos++] = static_cast<uint8_t>(entry->value);
            if (pos == WindowSize) {
                EmitWindow(WindowSize);
                pos = 0;
            }
            continue;
        }
        if (op == OpEndOfBlock) {
            result = 0;
            goto done;
        }

        NEED_BITS(op);
        const uint32_t length = entry->value + (bits & bitMasks[op]);
        DROP_BITS(op);

        NEED_BITS(distanceBits);
        entry = distanceTable + (bits & distanceMask);
        op = entry->opCode;
        while (op > OpLiteral) {
            if (op == OpInvalid)
                goto done;
            DROP_BITS(entry->codeBits);
            op -= OpLiteral;
            NEED_BITS(op);
            entry = entry->subTable + (bits & bitMasks[op]);
            op = entry->opCode;
        }
        DROP_BITS(entry->codeBits);
        NEED_BITS(op);
        const uint32_t distance = entry->value + (bits & bitMasks[op]);
        DROP_BITS(op);
        if (INPUT_OVERRUN())
            goto done;
        pos = CopyMatch(window, pos, length, distance);
    }
done:
    // The source's cursors always go back; the bit state and the window position only at the block's end.
    inputNext = next;
    inputLeft = left;
    decoderState.lastInputByte = static_cast<uint16_t>(last);
    if (!result) {
        decoderState.bitBuffer = bits;
        decoderState.bitCount = static_cast<uint16_t>(held);
        decoderState.windowPos = static_cast<uint16_t>(pos);
    }
    return result;
}

// ---- blocks and streams ---------------------------------------------------------------------------
int DecodeFixedBlock()
{
    uint16_t lengths[288];
    uint32_t i = 0;
    for (; i < 144; ++i)
        lengths[i] = 8;
    for (; i < 256; ++i)
        lengths[i] = 9;
    for (; i < 280; ++i)
        lengths[i] = 7;
    for (; i < 288; ++i)
        lengths[i] = 8;
    DecodeEntry *literalTree, *distanceTree;
    int32_t literalBits = 7, distanceBits = 5;
    BuildDecodeTable(lengths, 288, 257, LengthBase, LengthExtraBits, &literalTree, &literalBits);
    for (i = 0; i < 30; ++i)
        lengths[i] = 5;
    BuildDecodeTable(lengths, 30, 0, DistanceBase, DistanceExtraBits, &distanceTree, &distanceBits);
    const int result = DecodeBlockData(literalTree, distanceTree, literalBits, distanceBits) ? 1 : 0;
    FreeDecodeTable(literalTree);
    FreeDecodeTable(distanceTree);
    return result;
}

int DecodeDynamicBlock()
{
    uint16_t lengths[286 + 30];
    const uint32_t literalCount = ReadBits(5) + 257;
    const uint32_t distanceCount = ReadBits(5) + 1;
    const uint32_t lengthCodes = ReadBits(4) + 4;
    if (literalCount > 286 || distanceCount > 30)
        return 1;
    for (uint32_t i = 0; i < 19; ++i)
        lengths[CodeLengthOrder[i]] = i < lengthCodes ? static_cast<uint16_t>(ReadBits(3)) : 0;
    if (InputOverrun())
        return 1;

    DecodeEntry *tree;
    int32_t treeBits = 7;
    int result = BuildDecodeTable(lengths, 19, 19, 0, 0, &tree, &treeBits);
    if (result) {
        if (result == 1)
            FreeDecodeTable(tree);
        return result;
    }
    const uint32_t total = literalCount + distanceCount;
    uint32_t i = 0, previous = 0;
    while (i < total) {
        NeedBits(treeBits);
        const DecodeEntry *entry = tree ? tree + (decoderState.bitBuffer & bitMasks[treeBits]) : &NoCodes;
        if (entry->opCode != OpLiteral) {
            result = 1;    // an invalid code (the tree has no links: its root covers the longest code)
            break;
        }
        DropBits(entry->codeBits);
        const uint32_t symbol = entry->value;
        uint32_t repeat, fill;
        if (symbol < 16) {
            repeat = 1;
            fill = previous = symbol;
        } else if (symbol == 16) {
            repeat = 3 + ReadBits(2);
            fill = previous;
        } else {
            repeat = symbol == 17 ? 3 + ReadBits(3) : 11 + ReadBits(7);
            fill = previous = 0;
        }
        if (InputOverrun() || i + repeat > total) {
            result = 1;
            break;
        }
        while (repeat--)
            lengths[i++] = static_cast<uint16_t>(fill);
    }
    FreeDecodeTable(tree);
    if (result)
        return result;

    DecodeEntry *literalTree, *distanceTree;
    int32_t literalBits = LiteralLookupBits, distanceBits = DistanceLookupBits;
    result = BuildDecodeTable(lengths, literalCount, 257, LengthBase, LengthExtraBits, &literalTree, &literalBits);
    if (result) {
        if (result == 1)
            FreeDecodeTable(literalTree);
        return result;
    }
    result = BuildDecodeTable(lengths + literalCount, distanceCount, 0, DistanceBase, DistanceExtraBits,
                              &distanceTree, &distanceBits);
    if (result) {
        FreeDecodeTable(literalTree);
        if (result == 1)
            FreeDecodeTable(distanceTree);
        return result;
    }
    result = DecodeBlockData(literalTree, distanceTree, literalBits, distanceBits) ? 1 : 0;
    FreeDecodeTable(literalTree);
    FreeDecodeTable(distanceTree);
    return result;
}

int DecodeBlock(int *lastBlock)
{
    *lastBlock = static_cast<int>(ReadBits(1));
    const uint32_t type = ReadBits(2);
    if (InputOverrun())
        return 1;
    switch (type) {
    case 0:
        return DecodeStoredBlock();
    case 1:
        return DecodeFixedBlock();
    case 2:
        return DecodeDynamicBlock();
    default:
        return 2;
    }
}

int DecodeStream()
{
    decoderState.windowPos = 0;
    decoderState.bitCount = 0;
    decoderState.bitBuffer = 0;
    decoderState.phantomBits = 0;
    int lastBlock;
    do {
        const int result = DecodeBlock(&lastBlock);
        if (result)
            return result;
    } while (!lastBlock);
    EmitWindow(decoderState.windowPos);
    return 0;
}

int DecodeIntoMemory(const uint8_t *stream, int32_t length, uint8_t *block, uint32_t blockSize)
{
    inputNext = const_cast<uint8_t *>(stream);
    inputLeft = length;
    outputNext = block;
    outputEnd = block + blockSize;
    memoryMode = 1;
    const int result = DecodeStream();
    memoryMode = 0;
    inputNext = 0;
    outputNext = 0;
    outputEnd = 0;
    return result;
}
