// The byte source's refill, native: the stream comes from memory in blocks of at most `chunk` bytes, as
// the archive's data come in reads of at most 2,048 bytes; the first block may be shorter (firstChunk),
// which moves every later block boundary. Each block lands in an allocation of exactly its size, so an
// address sanitizer sees any read past the piece.
#pragma once
#include <stddef.h>
#include <stdint.h>

// pauseAt: the refill at that offset brings nothing, once, and the ones after it go on with the rest (as a
// volume that ends early can); by default the source only runs dry at its end.
void SetMemorySource(const uint8_t *data, size_t size, size_t chunk, size_t pauseAt = SIZE_MAX,
                     size_t firstChunk = 0);
// Refills that brought nothing, and bytes delivered, since SetMemorySource.
int EmptyRefills();
size_t SourceDelivered();
