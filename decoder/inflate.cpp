// Raw DEFLATE streams: the bit reader, the 32 KB window and its emission, stored blocks, the decoding of
// codes through the lookup trees, and the block and stream structure.
//
// End of input: once the source answers no byte, the bit reader adds the last byte again as look-ahead
// and counts those bits in phantomBits. They sit above every real bit, so the stream has consumed a bit
// that no byte delivered exactly when fewer bits are held than were added that way. That is checked
// before anything is written to the window and before each header decision, and ends the stream with 1.
#include "bitreader.h"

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


// ---- window, source and sink --------------------------------------------------------------------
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
        CopyBytes(outputNext, source, copied);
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
    uint32_t length = ReadBits(c, 16);
    const uint32_t check = ReadBits(c, 16);
    SaveCursor(c);
    if (InputOverrun(c) || (length ^ 0xFFFF) != check)
        return 1;
    // The reader holds no bits now (at most 16 were left after the alignment, and LEN and NLEN took
    // them): the block's bytes come straight from the source, a run at a time.
    uint32_t pos = decoderState.windowPos;
    int result = 0;
    while (length) {
        const uint32_t room = WindowSize - pos;
        const uint32_t count = TakeInput(decodeWindow + pos, room < length ? room : length);
        if (!count) {
            // As the bit reader meets the end of input: one byte of look-ahead that no byte delivered.
            decoderState.phantomBits = 8;
            result = 1;
            break;
        }
        pos += count;
        length -= count;
        decoderState.lastInputByte = decodeWindow[pos - 1];
        if (pos == WindowSize) {
            EmitWindow(WindowSize);
            pos = 0;
        }
    }
    decoderState.windowPos = static_cast<uint16_t>(pos);
    return result;
}

// ---- the byte path through a Huffman block ----------------------------------------------------------
// Bytes go in rising order, so a source that overlaps the destination repeats what the copy just wrote.
uint32_t CopyMatch(uint8_t *window, uint32_t pos, uint32_t length, uint32_t distance)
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
            EmitWindow(WindowSize);
            pos = 0;
        }
        if (!length)
            return pos;
    }
}

int DecodeBytewise(BitCursor &c, const BlockCodes &codes, uint32_t &pos)
{
    uint8_t *const window = decodeWindow;
    for (;;) {
        const DecodeEntry *entry = DecodeSymbol(c, codes.literalTable, codes.literalBits, bitMasks[codes.literalBits]);
        uint32_t op = entry->opCode;
        if (InputOverrun(c))
            return 1;
        if (op == OpLiteral) {
            pos = PutByte(window, pos, entry->value);
        } else if (op == OpEndOfBlock) {
            return 0;
        } else if (op == OpInvalid) {
            return 1;
        } else {
            const uint32_t length = entry->value + ReadBits(c, op);
            entry = DecodeSymbol(c, codes.distanceTable, codes.distanceBits, bitMasks[codes.distanceBits]);
            op = entry->opCode;
            if (op == OpInvalid)
                return 1;
            const uint32_t distance = entry->value + ReadBits(c, op);
            if (InputOverrun(c))
                return 1;
            pos = CopyMatch(window, pos, length, distance);
        }
        if (c.left >= int32_t(FastResumeLeft))
            return -1;
    }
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
            result = DecodeBlockData(literalTree, distanceTree, literalBits, distanceBits) ? 1 : 0;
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
        return DecodeStoredBlock();
    if (type == 1)
        return DecodeFixedBlock();
    if (type == 2)
        return DecodeDynamicBlock();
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
