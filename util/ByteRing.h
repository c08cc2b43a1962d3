#pragma once
// A bounded FIFO of bytes. Not locked: its owner guards it.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelan::util {

class ByteRing {
public:
    explicit ByteRing(std::size_t capacity = 0) { reset(capacity); }

    void reset(std::size_t capacity);
    std::size_t capacity() const { return slots_.empty() ? 0 : slots_.size() - 1; }
    std::size_t size() const;
    bool empty() const { return read_ == write_; }

    // Stores as many bytes as fit, in whole units of `unit` bytes so that a sample frame
    // is never split, and drops the rest. Returns the number stored.
    std::size_t write(const std::uint8_t* data, std::size_t n, std::size_t unit = 1);
    // Takes up to `n` bytes; returns the number taken.
    std::size_t read(std::uint8_t* out, std::size_t n);

private:
    std::vector<std::uint8_t> slots_; // capacity + 1 slots: equal indexes mean empty
    std::size_t read_ = 0;
    std::size_t write_ = 0;
};

} // namespace zelan::util
