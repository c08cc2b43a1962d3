#pragma once
// A small reader and writer of Office Open XML workbooks (.xlsx): open a file,
// read and write cell values and formats sheet by sheet, save. Only what the
// reports, the reports viewer, the import and the list export need: texts,
// numbers, cell formats with borders; every other part of the file (column
// widths, merged cells, fonts, sheet names) is kept as it was read.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

// One side of a cell's border.
struct TBorderSide {
    std::string style; // "" none, "thin", "medium", ...
    std::string color; // ARGB ("FF000000"); empty for automatic
    bool operator==(const TBorderSide&) const = default;
};

// A cell format (an entry of the workbook's cell format table).
struct TCellFormat {
    int numFmtId = 0;
    int fontId = 0;
    int fillId = 0;
    int xfId = 0;
    std::string alignment;  // the raw <alignment .../> element, empty for none
    std::string protection; // the raw <protection .../> element, empty for none
    TBorderSide left, right, top, bottom;
    bool operator==(const TCellFormat&) const = default;
};

struct TCellValue {
    enum Kind { Empty, Text, Number, Bool, Error };
    Kind kind = Empty;
    std::string text; // Text, Error; also the formatted form of the others
    double number = 0;
};

class TTextPool;

// The cells a row source writes: each row begun with NextRow(), then its cells one per
// column from the first on, left to right.
class TRowWriter {
public:
    virtual void NextRow() = 0;
    // A text the workbook keeps, as any cell's.
    virtual void Text(std::string_view utf8) = 0;
    // A text the source gives again whenever TRowSource::Text(ref) asks for it: the
    // workbook numbers it without holding it.
    virtual void Text(std::string_view utf8, std::uint32_t ref) = 0;
    virtual void Number(std::int64_t value) = 0;

protected:
    ~TRowWriter() = default;
};

// Rows that a workbook does not hold but has written at the save, from data that stays
// as it is until the workbook is closed: a report's million subscribers held as cells
// took several times the size of the file.
class TRowSource {
public:
    virtual ~TRowSource() = default;
    virtual int RowCount() const = 0;
    // Every row has a cell in each column from 1 to this.
    virtual int ColumnCount() const = 0;
    // Writes the rows, RowCount() of them (those beyond are left out).
    virtual void WriteRows(TRowWriter& rows) = 0;
    // The text given with `ref`, by this source or any other of the same workbook
    // (their refs are one numbering); `scratch` may hold it.
    virtual std::string_view Text(std::uint32_t ref, std::string& scratch) = 0;
};

class TWorkbook {
public:
    TWorkbook();
    ~TWorkbook();
    TWorkbook(const TWorkbook&) = delete;
    TWorkbook& operator=(const TWorkbook&) = delete;

    // Reads the whole workbook into memory; false (and an empty workbook) when the
    // file is missing or no workbook, LastError() then telling the operator why
    // ("не читается: <system's reason>" or "повреждён: <what is wrong>").
    bool Open(const std::string& path);
    bool IsOpen() const;
    void Close();
    // Writes a temporary file in the target's folder and renames it over the
    // target; false when either fails (the target is then untouched), LastError()
    // then giving the system's reason in Russian.
    bool Save(const std::string& path);
    const std::string& LastError() const { return error_; }

    int SheetCount() const;
    std::string SheetName(int sheet) const; // 1-based
    // The sheet that the cell operations address (1-based) and that opens first.
    bool SetActiveSheet(int sheet);
    int ActiveSheet() const { return active_; }
    // Takes a sheet (1-based) out of the workbook with everything that names it: its
    // part and the parts only it uses, its relationship, content type and print
    // settings. The sheets after it move up one; the last sheet cannot be removed.
    bool RemoveSheet(int sheet);

    // Rows and columns are 1-based. Max*: the largest used, 0 for an empty sheet.
    int MaxRow() const;
    int MaxCol(int row = 0) const; // of one row, or of the sheet when 0
    TCellValue GetCell(int row, int col) const;
    std::string GetCellText(int row, int col) const;

    // The index of a cell's format (0 for a cell without one) and its contents.
    int GetCellFormat(int row, int col) const;
    TCellFormat GetFormat(int index) const;
    int FormatCount() const;
    // Registers a format and gives its index (an equal one is reused).
    int AddFormat(const TCellFormat& format);

    void SetCellFormat(int row, int col, int format);
    void SetCellText(int row, int col, std::string_view utf8);
    void SetCellNumber(int row, int col, double value);
    void SetCellInt(int row, int col, std::int64_t value) {
        SetCellNumber(row, col, static_cast<double>(value));
    }
    void ClearCell(int row, int col);
    // The rows from `firstRow` on of the active sheet are written by `source` at each
    // save, every cell with format `format` (-1: none). They are not read back; were
    // cells set in those rows meanwhile, the source's rows are made cells at the save.
    void SetRowSource(int firstRow, int format, std::shared_ptr<TRowSource> source);
    // The width of a column of the active sheet, in characters of the default font.
    void SetColumnWidth(int col, double width);

    // Text of a column reference: 1 -> "A", 28 -> "AB"; 0 for a malformed reference.
    static std::string ColumnName(int col);
    static bool ParseRef(const std::string& ref, int& row, int& col);

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
    int active_ = 0;
    std::string error_;
};

// Thin borders in black on all four sides.
void SetThinBorders(TCellFormat& format);

} // namespace zelan
