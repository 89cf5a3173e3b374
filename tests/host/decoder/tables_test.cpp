// The table builder: the fixed sets' trees, the edge cases of lengths, allocation failure, and random
// sets whose every code is looked up through the tree.
#include <gtest/gtest.h>
#include <random>
#include "harness.h"
#include "inflate.h"
#include "streams.h"

namespace {

// Owns the chain of tables that one build makes. The destructor frees root, so a test that frees
// the chain itself, or points root at something the builder did not make, puts nullptr back first.
struct Tree {
    DecodeEntry *root = nullptr;
    int32_t bits = 0;
    // Stays -1 until Build runs; afterwards it holds the builder's return, which the cases below
    // expect as 0 for complete sets, 1 for incomplete ones and 2 for over-subscribed ones.
    int result = -1;
    ~Tree() { FreeDecodeTable(root); }
};

// t.bits goes in as the lookup bits asked for and comes back as the bits the root uses. The
// lengths are copied to 16-bit values, the type the builder reads.
void Build(Tree &t, const std::vector<int> &lengths, int32_t asked, uint32_t simple, const uint16_t *base = nullptr,
           const uint16_t *extra = nullptr)
{
    std::vector<uint16_t> l(lengths.begin(), lengths.end());
    t.bits = asked;
    t.result = BuildDecodeTable(l.data(), static_cast<uint32_t>(l.size()), simple, base, extra, &t.root, &t.bits);
}

// Lengths of DEFLATE's fixed literal/length code: 144 codes of 8 bits, 112 of 9, 24 of 7 and 8
// more of 8.
std::vector<int> FixedLiteralLengths()
{
    std::vector<int> l(288);
    for (int i = 0; i < 288; ++i)
        l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    return l;
}

// Each table's link to the next table made sits in the entry just before its first slot, so the
// count is the number of tables the build allocated.
int CountTables(const DecodeEntry *root)
{
    int n = 0;
    for (const DecodeEntry *t = root; t; t = t[-1].subTable)
        ++n;
    return n;
}

// Looks up a code (first bit the most significant) by the reading rule; the bits used come back.
const DecodeEntry *Lookup(const DecodeEntry *root, int32_t rootBits, uint32_t code, int length, int &used)
{
    // Example: code 110 of 3 bits becomes stream 011, because a Huffman code's first bit is sent
    // first and the decoder indexes from the low end.
    uint32_t stream = 0;   // the code's bits in stream order, then zeros
    for (int i = 0; i < length; ++i)
        stream |= ((code >> (length - 1 - i)) & 1) << i;
    used = 0;
    const DecodeEntry *e = root + (stream & bitMasks[rootBits]);
    // An opCode above 16 other than 99 links to a subtable indexed by opCode - 16 further bits.
    // The link's codeBits are the bits taken at this level, so used grows level by level and
    // should end at the code's length.
    while (e->opCode > 16 && e->opCode != 99) {
        used += e->codeBits;
        const int j = e->opCode - 16;
        e = e->subTable + ((stream >> used) & bitMasks[j]);
    }
    used += e->codeBits;
    return e;
}

}

