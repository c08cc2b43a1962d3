#pragma once
// Reads Office Open XML workbooks (.xlsx) without building a tree of the sheets:
// every sheet is parsed as its part is read from the archive, row by row. A loaded
// sheet keeps its cells in a few bytes each and every text once, so a sheet of a
// million rows costs about what its file holds. Gives the cells' texts and what a
// viewer needs to draw them: column widths, row heights, fonts, borders, alignment.
#include "TextBlocks.h"
#include "TextPool.h"
#include "Workbook.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

struct TFontInfo {
    std::string name = "Calibri";
    double size = 11; // points
    bool bold = false;
    bool italic = false;
    bool underline = false;
    std::string color; // ARGB, empty for automatic
};

// A cell format as drawn: font, borders, fill and alignment.
struct TCellStyle {
    int fontId = 0;
    TBorderSide left, right, top, bottom;
    std::string fill;       // ARGB of a solid fill, empty for none
    std::string horizontal; // "", "left", "center", "right", ...
    std::string vertical;   // "", "top", "center", "bottom"
    bool wrap = false;
    int numFmtId = 0;       // the number format: a built-in id,
    std::string numFmtCode; // or the workbook's own code (empty for a built-in)
};

struct TReadCell {
    int col = 0;   // 1-based
    int style = 0; // index into Styles()
    std::string text;
    bool number = false;
    bool date = false; // an ISO 8601 date ("2021-01-01T10:10:10"), as the workbook wrote it
};

struct TReadRow {
    int row = 0;                  // 1-based
    double height = 0;            // points; 0 for the sheet's default
    std::vector<TReadCell> cells; // ascending columns
};

// A cell of a loaded sheet; its text lies in the sheet's stores and lives as long
// as the sheet does.
struct TCellView {
    int col = 0;
    int style = 0;
    std::string_view text;
    bool number = false;
    bool date = false;

    TCellView() = default;
    // A cell read row by row shows the same way as a loaded one.
    TCellView(const TReadCell& c)
        : col(c.col), style(c.style), text(c.text), number(c.number), date(c.date) {}
};

// Texts numbered in the order they are added, duplicates kept: a workbook's table
// of shared texts, laid in large blocks.
class TTextList {
public:
    TTextList() = default;
    TTextList(const TTextList&) = delete;
    TTextList& operator=(const TTextList&) = delete;

    // False when the list holds as much as it can (2 GB of texts).
    bool Add(std::string_view text);
    std::string_view operator[](std::size_t n) const { return texts_[at_[n]]; }
    std::size_t Size() const { return at_.size(); }

private:
    TTextBlocks texts_{18};
    std::vector<std::uint32_t> at_; // where each text lies in texts_
};

// The cells of a loaded sheet, two or three bytes each where a cell with a string of
// its own took fifty and more: a text of the workbook's shared table is named by its
// number there, any other (numbers, dates, inline texts) lies once in the sheet's own
// pool. A row's cells are packed together: each cell's column and format as the one
// before it where they follow, its text's number as the distance from the cell before
// when that is shorter. Rows are added in the order read and put in ascending order
// at the end.
class TSheetCells {
public:
    enum Kind : std::uint32_t { Shared, Own, Number, Date };
    struct Cell {
        std::uint32_t text; // kind << 30 | its number in the shared table or the own pool
        int col;
        int style;
    };
    static constexpr std::uint32_t kMaxText = (1u << 30) - 1;
    static constexpr std::uint32_t kFull = UINT32_MAX; // no room for another text

    TSheetCells();
    ~TSheetCells();
    TSheetCells(TSheetCells&&) noexcept;
    TSheetCells& operator=(TSheetCells&&) noexcept;

    void SetShared(std::shared_ptr<const TTextList> shared) { shared_ = std::move(shared); }
    // The reference of a text of the sheet's own; kMaxText + 1 when the pool is full.
    std::uint32_t AddText(std::string_view text, Kind kind);
    // A row's cells, ascending by column (the first of equal columns is the one found).
    // False when the sheet holds as many cells as it can.
    bool AddRow(int row, const std::vector<Cell>& cells);
    // Puts the rows in ascending order, rows of one number in the order added.
    void Finish();

    bool HasRow(int row) const;
    std::optional<TCellView> Find(int row, int col) const;

private:
    struct Row {
        std::int32_t row;
        std::uint32_t at; // where its packed cells lie in packed_
    };

