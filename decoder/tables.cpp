// Lookup trees for canonical Huffman codes: a root of 2^L entries indexed by the stream's next L bits,
// longer codes continuing in sub-tables. Filler codes complete an incomplete set as invalid entries, so
// that every slot a lookup can reach holds something.
//
// A code set is given by one length per symbol. Its codes are handed out in canonical order (shorter codes
// first, equal lengths by symbol number, each code one more than the one before), and the stream sends a
// code's first bit first: so a table is indexed with the code read backwards, its first bit as bit 0.
#include "inflate.h"
#include "abort.h"
#include "mem.h"

enum { MaxCodeBits = 16, MaxSymbols = 288 };

int FreeDecodeTable(DecodeEntry *table)
{
    while (table) {
        DecodeEntry *block = table - 1;   // the list link stands in front of each table
        table = block->subTable;
        FreeLocalBlock(block);
    }
    return 0;
}

// Counts into the zeroed lengthCount[b] how many symbols have a code of b bits; lengthCount[0] counts
// those without a code.
static void CountLengths(const uint16_t *lengths, uint32_t count, uint32_t *lengthCount)
{
    for (uint32_t i = 0; i < count; ++i)
        ++lengthCount[lengths[i]];
}

// How many patterns of the longest length the codes leave unused: the filler codes that complete the set.
// -1 when the lengths ask for more codes than there are patterns (an over-subscribed set, no prefix code).
static int32_t UnusedPatterns(const uint32_t *lengthCount, uint32_t shortest, uint32_t longest)
{
    // Patterns still free at length b; each free pattern of b bits makes two of b + 1.
    int32_t left = 1 << shortest;
    for (uint32_t b = shortest; b < longest; ++b) {
        left -= lengthCount[b];
        if (left < 0)
            return -1;
        left <<= 1;
    }
    left -= lengthCount[longest];
    return left < 0 ? -1 : left;
}

// The symbols that have a code, in canonical order: by length, then by number.
static void SortSymbols(const uint16_t *lengths, uint32_t count, const uint32_t *lengthCount, uint16_t *order)
{
    // start[b]: where the symbols of length b begin in order[].
    uint32_t start[MaxCodeBits + 1];
    uint32_t at = 0;
    for (uint32_t b = 1; b <= MaxCodeBits; ++b) {
        start[b] = at;
        at += lengthCount[b];
    }
    for (uint32_t i = 0; i < count; ++i)
        if (lengths[i])
            order[start[lengths[i]]++] = static_cast<uint16_t>(i);
}

// The tree while its codes are laid: the code set and the stack of open tables, from the root down to the
// table that the current code ends in.
struct TreeBuilder {
    const uint16_t *order;           // symbols in canonical order; the filler codes follow the last of them
    uint32_t symbolCodes;            // how many codes belong to a symbol
    uint32_t simpleCount;            // symbols below it stand for themselves
    const uint16_t *baseTable;       // for the others: the base of a length or distance...
    const uint16_t *extraTable;      // ...and its extra bits (99 for a symbol without meaning)
    uint32_t rootBits;               // L: a table at depth d starts d × L bits into a code
    uint32_t longest;                // the longest code
    uint32_t *codesLeft;             // codes of each length not laid yet (filler codes included)
    DecodeEntry *root;
    DecodeEntry *newest;             // the table made last, the end of the list
    int32_t depth;                   // the deepest open table; -1 before the root is opened
    uint32_t start;                  // code bits in front of the deepest open table
    DecodeEntry *open[MaxCodeBits + 1];
    uint32_t openBits[MaxCodeBits + 1];   // each open table's index width: 2^j entries
    uint32_t prefix[MaxCodeBits + 1];     // the code bits in front of each open table, read backwards
};

// Index bits for a table opened `start` bits into the codes, for a code of `length` bits. It starts with
// the bits that this code needs past `start` and widens one bit at a time while the codes not yet laid, of
// the lengths it then covers, would leave slots of it free; never past L or the longest code. So a table
// takes in the longer codes that follow its first one, and stays narrow where they are few.
static uint32_t TableWidth(const TreeBuilder &t, uint32_t length, uint32_t start)
{
    const uint32_t limit = t.longest - start < t.rootBits ? t.longest - start : t.rootBits;
    uint32_t width = length - start;
    // A code more than L bits past the table's start (only in an incomplete set, which no block decodes
    // with) passes through a table of L bits to a deeper one, like every other.
    if (width > limit)
        width = limit;
    // Slots of a 2^width table that the codes of up to start + width bits leave free.
    int32_t spare = (1 << width) - static_cast<int32_t>(t.codesLeft[length]);
    while (spare > 0 && width < limit) {
        ++width;
        spare = 2 * spare - static_cast<int32_t>(t.codesLeft[start + width]);
    }
    return width;
}

// Opens a table one depth below the deepest open one for the code `pattern` of `length` bits: allocates it,
// appends it to the tree's list and links it from its parent. A failed allocation releases the tree so far
// and takes the abort jump.
static void OpenTable(TreeBuilder &t, uint32_t length, uint32_t pattern)
{
    ++t.depth;
    t.start += t.rootBits;
    const uint32_t width = TableWidth(t, length, t.start);
    DecodeEntry *block = static_cast<DecodeEntry *>(AllocLocalBlock(((1u << width) + 1) * sizeof(DecodeEntry)));
    if (!block) {
        FreeDecodeTable(t.root);
        ShowErrorAndAbort(NotEnoughMemoryText);
    }
    DecodeEntry *table = block + 1;   // the block's first entry links the tree's tables into a list
    if (t.newest)
        t.newest[-1].subTable = table;
    else
        t.root = table;
    t.newest = table;
    const uint32_t prefix = pattern & ((1u << t.start) - 1);
    t.open[t.depth] = table;
    t.openBits[t.depth] = width;
    t.prefix[t.depth] = prefix;
    if (t.depth) {
        // The parent's slot for this prefix: the L bits of it that the parent is indexed with.
        DecodeEntry &link = t.open[t.depth - 1][prefix >> (t.start - t.rootBits)];
        link.opCode = static_cast<uint8_t>(OpLiteral + width);
        link.codeBits = static_cast<uint8_t>(t.rootBits);
        link.subTable = table;
    }
}

