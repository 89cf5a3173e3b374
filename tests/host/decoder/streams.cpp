/*
 * Builds test inputs and reference results for the decoder. Seeded generators make text, random,
 * run-heavy and mixed data, and zlib compresses and inflates raw streams to compare against.
 * StreamWriter packs hand-built deflate streams bit by bit; its symbol writers get their codes
 * from CanonicalCodes, fed with code lengths from FixedCodes, HuffmanLengths or a caller. The
 * DynamicHeader helpers write a dynamic block's header with the same writer.
 */
#include "streams.h"
#include <zlib.h>
#include <algorithm>
#include <queue>
#include <random>
#include <string.h>
#include <stdexcept>
#include "inflate.h"
#include "stream.h"

Bytes TextData(size_t size, uint32_t seed)
{
    static const char *words[] = {"the", "window", "decoder", "of", "and", "a", "stream", "block", "to", "is",
                                  "length", "distance", "code", "table", "with", "input", "output", "bits",
                                  "Huffman", "literal", "in", "that", "for", "copy", "symbol", "tree", "set"};
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size + 16);
    // The last word can overshoot the size by up to nine bytes, inside the reserved margin, and
    // the resize below cuts it off.
    while (out.size() < size) {
        const char *word = words[rng() % (sizeof words / sizeof *words)];
        out.insert(out.end(), word, word + strlen(word));
        uint32_t r = rng() % 20;
        out.push_back(r == 0 ? '\n' : r == 1 ? ',' : r == 2 ? '.' : ' ');
    }
    out.resize(size);
    return out;
}

Bytes RandomData(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto &b : out)
        b = static_cast<uint8_t>(rng());
    return out;
}

Bytes RunData(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        // One branch makes a run of 1 to 300 copies of one of four byte values; the other repeats
        // a phrase of 1 to 7 random bytes 0 to 39 times, so that branch can add nothing.
        if (rng() % 2) {
            out.insert(out.end(), 1 + rng() % 300, static_cast<uint8_t>(rng() % 4));
        } else {
            Bytes phrase(1 + rng() % 7);
            for (auto &b : phrase)
                b = static_cast<uint8_t>(rng());
            for (uint32_t n = rng() % 40; n; --n)
                out.insert(out.end(), phrase.begin(), phrase.end());
        }
    }
    out.resize(size);
    return out;
}

Bytes MixedData(size_t size, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes out;
    while (out.size() < size) {
        // Pieces are 1,000 to 20,999 bytes: one in three random, the rest text or runs at even
        // odds, each with its own seed drawn from rng.
        size_t part = 1000 + rng() % 20000;
        Bytes piece = rng() % 3 == 0 ? RandomData(part, rng()) : rng() % 2 ? TextData(part, rng()) : RunData(part, rng());
        out.insert(out.end(), piece.begin(), piece.end());
    }
    out.resize(size);
    return out;
}

