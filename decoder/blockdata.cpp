// Decoding a Huffman block's data: literals and matches through the lookup trees into the window.
// The decoder's inner loop, in a file of its own so that the build can optimise it for speed alone.
//
// Two paths decode the same symbols. The byte path (DecodeBytewise) is the bit reader of bitreader.h: it
// fetches one byte at a time, exactly as many as each step asks for, and meets the end of input. The fast
// path runs while the input piece still holds a margin of bytes: it loads a machine word at a time into a
// wider bit buffer, so that one load serves a whole literal or a whole length and distance pair, and
// copies matches a word at a time.
//
// The fast path leaves off only before a symbol, and then hands back the whole bytes that the byte path
// would not have fetched yet, so that the bit state and the source stand exactly where the byte path
// would have left them. The byte path's fetches follow from the lookups: each fetches up to the end of
// the bits that the lookup examines (its reach). The reach of a literal/length lookup never passes the
// reach of the literal/length lookup after it, and the byte path makes that next lookup itself; so the
// fast path notes only the reach of the distance lookups that can pass it (below), and the bits that the
// symbols consumed.
#include <stddef.h>
#include "bitreader.h"

// Stands in for the tree of a code set without codes: every lookup in it is an invalid code.
static const DecodeEntry NoCodes = { OpInvalid, 0, { 0 } };

// ---- fast path ----------------------------------------------------------------------------------
enum : uint32_t {
    WordBytes = sizeof(BitWord),
    WordBits = 8 * WordBytes,
    RefilledBits = WordBits - 8,   // a refill leaves at least this many bits
    // Bits of a length code with its extra bits, and of a distance code with its extra bits.
    LengthPairBits = 15 + 5,
    DistancePairBits = 15 + 13,
};

template <typename T>
static inline HOT_INLINE T LoadWord(const uint8_t *from)
{
    T word;
    __builtin_memcpy(&word, from, sizeof word);
    return word;
}

template <typename T>
static inline HOT_INLINE void StoreWord(uint8_t *to, T word)
{
    __builtin_memcpy(to, &word, sizeof word);
}

// Tops the bit buffer up to RefilledBits or more with one load. The bits above `held` are those of the
// bytes at `in` and after, which the next load puts in the same places.
static inline HOT_INLINE void Refill(BitWord &bits, uint32_t &held, const uint8_t *&in)
{
    bits |= LoadWord<BitWord>(in) << held;
    in += (WordBits - 1 - held) >> 3;
    held |= RefilledBits;
}

// Writes the first `length` bytes of a word, for a length of 3 to WordBytes - 1.
static inline HOT_INLINE void StoreShort(uint8_t *to, BitWord word, uint32_t length)
{
    if (WordBytes > 4 && length >= 4) {
        StoreWord(to, static_cast<uint32_t>(word));
        StoreWord(to + length - 4, static_cast<uint32_t>(word >> 8 * (length - 4)));
    } else {
        StoreWord(to, static_cast<uint16_t>(word));
        StoreWord(to + length - 2, static_cast<uint16_t>(word >> 8 * (length - 2)));
    }
}

// Copies a match whose source starts a whole word or more away from its destination (before or after
// it), or at the destination itself. Every word is read before it is written, and the last one ends
// exactly where the match does, overlapping the one before it: nothing outside the match is written.
static inline HOT_INLINE void CopyFar(uint8_t *to, const uint8_t *from, uint32_t length)
{
    if (length < WordBytes) {
        StoreShort(to, LoadWord<BitWord>(from), length);
        return;
    }
    uint8_t *const last = to + length - WordBytes;
    const uint8_t *const lastFrom = from + length - WordBytes;
    do {
        StoreWord(to, LoadWord<BitWord>(from));
        to += WordBytes;
        from += WordBytes;
    } while (to < last);
    StoreWord(last, LoadWord<BitWord>(lastFrom));
}

