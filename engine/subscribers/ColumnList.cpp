/*
 * Holds the columns in a vector in the order added; every index is checked against Count first, so
 * a bad index yields an empty item or false.
 */
#include "ColumnList.h"

namespace zelan {

int TColumnList::Add(const TColumnItem& item) {
    items_.push_back(item);
    return Count() - 1;
}

TColumnItem TColumnList::Get(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return items_[static_cast<std::size_t>(index)];
}

bool TColumnList::Replace(int index, const TColumnItem& item) {
    if (index < 0 || index >= Count())
        return false;
    items_[static_cast<std::size_t>(index)] = item;
    return true;
}

bool TColumnList::Remove(int index) {
    if (index < 0 || index >= Count())
        return false;
    // Later items shift down by one index.
    items_.erase(items_.begin() + index);
    return true;
}

} // namespace zelan
