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

void Symbol(StreamWriter &w, const std::vector<int> &lengths, int symbol)
{
    w.Code(CanonicalCodes(lengths)[symbol], lengths[symbol]);
}

// A dynamic block whose lengths come from runs: 16 first (zeros), 16 after 17 (zeros), 18s, a run of 16
// that crosses from the literal/length lengths into the distance lengths, and a last run of 16 that ends
// exactly at HLIT + HDIST (one longer when overlong). Data: 'd', a match of 3 at distance 1, 'd'.
Bytes RunStream(bool overlong)
{
    DynamicHeader h = PlainHeader(std::vector<int>(257), {0});
    h.hlit = 2;    // 259 literal/length lengths
    h.hdist = 3;   // 4 distance lengths
    h.lengthSymbols = {{16, 0}, {17, 4}, {16, 0}, {18, 76}, {2, 0}, {18, 127}, {18, 6}, {2, 0}, {16, 0},
                       {16, overlong ? 1 : 0}};
    std::vector<int> lit(259), dist(4, 2);
    lit['d'] = lit[256] = lit[257] = lit[258] = 2;
    StreamWriter w;
    WriteDynamicHeader(w, true, h);
    Symbol(w, lit, 'd');
    w.Match(3, 1, lit, dist);
    Symbol(w, lit, 'd');
    Symbol(w, lit, 256);
    return w.Finish();
}

Bytes Fixed(const std::function<void(StreamWriter &)> &body, bool last = true)
{
    StreamWriter w;
    w.BlockHeader(last, 1);
    body(w);
    w.FixedSymbol(256);
    return w.Finish();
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
        {"literal then 258 at distance 1", Fixed([](StreamWriter &w) { w.FixedSymbol(0x41); w.FixedMatch(258, 1); }),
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
         Fixed([](StreamWriter &w) { w.FixedMatch(258, 100); w.FixedMatch(200, 32768); w.FixedMatch(77, 31000); }), {},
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
        {"fixed block with only its end code", Fixed([](StreamWriter &) {}), {}, true},
        {"dynamic block, one distance code of 1 bit", [&] {
             StreamWriter w;
             WriteDynamicHeader(w, true, PlainHeader(dynLit, std::vector<int>(oneDistance.begin(), oneDistance.begin() + 1)));
             for (int c : {'a', 'b', 'c'})
                 Symbol(w, dynLit, c);
             w.Match(10, 1, dynLit, std::vector<int>(oneDistance.begin(), oneDistance.begin() + 1));
             Symbol(w, dynLit, 256);
             return w.Finish();
         }(), {}, true},
        {"dynamic block without distance codes, literals only", [&] {
             StreamWriter w;
             WriteDynamicHeader(w, true, PlainHeader(dynLit, {0}));
             for (int c : {'e', 'd', 'c', 'b', 'a'})
                 Symbol(w, dynLit, c);
             Symbol(w, dynLit, 256);
             return w.Finish();
         }(), {}, true},
        {"286 literal/length and 30 distance codes", [&] {
             std::vector<uint32_t> freq(286, 1), dfreq(30, 1);
             const auto lit = HuffmanLengths(freq), dist = HuffmanLengths(dfreq);
             StreamWriter w;
             WriteDynamicHeader(w, true, PlainHeader(lit, dist));
             Symbol(w, lit, 'x');
             w.Match(258, 1, lit, dist);
             w.Match(3, 24577, lit, dist);
             Symbol(w, lit, 256);
             return w.Finish();
         }(), {}, true},
        {"runs of 16, 17 and 18, one across into the distances, the last ending at HLIT + HDIST",
         RunStream(false), Bytes(5, 'd'), false},
    };

    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        harness::ResetDecoder();
        uint8_t *window = harness::Window();
        for (size_t i = 0; i < WindowSize; ++i)
            window[i] = static_cast<uint8_t>(rng());
        Bytes dictionary(window, window + WindowSize);
        if (c.useZlib) {
            ASSERT_TRUE(ZlibInflate(c.stream, dictionary.data(), c.expected));
        }
        DecodedBoth d = DecodeBoth(c.stream, c.expected.size());
        EXPECT_EQ(d.file.result, 0);
        EXPECT_TRUE(d.file.output == c.expected);
        EXPECT_EQ(d.memory.result, 0);
        EXPECT_TRUE(d.memory.output == c.expected);
    }
}

// ---- hostile streams ------------------------------------------------------------------------------------
namespace {

// A dynamic block from literal/length and distance lengths, then the given body and no end code.
Bytes Dynamic(const std::vector<int> &lit, const std::vector<int> &dist, const std::function<void(StreamWriter &)> &body)
{
    StreamWriter w;
    WriteDynamicHeader(w, true, PlainHeader(lit, dist));
    body(w);
    return w.Finish();
}

// A header with a chosen code-length code and symbols; the rest of the stream is 64 one-bits.
Bytes CodeLengthHeader(const std::vector<int> &codeLengthLengths, const std::vector<std::pair<int, int>> &symbols,
                       int hlit = 0, int hdist = 0)
{
    DynamicHeader h;
    h.hlit = hlit;
    h.hdist = hdist;
    h.codeLengthLengths = codeLengthLengths;
    h.lengthSymbols = symbols;
    StreamWriter w;
    WriteDynamicHeader(w, true, h);
    w.Bits(0xFFFFFFFF, 32);
    w.Bits(0xFFFFFFFF, 32);
    return w.Finish();
}

std::vector<int> Lengths(size_t count, std::initializer_list<std::pair<int, int>> set)
{
    std::vector<int> l(count);
    for (auto [symbol, length] : set)
        l[symbol] = length;
    return l;
}

}