Bytes ZlibDeflate(const Bytes &data, int level, int strategy, const uint8_t *dictionary)
{
    z_stream z = {};
    // Window bits of -15 ask for a raw deflate stream without a zlib header or check value.
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    if (dictionary)
        deflateSetDictionary(&z, dictionary, WindowSize);
    // The buffer is sized from deflateBound so one Z_FINISH call finishes the stream; anything
    // else throws.
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<uint8_t *>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool ZlibInflate(const Bytes &stream, const uint8_t *dictionary, Bytes &output)
{
    z_stream z = {};
    inflateInit2(&z, -15);
    if (dictionary)
        inflateSetDictionary(&z, dictionary, WindowSize);
    output.clear();
    z.next_in = const_cast<uint8_t *>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    uint8_t piece[16384];
    int status;
    do {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        status = inflate(&z, Z_NO_FLUSH);
        output.insert(output.end(), piece, piece + (sizeof piece - z.avail_out));
    } while (status == Z_OK && (z.avail_in || z.avail_out == 0));
    inflateEnd(&z);
    // Only a stream that reached its end counts as good; output still holds what came before an
    // error.
    return status == Z_STREAM_END;
}

// Whether the block whose header starts at bit `at` of the stream is a dynamic block whose first
// code-length symbol is a 16. Only its header is read, as far as that symbol.
static bool StartsWithRepeat(const Bytes &stream, size_t at)
{
    // Reads bits least significant first from bit `at`; running past the stream throws, which the
    // catch below turns into false.
    auto bits = [&](int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; ++i, ++at) {
            if (at / 8 >= stream.size())
                throw std::out_of_range("the header ends early");
            value |= uint32_t(stream[at / 8] >> (at % 8) & 1) << i;
        }
        return value;
    };
    try {
        bits(1);
        if (bits(2) != 2)
            return false;
        // Skips the literal and distance counts.
        bits(10);
        const int given = static_cast<int>(bits(4)) + 4;
        std::vector<int> lengths(19);
        for (int i = 0; i < given; ++i)
            lengths[CodeLengthOrder[i]] = static_cast<int>(bits(3));
        // The first symbol: its code's bits come first bit first, as canonical codes are compared.
        const std::vector<uint32_t> codes = CanonicalCodes(lengths);
        // Each new bit goes to the bottom, matching how the canonical codes of each length 1 to 7
        // are numbered; no match within 7 bits gives false.
        uint32_t code = 0;
        for (int length = 1; length <= 7; ++length) {
            code = code << 1 | bits(1);
            for (int symbol = 0; symbol < 19; ++symbol)
                if (lengths[symbol] == length && codes[symbol] == code)
                    return symbol == 16;
        }
    } catch (const std::out_of_range &) {
    }
    return false;
}

ZlibVerdict ZlibInflateBlocks(const Bytes &stream, const uint8_t *dictionary)
{
    ZlibVerdict verdict;
    z_stream z = {};
    inflateInit2(&z, -15);
    if (dictionary)
        inflateSetDictionary(&z, dictionary, WindowSize);
    z.next_in = const_cast<uint8_t *>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    size_t blockStart = 0;   // the bit at which the current block's header begins
    uint8_t piece[16384];
    for (;;) {
        z.next_out = piece;
        z.avail_out = sizeof piece;
        // Z_BLOCK makes inflate stop at each block boundary, so the start of the current block can
        // be tracked.
        const int status = inflate(&z, Z_BLOCK);
        verdict.output.insert(verdict.output.end(), piece, piece + (sizeof piece - z.avail_out));
        if (status == Z_STREAM_END) {
            verdict.ended = true;
            break;
        }
        if (status == Z_DATA_ERROR) {
            // leadingRepeat is set only for that zlib message when the failing block's first
            // code-length symbol is a 16, a repeat with no length before it.
            verdict.leadingRepeat = z.msg && !strcmp(z.msg, "invalid bit length repeat") &&
                                    StartsWithRepeat(stream, blockStart);
            break;
        }
        if (status != Z_OK)
            break;   // the input is used up
        if (z.data_type & 128)   // at a block boundary: the bits not yet used are those of the last byte taken
            blockStart = z.total_in * 8 - (z.data_type & 7);
    }
    inflateEnd(&z);
    return verdict;
}

std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths)
{
    int count[17] = {};
    for (int l : lengths)
        ++count[l];
    // Unused symbols (length 0) must not take codes.
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (int b = 1; b <= 16; ++b) {
        // Each length's first code follows the last of the shorter length, doubled. With lengths
        // {2,1,3,3}, next is 0, 2 and 6 for lengths 1 to 3, giving codes 10, 0, 110 and 111.
        code = (code + count[b - 1]) << 1;
        next[b] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s])
            codes[s] = next[lengths[s]]++;
    return codes;
}

