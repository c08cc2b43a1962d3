#include "report/ReportPaginator.h"

#include <gtest/gtest.h>

using namespace zelan;

TEST(ReportPaginator, CutsDownThenAcross) {
    // Three columns of 40 on pages 100 wide: two bands; five rows of 30 on pages 70
    // high: three bands.
    const auto pages = PaginateSheet({40, 40, 40}, {30, 30, 30, 30, 30}, 100, 70);
    const std::vector<TPageArea> want = {
        {1, 2, 1, 2}, {3, 4, 1, 2}, {5, 5, 1, 2}, {1, 2, 3, 3}, {3, 4, 3, 3}, {5, 5, 3, 3},
    };
    EXPECT_EQ(pages, want);
}

TEST(ReportPaginator, EdgeCases) {
    struct Case {
        const char* name;
        std::vector<double> cols, rows;
        double w, h;
        std::size_t pages;
    } cases[] = {
        {"exact fit", {50, 50}, {35, 35}, 100, 70, 1},
        {"one too many", {50, 50.5}, {35}, 100, 70, 2},
        {"oversized row gets its own page", {10}, {30, 500, 30}, 100, 70, 3},
        {"empty sheet", {}, {}, 100, 70, 0},
        {"no page", {10}, {10}, 0, 70, 0},
        {"hidden (zero) rows ride along", {10}, {0, 0, 70, 0}, 100, 70, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaginateSheet(c.cols, c.rows, c.w, c.h).size(), c.pages) << c.name;
}

TEST(ReportPaginator, PageRangesSkipPages) {
    struct Case {
        int count, from, to;
        std::vector<int> pages;
    } cases[] = {
        {3, 1, -1, {1, 2, 3}}, {3, 2, 3, {2, 3}}, {3, 2, 2, {2}}, {3, 2, 9, {2, 3}},
        {3, 4, 5, {}},         {0, 1, -1, {}},    {3, 0, 1, {1}}, {3, 3, 2, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PagesToPrint(c.count, c.from, c.to), c.pages) << c.from << ".." << c.to;
}