    std::shared_ptr<const TTextList> shared_;
    std::unique_ptr<TTextPool> own_;
    std::vector<Row> rows_;
    // Each row's cells packed as a text of their bytes; a row of 16 384 cells takes a
    // block of its own.
    TTextBlocks packed_{16};
    std::vector<std::uint8_t> packing_; // the row being added
};

// How a sheet is set up to print, as the workbook states it.
struct TPageSetup {
    enum Orientation { Default, Portrait, Landscape };
    Orientation orientation = Default;
    int paperSize = 0; // the workbook's paper code (9 = A4); 0 when not stated
    int scale = 100;   // per cent, when not fitted to pages
    bool fitToPage = false;
    int fitToWidth = 1;  // pages across; 0: as many as it takes
    int fitToHeight = 1; // pages down; 0: as many as it takes
    bool marginsStated = false;
    double left = 0.7, right = 0.7, top = 0.75, bottom = 0.75; // inches
    // Rows and columns printed on every page (1-based, inclusive); 0 for none.
    int titleFirstRow = 0, titleLastRow = 0;
    int titleFirstCol = 0, titleLastCol = 0;
};

struct TSheetData {
    std::string name;
    TPageSetup page;
    int maxRow = 0; // the last row holding a cell, 0 for an empty sheet
    int maxCol = 0;
    int statedLastRow = 0, statedLastCol = 0; // the used range the sheet states, 0 if none
    double defaultColWidth = 8.43;            // characters
    double defaultRowHeight = 15;             // points
    std::vector<double> colWidths;            // characters, column 1 first; 0 for the default
    std::vector<double> rowHeights;           // points, row 1 first; 0 for the default
    TSheetCells cells;                        // the rows with cells

    double ColWidth(int col) const;  // characters
    double RowHeight(int row) const; // points
    // Whether the row holds cells.
    bool HasRow(int row) const { return cells.HasRow(row); }
    std::optional<TCellView> Cell(int row, int col) const { return cells.Find(row, col); }
};

// Excel's column width in characters of the default font and the same width in
// pixels at 96 dots per inch (a seven-pixel digit and five pixels of padding).
int ColumnWidthToPixels(double characters);
// A cell's number as a person would type it: integers without a decimal point,
// others with fifteen significant digits, as a spreadsheet shows them.
std::string NumberText(double value);
double PixelsToColumnWidth(int pixels);

class TWorkbookReader {
public:
    TWorkbookReader();
    ~TWorkbookReader();
    TWorkbookReader(const TWorkbookReader&) = delete;
    TWorkbookReader& operator=(const TWorkbookReader&) = delete;

    // Reads the workbook's part list, sheet names, shared texts and styles; the
    // sheets are read when asked for. False (with LastError) when it is no workbook.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const;
    const std::string& LastError() const { return error_; }

    int SheetCount() const;
    std::string SheetName(int sheet) const; // 1-based
    // The sheet selected when the file was saved; 1 when the stored one is out of range.
    int ActiveSheet() const;
    // The sheet of cells to read: the active sheet when it is a worksheet; with a chart
    // sheet active, the first visible worksheet (the first hidden one when all are
    // hidden); 0 when the workbook has no worksheet.
    int ActiveWorksheet() const;

    const std::vector<TFontInfo>& Fonts() const;
    const std::vector<TCellStyle>& Styles() const;
    // The style of an index, the default one for an index out of range.
    const TCellStyle& Style(int index) const;
    const TFontInfo& Font(int index) const;
    // True when the workbook counts its dates from 1904.
    bool Date1904() const;

    // Calls onRow for each row holding cells, in file order, while it returns true.
    // `lastRow` is set, before the first row, to the sheet's stated last row (0 when
    // the sheet does not state it). False when the sheet cannot be read.
    using RowHandler = std::function<bool(const TReadRow&)>;
    bool ReadRows(int sheet, const RowHandler& onRow, int* lastRow = nullptr);
    // The whole sheet with its widths and heights.
    bool LoadSheet(int sheet, TSheetData& out);
    // What comes before the cells: widths, default sizes, the stated used range
    // (taken as maxRow and maxCol), the page setup; no rows. Reads only the head of
    // the sheet's part.
    bool LoadSheetLayout(int sheet, TSheetData& out);

    struct Impl;

private:
    bool parseSheet(int sheet, TSheetData& out, const RowHandler& onRow);

    std::unique_ptr<Impl> d_;
    std::string error_;
};

} // namespace zelan