TEST(DecodeTables, FixedLiteralSetIsTheWorkedExample)
{
    harness::liveBlocks = 0;
    Tree t;
    // With 7 root bits, the 7-bit codes fill root slots directly, each 8-bit prefix links to a
    // 2-slot table and each 9-bit prefix to a 4-slot one: 1 + 76 + 28 = 105 tables.
    Build(t, FixedLiteralLengths(), 7, 257, LengthBase, LengthExtraBits);
    EXPECT_EQ(t.result, 0);
    EXPECT_EQ(t.bits, 7);
    EXPECT_EQ(CountTables(t.root), 105);
    EXPECT_EQ(harness::liveBlocks, 105);
    // Slot 0 is the all-zero 7-bit code, symbol 256, the end code.
    EXPECT_EQ(t.root[0].opCode, 15);
    EXPECT_EQ(t.root[0].codeBits, 7);
    EXPECT_EQ(t.root[0].value, 256);
    // Slot 64 has only stream bit 6 set, which is the code 0000001, symbol 257: length 3 with no
    // extra bits.
    EXPECT_EQ(t.root[64].opCode, 0);
    EXPECT_EQ(t.root[64].value, 3);
    int symbols = 0, links2 = 0, links4 = 0;
    for (int i = 0; i < 128; ++i) {
        const DecodeEntry &e = t.root[i];
        if (e.opCode == 17) {
            ++links2;
            EXPECT_EQ(e.codeBits, 7);
            for (int k = 0; k < 2; ++k)
                EXPECT_EQ(e.subTable[k].codeBits, 1);
        } else if (e.opCode == 18) {
            ++links4;
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(e.subTable[k].codeBits, 2);
        } else {
            ++symbols;
            EXPECT_EQ(e.codeBits, 7);
        }
    }
    // The 128 root slots hold 24 codes of 7 bits, 152 codes of 8 bits in pairs (76 links) and 112
    // codes of 9 bits in fours (28 links).
    EXPECT_EQ(symbols, 24);
    EXPECT_EQ(links2, 76);
    EXPECT_EQ(links4, 28);
    // Every symbol through the tree; 286 and 287 are invalid.
    const auto lengths = FixedLiteralLengths();
    const auto codes = CanonicalCodes(lengths);
    // Literals give opCode 16 with the symbol as value. Symbols 257..285 give their length base
    // and extra-bit count, because the build passed 257 together with the length tables.
    for (int s = 0; s < 288; ++s) {
        int used;
        const DecodeEntry *e = Lookup(t.root, t.bits, codes[s], lengths[s], used);
        EXPECT_EQ(used, lengths[s]) << s;
        if (s < 256) {
            EXPECT_EQ(e->opCode, 16) << s;
            EXPECT_EQ(e->value, s);
        } else if (s == 256) {
            EXPECT_EQ(e->opCode, 15);
        } else if (s < 286) {
            EXPECT_EQ(e->opCode, LengthExtraBits[s - 257]) << s;
            EXPECT_EQ(e->value, LengthBase[s - 257]) << s;
        } else {
            EXPECT_EQ(e->opCode, 99) << s;
        }
    }
    // Freed here so that liveBlocks can be seen to drop to 0, then cleared so the destructor does
    // not free it a second time.
    FreeDecodeTable(t.root);
    t.root = nullptr;
    EXPECT_EQ(harness::liveBlocks, 0);
}

TEST(DecodeTables, FixedDistanceSetIsIncomplete)
{
    Tree t;
    Build(t, std::vector<int>(30, 5), 5, 0, DistanceBase, DistanceExtraBits);
    // 30 codes of 5 bits fill 30 of the 32 slots, which makes the set incomplete.
    EXPECT_EQ(t.result, 1);
    EXPECT_EQ(t.bits, 5);
    EXPECT_EQ(CountTables(t.root), 1);
    // The unused codes 11110 and 11111 read in stream order as 01111 and 11111, which are slots 15
    // and 31.
    EXPECT_EQ(t.root[15].opCode, 99);
    EXPECT_EQ(t.root[31].opCode, 99);
    EXPECT_EQ(t.root[0].value, 1);
    // Slot 16 is stream 10000, code 00001, distance symbol 1 with base 2.
    EXPECT_EQ(t.root[16].value, 2);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(t.root[i].codeBits, 5);
}

