// Whole streams through the decoder: zlib as producer and oracle, hand-made streams for what zlib never
// makes, hostile streams, truncated streams, the memory-mode bound and the window's emission.
#include <gtest/gtest.h>
#include <zlib.h>
#include <functional>
#include <random>
#include <string.h>
#include "harness.h"
#include "inflate.h"
#include "stream.h"
#include "streams.h"

namespace {

// The window as the decoder leaves it after a stream that started at position 0.
void MirrorWindow(Bytes &window, const Bytes &output)
{
    for (size_t i = 0; i < output.size(); ++i)
        window[i % WindowSize] = output[i];
}

// Literal/length and distance lengths for a dynamic block: every symbol in use gets a code.
std::vector<int> LengthsFor(size_t count, const std::vector<int> &used)
{
    std::vector<uint32_t> freq(count);
    for (int s : used)
        freq[s] += 1 + s % 7;
    return HuffmanLengths(freq);
}

// The codes of most hand-made dynamic blocks: a complete literal/length set of 286 lengths, and one distance
// code of 1 bit among 30.
BlockCodes UsualCodes()
{
    BlockCodes c{std::vector<int>(286), std::vector<int>(30)};
    c.lit['a'] = c.lit['b'] = c.lit['c'] = 2;
    c.lit[256] = c.lit[258] = 3;   // the end code; length 4
    c.dist[2] = 1;                 // distance 3
    return c;
}

// Their usual data: "abc", a match of 4 at distance 3 and the end code, "abcabca" in all.
void UsualData(StreamWriter &w, const BlockCodes &c)
{
    w.Literals(c, "abc");
    w.Match(c, 4, 3);
    w.End(c);
}

// Code-length symbols: a length given directly, and the three runs with their counts.
std::pair<int, int> Len(int length) { return {length, 0}; }
std::pair<int, int> Repeat(int count) { return {16, count - 3}; }        // 3 to 6
std::pair<int, int> Zeros(int count) { return count <= 10 ? std::pair<int, int>{17, count - 3}
                                                          : std::pair<int, int>{18, count - 11}; }

// A header with a complete code-length code and these code-length symbols for the given counts.
DynamicHeader RunHeader(int literalCount, int distanceCount, std::vector<std::pair<int, int>> symbols)
{
    DynamicHeader h = PlainHeader(std::vector<int>(257), {0});
    h.hlit = literalCount - 257;
    h.hdist = distanceCount - 1;
    h.lengthSymbols = std::move(symbols);
    return h;
}

// A dynamic block whose lengths come from runs: 16 first (zeros), 16 after 17 (zeros), 18s, a run of 16
// that crosses from the literal/length lengths into the distance lengths, and a last run of 16 that ends
// exactly at HLIT + HDIST (one longer when overlong). Data: 'd', a match of 3 at distance 1, 'd'.
Bytes RunStream(bool overlong)
{
    BlockCodes c{std::vector<int>(259), std::vector<int>(4, 2)};
    c.lit['d'] = c.lit[256] = c.lit[257] = c.lit[258] = 2;
    StreamWriter w;
    WriteDynamicHeader(w, true, RunHeader(259, 4, {Repeat(3), Zeros(7), Repeat(3), Zeros(87), Len(2), Zeros(138),
                                                  Zeros(17), Len(2), Repeat(3), Repeat(overlong ? 4 : 3)}));
    w.Literals(c, "d");
    w.Match(c, 3, 1);
    w.Literals(c, "d");
    w.End(c);
    return w.Finish();
}

// A 16 after a run of zeros repeats 0, not the length given before the run: 'a' has 1 bit, and the three
// lengths that the 16 gives would over-subscribe the set if they were 1. Data: "aaaaa".
Bytes RepeatAfterZeros(std::pair<int, int> run)
{
    BlockCodes c{std::vector<int>(258), {1}};
    c.lit['a'] = 1;
    c.lit[256] = c.lit[257] = 2;   // the end code; length 3
    const int runLength = run.first == 17 ? run.second + 3 : run.second + 11;
    StreamWriter w;
    WriteDynamicHeader(w, true, RunHeader(258, 1, {Zeros(97), Len(1), run, Repeat(3), Zeros(138),
                                                  Zeros(17 - runLength), Len(2), Len(2), Len(1)}));
    w.Literals(c, "a");
    w.Match(c, 3, 1);
    w.Literals(c, "a");
    w.End(c);
    return w.Finish();
}

// HCLEN field 1: code-length codes for 16, 17, 18, 0 and 8 only. Literals 0 to 254 and the end code get 8
// bits each, a complete set of 256 sent as one 8 and runs of 16; byte 255 and the one distance get none.
Bytes FiveCodeLengthCodes()
{
    BlockCodes c{std::vector<int>(257, 8), {0}};
    c.lit[255] = 0;
    std::vector<std::pair<int, int>> symbols{Len(8)};
    for (int i = 0; i < 42; ++i)
        symbols.push_back(Repeat(6));
    for (auto symbol : {Len(8), Len(8), Len(0), Len(8), Len(0)})
        symbols.push_back(symbol);
    DynamicHeader h = RunHeader(257, 1, symbols);
    h.hclen = 1;
    h.codeLengthLengths.assign(19, 0);
    h.codeLengthLengths[8] = 1;
    h.codeLengthLengths[16] = h.codeLengthLengths[0] = 2;
    StreamWriter w;
    WriteDynamicHeader(w, true, h);
    w.Literals(c, "five code-length codes");
    w.End(c);
    return w.Finish();
}

// A fixed block: the body, then the end code.
Bytes Fixed(const std::function<void(StreamWriter &, const BlockCodes &)> &body, bool last = true)
{
    const BlockCodes f = FixedCodes();
    StreamWriter w;
    w.BlockHeader(last, 1);
    body(w, f);
    w.End(f);
    return w.Finish();
}

// A fixed block: "abc", a literal/length symbol and a distance symbol, "b", the end code. Symbols 286 and
// 287 come with distance 1 after them: were they a length of 0, the match would copy nothing and the
// block decode. Distances 30 and 31 come after a length of 3 (symbol 257).
Bytes FixedMatchCodes(int lengthSymbol, int distanceSymbol)
{
    return Fixed([=](StreamWriter &w, const BlockCodes &f) {
        w.Literals(f, "abc");
        w.Symbol(f.lit, lengthSymbol);
        w.Symbol(f.dist, distanceSymbol);
        w.Literals(f, "b");
    });
}

struct DecodedBoth {
    DecodeRun file, memory;
};

DecodedBoth DecodeBoth(const Bytes &stream, size_t blockSize, size_t chunk = 2048)
{
    // Both runs start from the same window: the memory-mode run gets the window that the file run saw.
    Bytes before(harness::Window(), harness::Window() + WindowSize);
    DecodedBoth d;
    d.file = harness::DecodeFileMode(stream, chunk);
    Bytes after(harness::Window(), harness::Window() + WindowSize);
    memcpy(harness::Window(), before.data(), WindowSize);
    d.memory = harness::DecodeMemoryMode(stream, blockSize);
    EXPECT_EQ(memcmp(after.data(), harness::Window(), WindowSize), 0) << "the two modes left different windows";
    return d;
}

}

