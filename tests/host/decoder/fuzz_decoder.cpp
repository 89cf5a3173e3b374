// Fuzz target: any bytes as a raw DEFLATE stream, through the file-mode path and through memory mode into
// a bounded block. Both must end, free every table, agree with each other, never write past the block,
// and agree with zlib whenever zlib decodes the stream to its end. Both must also agree in everything
// with the reference decoder (the byte-at-a-time decoder the fast paths replaced), the input bytes
// consumed included, with the input pieces cut at a size and a first offset that the input chooses.
// Input: two bytes that choose the block size, the refill size and the first refill, then the stream.
#include <stdlib.h>
#include <string.h>
#include "harness.h"
#include "inflate.h"
#include "reference_decoder.h"
#include "stream.h"
#include "streams.h"

static void Check(bool condition)
{
    if (!condition)
        abort();
}

static reference::DecoderState CurrentState()
{
    return {decoderState.lastInputByte, decoderState.bitBuffer, decoderState.bitCount, decoderState.windowPos,
            decoderState.phantomBits};
}

static bool SameState(const reference::DecoderState &a, const reference::DecoderState &b)
{
    return a.lastInputByte == b.lastInputByte && a.bitBuffer == b.bitBuffer && a.bitCount == b.bitCount &&
           a.windowPos == b.windowPos && a.phantomBits == b.phantomBits;
}

// The decoder and the reference decoder from a zero window, in file mode (chunk above 0) or memory mode.
static void CheckAgainstReference(const Bytes &stream, size_t chunk, size_t firstChunk, size_t blockSize)
{
    DecodeRun runs[2];
    reference::DecoderState states[2];
    Bytes windows[2];
    for (int underTest = 0; underTest < 2; ++underTest) {
        harness::ResetDecoder();
        reference::decoderState = {};
        int (*decode)() = underTest ? nullptr : reference::DecodeStream;
        runs[underTest] = chunk ? harness::DecodeFileMode(stream, chunk, 0, firstChunk, decode)
                                : harness::DecodeMemoryMode(stream, blockSize, decode);
        states[underTest] = underTest ? CurrentState() : reference::decoderState;
        windows[underTest].assign(harness::Window(), harness::Window() + WindowSize);
    }
    Check(runs[1].result == runs[0].result);
    Check(runs[1].consumed == runs[0].consumed);
    Check(runs[1].output == runs[0].output);
    Check(SameState(states[1], states[0]));
    Check(windows[1] == windows[0]);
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

    CheckAgainstReference(stream, chunk, 1 + data[1] * 8u % chunk, 0);
    CheckAgainstReference(stream, 0, 0, blockSize);

    // zlib, with the same zero-filled window as its history.
    static uint8_t zeros[WindowSize];
    Bytes expected;
    if (ZlibInflate(stream, zeros, expected)) {
        Check(file.result == 0);
        Check(file.output == expected);
    }
    return 0;
}
