/*
 * Stands in for the services the decoder calls (block allocation, abort, output flush) and drives
 * it over a byte stream. It runs either in file mode, fed piece by piece from a memory source into
 * a sink, or in memory mode, into a block of exact size. Allocations are counted, and one chosen
 * allocation can be made to fail. An abort jumps back to RunGuarded, which keeps its text. Each
 * run records result, output, flushes and bytes consumed, then checks that the bytes past the
 * window are untouched.
 */
#include "harness.h"
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "abort.h"
#include "inflate.h"
#include "mem.h"
#include "memory_source.h"
#include "stream.h"

const char NotEnoughMemoryText[] = "not enough memory";

namespace harness {
// failAllocation at -1 never matches, since allocations counts up from 0; at N, the call made when
// N earlier calls have happened returns null.
int64_t liveBlocks, allocations, failAllocation = -1;
}

static jmp_buf *abortTarget;
static std::string lastAbortText;
static Bytes *sink;
static int flushCount;

void *AllocLocalBlock(uint32_t size)
{
    // A failed call still advances the count but adds no live block, so liveBlocks returns to 0
    // only if every block handed out is freed.
    if (harness::allocations++ == harness::failAllocation)
        return nullptr;
    ++harness::liveBlocks;
    return calloc(1, size);
}

void FreeLocalBlock(void *block)
{
    // Null is ignored and not counted, matching the failed allocations that were never counted.
    if (block) {
        --harness::liveBlocks;
        free(block);
    }
}

void ShowErrorAndAbort(const char *text)
{
    lastAbortText = text;
    // Outside RunGuarded there is no jump target, so an abort ends the process.
    if (!abortTarget)
        abort();
    longjmp(*abortTarget, 1);
}

int32_t FlushOutputBuffer()
{
    // No stream of the tests comes near 64 MB: a decoder that runs on without end fails instead of hanging.
    if (++flushCount > (64 << 20) / IoPieceSize)
        ShowErrorAndAbort("runaway output");
    // In memory mode the output goes straight into the caller's block, so only the fill resets; in
    // file mode the buffered bytes go to the sink and writing restarts at the buffer's start.
    if (!memoryMode) {
        if (sink)
            sink->insert(sink->end(), outputBuffer, outputBuffer + outputFill);
        outputNext = outputBuffer;
    }
    outputFill = 0;
    return 0;
}

namespace harness {

// The window block's bytes after the window proper: the decoder may read them (a word loaded at the
// window's top) but never writes them.
static const uint8_t WindowSlack[WindowBlockSize - WindowSize] = {0xA5, 0x5A, 0xC3, 0x3C, 0x96, 0x69, 0x0F, 0xF0};

static void AllocateBuffers()
{
    // Static, so the window persists from one run to the next unless ResetDecoder clears it.
    static uint8_t window[WindowBlockSize], input[IoBufferSize], output[IoBufferSize];
    decodeWindow = window;
    inputBuffer = input;
    outputBuffer = output;
    memcpy(window + WindowSize, WindowSlack, sizeof WindowSlack);
}

static void CheckWindowSlack()
{
    if (memcmp(decodeWindow + WindowSize, WindowSlack, sizeof WindowSlack)) {
        fprintf(stderr, "the decoder wrote past the window\n");
        abort();
    }
}

uint8_t *Window()
{
    AllocateBuffers();
    return decodeWindow;
}

void ResetDecoder()
{
    AllocateBuffers();
    memset(decodeWindow, 0, WindowSize);
    decoderState = DecoderState();
}

std::string RunGuarded(void (*fn)(void *), void *context)
{
    jmp_buf target;
    jmp_buf *saved = abortTarget;
    abortTarget = &target;
    lastAbortText.clear();
    // A longjmp from ShowErrorAndAbort comes back here with setjmp nonzero; the saved target is
    // restored either way, so guards may nest.
    if (setjmp(target) == 0)
        fn(context);
    abortTarget = saved;
    return lastAbortText;
}

DecodeRun DecodeFileMode(const Bytes &stream, size_t chunk, int32_t initialFill, size_t pauseAt, size_t firstChunk,
                         int (*decode)())
{
    AllocateBuffers();
    DecodeRun run;
    memset(outputBuffer, 0, IoBufferSize);
    SetMemorySource(stream.data(), stream.size(), chunk, pauseAt, firstChunk);
    memoryMode = 0;
    // The first initialFill bytes of the zeroed buffer count as pending output and reach the sink
    // as zeros at the first flush.
    outputFill = initialFill;
    outputNext = outputBuffer + initialFill;
    sink = &run.output;
    flushCount = 0;
    struct Ctx { DecodeRun *run; int (*decode)(); } ctx{&run, decode ? decode : DecodeStream};
    run.abortText = RunGuarded([](void *c) {
        Ctx *x = static_cast<Ctx *>(c);
        x->run->result = x->decode();
    }, &ctx);
    // After an abort the unflushed tail is left out.
    if (run.result >= 0)
        run.output.insert(run.output.end(), outputBuffer, outputBuffer + outputFill);
    run.flushes = flushCount;
    run.emptyRefills = EmptyRefills();
    run.sourceRead = SourceDelivered();
    // Delivered bytes minus those still unread: 4096 delivered with 100 left means 3996 consumed.
    run.consumed = run.sourceRead - static_cast<size_t>(inputLeft);
    CheckWindowSlack();
    sink = nullptr;
    return run;
}

DecodeRun DecodeMemoryMode(const Bytes &stream, size_t blockSize, int (*decode)())
{
    AllocateBuffers();
    DecodeRun run;
    // The block and the stream are allocated at their exact sizes, so an address sanitizer sees any write
    // past the block and any read past the stream.
    uint8_t *block = static_cast<uint8_t *>(calloc(1, blockSize ? blockSize : 1));
    // A one-byte allocation stands in for an empty stream, so malloc never gets zero.
    uint8_t *input = static_cast<uint8_t *>(malloc(stream.size() ? stream.size() : 1));
    if (!stream.empty())
        memcpy(input, stream.data(), stream.size());
    flushCount = 0;
    struct Ctx { DecodeRun *run; const uint8_t *input; size_t length; uint8_t *block; size_t size; int (*decode)(); }
        ctx{&run, input, stream.size(), block, blockSize, decode};
    run.abortText = RunGuarded([](void *c) {
        Ctx *x = static_cast<Ctx *>(c);
        if (x->decode) {
            // DecodeIntoMemory's set-up around another decoder.
            inputNext = const_cast<uint8_t *>(x->input);
            inputLeft = static_cast<int32_t>(x->length);
            outputNext = x->block;
            outputEnd = x->block + x->size;
            memoryMode = 1;
            x->run->result = x->decode();
        } else {
            x->run->result = DecodeIntoMemory(x->input, static_cast<int32_t>(x->length), x->block,
                                              static_cast<uint32_t>(x->size));
        }
    }, &ctx);
    // Cleared even after an abort, so later flushes take the file-mode path.
    memoryMode = 0;
    run.consumed = stream.size() - static_cast<size_t>(inputLeft);
    CheckWindowSlack();
    // The whole block is returned, so the bytes past the output show as the zeros calloc left.
    run.output.assign(block, block + blockSize);
    run.flushes = flushCount;
    free(input);
    free(block);
    return run;
}

}
