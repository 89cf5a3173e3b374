// Native stand-ins for what the decoder calls (the byte source's refill, the sink, the local heap and
// the abort), and ways to run one stream through the decoder with a source and a sink in memory.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct DecodeRun {
    int result = -1;       // DecodeStream's result, or -1 when the run took the abort jump
    Bytes output;          // what reached the sink (file mode) or the target block (memory mode)
    std::string abortText; // the error text when the run aborted
    int flushes = 0;       // FlushOutputBuffer calls
    int emptyRefills = 0;  // file mode: refills of the source that brought nothing...
    size_t sourceRead = 0; // ...and the bytes that it delivered
    size_t consumed = 0;   // input bytes that reached the decoder (file mode: those delivered, less the
                           // ones still in the input piece)
};

namespace harness {
// Allocation bookkeeping for the decoder's tables.
extern int64_t liveBlocks;        // blocks allocated and not freed
extern int64_t allocations;       // all allocations so far
extern int64_t failAllocation;    // the allocation with this number fails (-1: none)

// Zeroes the window and the decoder state, as at start-up.
void ResetDecoder();
// The window itself (32,768 bytes used), which persists from one stream to the next.
uint8_t *Window();
// File mode: the stream is read in refills of at most `chunk` bytes (the first one of `firstChunk` when
// given) and the output leaves in 2,048-byte pieces; the tail left in the output buffer is collected as a
// caller of the decoder does. With pauseAt, the source answers no byte once at that offset before it goes
// on. `decode` runs the stream (DecodeStream, or the reference decoder's).
DecodeRun DecodeFileMode(const Bytes &stream, size_t chunk = 2048, int32_t initialFill = 0,
                         size_t pauseAt = SIZE_MAX, size_t firstChunk = 0, int (*decode)() = nullptr);
// Memory mode: the stream's exact length (copied to an allocation of exactly that size) into a
// zero-filled block of blockSize bytes; the output is the whole block afterwards. `decode` as above.
DecodeRun DecodeMemoryMode(const Bytes &stream, size_t blockSize, int (*decode)() = nullptr);
// Calls fn under the harness's abort target; the text of the error box, or "" when fn returned.
std::string RunGuarded(void (*fn)(void *), void *context);
}