TEST(DecodeTables, EdgeCases)
{
    struct Case {
        const char *name;
        std::vector<int> lengths;
        int32_t asked;
        int result;
        int32_t bits;      // lookup bits handed back
        int invalidSlots;  // invalid entries in the root (-1: not checked)
    };
    // Every case passes 300, which is above every symbol here, so each code decodes as a literal
    // valued by its own symbol. The bits handed back fall to the longest length (9 asked with
    // lengths up to 5 gives 5) or rise to the shortest (6 asked with lengths from 8 gives 8).
    // Example: lengths 0,3,0,3,2,0 fill 4 of the 8 slots of a 3-bit root, leaving 4 invalid.
    const std::vector<Case> cases = {
        {"no codes", {0, 0, 0, 0}, 7, 0, 0, -1},
        {"one code of 1 bit", {0, 1, 0}, 7, 0, 1, 1},
        {"one code of 2 bits", {0, 0, 2, 0}, 7, 1, 2, 3},
        {"over-subscribed 1 1 2", {1, 1, 2}, 7, 2, 2, -1},
        {"asked 9 with lengths 2 to 5", {2, 2, 2, 3, 4, 5, 5}, 9, 0, 5, 0},
        {"incomplete with unused symbols", {0, 3, 0, 3, 2, 0}, 7, 1, 3, 4},
        {"asked 9 with lengths 1 to 3", {1, 2, 3, 3}, 9, 0, 3, 0},
        {"asked 6 with lengths 8 to 12", {8, 9, 10, 11, 12, 12}, 6, 1, 8, -1},
        {"complete 15-bit code", [] { std::vector<int> l(16); for (int i = 0; i < 15; ++i) l[i] = i + 1; l[15] = 15; return l; }(), 9, 0, 9, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::liveBlocks = 0;
        Tree t;
        DecodeEntry sentinel;
        t.root = &sentinel;   // an over-subscribed set must leave the output alone
        Build(t, c.lengths, c.asked, 300);
        EXPECT_EQ(t.result, c.result);
        EXPECT_EQ(t.bits, c.bits);
        if (c.result == 2) {
            EXPECT_EQ(t.root, &sentinel);
            EXPECT_EQ(harness::liveBlocks, 0);
            // Cleared so that the destructor does not free the stack sentinel.
            t.root = nullptr;
            continue;
        }
        // With no codes, the builder hands back no table at all.
        if (c.bits == 0) {
            EXPECT_EQ(t.root, nullptr);
            EXPECT_EQ(harness::liveBlocks, 0);
            continue;
        }
        if (c.invalidSlots >= 0) {
            int invalid = 0;
            for (int i = 0; i < (1 << t.bits); ++i)
                invalid += t.root[i].opCode == 99;
            EXPECT_EQ(invalid, c.invalidSlots);
        }
        const auto codes = CanonicalCodes(c.lengths);
        for (size_t s = 0; s < c.lengths.size(); ++s) {
            if (!c.lengths[s])
                continue;
            int used;
            const DecodeEntry *e = Lookup(t.root, t.bits, codes[s], c.lengths[s], used);
            EXPECT_EQ(e->opCode, 16);
            EXPECT_EQ(e->value, s);
            EXPECT_EQ(used, c.lengths[s]);
        }
    }
    // The single 1-bit code sits at pattern 0; pattern 1 is invalid.
    Tree t;
    // A single 1-bit code is taken as complete, and the root shrinks to 1 bit, that is 2 slots.
    Build(t, {0, 0, 1}, 7, 19);
    ASSERT_EQ(t.result, 0);
    EXPECT_EQ(t.root[0].value, 2);
    EXPECT_EQ(t.root[1].opCode, 99);
}

// Random length sets, complete and incomplete: every slot that a lookup can reach holds an entry that
// accounts for at least one bit, and every code leads to its own symbol.
TEST(DecodeTables, RandomSetsResolveEveryCode)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 1500; ++round) {
        // n runs from 2 to 288 symbols. About a third get frequency 0 and the rest get 1..1000 or
        // 1..5, so both flat and skewed sets come out.
        const int n = 2 + rng() % 287;
        std::vector<uint32_t> freq(n);
        for (auto &f : freq)
            f = rng() % 3 == 0 ? 0 : 1 + (rng() % 2 ? rng() % 1000 : rng() % 5);
        // At least one symbol has a nonzero frequency, so HuffmanLengths always has a code to
        // give.
        freq[rng() % n] = 1;
        std::vector<int> lengths;
        try {
            lengths = HuffmanLengths(freq);
        } catch (...) {
            continue;   // deeper than DEFLATE allows
        }
        if (round % 3 == 1) {   // drop some codes: incomplete sets
            for (int k = 0; k < 3; ++k)
                lengths[rng() % n] = 0;
        } else if (round % 3 == 2) {   // a few codes of any length: mostly incomplete, long filler codes
            lengths.assign(n, 0);
            for (int k = 1 + rng() % 5; k; --k)
                lengths[rng() % n] = 1 + rng() % 15;
        }
        // Asking from 1 to 10 bits puts the root both below and above the lengths, so sets are
        // built both with and without subtables.
        const int32_t asked = 1 + rng() % 10;
        harness::liveBlocks = 0;
        Tree t;
        Build(t, lengths, asked, 257, LengthBase, LengthExtraBits);
        // The third kind of set can be over-subscribed and build nothing. A set whose lengths were
        // all dropped has no table.
        if (t.result == 2 || !t.root)
            continue;
        // Every reachable slot accounts for bits.
        std::vector<std::pair<const DecodeEntry *, int>> tables{{t.root, 1 << t.bits}};
        while (!tables.empty()) {
            auto [table, size] = tables.back();
            tables.pop_back();
            for (int i = 0; i < size; ++i) {
                ASSERT_GE(table[i].codeBits, 1) << "round " << round << " slot " << i << " of " << size << " root bits " << t.bits << " n " << n;
                if (table[i].opCode > 16 && table[i].opCode != 99)
                    tables.push_back({table[i].subTable, 1 << (table[i].opCode - 16)});
            }
        }
        const auto codes = CanonicalCodes(lengths);
        for (int s = 0; s < n; ++s) {
            if (!lengths[s])
                continue;
            int used;
            const DecodeEntry *e = Lookup(t.root, t.bits, codes[s], lengths[s], used);
            ASSERT_EQ(used, lengths[s]) << "round " << round << " symbol " << s;
            // Only literals are checked by value: 256 is the end code, and symbols 257 and above
            // hold length bases, not their own symbols.
            if (s < 256) {
                ASSERT_EQ(e->value, s);
            }
        }
        FreeDecodeTable(t.root);
        t.root = nullptr;
        // Each round's build must free every table it made.
        ASSERT_EQ(harness::liveBlocks, 0);
    }
}

