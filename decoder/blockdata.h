// The decoder's inner loop: a Huffman block's data, literals and matches, into the window.
#pragma once
#include <stdint.h>
#include "tables.h"

// Decodes a Huffman block's data up to its end-of-block code: 0 at the end, 1 on an invalid code.
int DecodeBlockData(const DecodeEntry *literalTable, const DecodeEntry *distanceTable, int32_t literalBits,
                    int32_t distanceBits);
