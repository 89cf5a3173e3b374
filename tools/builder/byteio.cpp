// Reading and writing in pieces (byteio.h).
#include "byteio.h"

#include <string.h>

#include <algorithm>

namespace sfxbuild {

void MemoryInput::ReadAt(uint64_t at, void *to, size_t count)
{
    // Compares count against what remains after `at` instead of adding them, so a huge `at +
    // count` cannot wrap. With 10 bytes, at 8 and count 3 it throws, since only 2 remain.
    if (at > size_ || count > size_ - at)
        throw std::out_of_range("read past the end of the bytes in memory");
    memcpy(to, data_ + at, count);
}

uint64_t JoinedInput::Size() const
{
    uint64_t size = 0;
    for (const Input *part : parts_)
        size += part->Size();
    return size;
}

// Parts wholly before `at` are skipped by subtracting their sizes. With parts of 4 and 6 bytes,
// `at` 5 becomes 1 in the second part.
void JoinedInput::ReadAt(uint64_t at, void *to, size_t count)
{
    uint8_t *out = static_cast<uint8_t *>(to);
    for (Input *part : parts_) {
        const uint64_t size = part->Size();
        if (at >= size) {
            at -= size;
            continue;
        }
        const size_t take = size_t(std::min<uint64_t>(count, size - at));
        part->ReadAt(at, out, take);
        out += take;
        count -= take;
        // A read that spans parts continues from the start of each following part.
        at = 0;
        if (count == 0)
            return;
    }
    if (count)
        throw std::out_of_range("read past the end of the joined inputs");
}

const uint8_t *RecordReader::At(uint64_t at, size_t count)
{
    // The held stretch is reused when all `count` bytes fall inside it. Subtracting rather than
    // adding keeps the tests from wrapping.
    if (at < start_ || at - start_ > held_ || count > held_ - (at - start_)) {
        const size_t want = std::max(count, ahead_);
        // Reads at least `ahead_` bytes, cut to what the input has left. The inner min keeps a
        // start past the end at 0 held bytes, which then throws.
        held_ = size_t(std::min<uint64_t>(want, in_.Size() - std::min(at, in_.Size())));
        if (held_ < count)
            throw std::out_of_range("record read past the end of the input");
        // The buffer only grows, so later reloads reuse its memory.
        buffer_.resize(std::max(buffer_.size(), held_));
        in_.ReadAt(at, buffer_.data(), held_);
        start_ = at;
    }
    return buffer_.data() + (at - start_);
}

bool PieceReader::Next(const uint8_t *&data, size_t &size)
{
    if (left_ == 0)
        return false;
    // Pieces hold at most LargePiece, so 2.5 MiB comes as 1, 1 and 0.5 MiB.
    size = size_t(std::min<uint64_t>(left_, LargePiece));
    // Bytes already in memory are handed out in place; other bytes are copied into a buffer reused
    // across pieces.
    data = in_.Held(at_, size);
    if (!data) {
        if (buffer_.size() < size)
            buffer_.resize(size);
        in_.ReadAt(at_, buffer_.data(), size);
        data = buffer_.data();
    }
    at_ += size;
    left_ -= size;
    return true;
}

void ByteSink::Copy(Input &from, uint64_t at, uint64_t count)
{
    PieceReader pieces(from, at, count);
    const uint8_t *data;
    size_t size;
    while (pieces.Next(data, size))
        Put(data, size);
}

void MemoryOutput::Put(const uint8_t *data, size_t count)
{
    bytes_.insert(bytes_.end(), data, data + count);
    written_ += count;
}

void MemoryOutput::PatchAt(uint64_t at, const uint8_t *data, size_t count)
{
    // A patch may only overwrite bytes already written; it never grows the output.
    if (at > bytes_.size() || count > bytes_.size() - at)
        throw std::out_of_range("patch past the end of the bytes written");
    memcpy(&bytes_[size_t(at)], data, count);
}

}  // namespace sfxbuild
