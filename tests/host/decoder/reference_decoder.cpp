// The decoder as it stood before its fast paths: a bit reader that fetches one byte at a time, exactly
// as many as each step asks for, and byte-wise copies. The tests run it beside the decoder to show that
// the fast paths change nothing that can be seen: results, output, the window, and where the byte source
// stands after every stream.
#include "reference_decoder.h"
#include "stream.h"

namespace reference {

DecoderState decoderState;

#ifdef __OPTIMIZE_SIZE__
#define HOT_INLINE
#else
#define HOT_INLINE __attribute__((always_inline))
#endif

// ---- bit reader -----------------------------------------------------------------------------------
// Working copies of the bit state and of the source's cursors. Every routine loads them on entry and
// writes them back when it is done, so the block loop keeps them in registers.
struct BitCursor {
    uint32_t bits;      // bitBuffer
    uint32_t held;      // bitCount
    uint8_t *next;      // inputNext
    int32_t left;       // inputLeft
    uint32_t last;      // lastInputByte
    uint32_t phantom;   // phantomBits
};

static inline HOT_INLINE void LoadCursor(BitCursor &c)
{
    c.bits = decoderState.bitBuffer;
    c.held = decoderState.bitCount;
    c.next = inputNext;
    c.left = inputLeft;
    c.last = decoderState.lastInputByte;
    c.phantom = decoderState.phantomBits;
}

static inline HOT_INLINE void SaveCursor(const BitCursor &c)
{
    decoderState.bitBuffer = c.bits;
    decoderState.bitCount = static_cast<uint16_t>(c.held);
    inputNext = c.next;
    inputLeft = c.left;
    decoderState.lastInputByte = static_cast<uint16_t>(c.last);
    decoderState.phantomBits = static_cast<uint16_t>(c.phantom);
}

// The source's cursors are used up: FetchInputByte refills them, or answers no byte, after which the
// last byte is added again as look-ahead (and never asked for again in this stream).
static inline HOT_INLINE void FetchSlowly(BitCursor &c)
{
    inputNext = c.next;
    inputLeft = 0;
    if (!c.phantom && FetchInputByte(&decoderState.lastInputByte)) {
        c.last = decoderState.lastInputByte;
        c.next = inputNext;
        c.left = inputLeft;
    } else {
        c.phantom += 8;
    }
}

// Need n bits (at most 16): whole bytes are fetched, one at a time, until at least n are held.
static inline HOT_INLINE void NeedBits(BitCursor &c, uint32_t n)
{
    while (c.held < n) {
        if (c.left) {
            --c.left;
            c.last = *c.next++;
        } else {
            FetchSlowly(c);
        }
        c.bits |= c.last << c.held;
        c.held += 8;
    }
}

static inline HOT_INLINE void DropBits(BitCursor &c, uint32_t n)
{
    c.bits >>= n;
    c.held -= n;
}

static inline HOT_INLINE uint32_t ReadBits(BitCursor &c, uint32_t n)
{
    NeedBits(c, n);
    const uint32_t value = c.bits & bitMasks[n];
    DropBits(c, n);
    return value;
}

// Whether the stream has consumed bits that no input byte delivered.
static inline HOT_INLINE int InputOverrun(const BitCursor &c)
{
    return c.held < c.phantom;
}

// Looks up one code: the root by the tree's lookup bits, then through links. The entry comes back with
// its bits dropped; for an invalid entry that no longer matters, the stream ends.
static inline HOT_INLINE const DecodeEntry *DecodeSymbol(BitCursor &c, const DecodeEntry *table, uint32_t lookupBits,
                                                         uint32_t lookupMask)
{
    NeedBits(c, lookupBits);
    const DecodeEntry *entry = table + (c.bits & lookupMask);
    uint32_t op;
    while ((op = entry->opCode) > OpLiteral) {
        if (op == OpInvalid)
            break;
        DropBits(c, entry->codeBits);
        op -= OpLiteral;
        NeedBits(c, op);
        entry = entry->subTable + (c.bits & bitMasks[op]);
    }
    DropBits(c, entry->codeBits);
    return entry;
}

// Puts one byte into the window; a full window is emitted. The next window position.
static inline HOT_INLINE uint32_t PutByte(uint8_t *window, uint32_t pos, uint32_t byte)
{
    window[pos++] = static_cast<uint8_t>(byte);
    if (pos == WindowSize) {
        reference::EmitWindow(WindowSize);
        pos = 0;
    }
    return pos;
}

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
        while (run--)
            *to++ = *from++;
        if (pos == WindowSize) {
            reference::EmitWindow(WindowSize);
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
    BitCursor c;
    LoadCursor(c);
    DropBits(c, c.held & 7);
    const uint32_t length = ReadBits(c, 16);
    const uint32_t check = ReadBits(c, 16);
    int result = 1;
    if (!InputOverrun(c) && (length ^ 0xFFFF) == check) {
        uint8_t *const window = decodeWindow;
        uint32_t pos = decoderState.windowPos;
        uint32_t n = length;
        for (; n; --n) {
            const uint32_t byte = ReadBits(c, 8);
            if (InputOverrun(c))
                break;
            pos = PutByte(window, pos, byte);
        }
        decoderState.windowPos = static_cast<uint16_t>(pos);
        result = n ? 1 : 0;
    }
    SaveCursor(c);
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
    const int result = reference::DecodeBlockData(literalTree, distanceTree, literalBits, distanceBits) ? 1 : 0;
    FreeDecodeTable(literalTree);
    FreeDecodeTable(distanceTree);
    return result;
}

int DecodeDynamicBlock()
{
    uint16_t lengths[286 + 30];
    BitCursor c;
    LoadCursor(c);
    const uint32_t literalCount = ReadBits(c, 5) + 257;
    const uint32_t distanceCount = ReadBits(c, 5) + 1;
    const uint32_t lengthCodes = ReadBits(c, 4) + 4;
    int result = 1;
    DecodeEntry *tree = 0;
    if (literalCount > 286 || distanceCount > 30)
        goto failed;
    for (uint32_t i = 0; i < 19; ++i)
        lengths[CodeLengthOrder[i]] = i < lengthCodes ? static_cast<uint16_t>(ReadBits(c, 3)) : 0;
    if (InputOverrun(c))
        goto failed;
    {
        int32_t treeBits = 7;
        result = BuildDecodeTable(lengths, 19, 19, 0, 0, &tree, &treeBits);
        if (result == 2)
            goto failed;
        if (!tree)
            result = 1;   // no code-length codes: the first symbol is an invalid code
        const uint32_t total = literalCount + distanceCount;
        uint32_t i = 0, previous = 0;
        while (!result && i < total) {
            // One table without links: the lookup bits came down to the longest code.
            const DecodeEntry *entry = DecodeSymbol(c, tree, treeBits, bitMasks[treeBits]);
            const uint32_t symbol = entry->value;
            uint32_t repeat = 1, fill = previous;
            if (entry->opCode != OpLiteral)
                repeat = ~0u;   // an invalid code
            else if (symbol < 16)
                fill = previous = symbol;
            else if (symbol == 16)
                repeat = 3 + ReadBits(c, 2);
            else if (symbol == 17)
                repeat = 3 + ReadBits(c, 3), fill = previous = 0;
            else
                repeat = 11 + ReadBits(c, 7), fill = previous = 0;
            if (InputOverrun(c) || repeat > total - i) {
                result = 1;
                break;
            }
            while (repeat--)
                lengths[i++] = static_cast<uint16_t>(fill);
        }
        FreeDecodeTable(tree);
        if (result)
            goto failed;
    }
    SaveCursor(c);
    {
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
        if (!result)
            result = reference::DecodeBlockData(literalTree, distanceTree, literalBits, distanceBits) ? 1 : 0;
        FreeDecodeTable(literalTree);
        if (result != 2)
            FreeDecodeTable(distanceTree);
        return result;
    }
failed:
    SaveCursor(c);
    return result;
}

int DecodeBlock(int *lastBlock)
{
    BitCursor c;
    LoadCursor(c);
    *lastBlock = static_cast<int>(ReadBits(c, 1));
    const uint32_t type = ReadBits(c, 2);
    SaveCursor(c);
    if (InputOverrun(c))
        return 1;
    if (type == 0)
        return reference::DecodeStoredBlock();
    if (type == 1)
        return reference::DecodeFixedBlock();
    if (type == 2)
        return reference::DecodeDynamicBlock();
    return 2;
}

int DecodeStream()
{
    decoderState.windowPos = 0;
    decoderState.bitCount = 0;
    decoderState.bitBuffer = 0;
    decoderState.phantomBits = 0;
    int lastBlock;
    do {
        const int result = reference::DecodeBlock(&lastBlock);
        if (result)
            return result;
    } while (!lastBlock);
    reference::EmitWindow(decoderState.windowPos);
    return 0;
}

}
