// The decoder's fast paths change nothing that can be seen. Every stream runs through the reference
// decoder (the byte-at-a-time decoder as it stood before them) and through the decoder under test, from
// the same window: the results, the output, the window afterwards, the decoder state and the number of
// input bytes the source delivered must all agree, so that the byte source stands where it always did
// after every stream. Blocks end at every offset of an input piece, in pieces of several sizes.
#include <gtest/gtest.h>
#include <zlib.h>
#include <random>
#include <string.h>
#include "harness.h"
#include "inflate.h"
#include "reference_decoder.h"
#include "stream.h"
#include "streams.h"

namespace {

struct Outcome {
    DecodeRun run;
    Bytes window;
    reference::DecoderState state;
};

reference::DecoderState StateUnderTest()
{
    return {decoderState.lastInputByte, decoderState.bitBuffer, decoderState.bitCount, decoderState.windowPos,
            decoderState.phantomBits};
}

std::string Describe(const reference::DecoderState &s)
{
    return "bits " + std::to_string(s.bitBuffer) + "/" + std::to_string(s.bitCount) + ", phantom " +
           std::to_string(s.phantomBits) + ", last byte " + std::to_string(s.lastInputByte) + ", window at " +
           std::to_string(s.windowPos);
}

// Runs the stream through one decoder from the given window, in file mode or (chunk 0) memory mode.
Outcome Run(bool underTest, const Bytes &stream, const Bytes &window, size_t chunk, size_t firstChunk)
{
    harness::ResetDecoder();
    memcpy(harness::Window(), window.data(), WindowSize);
    reference::decoderState = {};
    int (*decode)() = underTest ? nullptr : reference::DecodeStream;
    Outcome o;
    o.run = chunk ? harness::DecodeFileMode(stream, chunk, 0, SIZE_MAX, firstChunk, decode)
                  : harness::DecodeMemoryMode(stream, 3 << 16, decode);
    o.window.assign(harness::Window(), harness::Window() + WindowSize);
    o.state = underTest ? StateUnderTest() : reference::decoderState;
    return o;
}

// Compares the two decoders on one stream; false (with a failure) at the first difference.
bool SameAsReference(const Bytes &stream, const Bytes &window, size_t chunk, size_t firstChunk = 0)
{
    const Outcome want = Run(false, stream, window, chunk, firstChunk);
    const Outcome got = Run(true, stream, window, chunk, firstChunk);
    const std::string where = "chunk " + std::to_string(chunk) + ", first piece " + std::to_string(firstChunk) +
                              ", stream of " + std::to_string(stream.size()) + " bytes";
    EXPECT_EQ(got.run.result, want.run.result) << where;
    EXPECT_EQ(got.run.abortText, want.run.abortText) << where;
    EXPECT_EQ(got.run.consumed, want.run.consumed) << where << ": input bytes delivered";
    EXPECT_TRUE(got.run.output == want.run.output) << where << ": output";
    EXPECT_TRUE(got.window == want.window) << where << ": window";
    EXPECT_EQ(Describe(got.state), Describe(want.state)) << where << ": decoder state";
    return got.run.result == want.run.result && got.run.abortText == want.run.abortText &&
           got.run.consumed == want.run.consumed && got.run.output == want.run.output && got.window == want.window &&
           Describe(got.state) == Describe(want.state);
}

Bytes RandomWindow(uint32_t seed)
{
    return RandomData(WindowSize, seed);
}

// zlib's raw stream with a flush of the given kind after every piece of input, so that blocks end all
// over the stream; level changes between pieces bring stored blocks in.
Bytes ZlibBlocks(const Bytes &data, uint32_t seed, const uint8_t *dictionary)
{
    std::mt19937 rng(seed);
    z_stream z = {};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    if (dictionary)
        deflateSetDictionary(&z, dictionary, WindowSize);
    Bytes out(deflateBound(&z, data.size()) * 2 + 65536);
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int flushes[] = {Z_BLOCK, Z_PARTIAL_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_NO_FLUSH};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FIXED, Z_RLE, Z_HUFFMAN_ONLY, Z_FILTERED};
    size_t at = 0;
    while (at < data.size()) {
        const size_t n = std::min<size_t>(data.size() - at, 1 + rng() % 3000);
        deflateParams(&z, static_cast<int>(rng() % 10), strategies[rng() % 5]);
        z.next_in = const_cast<uint8_t *>(data.data() + at);
        z.avail_in = static_cast<uInt>(n);
        deflate(&z, flushes[rng() % 5]);
        at += n;
    }
    z.avail_in = 0;
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A dynamic block in codes made for the occasion: `literals` literal symbols at most, some of the length
// symbols, and distance codes of skewed frequencies (so that some are long and go through sub-tables),
// with literals and matches at random. Small literal alphabets give narrow literal/length roots, under
// which a distance lookup may look further ahead than the next literal/length lookup.
void RandomDynamicBlock(StreamWriter &w, std::mt19937 &rng, bool last, int literals, size_t symbols)
{
    std::vector<uint32_t> litFreq(286), distFreq(30);
    const bool tiny = literals < 8;   // a literal/length code of a few short codes: its root is narrow
    for (int i = 0; i < literals; ++i)
        litFreq[rng() % 256] += tiny ? 10 : 1 + rng() % 50;
    litFreq[256] = tiny ? 10 : 1;
    for (int s = 257; s < 286; ++s)
        if (rng() % (tiny ? 12 : 3) == 0)
            litFreq[s] = tiny ? 10 : 1 + rng() % 40;
    litFreq[257 + rng() % 29] += 10;
    for (int d = 0; d < 30; ++d)
        distFreq[d] = rng() % 4 == 0 ? 0 : 1 + (rng() % 2 ? rng() % 3 : rng() % 3000);
    distFreq[rng() % 30] += 1;
    const std::vector<int> lit = HuffmanLengths(litFreq), dist = HuffmanLengths(distFreq);
    std::vector<int> litSymbols, lengthSymbols, distSymbols;
    for (int s = 0; s < 286; ++s)
        if (lit[s] && s != 256)
            (s < 256 ? litSymbols : lengthSymbols).push_back(s);
    for (int d = 0; d < 30; ++d)
        if (dist[d])
            distSymbols.push_back(d);
    const auto litCodes = CanonicalCodes(lit), distCodes = CanonicalCodes(dist);
    WriteDynamicHeader(w, last, PlainHeader(lit, dist));
    for (size_t i = 0; i < symbols; ++i) {
        if (litSymbols.empty() || (!lengthSymbols.empty() && rng() % 3 == 0)) {
            const int ls = lengthSymbols[rng() % lengthSymbols.size()];
            w.Code(litCodes[ls], lit[ls]);
            w.Bits(rng(), LengthExtraBits[ls - 257]);
            const int ds = distSymbols[rng() % distSymbols.size()];
            w.Code(distCodes[ds], dist[ds]);
            w.Bits(rng(), DistanceExtraBits[ds]);
        } else {
            const int s = litSymbols[rng() % litSymbols.size()];
            w.Code(litCodes[s], lit[s]);
        }
    }
    w.Code(litCodes[256], lit[256]);
}

}

