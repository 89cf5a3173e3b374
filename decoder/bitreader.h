// The decoder's byte-wise bit reader and window step, shared by its files. In a file built for speed
// they are always inlined; in one built for size they are ordinary functions.
#pragma once
#include "inflate.h"
#include "stream.h"

#ifdef __OPTIMIZE_SIZE__
#define HOT_INLINE
#else
#define HOT_INLINE __attribute__((always_inline))
#endif

// ---- bit reader -----------------------------------------------------------------------------------
// Working copies of the bit state and of the source's cursors. Every routine loads them on entry and
// writes them back when it is done, so the block loop keeps them in registers.
struct BitCursor {
    uint32_t bits;      // bitBuffer
    uint32_t held;      // bitCount
    uint8_t *next;      // inputNext
    int32_t left;       // inputLeft
    uint32_t last;      // lastInputByte
    uint32_t phantom;   // phantomBits
};

static inline HOT_INLINE void LoadCursor(BitCursor &c)
{
    c.bits = decoderState.bitBuffer;
    c.held = decoderState.bitCount;
    c.next = inputNext;
    c.left = inputLeft;
    c.last = decoderState.lastInputByte;
    c.phantom = decoderState.phantomBits;
}

static inline HOT_INLINE void SaveCursor(const BitCursor &c)
{
    decoderState.bitBuffer = c.bits;
    decoderState.bitCount = static_cast<uint16_t>(c.held);
    inputNext = c.next;
    inputLeft = c.left;
    decoderState.lastInputByte = static_cast<uint16_t>(c.last);
    decoderState.phantomBits = static_cast<uint16_t>(c.phantom);
}

// The source's cursors are used up: FetchInputByte refills them, or answers no byte, after which the
// last byte is added again as look-ahead (and never asked for again in this stream).
static inline HOT_INLINE void FetchSlowly(BitCursor &c)
{
    inputNext = c.next;
    inputLeft = 0;
    if (!c.phantom && FetchInputByte(&decoderState.lastInputByte)) {
        c.last = decoderState.lastInputByte;
        c.next = inputNext;
        c.left = inputLeft;
    } else {
        c.phantom += 8;
    }
}

// Need n bits (at most 16): whole bytes are fetched, one at a time, until at least n are held.
static inline HOT_INLINE void NeedBits(BitCursor &c, uint32_t n)
{
    while (c.held < n) {
        if (c.left) {
            --c.left;
            c.last = *c.next++;
        } else {
            FetchSlowly(c);
        }
        c.bits |= c.last << c.held;
        c.held += 8;
    }
}

static inline HOT_INLINE void DropBits(BitCursor &c, uint32_t n)
{
    c.bits >>= n;
    c.held -= n;
}

static inline HOT_INLINE uint32_t ReadBits(BitCursor &c, uint32_t n)
{
    NeedBits(c, n);
    const uint32_t value = c.bits & bitMasks[n];
    DropBits(c, n);
    return value;
}

// Whether the stream has consumed bits that no input byte delivered.
static inline HOT_INLINE int InputOverrun(const BitCursor &c)
{
    return c.held < c.phantom;
}

// Looks up one code: the root by the tree's lookup bits, then through links. The entry comes back with
// its bits dropped; for an invalid entry that no longer matters, the stream ends.
static inline HOT_INLINE const DecodeEntry *DecodeSymbol(BitCursor &c, const DecodeEntry *table, uint32_t lookupBits,
                                                         uint32_t lookupMask)
{
    NeedBits(c, lookupBits);
    const DecodeEntry *entry = table + (c.bits & lookupMask);
    uint32_t op;
    while ((op = entry->opCode) > OpLiteral) {
        if (op == OpInvalid)
            break;
        DropBits(c, entry->codeBits);
        op -= OpLiteral;
        NeedBits(c, op);
        entry = entry->subTable + (c.bits & bitMasks[op]);
    }
    DropBits(c, entry->codeBits);
    return entry;
}

// Puts one byte into the window; a full window is emitted. The next window position.
static inline HOT_INLINE uint32_t PutByte(uint8_t *window, uint32_t pos, uint32_t byte)
{
    window[pos++] = static_cast<uint8_t>(byte);
    if (pos == WindowSize) {
        EmitWindow(WindowSize);
        pos = 0;
    }
    return pos;
}

// ---- the two paths through a Huffman block's data ------------------------------------------------------
// The fast path (blockdata.cpp) runs while the input piece holds at least FastInputMargin bytes; it
// leaves off before a symbol, with the bit state as the byte-wise reader would have it. The byte path
// then takes the symbols, until the end of the block or until a new piece gives the fast path room again.
//
// The fast path's bit buffer and copy unit is a machine word: 64 bits, 32 on i686. A test build may
// choose the 32-bit form on a 64-bit host (DECODER_WORD32), so that both forms are tested.
#ifdef DECODER_WORD32
typedef uint32_t BitWord;
#else
typedef uintptr_t BitWord;
#endif
enum : uint32_t {
    FastInputMargin = sizeof(BitWord) == 8 ? 8 : 12,   // what the fast path's loads for one symbol may read
    FastResumeLeft = FastInputMargin + sizeof(BitWord),  // more than the fast path can leave when it stops
};

struct BlockCodes {
    const DecodeEntry *literalTable, *distanceTable;   // never none (an empty set has a stand-in)
    uint32_t literalBits, distanceBits;
};
