#include "harness.h"
#include <setjmp.h>
#include <stdlib.h>
#include <string.h>
#include "abort.h"
#include "inflate.h"
#include "mem.h"
#include "memory_source.h"
#include "stream.h"

const char NotEnoughMemoryText[] = "not enough memory";

namespace harness {
int64_t liveBlocks, allocations, failAllocation = -1;
}

static jmp_buf *abortTarget;
static std::string lastAbortText;
static Bytes *sink;
static int flushCount;

void *AllocLocalBlock(uint32_t size)
{
    if (harness::allocations++ == harness::failAllocation)
        return nullptr;
    ++harness::liveBlocks;
    return calloc(1, size);
}

void FreeLocalBlock(void *block)
{
    if (block) {
        --harness::liveBlocks;
        free(block);
    }
}

void ShowErrorAndAbort(const char *text)
{
    lastAbortText = text;
    if (!abortTarget)
        abort();
    longjmp(*abortTarget, 1);
}

int32_t FlushOutputBuffer()
{
    // No stream of the tests comes near 64 MB: a decoder that runs on without end fails instead of hanging.
    if (++flushCount > (64 << 20) / IoPieceSize)
        ShowErrorAndAbort("runaway output");
    if (!memoryMode) {
        if (sink)
            sink->insert(sink->end(), outputBuffer, outputBuffer + outputFill);
        outputNext = outputBuffer;
    }
    outputFill = 0;
    return 0;
}

namespace harness {

static void AllocateBuffers()
{
    static uint8_t window[WindowBlockSize], input[IoBufferSize], output[IoBufferSize];
    decodeWindow = window;
    inputBuffer = input;
    outputBuffer = output;
}

uint8_t *Window()
{
    AllocateBuffers();
    return decodeWindow;
}

void ResetDecoder()
{
    AllocateBuffers();
    memset(decodeWindow, 0, WindowBlockSize);
    decoderState = DecoderState();
}

std::string RunGuarded(void (*fn)(void *), void *context)
{
    jmp_buf target;
    jmp_buf *saved = abortTarget;
    abortTarget = &target;
    lastAbortText.clear();
    if (setjmp(target) == 0)
        fn(context);
    abortTarget = saved;
    return lastAbortText;
}

DecodeRun DecodeFileMode(const Bytes &stream, size_t chunk, int32_t initialFill, size_t pauseAt)
{
    AllocateBuffers();
    DecodeRun run;
    memset(outputBuffer, 0, IoBufferSize);
    SetMemorySource(stream.data(), stream.size(), chunk, pauseAt);
    memoryMode = 0;
    outputFill = initialFill;
    outputNext = outputBuffer + initialFill;
    sink = &run.output;
    flushCount = 0;
    struct Ctx { DecodeRun *run; } ctx{&run};
    run.abortText = RunGuarded([](void *c) { static_cast<Ctx *>(c)->run->result = DecodeStream(); }, &ctx);
    if (run.result >= 0)
        run.output.insert(run.output.end(), outputBuffer, outputBuffer + outputFill);
    run.flushes = flushCount;
    run.emptyRefills = EmptyRefills();
    run.sourceRead = SourceDelivered();
    sink = nullptr;
    return run;
}

DecodeRun DecodeMemoryMode(const Bytes &stream, size_t blockSize)
{
    AllocateBuffers();
    DecodeRun run;
    // The block is allocated at its exact size, so an address sanitizer sees any write past it.
    uint8_t *block = static_cast<uint8_t *>(calloc(1, blockSize ? blockSize : 1));
    flushCount = 0;
    struct Ctx { DecodeRun *run; const Bytes *stream; uint8_t *block; size_t size; } ctx{&run, &stream, block, blockSize};
    run.abortText = RunGuarded([](void *c) {
        Ctx *x = static_cast<Ctx *>(c);
        x->run->result = DecodeIntoMemory(x->stream->data(), static_cast<int32_t>(x->stream->size()), x->block,
                                          static_cast<uint32_t>(x->size));
    }, &ctx);
    memoryMode = 0;
    run.output.assign(block, block + blockSize);
    run.flushes = flushCount;
    free(block);
    return run;
}

}