// A failed allocation releases the tables of that call, shows the memory text and takes the jump.
TEST(DecodeTables, FailedAllocationFreesAndAborts)
{
    // failAt picks which allocation fails, counted from harness::allocations reset to zero. The
    // fixed set needs 105 tables, so the values reach the first, the second, a middle one and the
    // last.
    for (int64_t failAt : {0, 1, 50, 104}) {
        harness::liveBlocks = 0;
        harness::allocations = 0;
        harness::failAllocation = failAt;
        // Nothing in the guarded call owns memory: the jump leaves it without unwinding.
        const auto fixed = FixedLiteralLengths();
        // The lambda captures nothing so that it converts to a function pointer. The lengths and
        // the output pointer reach it through the context instead.
        struct Ctx { DecodeEntry *root = nullptr; std::vector<uint16_t> lengths; } ctx;
        ctx.lengths.assign(fixed.begin(), fixed.end());
        const std::string text = harness::RunGuarded([](void *c) {
            Ctx *x = static_cast<Ctx *>(c);
            int32_t bits = 7;
            BuildDecodeTable(x->lengths.data(), 288, 257, LengthBase, LengthExtraBits, &x->root, &bits);
        }, &ctx);
        // Turned off before the checks so that allocations after the build are not failed too.
        harness::failAllocation = -1;
        EXPECT_EQ(text, "not enough memory") << failAt;
        // Tables made before the failing allocation must already have been freed when the jump was
        // taken.
        EXPECT_EQ(harness::liveBlocks, 0) << failAt;
    }
}
