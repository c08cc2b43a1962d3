#pragma once
// Every text of a workbook's cells once, numbered: a cell names its text by number,
// so a report of many rows holds each name, number and state text a single time.
// The texts lie one after another in large blocks, each ended by a zero byte, and
// are found again through an open-addressed table of their numbers: some 20 bytes
// a text besides its characters, where a string in a deque and its hash map node
// took some 100 together.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zelan {

class TTextPool {
public:
    TTextPool(); // number 0 is the empty text
    ~TTextPool();
    TTextPool(const TTextPool&) = delete;
    TTextPool& operator=(const TTextPool&) = delete;

    // The text's number, given the next one when it is new.
    std::uint32_t Intern(std::string_view text);
    // The text of a number; its data() ends with a zero byte.
    std::string_view operator[](std::uint32_t n) const {
        return std::string_view(start_[n], size_[n]);
    }
    std::size_t Size() const { return start_.size(); }

private:
    const char* store(std::string_view text);
    void grow();

    std::vector<std::unique_ptr<char[]>> blocks_;
    std::size_t used_ = 0, room_ = 0; // of the last block
    std::vector<const char*> start_;
    std::vector<std::uint32_t> size_;
    std::vector<std::uint32_t> table_; // number + 1 of each slot, 0 for a free one
};

} // namespace zelan
