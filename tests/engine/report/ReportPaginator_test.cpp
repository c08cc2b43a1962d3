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

TEST(ReportPaginator, TitlesRepeatOnPagesThatDoNotHoldThem) {
    // Rows 2 and 3 are the titles (20 high); pages 100 high. The first page holds
    // them in their place; every later one carries them and has 20 less room.
    const std::vector<double> rows = {10, 10, 10, 30, 30, 30, 30, 30, 30};
    const auto pages = PaginateSheet({50}, rows, 100, 100, {2, 3, 0, 0});
    const std::vector<TPageArea> want = {
        {1, 5, 1, 1, false, false}, {6, 7, 1, 1, true, false}, {8, 9, 1, 1, true, false}};
    EXPECT_EQ(pages, want);
    // Titles and columns across: column 1 repeats on the second band of columns.
    const auto across = PaginateSheet({40, 40, 40}, {10}, 90, 100, {0, 0, 1, 1});
    const std::vector<TPageArea> wantAcross = {{1, 1, 1, 2, false, false},
                                               {1, 1, 3, 3, false, true}};
    EXPECT_EQ(across, wantAcross);
    // Titles that fill the page are not repeated: the rows still get pages.
    EXPECT_EQ(PaginateSheet({10}, {100, 50, 50}, 10, 100, {1, 1, 0, 0}).size(), 2u);
}

TEST(ReportPaginator, FittingScalesDownUntilThePagesFit) {
    struct Case {
        const char* name;
        std::vector<double> cols, rows;
        TPrintFit fit;
        double scale;
    } cases[] = {
        {"fixed scale", {500}, {10}, {false, 1, 1, 75}, 0.75},
        {"already fits: life size, never larger", {50, 50}, {10}, {true, 1, 0, 100}, 1},
        {"twice too wide, one page across", {100, 100}, {10}, {true, 1, 0, 100}, 0.5},
        {"cuts need less than the ratio", {70, 70, 70}, {10}, {true, 2, 0, 100}, 0.71},
        {"two down", {10}, {60, 60, 60, 60}, {true, 0, 2, 100}, 0.83},
        {"never below a tenth", {5000}, {10}, {true, 1, 0, 100}, 0.1},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(PrintScale(c.cols, c.rows, 100, 100, {}, c.fit), c.scale, 1e-9) << c.name;
}