// The entry for the code at position `position` of the canonical order. A filler code is invalid; a simple
// symbol stands for itself (a literal or a code-length symbol below 256, the end of block from 256 on);
// every other symbol takes its base and extra bits from the caller's tables.
static DecodeEntry CodeEntry(const TreeBuilder &t, uint32_t position, uint32_t codeBits)
{
    DecodeEntry entry;
    entry.subTable = 0;
    entry.codeBits = static_cast<uint8_t>(codeBits);
    if (position >= t.symbolCodes) {
        entry.opCode = OpInvalid;
    } else {
        const uint32_t symbol = t.order[position];
        if (symbol < t.simpleCount) {
            entry.opCode = symbol < 256 ? OpLiteral : OpEndOfBlock;
            entry.value = static_cast<uint16_t>(symbol);
        } else {
            entry.opCode = static_cast<uint8_t>(t.extraTable[symbol - t.simpleCount]);
            entry.value = t.baseTable[symbol - t.simpleCount];
        }
    }
    return entry;
}

// Stores the entry of a code in the deepest open table, in every slot whose low bits are the code's bits
// past the table's start: the bits above them belong to the codes that follow it in the stream.
static void StoreCode(const TreeBuilder &t, uint32_t length, uint32_t pattern, const DecodeEntry &entry)
{
    DecodeEntry *table = t.open[t.depth];
    const uint32_t size = 1u << t.openBits[t.depth];
    const uint32_t step = 1u << (length - t.start);
    for (uint32_t i = pattern >> t.start; i < size; i += step)
        table[i] = entry;
}

// The next canonical code of the same length, read backwards. Adding one to a code clears its trailing
// ones and sets the zero in front of them; read backwards, those are the pattern's top bits. 0 after the
// last code of that length.
static uint32_t NextPattern(uint32_t pattern, uint32_t length)
{
    uint32_t bit = 1u << (length - 1);
    while (pattern & bit)
        bit >>= 1;
    return bit ? (pattern & (bit - 1)) + bit : 0;
}

// Closes the open tables that the next code no longer passes through: those whose prefix it does not share.
static void CloseTables(TreeBuilder &t, uint32_t pattern)
{
    while ((pattern & ((1u << t.start) - 1)) != t.prefix[t.depth]) {
        --t.depth;
        t.start -= t.rootBits;
    }
}

int BuildDecodeTable(const uint16_t *lengths, uint32_t count, uint32_t simpleCount, const uint16_t *baseTable,
                     const uint16_t *extraTable, DecodeEntry **table, int32_t *lookupBits)
{
    uint32_t lengthCount[MaxCodeBits + 1] = {};
    CountLengths(lengths, count, lengthCount);
    if (lengthCount[0] == count) {
        // No codes, no tree: reading a symbol from it is an invalid code. A block may still never need one
        // (a block of literals has no distance codes).
        *table = 0;
        *lookupBits = 0;
        return 0;
    }

    int32_t shortest = 1, longest = MaxCodeBits;
    while (!lengthCount[shortest])
        ++shortest;
    while (!lengthCount[longest])
        --longest;
    // The root is indexed with the bits asked for, but never fewer than the shortest code (a slot always
    // holds a whole code or a link) nor more than the longest (wider would only repeat its entries).
    int32_t rootBits = *lookupBits;
    if (rootBits < shortest)
        rootBits = shortest;
    if (rootBits > longest)
        rootBits = longest;
    *lookupBits = rootBits;

    const int32_t fillers = UnusedPatterns(lengthCount, shortest, longest);
    if (fillers < 0)
        return 2;
    // Filler codes are codes of the longest length that belong to no symbol: with them every bit pattern
    // leads to an entry, so a lookup never needs a bounds check.
    lengthCount[longest] += fillers;

    uint16_t order[MaxSymbols];
    TreeBuilder t;
    SortSymbols(lengths, count, lengthCount, order);
    t.order = order;
    t.symbolCodes = count - lengthCount[0];
    t.simpleCount = simpleCount;
    t.baseTable = baseTable;
    t.extraTable = extraTable;
    t.rootBits = rootBits;
    t.longest = longest;
    t.codesLeft = lengthCount;   // from here the count of a length falls as its codes are laid
    t.root = 0;
    t.newest = 0;
    t.depth = -1;
    t.start = 0u - rootBits;     // -L, so that the first code opens the root at bit 0

    uint32_t pattern = 0;        // the current code, read backwards
    uint32_t position = 0;       // its place in the canonical order
    for (uint32_t length = shortest; length <= static_cast<uint32_t>(longest); ++length) {
        for (; lengthCount[length]; --lengthCount[length], ++position) {
            while (length > t.start + t.rootBits)   // the code runs past the deepest open table
                OpenTable(t, length, pattern);
            StoreCode(t, length, pattern, CodeEntry(t, position, length - t.start));
            pattern = NextPattern(pattern, length);
            CloseTables(t, pattern);
        }
    }
    *table = t.root;
    // A set whose only code has 1 bit is accepted as it is: its other pattern is simply invalid.
    return fillers && longest > 1 ? 1 : 0;
}
