/*
 * Serves a stream from memory as the decoder's byte source, one refill at a time. SetMemorySource
 * must run first; it sets the shared static cursors and clears inputNext and inputLeft. Each
 * LoadInputBlock then copies the next block into a fresh exact-size piece and points inputNext and
 * inputLeft at it. EmptyRefills and SourceDelivered report from the same state.
 */
#include "memory_source.h"
#include <stdlib.h>
#include <string.h>
#include "stream.h"

static const uint8_t *sourceStart, *sourceNext;
static size_t sourceLeft, sourceChunk, sourceFirstChunk, sourcePause;
static int emptyRefills;
static uint8_t *piece;

void SetMemorySource(const uint8_t *data, size_t size, size_t chunk, size_t pauseAt, size_t firstChunk)
{
    sourceStart = sourceNext = data;
    sourceLeft = size;
    sourceChunk = chunk < size_t(IoPieceSize) ? chunk : size_t(IoPieceSize);
    // A firstChunk of 0, or one not below the capped chunk, falls back to the chunk size.
    sourceFirstChunk = firstChunk && firstChunk < sourceChunk ? firstChunk : sourceChunk;
    sourcePause = pauseAt;
    emptyRefills = 0;
    inputNext = nullptr;
    inputLeft = 0;
}

int EmptyRefills()
{
    return emptyRefills;
}

size_t SourceDelivered()
{
    return static_cast<size_t>(sourceNext - sourceStart);
}

int32_t LoadInputBlock()
{
    const size_t at = static_cast<size_t>(sourceNext - sourceStart);
    const size_t chunk = at ? sourceChunk : sourceFirstChunk;
    size_t n = sourceLeft < chunk ? sourceLeft : chunk;
    // With chunk 2048 and pauseAt 3000, the refill at offset 2048 brings 952 bytes, the one at
    // 3000 brings none, and later refills go on from 3000.
    if (at < sourcePause && sourcePause - at < n)
        n = sourcePause - at;   // a refill ends at the pause
    if (at == sourcePause) {
        // The pause clears itself, so it answers empty only once.
        sourcePause = SIZE_MAX;
        n = 0;
    }
    if (n == 0) {
        ++emptyRefills;
        inputLeft = 0;
        return 0;
    }
    // Only the newest piece stays allocated; the previous one is freed before the next is taken.
    free(piece);
    piece = static_cast<uint8_t *>(malloc(n));
    memcpy(piece, sourceNext, n);
    sourceNext += n;
    sourceLeft -= n;
    inputNext = piece;
    // inputLeft counts one byte fewer than the piece holds, while the return value is the full
    // count.
    inputLeft = static_cast<int32_t>(n) - 1;
    return static_cast<int32_t>(n);
}
