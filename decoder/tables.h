// The decoding tables: the lookup tree of one canonical code set.
#pragma once
#include <stdint.h>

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
