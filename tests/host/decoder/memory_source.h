// The byte source's refill, native: the stream comes from memory in blocks of at most `chunk` bytes, as
// the archive's data come in reads of at most 2,048 bytes.
#pragma once
#include <stddef.h>
#include <stdint.h>

void SetMemorySource(const uint8_t *data, size_t size, size_t chunk);