// ---- zlib's streams -----------------------------------------------------------------------------------
struct ZlibCase {
    const char *data;
    size_t size;
    int level;
    int strategy;
};

static Bytes MakeData(const char *kind, size_t size, uint32_t seed)
{
    if (!strcmp(kind, "text"))
        return TextData(size, seed);
    if (!strcmp(kind, "random"))
        return RandomData(size, seed);
    if (!strcmp(kind, "runs"))
        return RunData(size, seed);
    return MixedData(size, seed);
}

static std::string CaseName(const ZlibCase &c)
{
    return std::string(c.data) + " " + std::to_string(c.size) + " level " + std::to_string(c.level) + " strategy " +
           std::to_string(c.strategy);
}

static void CheckZlibCase(const ZlibCase &c, uint32_t seed)
{
    SCOPED_TRACE(CaseName(c));
    const Bytes data = MakeData(c.data, c.size, seed);
    const Bytes stream = ZlibDeflate(data, c.level, c.strategy);
    harness::ResetDecoder();
    harness::liveBlocks = 0;
    DecodedBoth d = DecodeBoth(stream, data.size());
    EXPECT_EQ(d.file.result, 0);
    EXPECT_TRUE(d.file.output == data);
    EXPECT_EQ(d.memory.result, 0);
    EXPECT_TRUE(d.memory.output == data);
    EXPECT_EQ(harness::liveBlocks, 0);
}

TEST(ZlibStreams, SmallSizesEveryKindOfBlock)
{
    const size_t sizes[] = {0, 1, 258, 32767, 32768, 32769};
    const std::pair<int, int> settings[] = {
        {0, Z_DEFAULT_STRATEGY}, {1, Z_DEFAULT_STRATEGY}, {6, Z_DEFAULT_STRATEGY}, {9, Z_DEFAULT_STRATEGY},
        {6, Z_FIXED},            {9, Z_RLE},              {6, Z_HUFFMAN_ONLY},     {9, Z_FILTERED}};
    uint32_t seed = 1;
    for (const char *kind : {"text", "random", "runs"})
        for (size_t size : sizes)
            for (auto [level, strategy] : settings)
                CheckZlibCase({kind, size, level, strategy}, seed++);
}

