// Copy, compare and fill blocks of bytes: the program's own, used instead of library routines.
#pragma once
#include <stdint.h>

void *CopyBlock(void *destination, const void *source, uint32_t count);
int BlocksDiffer(const void *first, const void *second, uint32_t count);
void *FillBlock(void *destination, int value, uint32_t count);
