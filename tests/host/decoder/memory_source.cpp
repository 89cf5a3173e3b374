#include "memory_source.h"
#include <stdlib.h>
#include <string.h>
#include "stream.h"

static const uint8_t *sourceNext;
static size_t sourceSize, sourceLeft, sourceChunk, sourceFirstChunk;
static uint8_t *piece;

void SetMemorySource(const uint8_t *data, size_t size, size_t chunk, size_t firstChunk)
{
    sourceNext = data;
    sourceSize = sourceLeft = size;
    sourceChunk = chunk < size_t(IoPieceSize) ? chunk : size_t(IoPieceSize);
    sourceFirstChunk = firstChunk && firstChunk < sourceChunk ? firstChunk : sourceChunk;
    inputNext = nullptr;
    inputLeft = 0;
}

size_t SourceDelivered()
{
    return sourceSize - sourceLeft - static_cast<size_t>(inputLeft);
}

int32_t LoadInputBlock()
{
    const size_t chunk = sourceLeft == sourceSize ? sourceFirstChunk : sourceChunk;
    const size_t n = sourceLeft < chunk ? sourceLeft : chunk;
    if (n == 0) {
        inputLeft = 0;
        return 0;
    }
    free(piece);
    piece = static_cast<uint8_t *>(malloc(n));
    memcpy(piece, sourceNext, n);
    sourceNext += n;
    sourceLeft -= n;
    inputNext = piece;
    inputLeft = static_cast<int32_t>(n) - 1;
    return static_cast<int32_t>(n);
}
