#pragma once
// Texts laid one after another in large blocks, each after its length and ended by a
// zero byte, and placed by a 32-bit number: some 5 bytes a text besides its characters
// where a string of its own took 32 and a heap block. A text longer than a block gets
// a block of its own.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace zelan {

class TTextBlocks {
public:
    static constexpr std::uint32_t kNoRoom = UINT32_MAX;

    // Blocks of 2^blockBits bytes; 2 GB of texts in all.
    explicit TTextBlocks(int blockBits) : blockBits_(blockBits), block_(1u << blockBits) {}

    // The place of the text added; kNoRoom when the blocks are full.
    std::uint32_t Add(std::string_view text);
    // The text at a place; its data() ends with a zero byte.
    std::string_view operator[](std::uint32_t at) const {
        const auto* p = at & kLarge ? large_[at & ~kLarge].get()
                                    : blocks_[at >> blockBits_].get() + (at & (block_ - 1));
        std::size_t size = 0;
        for (int shift = 0;; shift += 7) {
            size |= std::size_t{*p & 0x7Fu} << shift;
            if (!(*p++ & 0x80))
                break;
        }
        return std::string_view(reinterpret_cast<const char*>(p), size);
    }

private:
    static constexpr std::uint32_t kLarge = 0x80000000u; // a text in a block of its own

    int blockBits_;
    std::uint32_t block_;
    std::vector<std::unique_ptr<unsigned char[]>> blocks_; // each block_ long
    std::vector<std::unique_ptr<unsigned char[]>> large_;  // texts longer than a block
    std::uint32_t used_ = UINT32_MAX;                      // of the last block; none yet
};

} // namespace zelan