// zlib's streams, whole and with blocks ending all over them, through pieces of several sizes.
TEST(FastPath, ZlibStreamsAsTheReferenceDecodesThem)
{
    uint32_t seed = 1;
    for (const char *kind : {"text", "random", "runs", "mixed"}) {
        for (int level : {0, 1, 6, 9}) {
            Bytes data = kind[0] == 't' ? TextData(70000, seed) : kind[0] == 'r' && kind[1] == 'a' ? RandomData(20000, seed)
                         : kind[0] == 'r' ? RunData(70000, seed) : MixedData(90000, seed);
            const Bytes window = RandomWindow(seed);
            const Bytes stream = ZlibDeflate(data, level, Z_DEFAULT_STRATEGY, window.data());
            for (size_t chunk : {0, 1, 15, 16, 17, 100, 2047, 2048})
                ASSERT_TRUE(SameAsReference(stream, window, chunk)) << kind << " level " << level;
            ++seed;
        }
    }
}

// Blocks that end at every offset of an input piece: the first piece takes 1 to `chunk` bytes, which moves
// every later block end through all offsets of the pieces after it. The output is zlib's.
TEST(FastPath, BlocksEndAtEveryOffsetOfAPiece)
{
    const Bytes window = RandomWindow(7);
    const Bytes data = MixedData(40000, 3);
    const Bytes stream = ZlibBlocks(data, 5, window.data());
    Bytes expected;
    ASSERT_TRUE(ZlibInflate(stream, window.data(), expected));
    ASSERT_TRUE(expected == data);
    for (size_t chunk : {2048, 1000, 97}) {
        for (size_t first = 1; first <= chunk; ++first) {
            ASSERT_TRUE(SameAsReference(stream, window, chunk, first)) << first;
            harness::ResetDecoder();
            memcpy(harness::Window(), window.data(), WindowSize);
            const DecodeRun run = harness::DecodeFileMode(stream, chunk, 0, SIZE_MAX, first);
            ASSERT_EQ(run.result, 0);
            ASSERT_TRUE(run.output == data) << chunk << " " << first;
        }
    }
}