TEST(ZlibStreams, SeveralMegabytes)
{
    const ZlibCase cases[] = {
        {"text", 3 << 20, 9, Z_DEFAULT_STRATEGY},  {"mixed", 3 << 20, 6, Z_DEFAULT_STRATEGY},
        {"runs", 2 << 20, 1, Z_DEFAULT_STRATEGY},  {"mixed", 2 << 20, 6, Z_FIXED},
        {"runs", 2 << 20, 6, Z_RLE},               {"text", 2 << 20, 6, Z_HUFFMAN_ONLY},
        {"mixed", 2 << 20, 0, Z_DEFAULT_STRATEGY},
    };
    uint32_t seed = 100;
    for (const ZlibCase &c : cases)
        CheckZlibCase(c, seed++);
}

// Refills of odd sizes give the same output: the source is read a byte at a time whatever the blocks.
TEST(ZlibStreams, AnyRefillSize)
{
    const Bytes data = MixedData(100000, 5);
    const Bytes stream = ZlibDeflate(data, 6, Z_DEFAULT_STRATEGY);
    for (size_t chunk : {1, 2, 7, 2047, 2048}) {
        harness::ResetDecoder();
        DecodeRun run = harness::DecodeFileMode(stream, chunk);
        EXPECT_EQ(run.result, 0) << chunk;
        EXPECT_TRUE(run.output == data) << chunk;
    }
}

// Streams decoded one after another share the window: each one's matches may reach into the bytes the
// streams before it left, as zlib sees them when the window is its preset dictionary.
TEST(ZlibStreams, StreamsReachBackIntoTheWindow)
{
    harness::ResetDecoder();
    Bytes window(WindowSize);
    std::mt19937 rng(11);
    Bytes previous = TextData(20000, 1);
    const struct { size_t size; int level; } steps[] = {{20000, 9}, {45000, 0}, {70000, 6}, {300, 9}, {33000, 1},
                                                      {5000, 9},  {0, 6},      {40000, 9}};
    for (auto step : steps) {
        // New data that repeats pieces of the window, near and far.
        Bytes data;
        while (data.size() < step.size) {
            if (rng() % 2) {
                size_t at = rng() % WindowSize, n = 3 + rng() % 300;
                for (size_t i = 0; i < n; ++i)
                    data.push_back(window[(at + i) % WindowSize]);
            } else {
                Bytes fresh = TextData(1 + rng() % 500, rng());
                data.insert(data.end(), fresh.begin(), fresh.end());
            }
        }
        data.resize(step.size);
        const Bytes stream = ZlibDeflate(data, step.level, Z_DEFAULT_STRATEGY, window.data());
        Bytes expected;
        ASSERT_TRUE(ZlibInflate(stream, window.data(), expected));
        ASSERT_TRUE(expected == data);
        DecodeRun run = harness::DecodeFileMode(stream);
        EXPECT_EQ(run.result, 0);
        EXPECT_TRUE(run.output == data) << step.size;
        MirrorWindow(window, data);
        EXPECT_EQ(memcmp(window.data(), harness::Window(), WindowSize), 0);
    }
}

