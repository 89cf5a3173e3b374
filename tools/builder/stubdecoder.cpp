// What the stub's decoder calls, in the builder: the byte source hands a member's data to the decoder in
// the stub's 2,048-byte pieces, read from where the data lie in large pieces; the sink adds each output
// piece to the CRC-32; and an abort (no memory for a table) jumps back out of the decoder.
#include "stubdecoder.h"

#include <setjmp.h>
#include <stdlib.h>
#include <string.h>

#include "sfxbuild.h"

namespace stubdecoder {
#include "abort.h"
#include "crc32.h"
#include "inflate.h"
#include "mem.h"
#include "stream.h"

const char NotEnoughMemoryText[] = "not enough memory";

static sfxbuild::PieceReader *pieces;
static const uint8_t *pieceNext;
static size_t pieceLeft;
static uint32_t dataLeft, outputCrc;
static jmp_buf abortTarget;

int32_t LoadInputBlock()
{
    const uint32_t count = dataLeft < uint32_t(IoPieceSize) ? dataLeft : uint32_t(IoPieceSize);
    for (uint32_t done = 0; done < count;) {
        if (pieceLeft == 0 && !pieces->Next(pieceNext, pieceLeft))
            return 0;   // not reached: the reader holds exactly dataLeft bytes
        const size_t take = count - done < pieceLeft ? count - done : pieceLeft;
        memcpy(inputBuffer + done, pieceNext, take);
        pieceNext += take;
        pieceLeft -= take;
        done += uint32_t(take);
    }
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

// The decoder takes its tables a block at a time and gives them back at the block's end. The blocks
// given back are kept, in a list for each size class (a power of two), for the next tables of their
// class: that spares the allocator most of its work on archives of many small members, and the lists
// never hold more blocks than the decoder once held at a time. Each block carries its class in front.
enum { Classes = 33 };
static void *keptBlocks[Classes];

static unsigned SizeClass(uint32_t size)
{
    unsigned k = 6;
    while ((uint64_t(1) << k) < size)
        k++;
    return k;
}

void *AllocLocalBlock(uint32_t size)
{
    const unsigned k = SizeClass(size);
    if (void *block = keptBlocks[k]) {
        keptBlocks[k] = *static_cast<void **>(block);
        return memset(block, 0, size);
    }
    uint64_t *block = static_cast<uint64_t *>(calloc(1, (uint64_t(1) << k) + sizeof(uint64_t)));
    if (!block)
        return nullptr;
    *block = k;
    return block + 1;
}

void FreeLocalBlock(void *block)
{
    if (!block)
        return;
    const uint64_t k = static_cast<uint64_t *>(block)[-1];
    *static_cast<void **>(block) = keptBlocks[k];
    keptBlocks[k] = block;
}

void ShowErrorAndAbort(const char *)
{
    longjmp(abortTarget, 1);
}

}  // namespace stubdecoder

namespace sfxbuild {

StreamVerdict InflateAsTheStub(Input &in, uint64_t at, uint32_t count)
{
    using namespace stubdecoder;
    static uint8_t window[WindowBlockSize], input[IoBufferSize], output[IoBufferSize];
    PieceReader reader(in, at, count);
    memset(window, 0, sizeof window);
    decodeWindow = window;
    inputBuffer = input;
    outputBuffer = output;
    outputNext = outputBuffer;
    outputFill = 0;
    inputLeft = 0;
    memoryMode = 0;
    pieces = &reader;
    pieceLeft = 0;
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
    pieces = nullptr;
    return verdict;
}

uint32_t CrcOf(Input &in, uint64_t at, uint64_t count)
{
    PieceReader pieces(in, at, count);
    uint32_t crc = 0;
    const uint8_t *data;
    size_t size;
    while (pieces.Next(data, size))
        crc = Crc32(data, size, crc);
    return crc;
}

uint32_t Crc32(const uint8_t *data, size_t count, uint32_t crc)
{
    static const bool tableBuilt = (stubdecoder::BuildCrcTable(), true);
    (void)tableBuilt;
    stubdecoder::crcRegister = ~crc;
    for (const size_t most = size_t(1) << 30; count;) {
        const size_t step = count < most ? count : most;
        stubdecoder::AccumulateCrc(data, int32_t(step));
        data += step;
        count -= step;
    }
    return ~stubdecoder::crcRegister;
}

}  // namespace sfxbuild