// A match whose distance is below a word: its bytes repeat the `distance` bytes before it. They are
// put together in a word, which is written at steps of the largest multiple of the distance that fits
// in a word; the last, partial word is merged with the bytes already written under it.
static const BitWord NearRepeat[WordBytes] = {
#if !defined(DECODER_WORD32) && UINTPTR_MAX > 0xFFFFFFFFu
    0, 0x0101010101010101u, 0x0001000100010001u, 0x0001000001000001u, 0x0000000100000001u,
    0x0000010000000001u, 0x0001000000000001u, 0x0100000000000001u,
#else
    0, 0x01010101u, 0x00010001u, 0x01000001u,
#endif
};
static const uint8_t NearStep[WordBytes] = {
#if !defined(DECODER_WORD32) && UINTPTR_MAX > 0xFFFFFFFFu
    0, 8, 8, 6, 8, 5, 6, 7,
#else
    0, 4, 4, 3,
#endif
};

static inline HOT_INLINE void CopyNear(uint8_t *to, uint32_t distance, uint32_t length)
{
    const BitWord pattern =
        (LoadWord<BitWord>(to - distance) & ((BitWord(1) << 8 * distance) - 1)) * NearRepeat[distance];
    if (length < WordBytes) {
        StoreShort(to, pattern, length);
        return;
    }
    const uint32_t step = NearStep[distance];
    uint32_t at = 0;
    for (; at + WordBytes < length; at += step)
        StoreWord(to + at, pattern);
    // 1 to WordBytes bytes are left at `at`, where the pattern starts again.
    const uint32_t kept = 8 * (WordBytes - (length - at));
    uint8_t *const last = to + length - WordBytes;
    StoreWord(last, (LoadWord<BitWord>(last) & ((BitWord(1) << kept) - 1)) | pattern << kept);
}