// ---- hand-made valid streams --------------------------------------------------------------------------
TEST(MadeStreams, DecodeAsZlibDoesOrAsGiven)
{
    std::mt19937 rng(3);
    const Bytes far = RandomData(32768, 9);
    const Bytes nearEnd = RandomData(32700, 10);
    // A dynamic block's codes: literals 'a'..'e', end of block, length 10, distance 1 (one code of 1 bit).
    const std::vector<int> dynLit = LengthsFor(286, {'a', 'b', 'c', 'd', 'e', 256, 264});
    std::vector<int> oneDistance(30, 0);
    oneDistance[0] = 1;

    struct Case {
        const char *name;
        Bytes stream;
        Bytes expected;   // empty with useZlib: zlib's output with the window as dictionary
        bool useZlib;
    };
    std::vector<Case> cases = {
        {"literal then 258 at distance 1", Fixed([](StreamWriter &w, const BlockCodes &) { w.FixedSymbol(0x41); w.FixedMatch(258, 1); }),
         Bytes(259, 0x41), true},
        {"distance 32768", [&] {
             StreamWriter w;
             w.Stored(false, far);
             w.BlockHeader(true, 1);
             w.FixedMatch(258, 32768);
             w.FixedSymbol(256);
             return w.Finish();
         }(), {}, true},
        {"match before the stream's start, source across position 32767",
         Fixed([](StreamWriter &w, const BlockCodes &) {
             w.FixedMatch(258, 100);
             w.FixedMatch(200, 32768);
             w.FixedMatch(77, 31000);
         }), {},
         true},
        {"match whose destination fills the window", [&] {
             StreamWriter w;
             w.Stored(false, nearEnd);
             w.BlockHeader(true, 1);
             w.FixedMatch(258, 5000);
             w.FixedMatch(258, 1);
             w.FixedSymbol(256);
             return w.Finish();
         }(), {}, true},
        {"stored blocks across the window end", [&] {
             StreamWriter w;
             w.Stored(false, RandomData(30000, 1));
             w.Stored(false, RandomData(5000, 2));
             w.Stored(true, RandomData(40000, 3));
             return w.Finish();
         }(), {}, true},
        {"final stored block of length 0", [] { StreamWriter w; w.Stored(true, {}); return w.Finish(); }(), {}, true},
        {"fixed block with only its end code", Fixed([](StreamWriter &, const BlockCodes &) {}), {}, true},
        {"dynamic block, one distance code of 1 bit", [&] {
             StreamWriter w;
             WriteDynamicHeader(w, true, PlainHeader(dynLit, std::vector<int>(oneDistance.begin(), oneDistance.begin() + 1)));
             for (int c : {'a', 'b', 'c'})
                 w.Symbol(dynLit, c);
             w.Match(10, 1, dynLit, std::vector<int>(oneDistance.begin(), oneDistance.begin() + 1));
             w.Symbol(dynLit, 256);
             return w.Finish();
         }(), {}, true},
        {"dynamic block without distance codes, literals only", [&] {
             StreamWriter w;
             WriteDynamicHeader(w, true, PlainHeader(dynLit, {0}));
             for (int c : {'e', 'd', 'c', 'b', 'a'})
                 w.Symbol(dynLit, c);
             w.Symbol(dynLit, 256);
             return w.Finish();
         }(), {}, true},
        {"286 literal/length and 30 distance codes", [&] {
             std::vector<uint32_t> freq(286, 1), dfreq(30, 1);
             const auto lit = HuffmanLengths(freq), dist = HuffmanLengths(dfreq);
             StreamWriter w;
             WriteDynamicHeader(w, true, PlainHeader(lit, dist));
             w.Symbol(lit, 'x');
             w.Match(258, 1, lit, dist);
             w.Match(3, 24577, lit, dist);
             w.Symbol(lit, 256);
             return w.Finish();
         }(), {}, true},
        {"runs of 16, 17 and 18, one across into the distances, the last ending at HLIT + HDIST",
         RunStream(false), Bytes(5, 'd'), false},
        {"a 16 after a run of 17 repeats 0", RepeatAfterZeros(Zeros(3)), {}, true},
        {"a 16 after a run of 18 repeats 0", RepeatAfterZeros(Zeros(11)), {}, true},
        {"HCLEN field 1: five code-length codes", FiveCodeLengthCodes(), {}, true},
    };

    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::ResetDecoder();
        uint8_t *window = harness::Window();
        for (size_t i = 0; i < WindowSize; ++i)
            window[i] = static_cast<uint8_t>(rng());
        Bytes dictionary(window, window + WindowSize);
        // zlib decodes every one of them block by block too, but for the 16 that comes first in a
        // dynamic header: the one refusal of zlib's that the decoder does not share (see the fuzz target).
        const ZlibVerdict zlib = ZlibInflateBlocks(c.stream, dictionary.data());
        EXPECT_EQ(zlib.ended, c.useZlib);
        EXPECT_EQ(zlib.leadingRepeat, !c.useZlib);
        if (c.useZlib) {
            ASSERT_TRUE(ZlibInflate(c.stream, dictionary.data(), c.expected));
            EXPECT_TRUE(zlib.output == c.expected);
        }
        DecodedBoth d = DecodeBoth(c.stream, c.expected.size());
        EXPECT_EQ(d.file.result, 0);
        EXPECT_TRUE(d.file.output == c.expected);
        EXPECT_EQ(d.memory.result, 0);
        EXPECT_TRUE(d.memory.output == c.expected);
    }
}

// ---- hostile streams ------------------------------------------------------------------------------------
// Each hostile stream is valid but for its one fault: after the fault come real data, an end code and, where
// the stream would go on, a last block. So only the check under test can give the stream its result;
// without that check it would decode (to result 0, with output) or overrun.
namespace {

// A last dynamic block: this header, then the usual data in these codes.
Bytes Dynamic(const DynamicHeader &h, const BlockCodes &c)
{
    StreamWriter w;
    WriteDynamicHeader(w, true, h);
    UsualData(w, c);
    return w.Finish();
}

Bytes Dynamic(const BlockCodes &c)
{
    return Dynamic(PlainHeader(c), c);
}

// A dynamic block from literal/length and distance lengths, then the given body.
Bytes Dynamic(const std::vector<int> &lit, const std::vector<int> &dist, const std::function<void(StreamWriter &)> &body)
{
    StreamWriter w;
    WriteDynamicHeader(w, true, PlainHeader(lit, dist));
    body(w);
    return w.Finish();
}

// A literal/length set with two codes of 1 bit, 'a' and the end code, and no distance codes; its header
// sends the lengths with runs, the last of which (given) ends the distance lengths.
Bytes RunPastTheEnd(std::pair<int, int> lastRun)
{
    BlockCodes c{std::vector<int>(257), {0}};
    c.lit['a'] = c.lit[256] = 1;
    StreamWriter w;
    WriteDynamicHeader(w, true, RunHeader(257, 1, {Zeros(97), Len(1), Zeros(138), Zeros(20), Len(1), lastRun}));
    w.Literals(c, "aa");
    w.End(c);
    return w.Finish();
}

}

