/*
 * Appends a text as a base-128 length (seven bits a byte, the high bit set while more follow),
 * then its bytes and a zero byte, and returns its place: the block index shifted by blockBits with
 * the offset below it, or kLarge with an index into large_.
 */
#include "TextBlocks.h"

#include <cstring>

namespace zelan {

std::uint32_t TTextBlocks::Add(std::string_view text) {
    unsigned char length[10];
    std::size_t lengthSize = 0;
    // Example: size 300 writes 0xAC then 0x02, and size 0 writes a single zero byte.
    for (std::size_t n = text.size();; n >>= 7) {
        length[lengthSize++] = static_cast<unsigned char>((n & 0x7F) | (n >= 0x80 ? 0x80 : 0));
        if (n < 0x80)
            break;
    }
    const std::size_t need = lengthSize + text.size() + 1;
    unsigned char* to;
    std::uint32_t at;
    if (need > block_) {
        if (large_.size() >= kLarge)
            return kNoRoom;
        at = kLarge | static_cast<std::uint32_t>(large_.size());
        to = large_.emplace_back(new unsigned char[need]).get();
    } else {
        // When the rest of the last block is too short for the whole entry, that rest stays
        // unused.
        if (blocks_.empty() || used_ + need > block_) {
            // Places are 31 bits.
            if (blocks_.size() >= (kLarge >> blockBits_))
                return kNoRoom;
            blocks_.emplace_back(new unsigned char[block_]);
            used_ = 0;
        }
        at = static_cast<std::uint32_t>((blocks_.size() - 1) << blockBits_) | used_;
        to = blocks_.back().get() + used_;
        used_ += static_cast<std::uint32_t>(need);
    }
    std::memcpy(to, length, lengthSize);
    if (!text.empty())
        std::memcpy(to + lengthSize, text.data(), text.size());
    to[lengthSize + text.size()] = '\0';
    return at;
}

} // namespace zelan
