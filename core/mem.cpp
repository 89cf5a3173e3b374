/*
 * Fixed, zero-filled local-heap blocks; freeing a null block does nothing.
 */
#include "sfx.h"

void *AllocLocalBlock(uint32_t size)
{
    return LocalAlloc(LPTR, size);
}

void FreeLocalBlock(void *block)
{
    if (block)
        LocalFree(block);
}
