#pragma once
// A bounded FIFO of elements of a fixed size: capacity + 1 slots, one always empty so
// that equal indexes mean empty. What does not fit is dropped. Not locked: its owner
// guards it.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace zelan::boardtest {

template <typename T> class CFifo {
public:
    // Replaces the buffer; false (and no buffer) when it cannot be made.
    bool Create(std::size_t capacity) {
        FreeBuffer();
        try {
            buffer_.assign(capacity + 1, T{});
        } catch (const std::bad_alloc&) {
            return false;
        }
        read_ = write_ = 0;
        return true;
    }
    // Stores what fits of n elements; returns the number stored.
    std::size_t Put(const T* source, std::size_t n) {
        const std::size_t slotCount = buffer_.size();
        if (slotCount == 0)
            return 0;
        std::size_t first, second;
        if (write_ < read_) {
            first = read_ - write_ - 1;
            second = 0;
        } else if (read_ != 0) {
            first = slotCount - write_;
            second = read_ - 1;
        } else {
            first = slotCount - write_ - 1;
            second = 0;
        }
        const std::size_t stored = std::min(n, first + second);
        const std::size_t a = std::min(stored, first);
        std::copy_n(source, a, buffer_.begin() + std::ptrdiff_t(write_));
        write_ += a;
        if (stored > a) {
            std::copy_n(source + a, stored - a, buffer_.begin());
            write_ = stored - a;
        }
        if (write_ == slotCount)
            write_ = 0;
        return stored;
    }
    // Takes up to n elements; returns the number taken.
    std::size_t Get(T* target, std::size_t n) {
        const std::size_t slotCount = buffer_.size();
        if (slotCount == 0 || read_ == write_)
            return 0;
        std::size_t first, second;
        if (write_ > read_) {
            first = write_ - read_;
            second = 0;
        } else {
            first = slotCount - read_;
            second = write_;
        }
        const std::size_t taken = std::min(n, first + second);
        const std::size_t a = std::min(taken, first);
        std::copy_n(buffer_.begin() + std::ptrdiff_t(read_), a, target);
        read_ += a;
        if (taken > a) {
            std::copy_n(buffer_.begin(), taken - a, target + a);
            read_ = taken - a;
        }
        if (read_ == slotCount)
            read_ = 0;
        return taken;
    }
    void Clear() { read_ = write_ = 0; }
    bool IsEmpty() const { return read_ == write_; }
    void FreeBuffer() {
        buffer_.clear();
        buffer_.shrink_to_fit();
        read_ = write_ = 0;
    }
    bool HasBuffer() const { return !buffer_.empty(); }
    std::size_t Capacity() const { return buffer_.empty() ? 0 : buffer_.size() - 1; }
    std::size_t Size() const {
        return write_ >= read_ ? write_ - read_ : buffer_.size() - read_ + write_;
    }

private:
    std::vector<T> buffer_;
    std::size_t read_ = 0;
    std::size_t write_ = 0;
};

} // namespace zelan::boardtest
