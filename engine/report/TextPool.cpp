/*
 * Numbers each distinct text densely, with 0 as the empty text. The bytes are kept in a
 * TTextBlocks and each text's place there in at_. A number is found again through table_, an
 * open-addressed, linearly probed table of number + 1, with 0 for a free slot. Its size is a power
 * of two, so a hash masked by size - 1 picks the first slot. The table doubles when over three
 * quarters full, and once dropped, slotOf rebuilds it from at_ at the next lookup.
 */
#include "TextPool.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace zelan {

namespace {

std::size_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

} // namespace

TTextPool::TTextPool() {
    // Interning the empty text first gives it number 0, which is the number a cell holds when it
    // has no value or formula.
    Intern(std::string_view());
}

TTextPool::~TTextPool() = default;

std::uint32_t TTextPool::store(std::string_view text) {
    const std::uint32_t at = texts_.Add(text);
    if (at == TTextBlocks::kNoRoom)
        throw std::length_error("text pool full");
    return at;
}

bool TTextPool::tooFull(std::size_t texts, std::size_t slots) {
    // At most three quarters full: probes stay short, and the table takes 5 to 11
    // bytes a text.
    return texts * 4 > slots * 3;
}

void TTextPool::Reserve(std::size_t texts) {
    at_.reserve(texts); // only the part used is ever touched
    // Example: Reserve(1000) starts at 1024 slots; 4000 > 3072, so it doubles to 2048, where 4000
    // ≤ 6144 stops it.
    std::size_t slots = std::max<std::size_t>(table_.size(), 1024);
    while (tooFull(texts, slots))
        slots *= 2;
    if (slots > table_.size())
        rehash(slots);
}

void TTextPool::DropTable() {
    table_ = {};
}

void TTextPool::rehash(std::size_t slots) {
    // Freeing first means the old and the new table never take memory at once.
    table_ = {}; // the old table is not needed to fill the new one
    std::vector<std::uint32_t> wider(slots, 0);
    const std::size_t mask = wider.size() - 1;
    for (std::uint32_t n = 0; n < at_.size(); ++n) {
        std::size_t i = hashOf((*this)[n]) & mask;
        // The numbers in at_ are distinct, so no text comparison is needed while placing them.
        while (wider[i])
            i = (i + 1) & mask;
        wider[i] = n + 1;
    }
    table_.swap(wider);
}

std::size_t TTextPool::slotOf(std::string_view text) {
    if (table_.empty()) {
        std::size_t slots = 1024;
        while (tooFull(at_.size() + 1, slots))
            slots *= 2;
        rehash(slots);
    }
    const std::size_t mask = table_.size() - 1;
    std::size_t i = hashOf(text) & mask;
    // The probe stops at a free slot or at the slot whose text is equal.
    while (table_[i] && (*this)[table_[i] - 1] != text)
        i = (i + 1) & mask;
    return i;
}

bool TTextPool::Find(std::string_view text, std::uint32_t& n) {
    const std::size_t i = slotOf(text);
    if (!table_[i])
        return false;
    n = table_[i] - 1;
    return true;
}

std::uint32_t TTextPool::Intern(std::string_view text) {
    const std::size_t i = slotOf(text);
    if (table_[i])
        return table_[i] - 1;
    const auto n = static_cast<std::uint32_t>(at_.size());
    at_.push_back(store(text));
    table_[i] = n + 1;
    // The table grows after the insert, so the slot index i used above stays valid.
    if (tooFull(at_.size(), table_.size()))
        rehash(table_.size() * 2);
    return n;
}

} // namespace zelan
