// How the builder reads and writes. An archive is read where it lies, a piece at a time, and the
// self-extractor and its volumes are written front to back as they are made: nothing holds a whole
// archive, so memory stays small whatever the archive's size. The same steps run over files (the
// command line) and over bytes in memory (the library's callers and tests).
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "zipformat.h"

namespace sfxbuild {

// A read or a write that the system refused: thrown where it happens, and turned into the builder's
// one-line error where the build is run.
struct IoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Runs a build: a failure of the system (IoError), of memory or of the builder itself becomes the
// one-line `error`.
bool Guarded(const std::function<bool()> &build, std::string &error);

// Bytes to read at any place.
class Input {
public:
    virtual ~Input() = default;
    virtual uint64_t Size() const = 0;
    // Reads `count` bytes at `at`, which the caller keeps inside Size(). IoError when the system fails.
    virtual void ReadAt(uint64_t at, void *to, size_t count) = 0;
    // The `count` bytes at `at` where they already lie in memory, or null.
    virtual const uint8_t *Held(uint64_t, size_t) { return nullptr; }

    Bytes Read(uint64_t at, size_t count)
    {
        Bytes bytes(count);
        if (count)
            ReadAt(at, bytes.data(), count);
        return bytes;
    }
    uint32_t Read32(uint64_t at)
    {
        uint8_t b[4];
        ReadAt(at, b, 4);
        return Get32(b);
    }
};

class MemoryInput : public Input {
public:
    MemoryInput(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    explicit MemoryInput(const Bytes &bytes) : MemoryInput(bytes.data(), bytes.size()) {}
    uint64_t Size() const override { return size_; }
    void ReadAt(uint64_t at, void *to, size_t count) override;
    const uint8_t *Held(uint64_t at, size_t) override { return data_ + at; }

private:
    const uint8_t *data_;
    size_t size_;
};

// `size` bytes of another input, from `offset` on.
class SliceInput : public Input {
public:
    SliceInput(Input &from, uint64_t offset, uint64_t size) : from_(from), offset_(offset), size_(size) {}
    uint64_t Size() const override { return size_; }
    void ReadAt(uint64_t at, void *to, size_t count) override { from_.ReadAt(offset_ + at, to, count); }

private:
    Input &from_;
    uint64_t offset_, size_;
};

// Inputs one after the other, read as one.
class JoinedInput : public Input {
public:
    explicit JoinedInput(std::vector<Input *> parts) : parts_(std::move(parts)) {}
    uint64_t Size() const override;
    void ReadAt(uint64_t at, void *to, size_t count) override;

private:
    std::vector<Input *> parts_;
};

// How much a piece holds when a stretch is read or copied.
enum : size_t { LargePiece = size_t(1) << 20 };

// Small records read one after another near each other (a central directory, local headers): a
// stretch of the input is kept, and read anew only when a record lies outside it.
class RecordReader {
public:
    // `ahead`: how much is read at a time, at least.
    explicit RecordReader(Input &in, size_t ahead = LargePiece) : in_(in), ahead_(ahead) {}
    // The `count` bytes at `at` (inside the input), valid until the next call.
    const uint8_t *At(uint64_t at, size_t count);

private:
    Input &in_;
    const size_t ahead_;
    Bytes buffer_;
    uint64_t start_ = 0;
    size_t held_ = 0;
};

// A stretch read front to back in large pieces.
class PieceReader {
public:
    PieceReader(Input &in, uint64_t at, uint64_t count) : in_(in), at_(at), left_(count) {}
    // The next piece; false once the stretch is read.
    bool Next(const uint8_t *&data, size_t &size);

private:
    Input &in_;
    uint64_t at_, left_;
    Bytes buffer_;
};

// Where bytes go, front to back.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Put(const uint8_t *data, size_t count) = 0;
    void Put(const Bytes &bytes) { Put(bytes.data(), bytes.size()); }
    // `count` bytes of `from`, from `at` on.
    virtual void Copy(Input &from, uint64_t at, uint64_t count);
    uint64_t Written() const { return written_; }

protected:
    uint64_t written_ = 0;
};

// Counts what would be written: how large a layout comes out, before anything is written.
class CountingSink : public ByteSink {
public:
    void Put(const uint8_t *, size_t count) override { written_ += count; }
    void Copy(Input &, uint64_t, uint64_t count) override { written_ += count; }
};

// A file being made: written front to back, then read back and mended in place where the build
// checks and finishes it.
class Output : public ByteSink {
public:
    // What has been written so far, to read back.
    virtual Input &Contents() = 0;
    virtual void PatchAt(uint64_t at, const uint8_t *data, size_t count) = 0;
};

class MemoryOutput : public Output {
public:
    MemoryOutput() : view_(bytes_) {}
    void Put(const uint8_t *data, size_t count) override;
    Input &Contents() override { return view_; }
    void PatchAt(uint64_t at, const uint8_t *data, size_t count) override;
    Bytes Take() { return std::move(bytes_); }

private:
    // The bytes written so far, however often they have grown.
    class View : public Input {
    public:
        explicit View(const Bytes &bytes) : bytes_(bytes) {}
        uint64_t Size() const override { return bytes_.size(); }
        void ReadAt(uint64_t at, void *to, size_t count) override { MemoryInput(bytes_).ReadAt(at, to, count); }

    private:
        const Bytes &bytes_;
    };
    Bytes bytes_;
    View view_;
};

// Where a build writes: the self-extractor, and the volumes of a set after it.
class Destination {
public:
    virtual ~Destination() = default;
    virtual Output &Image() = 0;
    // Volume `index` from 0, in the set's order after the self-extractor: disk 2 on with .EXE volumes,
    // disk 1 on with .ZIP volumes. Made when first asked for.
    virtual Output &Volume(size_t index, bool exeVolumes) = 0;
};

}  // namespace sfxbuild
