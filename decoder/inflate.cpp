// Raw DEFLATE streams: the bit reader, the 32 KB window and its emission, stored blocks, the decoding of
// codes through the lookup trees, and the block and stream structure.
//
// End of input: once the source answers no byte, the bit reader adds the last byte again as look-ahead
// and counts those bits in phantomBits. They sit above every real bit, so the stream has consumed a bit
// that no byte delivered exactly when fewer bits are held than were added that way. That is checked
// before anything is written to the window and before each header decision, and ends the stream with 1.
#include "bitreader.h"
#include "blocks.h"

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


// ---- window --------------------------------------------------------------------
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
        CopyBlock(outputNext, source, copied);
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

// A dynamic block's header sends its two code sets as code lengths: the HLIT literal/length lengths and
// right after them the HDIST distance lengths, as one sequence. That sequence is itself Huffman coded, with
// a small third code, the code-length code, whose own lengths come first, 3 bits each.
enum {
    MaxLiteralCodes = 286,     // HLIT can say 288: symbols 286 and 287 have no meaning
    MaxDistanceCodes = 30,     // HDIST can say 32: distances 30 and 31 neither
    CodeLengthSymbols = 19,    // 0 to 15 a length; 16, 17 and 18 runs
    CodeLengthLookupBits = 7,  // its codes have at most 7 bits: one lookup, no sub-tables
};

// The code-length code's lengths: `given` of them, 3 bits each, for the code-length symbols in
// CodeLengthOrder, which puts the likeliest first so that a header can leave out the tail. The symbols left
// out have no code.
static void ReadCodeLengthCode(BitCursor &c, uint32_t given, uint16_t *lengths)
{
    for (uint32_t i = 0; i < CodeLengthSymbols; ++i)
        lengths[CodeLengthOrder[i]] = i < given ? static_cast<uint16_t>(ReadBits(c, 3)) : 0;
}

// Reads `total` code lengths through the code-length tree. Symbols 0 to 15 are a length; 16 repeats the
// last length given directly 3 to 6 times; 17 and 18 are runs of 3 to 10 and 11 to 138 zeros, after which
// a 16 repeats 0 (as it does before any length). A run may go on from the literal/length lengths into the
// distance lengths, but not past the last of them. 0 when all are read; 1 on an invalid code, a run past
// the end or input used up.
static int ReadCodeLengths(BitCursor &c, const DecodeEntry *tree, int32_t treeBits, uint16_t *lengths,
                           uint32_t total)
{
    uint32_t repeated = 0;   // what a 16 repeats
    for (uint32_t i = 0; i < total;) {
        const DecodeEntry *entry = DecodeSymbol(c, tree, treeBits, bitMasks[treeBits]);
        if (entry->opCode != OpLiteral)
            return 1;
        const uint32_t symbol = entry->value;
        uint32_t length = 0, count = 1;   // count lengths to write
        if (symbol < 16) {
            length = repeated = symbol;
        } else if (symbol == 16) {
            length = repeated;
            count = 3 + ReadBits(c, 2);
        } else {
            repeated = 0;
            count = symbol == 17 ? 3 + ReadBits(c, 3) : 11 + ReadBits(c, 7);
        }
        if (InputOverrun(c) || count > total - i)
            return 1;
        while (count--)
            lengths[i++] = static_cast<uint16_t>(length);
    }
    return 0;
}

// Reads the header's code lengths: the code-length code, then through it the `total` lengths of the two
// code sets. 0 when they are all read, else the block's result.
static int ReadHeaderLengths(BitCursor &c, uint32_t lengthCodes, uint16_t *lengths, uint32_t total)
{
    ReadCodeLengthCode(c, lengthCodes, lengths);
    if (InputOverrun(c))
        return 1;
    DecodeEntry *tree;
    int32_t treeBits = CodeLengthLookupBits;
    const int codeLengthSet = BuildDecodeTable(lengths, CodeLengthSymbols, CodeLengthSymbols, 0, 0, &tree, &treeBits);
    if (codeLengthSet == 2)
        return 2;   // over-subscribed: nothing was built
    // An incomplete code-length code (other than a single code of 1 bit) is refused, and one without codes
    // cannot send a single length.
    int read = 1;
    if (codeLengthSet == 0 && tree)
        read = ReadCodeLengths(c, tree, treeBits, lengths, total);
    FreeDecodeTable(tree);
    return read;
}

// Builds the literal/length and the distance tree from their lengths and decodes the block's data with
// them. The table builder's results are the block's: 1 for an incomplete set (a gap in the codes would be
// a code of nothing), 2 for an over-subscribed one. Either tree may be none, for a set without codes:
// reading from it is then an invalid code.
static int DecodeWithLengths(const uint16_t *lengths, uint32_t literalCount, uint32_t distanceCount)
{
    DecodeEntry *literalTree, *distanceTree;
    int32_t literalBits = LiteralLookupBits, distanceBits = DistanceLookupBits;
    // Literal/length symbols from 257 on are lengths: base and extra bits from the length tables.
    const int literalSet = BuildDecodeTable(lengths, literalCount, 257, LengthBase, LengthExtraBits, &literalTree,
                                            &literalBits);
    if (literalSet == 2)
        return 2;   // nothing was built
    int result = literalSet;
    if (literalSet == 0) {
        const int distanceSet = BuildDecodeTable(lengths + literalCount, distanceCount, 0, DistanceBase,
                                                 DistanceExtraBits, &distanceTree, &distanceBits);
        result = distanceSet;
        if (distanceSet == 0)
            result = DecodeBlockData(literalTree, distanceTree, literalBits, distanceBits) ? 1 : 0;
        if (distanceSet != 2)
            FreeDecodeTable(distanceTree);
    }
    FreeDecodeTable(literalTree);
    return result;
}

int DecodeDynamicBlock()
{
    BitCursor c;
    LoadCursor(c);
    // All three counts are read before any is tested.
    const uint32_t literalCount = ReadBits(c, 5) + 257;
    const uint32_t distanceCount = ReadBits(c, 5) + 1;
    const uint32_t lengthCodes = ReadBits(c, 4) + 4;
    // Counts past the meaningful symbols would also run past the length array.
    uint16_t lengths[MaxLiteralCodes + MaxDistanceCodes];
    int header = 1;
    if (literalCount <= MaxLiteralCodes && distanceCount <= MaxDistanceCodes)
        header = ReadHeaderLengths(c, lengthCodes, lengths, literalCount + distanceCount);
    SaveCursor(c);   // the block's data begin here
    if (header)
        return header;
    return DecodeWithLengths(lengths, literalCount, distanceCount);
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

// The bits the decoder holds, less those it added after the input ran out, which no byte delivered. A
// complete stream leaves fewer than 8.
uint32_t UnusedLookAheadBytes()
{
    const uint32_t held = decoderState.bitCount, phantom = decoderState.phantomBits;
    return held > phantom ? (held - phantom) / 8 : 0;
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