std::vector<int> HuffmanLengths(const std::vector<uint32_t> &frequencies)
{
    // Leaves have left -1 and keep their symbol in right; inner nodes hold the indices of both
    // children.
    struct Node { uint64_t weight; int left, right; };
    std::vector<Node> nodes;
    using Item = std::pair<uint64_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
    for (size_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s]) {
            nodes.push_back({frequencies[s], -1, static_cast<int>(s)});
            heap.push({frequencies[s], static_cast<int>(nodes.size() - 1)});
        }
    std::vector<int> lengths(frequencies.size());
    // A lone used symbol still gets a one-bit code, since a tree of one leaf would give it none.
    if (nodes.size() == 1) {
        lengths[nodes[0].right] = 1;
        return lengths;
    }
    // Equal weights are taken in node-index order through the pair comparison, so the result is
    // reproducible.
    while (heap.size() > 1) {
        Item a = heap.top(); heap.pop();
        Item b = heap.top(); heap.pop();
        nodes.push_back({a.first + b.first, a.second, b.second});
        heap.push({a.first + b.first, static_cast<int>(nodes.size() - 1)});
    }
    std::vector<std::pair<int, int>> stack{{heap.top().second, 0}};
    while (!stack.empty()) {
        auto [n, depth] = stack.back();
        stack.pop_back();
        if (nodes[n].left < 0) {
            lengths[nodes[n].right] = depth;
        } else {
            stack.push_back({nodes[n].left, depth + 1});
            stack.push_back({nodes[n].right, depth + 1});
        }
    }
    // Lengths are not limited, so a skewed frequency table throws instead of giving an unusable
    // code.
    if (*std::max_element(lengths.begin(), lengths.end()) > 15)
        throw std::runtime_error("code longer than 15 bits");
    return lengths;
}

void StreamWriter::Bits(uint32_t value, int count)
{
    // Bits are packed least significant first; at most seven stay held after each call, and every
    // whole byte goes out at once.
    acc_ |= static_cast<uint64_t>(value & ((1ull << count) - 1)) << held_;
    held_ += count;
    while (held_ >= 8) {
        out_.push_back(static_cast<uint8_t>(acc_));
        acc_ >>= 8;
        held_ -= 8;
    }
}

void StreamWriter::Code(uint32_t code, int length)
{
    // Huffman codes are sent most significant bit first, so they are reversed for the
    // least-significant-first packer: 110 becomes 011.
    uint32_t reversed = 0;
    for (int i = 0; i < length; ++i)
        reversed |= ((code >> i) & 1) << (length - 1 - i);
    Bits(reversed, length);
}

void StreamWriter::Symbol(const std::vector<int> &lengths, int symbol)
{
    if (!lengths.at(symbol))
        throw std::runtime_error("a symbol without a code");
    // The canonical codes are recomputed on each call.
    Code(CanonicalCodes(lengths)[symbol], lengths[symbol]);
}

void StreamWriter::Literals(const BlockCodes &codes, const char *text)
{
    for (; *text; ++text)
        Symbol(codes.lit, static_cast<uint8_t>(*text));
}

