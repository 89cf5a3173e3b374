/*
 * Copies, compares and fills byte blocks with plain loops; the copy moves word-sized pieces
 * through a local buffer, so neither pointer has to be aligned.
 */
#include "blocks.h"

void *CopyBlock(void *destination, const void *source, uint32_t count)
{
    // The blocks never overlap, so whole words give the bytes' result: two words a step while they
    // last, then one, then the bytes.
    uint8_t *to = static_cast<uint8_t *>(destination);
    const uint8_t *from = static_cast<const uint8_t *>(source);
    for (; count >= 2 * sizeof(uintptr_t); count -= 2 * sizeof(uintptr_t)) {
        uintptr_t word[2];
        __builtin_memcpy(word, from, sizeof word);
        __builtin_memcpy(to, word, sizeof word);
        from += sizeof word;
        to += sizeof word;
    }
    // After the loop fewer than two words remain: with 8-byte words and 13 bytes left, one word
    // goes here and the last 5 go byte by byte.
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
    return destination;
}

// Gives only 1 or 0, never an ordering, and stops at the first unequal byte; a count of zero gives
// 0.
int BlocksDiffer(const void *first, const void *second, uint32_t count)
{
    const uint8_t *a = static_cast<const uint8_t *>(first);
    const uint8_t *b = static_cast<const uint8_t *>(second);
    while (count--)
        if (*a++ != *b++)
            return 1;
    return 0;
}

void *FillBlock(void *destination, int value, uint32_t count)
{
    uint8_t *to = static_cast<uint8_t *>(destination);
    // Only the low byte of value is used, so 0x1FF fills with 0xFF.
    const uint8_t byte = static_cast<uint8_t>(value);
    while (count--)
        *to++ = byte;
    return destination;
}