TEST(HostileStreams, EndWithTheirResultAndFreeEveryTree)
{
    const BlockCodes usual = UsualCodes();
    auto with = [&](const std::function<void(BlockCodes &)> &change) {
        BlockCodes c = usual;
        change(c);
        return c;
    };
    // The complete code-length code of PlainHeader with symbol 18 shortened to 4 bits: one code too many.
    DynamicHeader overCodeLengths = PlainHeader(usual);
    overCodeLengths.codeLengthLengths[18] = 4;
    struct Case {
        const char *name;
        Bytes stream;
        int result;
    };
    const std::vector<Case> cases = {
        // Block types.
        {"block type 3, then what a dynamic block holds", [&] {
             StreamWriter w;
             WriteDynamicHeader(w, true, PlainHeader(usual), 3);
             UsualData(w, usual);
             return w.Finish();
         }(), 2},
        {"block type 3 after output, then what a fixed block holds", [] {
             StreamWriter w;
             w.Stored(false, Bytes(100, 'x'));
             w.BlockHeader(true, 3);
             w.Literals(FixedCodes(), "abc");
             w.End(FixedCodes());
             return w.Finish();
         }(), 2},
        {"NLEN not the complement of LEN, a last block after it", [] {
             StreamWriter w;
             w.Stored(false, Bytes(10, 1), 0x1234);
             w.BlockHeader(true, 1);
             w.Literals(FixedCodes(), "abc");
             w.End(FixedCodes());
             return w.Finish();
         }(), 1},

        // Header counts past the symbols with a meaning; the lengths of the extra symbols are 0, so the rest
        // of the block is sound. 316 lengths fill the length array; HLIT 288 and HDIST 32 would overrun it.
        {"HLIT field 30 (287 lengths)", Dynamic(with([](BlockCodes &c) { c.lit.resize(287); })), 1},
        {"HLIT field 31 (288 lengths)", Dynamic(with([](BlockCodes &c) { c.lit.resize(288); })), 1},
        {"HDIST field 30 (31 lengths)", Dynamic(with([](BlockCodes &c) { c.dist.resize(31); })), 1},
        {"HDIST field 31 (32 lengths)", Dynamic(with([](BlockCodes &c) { c.dist.resize(32); })), 1},
        {"HLIT 288 and HDIST 32: 320 lengths",
         Dynamic(with([](BlockCodes &c) { c.lit.resize(288); c.dist.resize(32); })), 1},

        // The code-length code.
        {"code-length code without codes", [&] {
             DynamicHeader h = PlainHeader(usual);
             h.codeLengthLengths.assign(19, 0);
             StreamWriter w;
             WriteHeaderCounts(w, true, h);
             UsualData(w, usual);
             return w.Finish();
         }(), 1},
        // Only the 4-bit codes of the first 14 symbols send lengths; the 5-bit ones are the overflow.
        {"code-length code over-subscribed", Dynamic(overCodeLengths, usual), 2},
        // Three codes of 2 bits, for lengths 1 and 2 and runs of zeros: the lengths give a complete set.
        {"code-length code incomplete", [] {
             BlockCodes c{std::vector<int>(258), {1}};
             c.lit['a'] = 1;
             c.lit[256] = c.lit[257] = 2;   // the end code; length 3
             DynamicHeader h = RunHeader(258, 1, {Zeros(97), Len(1), Zeros(138), Zeros(20), Len(2), Len(2), Len(1)});
             h.codeLengthLengths.assign(19, 0);
             h.codeLengthLengths[1] = h.codeLengthLengths[2] = h.codeLengthLengths[18] = 2;
             StreamWriter w;
             WriteDynamicHeader(w, true, h);
             w.Literals(c, "a");
             w.Match(c, 3, 1);
             w.End(c);
             return w.Finish();
         }(), 1},
        // One code of 1 bit, for length 1: pattern 0 gives literal 0 its length, then pattern 1, the code of
        // nothing, stands where the zeros would be. Read as 0 it would make a sound block.
        {"code-length code of one 1-bit code, its pattern 1", [] {
             DynamicHeader h = RunHeader(257, 1, {});
             h.codeLengthLengths.assign(19, 0);
             h.codeLengthLengths[1] = 1;
             BlockCodes c{std::vector<int>(257), {0}};
             c.lit[0] = c.lit[256] = 1;
             StreamWriter w;
             WriteHeaderCounts(w, true, h);
             for (int length : c.lit)
                 w.Bits(length ? 0 : 1, 1);
             w.Bits(1, 1);   // the distance length
             w.Symbol(c.lit, 0);
             w.Symbol(c.lit, 0);
             w.End(c);
             return w.Finish();
         }(), 1},
        // HCLEN field 0: lengths for 16, 17, 18 and 0 only, four codes of 2 bits. They can send nothing but
        // zeros, so the block has no literal/length codes and its first symbol is invalid. A fifth length
        // read from the first run's bits would over-subscribe the code.
        {"HCLEN field 0", [] {
             DynamicHeader h = RunHeader(257, 1, {Zeros(138), Zeros(120)});
             h.hclen = 0;
             h.codeLengthLengths.assign(19, 0);
             h.codeLengthLengths[16] = h.codeLengthLengths[17] = h.codeLengthLengths[18] = h.codeLengthLengths[0] = 2;
             StreamWriter w;
             WriteDynamicHeader(w, true, h);
             w.Bits(0, 16);
             return w.Finish();
         }(), 1},

        // Runs past HLIT + HDIST: the sets before them are sound.
        {"run of 18 past the end", RunPastTheEnd(Zeros(11)), 1},
        {"run of 17 past the end", RunPastTheEnd(Zeros(3)), 1},
        {"run of 16 one past the end", RunStream(true), 1},
        {"run of 18 past the end of the 316 lengths", [&] {
             BlockCodes c = with([](BlockCodes &c) { c.lit.resize(286); c.dist.resize(30); });
             DynamicHeader h = RunHeader(286, 30, PlainLengthSymbols(c.lit));
             for (auto symbol : {Len(0), Len(0), Len(1), Zeros(138)})
                 h.lengthSymbols.push_back(symbol);
             return Dynamic(h, c);
         }(), 1},

        // The literal/length and distance sets.
        {"literal/length set over-subscribed", Dynamic(with([](BlockCodes &c) { c.lit[285] = 3; })), 2},
        {"literal/length set incomplete", Dynamic(with([](BlockCodes &c) { c.lit[258] = 4; })), 1},
        {"literal/length set without codes", [&] {
             BlockCodes c = with([](BlockCodes &c) { c.lit.assign(257, 0); });
             StreamWriter w;
             WriteDynamicHeader(w, true, PlainHeader(c));
             w.Bits(0, 16);
             return w.Finish();
         }(), 1},
        {"distance set over-subscribed", Dynamic(with([](BlockCodes &c) { c.dist[0] = c.dist[3] = 1; })), 2},
        {"distance set incomplete, one code of 2 bits", Dynamic(with([](BlockCodes &c) { c.dist[2] = 2; })), 1},
        {"length code with no distance codes", [&] {
             BlockCodes c = with([](BlockCodes &c) { c.dist.assign(1, 0); });
             StreamWriter w;
             WriteDynamicHeader(w, true, PlainHeader(c));
             w.Literals(c, "abc");
             w.Symbol(c.lit, 258);
             w.Literals(c, "abc");
             w.End(c);
             return w.Finish();
         }(), 1},

        // Codes of nothing in a fixed block.
        {"fixed symbol 286", FixedMatchCodes(286, 0), 1},
        {"fixed symbol 287", FixedMatchCodes(287, 0), 1},
        {"fixed distance 30", FixedMatchCodes(257, 30), 1},
        {"fixed distance 31", FixedMatchCodes(257, 31), 1},

        // The input ends.
        {"no input at all", {}, 1},
        {"the input ends after a block that is not the last",
         Fixed([](StreamWriter &w, const BlockCodes &f) { w.Literals(f, "a"); }, false), 1},
        // The look-ahead repeats the last byte, 0xFF: as a block header it would say last block, type 3.
        {"the input ends where a block header should be", [] {
             StreamWriter w;
             w.Stored(false, {0xFF});
             return w.Finish();
         }(), 1},
    };
    const Bytes good = ZlibDeflate(TextData(5000, 1), 9, Z_DEFAULT_STRATEGY);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::ResetDecoder();
        harness::liveBlocks = 0;
        DecodedBoth d = DecodeBoth(c.stream, 70000);
        EXPECT_EQ(d.file.result, c.result);
        EXPECT_EQ(d.memory.result, c.result);
        EXPECT_TRUE(d.file.output.empty()) << "nothing of a failed stream reaches the output";
        EXPECT_EQ(d.memory.output, Bytes(70000)) << "nothing of a failed stream reaches the block";
        EXPECT_EQ(harness::liveBlocks, 0);
        EXPECT_LE(d.file.emptyRefills, 1) << "the source is not asked again after its first no byte";
        // The next stream decodes normally.
        DecodeRun next = harness::DecodeFileMode(good);
        EXPECT_EQ(next.result, 0);
        EXPECT_TRUE(next.output == TextData(5000, 1));
    }
}