// Decodes symbols until the input piece holds less than FastInputMargin bytes ahead of the loads, or a
// symbol comes that the byte path must take (the end of the block, an invalid code). Leaves off before a
// symbol, with the cursor as the byte-wise reader would have it. The next window position.
static inline HOT_INLINE uint32_t DecodeFast(BitCursor &c, const BlockCodes &codes, uint32_t pos)
{
    const DecodeEntry *const literalTable = codes.literalTable;
    const DecodeEntry *const distanceTable = codes.distanceTable;
    const uint32_t literalBits = codes.literalBits, distanceBits = codes.distanceBits;
    const uint32_t literalMask = bitMasks[literalBits], distanceMask = bitMasks[distanceBits];
    // A distance lookup reaches past the next literal/length lookup when the bits it examines beyond the
    // code it finds outnumber that code's extra bits and the literal/length root. No table is wider than
    // the distance root, so those bits number at most the root's less one: only a distance root two bits
    // or more wider than the literal/length root can do it (never in a fixed block, nor with zlib's).
    const bool wideDistances = distanceBits >= literalBits + 2;
    uint8_t *const window = decodeWindow;
    const uint8_t *const start = c.next;
    const uint8_t *const inputLimit = start + c.left - FastInputMargin;
    const uint8_t *in = start;
    BitWord bits = c.bits;
    uint32_t held = c.held;
    // The furthest bit from `start` that a noted lookup examined. Bits are counted pointer-wide: eight
    // times an input piece cannot overflow them (on the 32-bit product a piece is at most 2,048 bytes
    // of a file, or one of the program's own small tables).
    ptrdiff_t reach = 0;
    do {
        Refill(bits, held, in);
        const DecodeEntry *entry = literalTable + (bits & literalMask);
        uint32_t op = entry->opCode;
        uint32_t codeBits = entry->codeBits;
        if (op > OpLiteral) {
            if (op == OpInvalid)
                break;
            entry = entry->subTable + ((bits >> codeBits) & bitMasks[op - OpLiteral]);
            op = entry->opCode;
            if (op > OpLiteral)
                break;   // an invalid code (a literal/length tree has one depth of sub-tables)
            codeBits += entry->codeBits;
        }
        if (op == OpLiteral) {
            bits >>= codeBits;
            held -= codeBits;
            window[pos++] = static_cast<uint8_t>(entry->value);
            if (pos == WindowSize) {
                EmitWindow(WindowSize);
                pos = 0;
            }
            // A 64-bit buffer still holds a whole literal: a second one needs no load.
            if (RefilledBits - 15 >= 15) {
                entry = literalTable + (bits & literalMask);
                if (entry->opCode == OpLiteral) {
                    bits >>= entry->codeBits;
                    held -= entry->codeBits;
                    window[pos++] = static_cast<uint8_t>(entry->value);
                    if (pos == WindowSize) {
                        EmitWindow(WindowSize);
                        pos = 0;
                    }
                }
            }
            continue;
        }
        if (op == OpEndOfBlock)
            break;
        // A length and its distance. An invalid distance code sends the pair back to the byte path.
        const BitWord pairBits = bits;
        const uint32_t pairHeld = held;
        const uint8_t *const pairIn = in;
        bits >>= codeBits;
        held -= codeBits;
        const uint32_t length = entry->value + (static_cast<uint32_t>(bits) & bitMasks[op]);
        bits >>= op;
        held -= op;
        if (RefilledBits < LengthPairBits + DistancePairBits)
            Refill(bits, held, in);
        entry = distanceTable + (bits & distanceMask);
        op = entry->opCode;
        codeBits = entry->codeBits;
        uint32_t lookupBits = distanceBits;
        if (op > OpLiteral && op != OpInvalid) {
            // Through sub-tables (a distance tree may have two depths of them).
            uint32_t linked = 0;
            do {
                linked += codeBits;
                lookupBits = linked + op - OpLiteral;
                entry = entry->subTable + ((bits >> linked) & bitMasks[op - OpLiteral]);
                op = entry->opCode;
                codeBits = entry->codeBits;
            } while (op > OpLiteral && op != OpInvalid);
            codeBits += linked;
        }
        if (op == OpInvalid) {
            bits = pairBits;
            held = pairHeld;
            in = pairIn;
            break;
        }
        if (wideDistances) {
            const ptrdiff_t lookupReach = (in - start) * 8 - ptrdiff_t(held) + ptrdiff_t(lookupBits);
            if (reach < lookupReach)
                reach = lookupReach;
        }
        bits >>= codeBits;
        held -= codeBits;
        if (RefilledBits < DistancePairBits && held < op)
            Refill(bits, held, in);
        const uint32_t distance = entry->value + (static_cast<uint32_t>(bits) & bitMasks[op]);
        bits >>= op;
        held -= op;
        uint8_t *const to = window + pos;
        if (pos + length >= WindowSize) {
            pos = CopyMatch(window, pos, length, distance);   // fills the window, which is emitted
            continue;
        }
        if (distance <= pos) {
            if (distance < WordBytes)
                CopyNear(to, distance, length);
            else
                CopyFar(to, to - distance, length);
        } else if (pos + length <= distance && WindowSize - distance - 1 >= WordBytes - 1) {
            // The source lies whole at the window's top, a word or more after the destination (or, at
            // distance 32,768, at the destination itself).
            CopyFar(to, to + WindowSize - distance, length);
        } else {
            CopyMatch(window, pos, length, distance);
        }
        pos += length;
    } while (in <= inputLimit);
    // Hand back what the byte-wise reader would not have fetched: it has fetched the bytes of every bit
    // consumed and of every noted lookup.
    const ptrdiff_t consumed = (in - start) * 8 - ptrdiff_t(held);
    if (reach < consumed)
        reach = consumed;
    const uint8_t *const fetched = start + (size_t(reach) + 7) / 8;
    held -= uint32_t(in - fetched) * 8;
    c.bits = static_cast<uint32_t>(bits) & ((1u << held) - 1);
    c.held = held;
    c.left -= int32_t(fetched - start);
    c.next = const_cast<uint8_t *>(fetched);
    if (fetched != start)
        c.last = fetched[-1];
    return pos;
}

int DecodeBlockData(const DecodeEntry *literalTable, const DecodeEntry *distanceTable, int32_t literalBits,
                    int32_t distanceBits)
{
    BlockCodes codes = {literalTable, distanceTable, uint32_t(literalBits), uint32_t(distanceBits)};
    if (!literalTable) {
        codes.literalTable = &NoCodes;
        codes.literalBits = 0;
    }
    if (!distanceTable) {
        codes.distanceTable = &NoCodes;
        codes.distanceBits = 0;
    }
    BitCursor c;
    LoadCursor(c);
    uint32_t pos = decoderState.windowPos;
    int result;
    do {
        if (c.left >= int32_t(FastInputMargin))
            pos = DecodeFast(c, codes, pos);
        result = DecodeBytewise(c, codes, pos);
    } while (result < 0);
    SaveCursor(c);
    decoderState.windowPos = static_cast<uint16_t>(pos);
    return result;
}
