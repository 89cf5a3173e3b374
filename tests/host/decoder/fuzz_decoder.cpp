// Fuzz target: any bytes as a raw DEFLATE stream, through the file-mode path and through memory mode into
// a bounded block, with a window that earlier streams have filled. Both must end, free every table, agree
// with each other and never write past the block; and the decoder must agree with zlib's raw inflate over
// the same window both ways: whenever either of them accepts the stream, both give the same output. Both
// modes must also agree in everything with the reference decoder (the byte-at-a-time decoder that the
// fast paths replaced), the input bytes consumed included, with the input pieces cut at a size and a
// first offset that the input chooses.
//
// Where they may differ, and why this comparison is still exact:
// - zlib refuses a 16 as the first code-length symbol of a dynamic block (a repeat with no length before
//   it); the decoder repeats 0 there. That is the one refusal of zlib's that the decoder may accept, and
//   then zlib's output up to that block must begin the decoder's.
// - Trailing bytes after the last block: both stop at its end and ignore them.
// - End of input: both accept a stream whose last code ends within the last byte (the decoder's look-ahead
//   bits are never consumed), and both refuse one that needs a bit more.
// - Distances reaching before the stream read the window for both: zlib has it as its dictionary.
// Input: two bytes that choose the block size, the refill sizes and the window, then the stream.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <algorithm>
#include "harness.h"
#include "inflate.h"
#include "reference_decoder.h"
#include "stream.h"
#include "streams.h"

// A failed check names itself before the abort that libFuzzer reports.
#define Check(condition) CheckThat(condition, #condition)
static void CheckThat(bool condition, const char *text)
{
    if (!condition) {
        fprintf(stderr, "check failed: %s\n", text);
        abort();
    }
}

// The window as earlier streams might have left it: zeros (nothing written since start-up), or bytes
// that depend on the seed.
static void FillWindow(uint8_t *window, uint8_t seed)
{
    for (uint32_t i = 0; i < WindowSize; ++i)
        window[i] = seed & 1 ? 0 : static_cast<uint8_t>(i * seed + (i >> 9));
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

// The decoder and the reference decoder from the same window, in file mode (chunk above 0) or memory mode.
static void CheckAgainstReference(const Bytes &stream, const Bytes &window, size_t chunk, size_t firstChunk,
                                  size_t blockSize)
{
    DecodeRun runs[2];
    reference::DecoderState states[2];
    Bytes windows[2];
    for (int underTest = 0; underTest < 2; ++underTest) {
        harness::ResetDecoder();
        memcpy(harness::Window(), window.data(), WindowSize);
        reference::decoderState = {};
        int (*decode)() = underTest ? nullptr : reference::DecodeStream;
        runs[underTest] = chunk ? harness::DecodeFileMode(stream, chunk, 0, SIZE_MAX, firstChunk, decode)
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
    FillWindow(harness::Window(), data[1]);
    const Bytes window(harness::Window(), harness::Window() + WindowSize);
    harness::liveBlocks = 0;
    const DecodeRun file = harness::DecodeFileMode(stream, chunk);
    Check(harness::liveBlocks == 0);
    Check(file.result >= 0 && file.result <= 2);
    Check(file.emptyRefills <= 1);

    memcpy(harness::Window(), window.data(), WindowSize);
    const DecodeRun memory = harness::DecodeMemoryMode(stream, blockSize);
    Check(harness::liveBlocks == 0);
    Check(memory.result == file.result);
    // The block holds what the file path put out, as far as it reaches, and zeros after it.
    const size_t common = file.output.size() < blockSize ? file.output.size() : blockSize;
    Check(common == 0 || memcmp(memory.output.data(), file.output.data(), common) == 0);
    for (size_t i = common; i < blockSize; ++i)
        Check(memory.output[i] == 0);

    CheckAgainstReference(stream, window, chunk, 1 + data[1] * 8u % chunk, 0);
    CheckAgainstReference(stream, window, 0, 0, blockSize);

    const ZlibVerdict zlib = ZlibInflateBlocks(stream, window.data());
    if (zlib.ended) {
        Check(file.result == 0);
        Check(file.output == zlib.output);
    } else if (file.result == 0) {
        Check(zlib.leadingRepeat);
        Check(zlib.output.size() <= file.output.size());
        Check(std::equal(zlib.output.begin(), zlib.output.end(), file.output.begin()));
    }
    return 0;
}
