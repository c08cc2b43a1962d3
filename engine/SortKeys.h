#pragma once
// Keys of one column for one sort: byte strings compared as unsigned bytes (a
// shorter key first on a common start), so that a sort compares bytes instead of
// collating texts again at every step. An absent key compares equal to any key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

class SortKeys {
public:
    // Russian collation keys ignoring case, ordered as localeCompare orders the texts.
    static SortKeys Collated(const std::vector<std::string_view>& texts);
    // The texts' own bytes (null: absent).
    static SortKeys Ordinal(const std::vector<const std::string*>& texts);

    std::size_t size() const { return entries_.size(); }
    // <0, 0, >0.
    int compare(std::size_t a, std::size_t b) const;

    void AddKey(std::string_view bytes);
    void AddAbsent();
    void Append(const SortKeys& other);

private:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
    // One compact entry a key: most comparisons end within the first sixteen bytes.
    struct Entry {
        std::uint64_t head[2]; // first sixteen bytes, big-endian, zero-padded
        std::uint32_t offset;
        std::uint32_t length; // kAbsent: no key
    };
    std::string arena_;
    std::vector<Entry> entries_;
};

} // namespace zelan
