// Lookup trees for canonical Huffman codes: a root of 2^L entries indexed by the stream's next L bits,
// longer codes continuing in sub-tables. Filler codes complete an incomplete set as invalid entries, so
// that every slot a lookup can reach holds something.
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

int BuildDecodeTable(const uint16_t *lengths, uint32_t count, uint32_t simpleCount, const uint16_t *baseTable,
                     const uint16_t *extraTable, DecodeEntry **table, int32_t *lookupBits)
{
    uint32_t lengthCount[MaxCodeBits + 1] = {};
    for (uint32_t i = 0; i < count; ++i)
        ++lengthCount[lengths[i]];
    if (lengthCount[0] == count) {
        *table = 0;
        *lookupBits = 0;
        return 0;
    }

    int32_t minLen = 1, maxLen = MaxCodeBits;
    while (!lengthCount[minLen])
        ++minLen;
    while (!lengthCount[maxLen])
        --maxLen;
    int32_t rootBits = *lookupBits;
    if (rootBits < minLen)
        rootBits = minLen;
    if (rootBits > maxLen)
        rootBits = maxLen;
    *lookupBits = rootBits;

    // Symbols ordered by length, then by number.
    uint16_t order[MaxSymbols];
    uint32_t start[MaxCodeBits + 2];
    start[1] = 0;
    for (int32_t b = 1; b <= MaxCodeBits; ++b)
        start[b + 1] = start[b] + lengthCount[b];
    const uint32_t symbolCodes = start[MaxCodeBits + 1];
    for (uint32_t i = 0; i < count; ++i)
        if (lengths[i])
            order[start[lengths[i]]++] = static_cast<uint16_t>(i);

    // Over-subscription; what is left over becomes filler codes of the longest length.
    int32_t left = 1 << minLen;
    for (int32_t b = minLen; b < maxLen; ++b) {
        left -= lengthCount[b];
        if (left < 0)
            return 2;
        left <<= 1;
    }
    left -= lengthCount[maxLen];
    if (left < 0)
        return 2;
    const int32_t fillers = left;
    lengthCount[maxLen] += fillers;

    // Lay the codes in canonical order with a stack of open tables.
    DecodeEntry *open[MaxCodeBits + 1];
    uint32_t openBits[MaxCodeBits + 1];
    uint32_t prefix[MaxCodeBits + 1];
    DecodeEntry *root = 0;
    DecodeEntry *lastTable = 0;
    int32_t depth = -1;
    int32_t w = -rootBits;         // code bits in front of the deepest open table
    uint32_t pattern = 0;          // the code's bits in stream order, the first as bit 0
    uint32_t next = 0;             // index into order
    // From here lengthCount[k] counts the codes of the current length k not yet laid; the widening rule
    // reads it for k and the full counts of the longer lengths.
    for (int32_t k = minLen; k <= maxLen; ++k) {
        for (; lengthCount[k]; --lengthCount[k]) {
            while (k > w + rootBits) {
                ++depth;
                w += rootBits;
                // Just enough index bits for the codes that share this table's prefix.
                uint32_t j = k - w;
                uint32_t limit = maxLen - w < rootBits ? maxLen - w : rootBits;
                // A code more than L bits past the table's start (only in an incomplete set, which no block
                // decodes with) passes through a table of L bits to a deeper one, like every other.
                if (j > limit)
                    j = limit;
                uint32_t spare = 1u << j;
                if (spare > lengthCount[k] && j < limit) {
                    spare -= lengthCount[k];
                    for (;;) {
                        if (++j == limit)
                            break;
                        spare <<= 1;
                        if (spare <= lengthCount[w + j])
                            break;
                        spare -= lengthCount[w + j];
                    }
                }
                DecodeEntry *block = static_cast<DecodeEntry *>(AllocLocalBlock(((1u << j) + 1) * sizeof(DecodeEntry)));
                if (!block) {
                    FreeDecodeTable(root);
                    ShowErrorAndAbort(NotEnoughMemoryText);
                }
                DecodeEntry *created = block + 1;
                if (lastTable)
                    lastTable[-1].subTable = created;
                else
                    root = created;
                lastTable = created;
                open[depth] = created;
                openBits[depth] = j;
                const uint32_t low = pattern & ((1u << w) - 1);
                prefix[depth] = low;
                if (depth) {
                    DecodeEntry &link = open[depth - 1][low >> (w - rootBits)];
                    link.opCode = static_cast<uint8_t>(OpLiteral + j);
                    link.codeBits = static_cast<uint8_t>(rootBits);
                    link.subTable = created;
                }
            }

            DecodeEntry entry;
            entry.subTable = 0;
            entry.codeBits = static_cast<uint8_t>(k - w);
            if (next >= symbolCodes) {
                entry.opCode = OpInvalid;
            } else {
                const uint32_t symbol = order[next];
                if (symbol < simpleCount) {
                    entry.opCode = symbol < 256 ? OpLiteral : OpEndOfBlock;
                    entry.value = static_cast<uint16_t>(symbol);
                } else {
                    entry.opCode = static_cast<uint8_t>(extraTable[symbol - simpleCount]);
                    entry.value = baseTable[symbol - simpleCount];
                }
            }
            ++next;
            const uint32_t size = 1u << openBits[depth];
            for (uint32_t i = pattern >> w; i < size; i += 1u << (k - w))
                open[depth][i] = entry;

            // The next code: one more, read backwards.
            uint32_t step = 1u << (k - 1);
            while (pattern & step)
                step >>= 1;
            pattern = step ? (pattern & (step - 1)) + step : 0;
            while ((pattern & ((1u << w) - 1)) != prefix[depth]) {
                --depth;
                w -= rootBits;
            }
        }
    }
    *table = root;
    return fillers && maxLen > 1 ? 1 : 0;
}
