#include "report/SheetRows.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

using namespace zelan;

namespace {

// Every cell as ForEach gives it, keyed by row and column, and the rows made.
struct Seen {
    std::map<std::pair<int, int>, TSheetCell> cells;
    std::vector<int> rows;
};

Seen seen(const TSheetRows& rows) {
    Seen s;
    rows.ForEach([&](int r, const TSheetRows::Cells& cells) {
        s.rows.push_back(r);
        int last = 0;
        for (const TSheetCell& c : cells) {
            EXPECT_GT(c.col, last) << "row " << r << " is not ascending";
            last = c.col;
            s.cells[{r, c.col}] = c;
        }
    });
    return s;
}

TSheetCell cellOf(int col, char kind, int style, std::uint32_t value, std::uint32_t formula) {
    TSheetCell c;
    c.col = static_cast<std::uint16_t>(col);
    c.kind = kind;
    c.style = style;
    c.value = value;
    c.formula = formula;
    return c;
}

} // namespace

TEST(SheetRowsTest, CellsComeBackAsWrittenInWhateverOrder) {
    // Each field at its extremes, columns apart and side by side, rows written out of
    // order and rows visited again after others were packed.
    struct Case {
        int row;
        TSheetCell cell;
    };
    const Case cases[] = {
        {9, cellOf(1, 's', 5, 1, 0)},
        {9, cellOf(2, 's', 5, 200000, 0)},
        {9, cellOf(3, 'n', -1, 0, 0)},
        {10, cellOf(16384, 'e', 70000, 0xFFFFFFFFu, 7)},
        {10, cellOf(1, 'b', 0, 127, 128)},
        {3, cellOf(7, 0, 3, 0, 0)},
        {1048576, cellOf(2, 's', -1, 16384, 0)},
        {9, cellOf(5, 'n', 5, 42, 0)},   // after its row was packed: at the end
        {10, cellOf(100, 's', 1, 9, 0)}, // and in the middle
        {1, cellOf(1, 's', 2, 3, 0)},
        // Values near the row's previous one, above and below it, far from it, and
        // at the ends of 32 bits; an empty cell between them.
        {20, cellOf(1, 's', 1, 2000000, 0)},
        {20, cellOf(2, 's', 1, 2000001, 0)},
        {20, cellOf(3, 's', 1, 1999990, 0)},
        {20, cellOf(4, 0, 1, 0, 0)},
        {20, cellOf(5, 'n', 1, 1999991, 0)},
        {20, cellOf(6, 's', 1, 5, 0)},
        {20, cellOf(7, 's', 1, 0xFFFFFFFFu, 0)},
        {20, cellOf(8, 's', 1, 0xFFFFFFFEu, 0)},
        {20, cellOf(9, 's', 1, 0xFFFFFFFFu, 0)},
        {20, cellOf(10, 's', 1, 1, 0)},
        {20, cellOf(11, 's', 1, 2, 3)},
    };
    TSheetRows rows;
    std::map<std::pair<int, int>, TSheetCell> expected;
    for (const Case& c : cases) {
        rows.At(c.row, c.cell.col) = c.cell;
        expected[{c.row, c.cell.col}] = c.cell;
    }
    rows.Touch(5); // a row without cells is still made

    const Seen s = seen(rows);
    EXPECT_EQ(s.cells, expected);
    EXPECT_EQ(s.rows, (std::vector<int>{1, 3, 5, 9, 10, 20, 1048576}));
    for (const auto& [at, cell] : expected) {
        TSheetCell found;
        ASSERT_TRUE(rows.Find(at.first, at.second, found)) << at.first << ":" << at.second;
        EXPECT_EQ(found, cell);
    }
    TSheetCell none;
    EXPECT_FALSE(rows.Find(9, 4, none));
    EXPECT_FALSE(rows.Find(5, 1, none));
    EXPECT_FALSE(rows.Find(4, 1, none));
    EXPECT_FALSE(rows.Find(0, 1, none));
    EXPECT_EQ(rows.MaxRow(), 1048576);
    EXPECT_EQ(rows.MaxCol(0), 16384);
    EXPECT_EQ(rows.MaxCol(9), 5);
    EXPECT_EQ(rows.MaxCol(5), 0);
}

TEST(SheetRowsTest, EmptySheetAndTrailingEmptyRows) {
    TSheetRows rows;
    EXPECT_EQ(rows.MaxRow(), 0);
    EXPECT_EQ(rows.MaxCol(0), 0);
    rows.At(2, 3).kind = 's';
    rows.Touch(8);
    rows.Touch(9);
    EXPECT_EQ(rows.MaxRow(), 2); // made rows without cells do not count
    EXPECT_EQ(seen(rows).rows, (std::vector<int>{2, 8, 9}));
}

TEST(SheetRowsTest, RowsChangedOverAndOverKeepTheirCells) {
    // Writing a sheet column by column packs each row again for every cell: the old
    // packings are dropped along the way, and every cell survives that.
    constexpr int kRows = 3000, kCols = 40;
    TSheetRows rows;
    for (int c = 1; c <= kCols; ++c)
        for (int r = 1; r <= kRows; ++r)
            rows.At(r, c) = cellOf(c, 's', c % 3, static_cast<std::uint32_t>(r * 1000 + c), 0);
    const Seen s = seen(rows);
    ASSERT_EQ(s.cells.size(), static_cast<std::size_t>(kRows * kCols));
    for (const auto& [at, cell] : s.cells)
        EXPECT_EQ(cell, cellOf(at.second, 's', at.second % 3,
                               static_cast<std::uint32_t>(at.first * 1000 + at.second), 0));
}

TEST(SheetRowsTest, RowAttributesStayWithTheirRow) {
    TSheetRows rows;
    rows.RowAttrs(4).emplace_back("ht", "20");
    rows.RowAttrs(4).emplace_back("s", "3");
    ASSERT_NE(rows.FindAttrs(4), nullptr);
    EXPECT_EQ(*rows.FindAttrs(4), (TSheetRows::Attrs{{"ht", "20"}, {"s", "3"}}));
    EXPECT_EQ(rows.FindAttrs(5), nullptr);
}