TEST(HostileStreams, EndWithTheirResultAndFreeEveryTree)
{
    const std::vector<int> lit = LengthsFor(286, {'a', 'b', 256, 257, 265});
    const std::vector<int> dist = LengthsFor(30, {0, 1, 2});
    const std::vector<int> cl4(19, 4);   // 19 codes of 4 bits: over-subscribed
    std::vector<int> clOk(19, 4);
    for (int s = 13; s < 19; ++s)
        clOk[s] = 5;
    struct Case {
        const char *name;
        Bytes stream;
        int result;
    };
    const std::vector<Case> cases = {
        {"block type 3", [] { StreamWriter w; w.BlockHeader(true, 3); return w.Finish(); }(), 2},
        {"block type 3 after output", [] {
             StreamWriter w;
             w.Stored(false, Bytes(100, 'x'));
             w.BlockHeader(true, 3);
             return w.Finish();
         }(), 2},
        {"NLEN not the complement of LEN", [] { StreamWriter w; w.Stored(true, Bytes(10, 1), 0x1234); return w.Finish(); }(), 1},
        {"HLIT field 30", CodeLengthHeader(clOk, {}, 30, 0), 1},
        {"HLIT field 31", CodeLengthHeader(clOk, {}, 31, 0), 1},
        {"HDIST field 30", CodeLengthHeader(clOk, {}, 0, 30), 1},
        {"HDIST field 31", CodeLengthHeader(clOk, {}, 0, 31), 1},
        {"code-length set without codes", CodeLengthHeader(std::vector<int>(19, 0), {}), 1},
        {"code-length set over-subscribed", CodeLengthHeader(cl4, {}), 2},
        {"code-length set incomplete", CodeLengthHeader(Lengths(19, {{0, 2}, {8, 2}}), {}), 1},
        {"code-length single 1-bit code, pattern 1", CodeLengthHeader(Lengths(19, {{8, 1}}), {}), 1},
        {"run of 18 past the end", CodeLengthHeader(clOk, {{18, 127}, {18, 127}, {18, 0}}), 1},
        {"run of 16 one past the end", RunStream(true), 1},
        {"literal/length set over-subscribed", Dynamic(Lengths(257, {{0, 1}, {1, 1}, {256, 1}}), {1}, [](StreamWriter &) {}), 2},
        {"literal/length set incomplete", Dynamic(Lengths(257, {{0, 2}, {256, 2}}), {1}, [](StreamWriter &) {}), 1},
        {"literal/length set without codes", Dynamic(std::vector<int>(257), {1}, [](StreamWriter &w) { w.Bits(0, 16); }), 1},
        {"distance set over-subscribed", Dynamic(lit, Lengths(3, {{0, 1}, {1, 1}, {2, 1}}), [](StreamWriter &) {}), 2},
        {"distance set incomplete, one code of 2 bits", Dynamic(lit, Lengths(2, {{1, 2}}), [](StreamWriter &) {}), 1},
        {"length code with an empty distance set", Dynamic(lit, {0}, [&](StreamWriter &w) {
             Symbol(w, lit, 'a');
             Symbol(w, lit, 257);
             w.Bits(0, 16);
         }), 1},
        {"fixed symbol 286", Fixed([](StreamWriter &w) { w.FixedSymbol('a'); w.FixedSymbol(286); }), 1},
        {"fixed symbol 287", Fixed([](StreamWriter &w) { w.FixedSymbol(287); }), 1},
        {"fixed distance 30", Fixed([](StreamWriter &w) { w.FixedSymbol('a'); w.FixedSymbol(257); w.Code(30, 5); }), 1},
        {"fixed distance 31", Fixed([](StreamWriter &w) { w.FixedSymbol('a'); w.FixedSymbol(257); w.Code(31, 5); }), 1},
        {"no input at all", {}, 1},
        {"a final block never ends", Fixed([](StreamWriter &w) { w.FixedSymbol('a'); }, false), 1},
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

// The 32,768th byte of a stream would fill the window and emit it. When that byte's code is completed only
// by the look-ahead after the input's end, the stream ends with 1 and nothing is emitted, whatever byte
// the look-ahead repeats.
TEST(EndOfInput, LookAheadBitsNeverFillTheWindow)
{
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
        harness::ResetDecoder();
        DecodeRun run = harness::DecodeFileMode(stream);
        EXPECT_EQ(run.result, 1) << literal;
        EXPECT_TRUE(run.output.empty()) << literal;
        DecodeRun memory = harness::DecodeMemoryMode(stream, 40000);
        EXPECT_EQ(memory.result, 1) << literal;
        EXPECT_EQ(memory.output, Bytes(40000)) << literal;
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
                Symbol(w, lit, 'q');
            Symbol(w, lit, 256);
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
