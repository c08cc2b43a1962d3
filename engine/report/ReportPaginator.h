#pragma once
// Lays a sheet out on printed pages: columns and rows are cut where the next one
// would cross the page's edge, pages run down first, then across, as a
// spreadsheet prints them. Title rows and columns, when the sheet has them, are
// printed again on every page that does not already hold them, and a sheet set
// to fit a number of pages is scaled down until it does. A column or row larger
// than a page gets a page of its own and is clipped.
#include <vector>

namespace zelan {

struct TPageArea {
    int firstRow = 1, lastRow = 0; // 1-based, inclusive
    int firstCol = 1, lastCol = 0;
    bool titleRows = false; // the title rows are printed above firstRow
    bool titleCols = false; // the title columns are printed left of firstCol
    bool operator==(const TPageArea&) const = default;
};

// Rows and columns repeated on every page (1-based, inclusive); 0 for none.
struct TPrintTitles {
    int firstRow = 0, lastRow = 0;
    int firstCol = 0, lastCol = 0;
};

// Sizes in one unit (the page's and the cells'); column 1 and row 1 first.
std::vector<TPageArea> PaginateSheet(const std::vector<double>& colWidths,
                                     const std::vector<double>& rowHeights, double pageWidth,
                                     double pageHeight, const TPrintTitles& titles = {});

// How a sheet is to be fitted: to pages across and down (0: as many as it takes),
// or at a fixed scale in per cent.
struct TPrintFit {
    bool fitToPage = false;
    int pagesWide = 1, pagesTall = 1;
    int scalePercent = 100;
};

// The scale (1 = life size) at which the sheet is printed: a fixed scale as given;
// fitted, the largest scale of at most 1 (and at least 0.1, as a spreadsheet
// prints) at which the pages across and down are no more than asked.
double PrintScale(const std::vector<double>& colWidths, const std::vector<double>& rowHeights,
                  double pageWidth, double pageHeight, const TPrintTitles& titles,
                  const TPrintFit& fit);

// The 1-based page numbers to print of `count` pages for the range from..to
// (to = -1: to the end); pages outside 1..count are skipped.
std::vector<int> PagesToPrint(int count, int from, int to);

} // namespace zelan
