#pragma once
// Lays a sheet out on printed pages: columns and rows are cut where the next one
// would cross the page's edge, pages run down first, then across, as a
// spreadsheet prints them. A column or row larger than a page gets a page of its
// own and is clipped.
#include <vector>

namespace zelan {

struct TPageArea {
    int firstRow = 1, lastRow = 0; // 1-based, inclusive
    int firstCol = 1, lastCol = 0;
    bool operator==(const TPageArea&) const = default;
};

// Sizes in one unit (the page's and the cells'); column 1 and row 1 first.
std::vector<TPageArea> PaginateSheet(const std::vector<double>& colWidths,
                                     const std::vector<double>& rowHeights, double pageWidth,
                                     double pageHeight);

// The 1-based page numbers to print of `count` pages for the range from..to
// (to = -1: to the end); pages outside 1..count are skipped.
std::vector<int> PagesToPrint(int count, int from, int to);

} // namespace zelan
