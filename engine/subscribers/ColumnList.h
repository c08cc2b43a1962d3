#pragma once
// The subscriber table's columns after the ID, in field order, and where each
// takes its data from when the table is rebuilt.
#include "texts/ColumnTitles.h"

#include <array>
#include <string>
#include <vector>

namespace zelan {

struct TColumnItem {
    std::string Name; // field name as stored: 11 characters, trailing blanks kept
    int Width = 0;    // field length in characters
    // 0-based field of the current table that feeds this column on a rebuild;
    // 0 = a new column with no data.
    int SourceField = 0;
};

class TColumnList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    // Stores a copy and returns its index.
    int Add(const TColumnItem& item);
    // A copy; an empty item for an index out of range.
    TColumnItem Get(int index) const;
    bool Replace(int index, const TColumnItem& item);
    bool Remove(int index);
    void Clear() { items_.clear(); }

private:
    std::vector<TColumnItem> items_;
};

} // namespace zelan