// ---- end of input -----------------------------------------------------------------------------------------
// Every prefix of a stream ends with result 1, and what it put out is a prefix of the whole stream's
// output: nothing comes from bits that the input never delivered.
TEST(EndOfInput, EveryPrefixStopsWithoutInventedOutput)
{
    struct Sample {
        const char *name;
        Bytes data;
        Bytes stream;
    };
    std::vector<Sample> samples;
    auto add = [&](const char *name, Bytes data, int level, int strategy) {
        Bytes stream = ZlibDeflate(data, level, strategy);
        samples.push_back({name, std::move(data), std::move(stream)});
    };
    add("fixed", TextData(3000, 1), 6, Z_FIXED);
    add("dynamic", TextData(4000, 2), 9, Z_DEFAULT_STRATEGY);
    add("stored", RandomData(1500, 3), 0, Z_DEFAULT_STRATEGY);
    add("several blocks over the window", MixedData(90000, 4), 1, Z_DEFAULT_STRATEGY);
    // Blocks of every type, the last a stored block of length 0: cut before the last byte, the look-ahead
    // would repeat NLEN's low byte 0xFF as its high byte and make it match.
    [&] {
        const BlockCodes usual = UsualCodes(), fixed = FixedCodes();
        Bytes data = TextData(700, 6);
        StreamWriter w;
        w.Stored(false, data);
        w.BlockHeader(false, 1);
        w.Literals(fixed, "fixed ");
        w.Match(fixed, 6, 6);
        w.End(fixed);
        WriteDynamicHeader(w, false, PlainHeader(usual));
        UsualData(w, usual);
        w.Stored(true, {});
        for (const char *part : {"fixed fixed ", "abcabca"})
            data.insert(data.end(), part, part + strlen(part));
        samples.push_back({"every block type, the last stored and empty", std::move(data), w.Finish()});
    }();
    for (const Sample &s : samples) {
        SCOPED_TRACE(s.name);
        const size_t step = s.stream.size() > 4000 ? 7 : 1;
        for (size_t cut = 0; cut < s.stream.size(); cut += step) {
            harness::ResetDecoder();
            harness::liveBlocks = 0;
            const Bytes prefix(s.stream.begin(), s.stream.begin() + cut);
            DecodeRun run = harness::DecodeFileMode(prefix);
            ASSERT_EQ(run.result, 1) << cut;
            ASSERT_LE(run.output.size(), s.data.size()) << cut;
            ASSERT_TRUE(std::equal(run.output.begin(), run.output.end(), s.data.begin())) << cut;
            ASSERT_EQ(harness::liveBlocks, 0) << cut;
            ASSERT_LE(run.emptyRefills, 1) << cut << ": the source is asked again after its first no byte";
            if (cut % 97 == 0) {
                DecodeRun memory = harness::DecodeMemoryMode(prefix, s.data.size());
                ASSERT_EQ(memory.result, 1);
                const size_t emitted = memory.output.size() - (std::find_if(memory.output.rbegin(), memory.output.rend(),
                                                              [](uint8_t b) { return b; }) - memory.output.rbegin());
                ASSERT_TRUE(std::equal(memory.output.begin(), memory.output.begin() + emitted, s.data.begin()));
            }
        }
    }
}

