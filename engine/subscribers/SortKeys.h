#pragma once
// Keys of one column for one sort. A sort permutes the entries themselves, so its
// scans read memory in order, and compares bytes instead of collating texts again at
// every step: byte strings compare as unsigned bytes (a shorter key first on a
// common start), numbers as numbers, and an absent key equals any key.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelan {

// Leaves new elements of a vector unwritten: a sort's million entries are each
// written once, by the thread that makes them, not cleared on one thread first.
template <class T> struct UninitializedAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UninitializedAllocator<U>; };
    UninitializedAllocator() = default;
    template <class U> UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

class SortKeys {
public:
    struct Entry {
        // First kHead bytes, big-endian, zero-padded: most names' whole keys.
        std::uint64_t head[3];
        std::uint32_t offset; // of the bytes after the first kHead

        std::uint32_t length; // kAbsent: no key
        std::int32_t index;   // position of the keyed item before the sort
    };
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
    static constexpr std::uint32_t kHead = 24;

    // Russian collation keys ignoring case, ordered as localeCompare orders the texts.
    static SortKeys Collated(const std::vector<std::string_view>& texts);
    // The texts' own bytes (null: absent).
    static SortKeys Ordinal(const std::vector<const std::string*>& texts);
    static SortKeys Numbers(const std::vector<long long>& numbers);
    // Keys that all compare equal.
    static SortKeys Equal(std::size_t count);

    std::size_t size() const { return entries_.size(); }
    using Entries = std::vector<Entry, UninitializedAllocator<Entry>>;
    Entries& entries() { return entries_; }
    // <0, 0, >0. Inline: a sort of 100 000 keys makes millions of calls.
    int compare(const Entry& x, const Entry& y) const {
        if (x.length == kAbsent || y.length == kAbsent)
            return 0;
        if (x.head[0] != y.head[0])
            return x.head[0] < y.head[0] ? -1 : 1;
        if (x.head[1] != y.head[1])
            return x.head[1] < y.head[1] ? -1 : 1;
        if (x.head[2] != y.head[2])
            return x.head[2] < y.head[2] ? -1 : 1;
        return compareTail(x, y);
    }
    // By position before any sort.
    int compare(std::size_t a, std::size_t b) const { return compare(entries_[a], entries_[b]); }

    void Reserve(std::size_t count) { entries_.reserve(count); }
    void AddKey(std::string_view bytes);
    void AddAbsent();
    void Append(const SortKeys& other);

private:
    int compareTail(const Entry& x, const Entry& y) const;
    static Entry entryOf(std::string_view bytes, std::uint32_t offset, std::int32_t index);
    // Keys from the character table for every text; false if a text has none.
    static bool tableKeys(const std::vector<std::string_view>& texts, SortKeys& out);
    // Keys of the distinct texts, shared by the texts that repeat them.
    static SortKeys distinctKeys(const std::vector<std::string_view>& texts);

    std::string arena_;
    Entries entries_;
};

} // namespace zelan
