#pragma once
// The items lie in memory in the order they were loaded. Once the list is sorted, a
// walk in list order jumps about memory and each item waits for it in turn; asking for
// the items a few rows ahead lets those waits overlap, so a walk of a sorted list runs
// nearly as fast as one of a list as loaded.
#include "UserListItem.h"

#include <cstddef>

namespace zelan {

// How many rows ahead of a walk its items are asked for.
inline constexpr std::size_t kItemsAhead = 16;

// The run fields (LastCallMs up to Marked), which the walks of a run read: 80 bytes,
// on up to three cache lines.
inline void PrefetchRunFields(const TUserListItem* s) {
    if (!s)
        return;
    __builtin_prefetch(&s->LastCallMs);
    __builtin_prefetch(&s->ID);
    __builtin_prefetch(&s->Marked);
}

// The name and the number, the item itself (their texts lie elsewhere).
inline void PrefetchKeyFields(const TUserListItem* s) {
    if (!s)
        return;
    __builtin_prefetch(&s->FIO);
    __builtin_prefetch(reinterpret_cast<const char*>(&s->TLF + 1) - 1);
}

// The bytes of the name (a Cyrillic one takes two cache lines) and of the number; the
// item should be near by now.
inline void PrefetchKeyTexts(const TUserListItem* s) {
    if (!s)
        return;
    __builtin_prefetch(s->FIO.data());
    __builtin_prefetch(s->FIO.data() + s->FIO.size());
    __builtin_prefetch(s->TLF.data());
}

// Calls visit(item) for every item of `items` (pointers of any kind, none null) in
// their order, the run fields asked for kItemsAhead rows before.
template <class Items, class Visit> void ForEachItem(const Items& items, Visit visit) {
    const std::size_t n = items.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kItemsAhead < n)
            PrefetchRunFields(&*items[i + kItemsAhead]);
        visit(*items[i]);
    }
}

} // namespace zelan
