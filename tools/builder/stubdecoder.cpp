// What the stub's decoder calls, in the builder: the byte source reads a member's data from memory in
// the stub's 2,048-byte pieces, the sink adds each output piece to the CRC-32, and an abort (no memory
// for a table) jumps back out of the decoder.
#include "stubdecoder.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "sfxbuild.h"

namespace stubdecoder {
#include "abort.h"
#include "inflate.h"
#include "mem.h"
#include "stream.h"

const char NotEnoughMemoryText[] = "not enough memory";

static const uint8_t *dataNext;
static uint32_t dataLeft, outputCrc;
static jmp_buf abortTarget;

int32_t LoadInputBlock()
{
    const uint32_t count = dataLeft < uint32_t(IoPieceSize) ? dataLeft : uint32_t(IoPieceSize);
    memcpy(inputBuffer, dataNext, count);
    dataNext += count;
    dataLeft -= count;
    inputNext = inputBuffer;
    inputLeft = count ? int32_t(count) - 1 : 0;
    return int32_t(count);
}

static void AddToCrc()
{
    outputCrc = sfxbuild::Crc32(outputBuffer, size_t(outputFill), outputCrc);
    outputNext = outputBuffer;
    outputFill = 0;
}

int32_t FlushOutputBuffer()
{
    AddToCrc();
    return 0;
}

void *AllocLocalBlock(uint32_t size)
{
    return calloc(1, size);
}

void FreeLocalBlock(void *block)
{
    free(block);
}

void ShowErrorAndAbort(const char *)
{
    longjmp(abortTarget, 1);
}

}  // namespace stubdecoder

namespace sfxbuild {

StreamVerdict InflateAsTheStub(const uint8_t *data, uint32_t count)
{
    using namespace stubdecoder;
    static uint8_t window[WindowBlockSize], input[IoBufferSize], output[IoBufferSize];
    memset(window, 0, sizeof window);
    decodeWindow = window;
    inputBuffer = input;
    outputBuffer = output;
    outputNext = outputBuffer;
    outputFill = 0;
    inputLeft = 0;
    memoryMode = 0;
    dataNext = data;
    dataLeft = count;
    outputCrc = 0;

    StreamVerdict verdict;
    if (setjmp(abortTarget)) {
        verdict.result = -1;
        return verdict;
    }
    verdict.result = DecodeStream();
    AddToCrc();
    verdict.crc = outputCrc;
    verdict.unused = uint64_t(dataLeft) + uint32_t(inputLeft) + UnusedLookAheadBytes();
    return verdict;
}

}  // namespace sfxbuild
