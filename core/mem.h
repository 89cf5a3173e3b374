// Zero-filled blocks from the local heap, for the decoder's tables and the engine's work areas.
#pragma once
#include <stdint.h>

void *AllocLocalBlock(uint32_t size);
void FreeLocalBlock(void *block);