// Once the source has answered no byte, it is not asked again in that stream: from a source that would go
// on after a pause (a volume that ends early) nothing more is taken, the stream ends with 1 and nothing of
// it is emitted.
TEST(EndOfInput, NoByteIsTheSourcesLastAnswer)
{
    const Bytes stream = ZlibDeflate(TextData(6000, 5), 6, Z_DEFAULT_STRATEGY);
    for (size_t pause : {size_t(0), size_t(1), size_t(2), stream.size() / 2, stream.size() - 1}) {
        harness::ResetDecoder();
        DecodeRun run = harness::DecodeFileMode(stream, 2048, 0, pause);
        EXPECT_EQ(run.result, 1) << pause;
        EXPECT_EQ(run.emptyRefills, 1) << pause;
        EXPECT_EQ(run.sourceRead, pause);
        EXPECT_TRUE(run.output.empty()) << pause;
    }
}

// The 32,768th byte of a stream would fill the window and emit it. When that byte's code is completed only
// by the look-ahead after the input's end, the stream ends with 1 and nothing is emitted, whatever byte
// the look-ahead repeats.
TEST(EndOfInput, LookAheadBitsNeverFillTheWindow)
{
    auto check = [](const Bytes &stream, int which) {
        harness::ResetDecoder();
        DecodeRun run = harness::DecodeFileMode(stream);
        EXPECT_EQ(run.result, 1) << which;
        EXPECT_TRUE(run.output.empty()) << which;
        DecodeRun memory = harness::DecodeMemoryMode(stream, 40000);
        EXPECT_EQ(memory.result, 1) << which;
        EXPECT_EQ(memory.output, Bytes(40000)) << which;
    };
    const Bytes filler = RandomData(32767, 8);
    for (int literal = 0; literal < 288; ++literal) {
        if (literal == 256)
            continue;
        StreamWriter w;
        w.Stored(false, filler);
        w.BlockHeader(true, 1);
        const size_t before = w.BitLength();
        w.FixedSymbol(literal);
        const size_t codeBits = w.BitLength() - before;
        Bytes stream = w.Finish();
        // Keep the block header and the code's first 5 bits, one byte: the code's other 2 to 4 bits can
        // only come from the look-ahead, which repeats that byte.
        ASSERT_EQ(before % 8, 3u);
        ASSERT_GE(codeBits, 7u);
        stream.resize(before / 8 + 1);
        check(stream, literal);
    }
    // Likewise a match that would fill the window, when only the last of its distance's 13 extra bits
    // are missing: its length and distance codes are whole.
    for (int distance : {24577, 30000, 32768}) {
        StreamWriter w;
        w.Stored(false, Bytes(filler.begin(), filler.end() - 9));
        w.BlockHeader(true, 1);
        const size_t before = w.BitLength();
        w.FixedMatch(10, distance);
        const size_t end = w.BitLength();
        w.FixedSymbol(256);
        Bytes stream = w.Finish();
        ASSERT_EQ(end - before, 7u + 5 + 13);
        ASSERT_LT(before + 7 + 5, (end - 1) / 8 * 8) << "the byte cut off holds only extra bits";
        stream.resize((end - 1) / 8);
        check(stream, distance);
    }
}

