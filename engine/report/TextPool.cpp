#include "TextPool.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace zelan {

namespace {

constexpr std::size_t kBlock = 256 * 1024;

std::size_t hashOf(std::string_view text) {
    return std::hash<std::string_view>{}(text);
}

} // namespace

TTextPool::TTextPool() {
    table_.assign(1024, 0);
    Intern(std::string_view());
}

TTextPool::~TTextPool() = default;

const char* TTextPool::store(std::string_view text) {
    const std::size_t need = text.size() + 1;
    if (used_ + need > room_) {
        // A text longer than a block gets one of its own; the last block stays the
        // one being filled.
        room_ = std::max(kBlock, need);
        blocks_.emplace_back(new char[room_]);
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\0';
    used_ += need;
    return at;
}

void TTextPool::grow() {
    std::vector<std::uint32_t> wider(table_.size() * 2, 0);
    const std::size_t mask = wider.size() - 1;
    for (std::uint32_t slot : table_) {
        if (!slot)
            continue;
        std::size_t i = hashOf((*this)[slot - 1]) & mask;
        while (wider[i])
            i = (i + 1) & mask;
        wider[i] = slot;
    }
    table_.swap(wider);
}

std::uint32_t TTextPool::Intern(std::string_view text) {
    const std::size_t mask = table_.size() - 1;
    std::size_t i = hashOf(text) & mask;
    for (; table_[i]; i = (i + 1) & mask)
        if ((*this)[table_[i] - 1] == text)
            return table_[i] - 1;
    const auto n = static_cast<std::uint32_t>(start_.size());
    start_.push_back(store(text));
    size_.push_back(static_cast<std::uint32_t>(text.size()));
    table_[i] = n + 1;
    if (start_.size() * 2 > table_.size()) // at most half full: short probes
        grow();
    return n;
}

} // namespace zelan
