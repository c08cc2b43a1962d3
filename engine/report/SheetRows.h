#pragma once
// The cells of one worksheet, held compactly: a report of 100 000 subscribers has
// about four million cells in 750 000 rows, and a map of rows each with its own
// vector of cells cost over 100 MB. Each finished row is packed into a few bytes
// per cell inside large blocks; the row being filled (the open one) stays unpacked,
// so writing rows one after another, left to right, costs one packing per row.
// A row touched again is unpacked, changed and packed anew.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zelan {

struct TSheetCell {
    std::uint16_t col = 0;     // 1..16384
    char kind = 0;             // 0 empty, 'n' number, 's' text, 'b' bool, 'e' error
    int style = -1;            // -1: no s attribute
    std::uint32_t value = 0;   // text, or the number's text as written (a text number)
    std::uint32_t formula = 0; // raw <f> element, kept for cells we do not write
    bool operator==(const TSheetCell&) const = default;
};

class TSheetRows {
public:
    using Cells = std::vector<TSheetCell>; // ascending by column
    using Attrs = std::vector<std::pair<std::string, std::string>>;

    TSheetRows();
    ~TSheetRows();
    TSheetRows(const TSheetRows&) = delete;
    TSheetRows& operator=(const TSheetRows&) = delete;

    // The cell (made when missing, with its row); row 1..1048576, col 1..16384.
    TSheetCell& At(int row, int col);
    // Makes the row when missing, without cells.
    void Touch(int row);
    // A copy of the cell; false when there is none.
    bool Find(int row, int col, TSheetCell& cell) const;
    // The row's attributes other than r and spans, as read.
    Attrs& RowAttrs(int row) { return attrs_[row]; }
    const Attrs* FindAttrs(int row) const;
    // The largest row that has cells, 0 for none; the last column of one row (or of
    // every row when 0), 0 for none.
    int MaxRow() const;
    int MaxCol(int row) const;
    // The largest row made, with cells or without; 0 for none.
    int LastRow() const;
    // Calls f(row, cells) for every row made, ascending; cells may be empty.
    template <class F> void ForEach(F f) const {
        Cells cells;
        for (int r = 1; r <= static_cast<int>(where_.size()); ++r) {
            if (r == open_) {
                f(r, static_cast<const Cells&>(openCells_));
            } else if (where_[static_cast<std::size_t>(r - 1)]) {
                unpack(where_[static_cast<std::size_t>(r - 1)], cells);
                f(r, static_cast<const Cells&>(cells));
            }
        }
    }

private:
    void open(int row);
    void close();
    void compact();
    std::uint32_t pack(const Cells& cells);
    void unpack(std::uint32_t at, Cells& cells) const;
    const std::uint8_t* bytesAt(std::uint32_t at) const;

    // Where each row's packing starts (block << kBlockBits | offset), by row - 1;
    // 0 for a row not made. The first byte of the first block is never used.
    std::vector<std::uint32_t> where_;
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;
    std::size_t used_ = 0;    // of the last block
    std::size_t garbage_ = 0; // bytes of packings replaced since
    int open_ = 0;            // the unpacked row, 0 for none
    Cells openCells_;
    std::map<int, Attrs> attrs_;        // the few rows with attributes (a template's)
    std::vector<std::uint8_t> scratch_; // a row being packed
};

} // namespace zelan