BlockCodes FixedCodes()
{
    // The fixed distance code gives all 32 symbols five bits.
    BlockCodes codes{std::vector<int>(288), std::vector<int>(32, 5)};
    for (int s = 0; s < 288; ++s)
        codes.lit[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    return codes;
}

void StreamWriter::Align()
{
    if (held_)
        Bits(0, 8 - held_);
}

Bytes StreamWriter::Finish()
{
    Align();
    return out_;
}

void StreamWriter::Stored(bool last, const Bytes &data, int nlen)
{
    BlockHeader(last, 0);
    Align();
    Bits(static_cast<uint32_t>(data.size()), 16);
    // A negative nlen writes the true one's complement of the length; any other value is written
    // as given, so a check that does not match can be built.
    Bits(nlen < 0 ? ~static_cast<uint32_t>(data.size()) & 0xFFFF : static_cast<uint32_t>(nlen), 16);
    for (uint8_t b : data)
        Bits(b, 8);
}

void StreamWriter::FixedSymbol(int symbol)
{
    // The fixed literal code puts 0 to 143 at 0x30 with 8 bits, 144 to 255 at 0x190 with 9, 256 to
    // 279 at 0 with 7, and 280 to 287 at 0xC0 with 8, so symbol 256 is seven zero bits.
    if (symbol < 144)
        Code(0x30 + symbol, 8);
    else if (symbol < 256)
        Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
        Code(symbol - 256, 7);
    else
        Code(0xC0 + symbol - 280, 8);
}

void LengthSymbol(int length, int &symbol, int &extraBits, int &extra)
{
    // Searching from the highest base down finds the largest base not above the length; a length
    // below every base throws.
    for (int i = 28; i >= 0; --i)
        if (length >= LengthBase[i]) {
            symbol = 257 + i;
            extraBits = LengthExtraBits[i];
            extra = length - LengthBase[i];
            return;
        }
    throw std::runtime_error("length");
}

void DistanceSymbol(int distance, int &symbol, int &extraBits, int &extra)
{
    for (int i = 29; i >= 0; --i)
        if (distance >= DistanceBase[i]) {
            symbol = i;
            extraBits = DistanceExtraBits[i];
            extra = distance - DistanceBase[i];
            return;
        }
    throw std::runtime_error("distance");
}

void StreamWriter::FixedMatch(int length, int distance)
{
    int symbol, extraBits, extra;
    LengthSymbol(length, symbol, extraBits, extra);
    FixedSymbol(symbol);
    Bits(extra, extraBits);
    DistanceSymbol(distance, symbol, extraBits, extra);
    // In a fixed block a distance code is its symbol number in five bits.
    Code(symbol, 5);
    Bits(extra, extraBits);
}

void StreamWriter::Match(int length, int distance, const std::vector<int> &litLengths,
                         const std::vector<int> &distLengths)
{
    const auto litCodes = CanonicalCodes(litLengths), distCodes = CanonicalCodes(distLengths);
    int symbol, extraBits, extra;
    LengthSymbol(length, symbol, extraBits, extra);
    Code(litCodes[symbol], litLengths[symbol]);
    Bits(extra, extraBits);
    DistanceSymbol(distance, symbol, extraBits, extra);
    Code(distCodes[symbol], distLengths[symbol]);
    Bits(extra, extraBits);
}

DynamicHeader PlainHeader(const std::vector<int> &litLengths, const std::vector<int> &distLengths)
{
    DynamicHeader h;
    h.hlit = static_cast<int>(litLengths.size()) - 257;
    h.hdist = static_cast<int>(distLengths.size()) - 1;
    // An hclen of 15 sends all 19 code-length lengths.
    h.hclen = 15;
    // A complete code-length code: 0..12 with 4 bits, 13..18 with 5.
    h.codeLengthLengths.assign(19, 4);
    for (int s = 13; s < 19; ++s)
        h.codeLengthLengths[s] = 5;
    h.lengthSymbols = PlainLengthSymbols(litLengths);
    for (auto symbol : PlainLengthSymbols(distLengths))
        h.lengthSymbols.push_back(symbol);
    return h;
}

DynamicHeader PlainHeader(const BlockCodes &codes)
{
    return PlainHeader(codes.lit, codes.dist);
}

std::vector<std::pair<int, int>> PlainLengthSymbols(const std::vector<int> &lengths)
{
    std::vector<std::pair<int, int>> symbols;
    // Each length is sent as its own symbol, with no repeats, so every length must be a
    // code-length symbol from 0 to 15.
    for (int l : lengths)
        symbols.push_back({l, 0});
    return symbols;
}

void WriteHeaderCounts(StreamWriter &w, bool last, const DynamicHeader &h, int type)
{
    w.BlockHeader(last, type);
    w.Bits(h.hlit, 5);
    w.Bits(h.hdist, 5);
    w.Bits(h.hclen, 4);
    // Only the first hclen + 4 lengths are sent, in CodeLengthOrder; `type` is written as given,
    // so the header can carry another block type.
    for (int i = 0; i < h.hclen + 4; ++i)
        w.Bits(h.codeLengthLengths[CodeLengthOrder[i]], 3);
}

void WriteDynamicHeader(StreamWriter &w, bool last, const DynamicHeader &h, int type)
{
    WriteHeaderCounts(w, last, h, type);
    const auto codes = CanonicalCodes(h.codeLengthLengths);
    for (auto [symbol, extra] : h.lengthSymbols) {
        w.Code(codes[symbol], h.codeLengthLengths[symbol]);
        // The extra values are written raw, in 2, 3 and 7 bits: the repeat count less 3, 3 and 11.
        if (symbol == 16)
            w.Bits(extra, 2);
        else if (symbol == 17)
            w.Bits(extra, 3);
        else if (symbol == 18)
            w.Bits(extra, 7);
    }
}