// Hand-made dynamic blocks: tiny and full literal alphabets, distance codes up to 15 bits long.
TEST(FastPath, MadeDynamicBlocks)
{
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        StreamWriter w;
        const int blocks = 1 + rng() % 3;
        for (int b = 0; b < blocks; ++b) {
            const int literals = rng() % 2 ? 1 + rng() % 6 : 20 + rng() % 300;
            RandomDynamicBlock(w, rng, b == blocks - 1, literals, 50 + rng() % 2000);
        }
        const Bytes stream = w.Finish();
        const Bytes window = RandomWindow(round);
        for (size_t chunk : {0, 16, 33, 2048})
            ASSERT_TRUE(SameAsReference(stream, window, chunk, chunk ? 1 + rng() % chunk : 0)) << round;
    }
}

// Damaged streams: bytes changed (and other bytes after the stream), or the stream cut short, anywhere.
// Whatever the result, both decoders stop at the same place.
TEST(FastPath, DamagedStreams)
{
    std::mt19937 rng(23);
    const Bytes window = RandomWindow(9);
    std::vector<Bytes> samples = {ZlibBlocks(TextData(30000, 1), 2, window.data()),
                                  ZlibDeflate(MixedData(30000, 2), 9, Z_DEFAULT_STRATEGY, window.data()),
                                  ZlibDeflate(RunData(30000, 3), 6, Z_FIXED, window.data())};
    {
        StreamWriter w;
        RandomDynamicBlock(w, rng, true, 3, 3000);
        samples.push_back(w.Finish());
    }
    for (const Bytes &sample : samples) {
        for (int round = 0; round < 150; ++round) {
            Bytes stream = sample;
            if (round % 3 == 0) {
                stream.resize(rng() % stream.size());
            } else {
                for (int k = 1 + rng() % 3; k; --k)
                    stream[rng() % stream.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
                const Bytes trailer = RandomData(rng() % 64, rng());   // a member's data may go on
                stream.insert(stream.end(), trailer.begin(), trailer.end());
            }
            for (size_t chunk : {0, 2048, 37})
                ASSERT_TRUE(SameAsReference(stream, window, chunk, 1 + rng() % 2048)) << round;
        }
    }
}

// Random bytes as streams.
TEST(FastPath, RandomBytes)
{
    std::mt19937 rng(29);
    const Bytes window = RandomWindow(11);
    for (int round = 0; round < 3000; ++round) {
        const Bytes stream = RandomData(1 + rng() % 600, rng());
        ASSERT_TRUE(SameAsReference(stream, window, round % 2 ? 2048 : 0, 1 + rng() % 64)) << round;
    }
}

// A distance lookup may examine more bits than the distance code, its extra bits and the next literal/length
// lookup together: the byte path then fetches for it beyond where the next symbol's lookup reaches. That
// shows when the stream ends right after such a match and more input follows, as it may in a member.
// Two such blocks under a literal/length root of 2 bits: a distance root of 6 bits, and a 7-bit distance
// code in a sub-table of 6 index bits; the last match lands at every bit offset of a byte.
TEST(FastPath, DistanceLookupsThatReachPastTheNextSymbol)
{
    std::vector<int> lit(259);
    lit['a'] = lit[256] = lit[257] = lit[258] = 2;
    const std::vector<std::vector<int>> distanceSets = {
        {1, 2, 3, 4, 5, 6, 6},
        {7, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 12},
    };
    const Bytes window = RandomWindow(13);
    const Bytes trailer = RandomData(40, 14);
    for (const std::vector<int> &dist : distanceSets) {
        const auto litCodes = CanonicalCodes(lit), distCodes = CanonicalCodes(dist);
        for (int shift = 0; shift < 16; ++shift) {   // moves the last match through the bits of a byte
            StreamWriter w;
            WriteDynamicHeader(w, true, PlainHeader(lit, dist));
            for (int i = 0; i < 300 + shift; ++i) {
                if (i % 7 == 3 || (i >= 300 && i % 2)) {
                    w.Code(litCodes['a'], 2);
                } else {
                    w.Code(litCodes[257], 2);      // length 3
                    w.Code(distCodes[0], dist[0]);  // distance 1
                }
            }
            w.Code(litCodes[256], 2);
            Bytes stream = w.Finish();
            stream.insert(stream.end(), trailer.begin(), trailer.end());
            for (size_t chunk : {0, 2048, 40, 41, 47})
                ASSERT_TRUE(SameAsReference(stream, window, chunk)) << shift;
        }
    }
}

// The longest pair of all: a 15-bit distance code (two depths of sub-tables) with 13 extra bits, after
// length codes with extra bits and a varying number of literals, so that the pairs meet every state of
// the bit buffer. With a 32-bit buffer such a pair needs a third load.
TEST(FastPath, LongestDistanceCodes)
{
    std::vector<int> dist(30);
    for (int d = 0; d < 14; ++d)
        dist[d] = d + 1;
    dist[14] = dist[29] = 15;
    std::vector<uint32_t> freq(286);
    for (int s = 'a'; s <= 'z'; ++s)
        freq[s] = 10;
    freq[256] = 1;
    for (int s = 265; s < 286; ++s)
        freq[s] = 5;
    const std::vector<int> lit = HuffmanLengths(freq);
    std::mt19937 rng(31);
    const Bytes window = RandomWindow(15);
    StreamWriter w;
    WriteDynamicHeader(w, true, PlainHeader(lit, dist));
    for (int i = 0; i < 3000; ++i) {
        for (int n = rng() % 4; n; --n)
            w.Code(CanonicalCodes(lit)['a' + rng() % 26], lit['a']);
        w.Match(11 + rng() % 248, 24577 + rng() % 8192, lit, dist);
    }
    w.Code(CanonicalCodes(lit)[256], lit[256]);
    Bytes stream = w.Finish();
    Bytes expected;
    ASSERT_TRUE(ZlibInflate(stream, window.data(), expected));
    for (size_t chunk : {0, 2048, 300}) {
        ASSERT_TRUE(SameAsReference(stream, window, chunk));
        harness::ResetDecoder();
        memcpy(harness::Window(), window.data(), WindowSize);
        EXPECT_TRUE(harness::DecodeFileMode(stream, chunk ? chunk : 2048).output == expected);
    }
}
