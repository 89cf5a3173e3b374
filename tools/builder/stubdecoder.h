// The self-extractor's own DEFLATE decoder and CRC-32, built into the builder: a member's data run
// through them the way the stub runs them, so that the builder learns at build time what the stub would
// meet at unzip time (sfxbuild::Crc32 is the stub's CRC-32 too). Their sources are compiled inside a
// namespace of their own (stubdecoder_*.cpp, made by the build), so that a program may hold them next
// to the stub's engine.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "byteio.h"

namespace sfxbuild {

struct StreamVerdict {
    int result = 0;          // the decoder's: 0 done, 1 bad data or cut short, 2 an invalid block;
                             // -1 when it could not allocate a table
    uint32_t crc = 0;        // CRC-32 of its output
    uint64_t unused = 0;     // whole bytes of the data it left unread: in the data, in its input piece
                             // and fetched ahead but never used
};

// Inflates the `count` bytes of `in` at `at` as the stub inflates a member: the input in pieces of 2,048
// bytes, the output through the 32 KB window and the 2,048-byte output buffer.
StreamVerdict InflateAsTheStub(Input &in, uint64_t at, uint32_t count);

// The CRC-32 of the `count` bytes of `in` at `at`, read a piece at a time.
uint32_t CrcOf(Input &in, uint64_t at, uint64_t count);


}  // namespace sfxbuild
