#include "blocks.h"

void *CopyBlock(void *destination, const void *source, uint32_t count)
{
    uint8_t *to = static_cast<uint8_t *>(destination);
    const uint8_t *from = static_cast<const uint8_t *>(source);
    while (count--)
        *to++ = *from++;
    return destination;
}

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
    const uint8_t byte = static_cast<uint8_t>(value);
    while (count--)
        *to++ = byte;
    return destination;
}