// A valid stream whose last code is looked up with more bits than remain decodes normally: the end code
// has 1 bit, the root 5 or more, and some number of 2-bit literals puts the end code near the last byte's end.
TEST(EndOfInput, LastLookupReachesPastTheEnd)
{
    std::vector<uint32_t> freq(286);
    freq[256] = 1000;
    freq['q'] = 500;
    for (int s = 257; s < 267; ++s)
        freq[s] = 1;
    const std::vector<int> lit = HuffmanLengths(freq);
    ASSERT_EQ(lit[256], 1);
    for (int extra = 0; extra < 8; ++extra) {
        const Bytes stream = Dynamic(lit, {1}, [&](StreamWriter &w) {
            for (int i = 0; i <= extra; ++i)
                w.Symbol(lit, 'q');
            w.Symbol(lit, 256);
        });
        harness::ResetDecoder();
        DecodedBoth d = DecodeBoth(stream, extra + 1);
        EXPECT_EQ(d.file.result, 0);
        EXPECT_EQ(d.file.output, Bytes(extra + 1, 'q'));
        EXPECT_EQ(d.memory.result, 0);
        EXPECT_EQ(d.memory.output, Bytes(extra + 1, 'q'));
    }
}

// ---- output -------------------------------------------------------------------------------------------------
// Memory mode never writes past the block: an overlong stream fills it to its last byte (so a guard
// byte there changes) and stops writing.
TEST(MemoryMode, OutputStopsAtTheBlockEnd)
{
    const Bytes data = TextData(100000, 4);
    const Bytes stream = ZlibDeflate(data, 9, Z_DEFAULT_STRATEGY);
    for (size_t size : {1, 100, 2047, 2048, 2049, 5619, 32768, 40000, 99999}) {
        harness::ResetDecoder();
        DecodeRun run = harness::DecodeMemoryMode(stream, size);   // the block has exactly this size
        EXPECT_EQ(run.result, 0) << size;
        EXPECT_TRUE(std::equal(run.output.begin(), run.output.end(), data.begin())) << size;
    }
}

// The window leaves in pieces that fill the output buffer exactly: 32,768 bytes make 16 flushes and leave
// what the buffer held before.
TEST(Output, WindowLeavesInFullPieces)
{
    const Bytes data = RandomData(32768, 12);
    const Bytes stream = ZlibDeflate(data, 0, Z_DEFAULT_STRATEGY);
    for (int32_t fill : {0, 100}) {
        harness::ResetDecoder();
        DecodeRun run = harness::DecodeFileMode(stream, 2048, fill);
        EXPECT_EQ(run.result, 0);
        EXPECT_EQ(run.flushes, 16);
        EXPECT_EQ(outputFill, fill);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), run.output.begin() + fill));
    }
}
