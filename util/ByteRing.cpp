/*
 * Implements the byte FIFO over a vector with one slot more than the capacity. read_ == write_
 * means empty, and a write stops one slot short of read_. The copies split in two where the data
 * wraps past the end of the vector.
 */
#include "ByteRing.h"

#include <algorithm>
#include <cstring>

namespace zelan::util {

void ByteRing::reset(std::size_t capacity) {
    // Capacity 0 allocates nothing, and every read and write then returns 0.
    slots_.assign(capacity == 0 ? 0 : capacity + 1, 0);
    read_ = write_ = 0;
}

std::size_t ByteRing::size() const {
    if (slots_.empty())
        return 0;
    // Wrapped case: 5 slots, read_ 3 and write_ 1 give 5 - 3 + 1 = 3 bytes.
    return write_ >= read_ ? write_ - read_ : slots_.size() - read_ + write_;
}

std::size_t ByteRing::write(const std::uint8_t* data, std::size_t n, std::size_t unit) {
    if (slots_.empty() || n == 0)
        return 0;
    if (unit == 0)
        unit = 1;
    std::size_t room = capacity() - size();
    std::size_t count = std::min(n, room);
    // The count is rounded down to whole units, so 7 bytes of room with unit 4 stores 4.
    count -= count % unit;
    const std::size_t first = std::min(count, slots_.size() - write_);
    std::memcpy(slots_.data() + write_, data, first);
    // Copies the wrapped part at the front, or nothing when count fits before the end.
    std::memcpy(slots_.data(), data + first, count - first);
    write_ = (write_ + count) % slots_.size();
    return count;
}

std::size_t ByteRing::read(std::uint8_t* out, std::size_t n) {
    if (slots_.empty())
        return 0;
    const std::size_t count = std::min(n, size());
    const std::size_t first = std::min(count, slots_.size() - read_);
    std::memcpy(out, slots_.data() + read_, first);
    std::memcpy(out + first, slots_.data(), count - first);
    read_ = (read_ + count) % slots_.size();
    return count;
}

} // namespace zelan::util
