#include "memory_source.h"
#include <string.h>
#include "stream.h"

static const uint8_t *sourceNext;
static size_t sourceLeft, sourceChunk;

void SetMemorySource(const uint8_t *data, size_t size, size_t chunk)
{
    sourceNext = data;
    sourceLeft = size;
    sourceChunk = chunk < size_t(IoPieceSize) ? chunk : size_t(IoPieceSize);
    inputNext = nullptr;
    inputLeft = 0;
}

int32_t LoadInputBlock()
{
    const size_t n = sourceLeft < sourceChunk ? sourceLeft : sourceChunk;
    if (n == 0) {
        inputLeft = 0;
        return 0;
    }
    memcpy(inputBuffer, sourceNext, n);
    sourceNext += n;
    sourceLeft -= n;
    inputNext = inputBuffer;
    inputLeft = static_cast<int32_t>(n) - 1;
    return static_cast<int32_t>(n);
}
