// Fuzz target: any bytes as a raw DEFLATE stream, through the file-mode path and through memory mode into
// a bounded block. Both must end, free every table, agree with each other, never write past the block,
// and agree with zlib whenever zlib decodes the stream to its end.
// Input: two bytes that choose the block size and the refill size, then the stream.
#include <stdlib.h>
#include <string.h>
#include "harness.h"
#include "inflate.h"
#include "stream.h"
#include "streams.h"

static void Check(bool condition)
{
    if (!condition)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const size_t blockSize = (data[0] | data[1] << 8) * 2u;   // 0 to 131,070 bytes
    const size_t chunk = 1 + data[0] % 16 * 137;
    const Bytes stream(data + 2, data + size);

    harness::ResetDecoder();
    harness::liveBlocks = 0;
    const DecodeRun file = harness::DecodeFileMode(stream, chunk);
    Check(harness::liveBlocks == 0);
    Check(file.result >= 0 && file.result <= 2);

    harness::ResetDecoder();
    const DecodeRun memory = harness::DecodeMemoryMode(stream, blockSize);
    Check(harness::liveBlocks == 0);
    Check(memory.result == file.result);
    // The block holds what the file path put out, as far as it reaches, and zeros after it.
    const size_t common = file.output.size() < blockSize ? file.output.size() : blockSize;
    Check(common == 0 || memcmp(memory.output.data(), file.output.data(), common) == 0);
    for (size_t i = common; i < blockSize; ++i)
        Check(memory.output[i] == 0);

    // zlib, with the same zero-filled window as its history.
    static uint8_t zeros[WindowSize];
    Bytes expected;
    if (ZlibInflate(stream, zeros, expected)) {
        Check(file.result == 0);
        Check(file.output == expected);
    }
    return 0;
}
