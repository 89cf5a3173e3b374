// Test data and hand-made DEFLATE streams: sample data, zlib as producer and oracle, a bit writer with
// the fixed codes and a writer of dynamic block headers from chosen code lengths.
#pragma once
#include <stdint.h>
#include <utility>
#include <vector>
#include "harness.h"

Bytes TextData(size_t size, uint32_t seed);
Bytes RandomData(size_t size, uint32_t seed);
Bytes RunData(size_t size, uint32_t seed);     // runs of repeated bytes and short repeated phrases
Bytes MixedData(size_t size, uint32_t seed);   // text, binary and runs in turn

// Raw DEFLATE from zlib; the dictionary (32,768 bytes, the window in order) presets its history.
Bytes ZlibDeflate(const Bytes &data, int level, int strategy, const uint8_t *dictionary = nullptr);
// zlib's raw inflate with the same dictionary: true when the stream ended normally.
bool ZlibInflate(const Bytes &stream, const uint8_t *dictionary, Bytes &output);

// zlib's raw inflate a block at a time, to see where it stops.
struct ZlibVerdict {
    bool ended = false;          // the stream ended normally
    bool leadingRepeat = false;  // zlib refused a dynamic block whose first code-length symbol is a 16
    Bytes output;                // what zlib put out, up to where it stopped
};
ZlibVerdict ZlibInflateBlocks(const Bytes &stream, const uint8_t *dictionary);

// Canonical Huffman codes (first bit as the most significant) of a set of lengths.
std::vector<uint32_t> CanonicalCodes(const std::vector<int> &lengths);
// Huffman code lengths (at most 15 bits) for the given frequencies; symbols of frequency 0 get 0.
std::vector<int> HuffmanLengths(const std::vector<uint32_t> &frequencies);

// A Huffman block's two code sets, by their lengths: what its data are written with.
struct BlockCodes {
    std::vector<int> lit, dist;
};
// The fixed block's codes. The distance set has 32 codes of 5 bits: 30 and 31 are the two that stand for
// nothing.
BlockCodes FixedCodes();

class StreamWriter {
public:
    void Bits(uint32_t value, int count);           // least significant bit first
    void Code(uint32_t code, int length);            // a Huffman code, its first bit the most significant
    void Symbol(const std::vector<int> &lengths, int symbol);   // a symbol's canonical code
    void Align();
    Bytes Finish();
    size_t BitLength() const { return out_.size() * 8 + held_; }

    void BlockHeader(bool last, int type) { Bits(last, 1); Bits(type, 2); }
    void Stored(bool last, const Bytes &data, int nlen = -1);
    void FixedSymbol(int symbol);                    // literal/length symbol 0..287 with its fixed code
    void FixedMatch(int length, int distance);       // a length and distance pair in fixed codes
    // A length or distance in the given codes (symbol code plus extra bits).
    void Match(int length, int distance, const std::vector<int> &litLengths, const std::vector<int> &distLengths);
    // Data in a block's codes: literals, a match, the end code.
    void Literals(const BlockCodes &codes, const char *text);
    void Match(const BlockCodes &codes, int length, int distance) { Match(length, distance, codes.lit, codes.dist); }
    void End(const BlockCodes &codes) { Symbol(codes.lit, 256); }

private:
    Bytes out_;
    uint64_t acc_ = 0;
    int held_ = 0;
};

// The header of a dynamic block as raw fields, so that any of them can be wrong.
struct DynamicHeader {
    int hlit = 0, hdist = 0, hclen = 15;              // field values (counts minus 257, 1 and 4)
    std::vector<int> codeLengthLengths;              // 19, by code-length symbol
    std::vector<std::pair<int, int>> lengthSymbols;  // code-length symbols with their extra bits
};
// A header that gives exactly these literal/length and distance lengths, each by its own symbol.
DynamicHeader PlainHeader(const std::vector<int> &litLengths, const std::vector<int> &distLengths);
DynamicHeader PlainHeader(const BlockCodes &codes);
// Code-length symbols that give these lengths one by one.
std::vector<std::pair<int, int>> PlainLengthSymbols(const std::vector<int> &lengths);
// The block header (type 2 unless a test wants it otherwise), the three counts, the code-length code's
// lengths and the code lengths.
void WriteDynamicHeader(StreamWriter &w, bool last, const DynamicHeader &header, int type = 2);
// The same without the code lengths, which are the caller's to write.
void WriteHeaderCounts(StreamWriter &w, bool last, const DynamicHeader &header, int type = 2);

// Symbol and extra bits of a length (257..285) or a distance (0..29).
void LengthSymbol(int length, int &symbol, int &extraBits, int &extra);
void DistanceSymbol(int distance, int &symbol, int &extraBits, int &extra);
