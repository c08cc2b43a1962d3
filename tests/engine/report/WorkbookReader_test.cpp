/*
 * Checks TWorkbookReader against xlsx files made three ways: by openpyxl scripts run through a
 * Python helper, by TWorkbook from the shipped template, and by packages of raw sheet XML built by
 * hand. Each test opens a file and then either loads a whole sheet into TSheetData and looks cells
 * up by row and column, or streams the rows through ReadRows with a callback that can stop it.
 * Sheets and rows are numbered from 1 throughout. Cases cover texts, numbers, dates, fonts and
 * borders, widths and heights, print setup, XML a spreadsheet would not write, very wide and
 * out-of-order sheets, files that are no workbook, and the conversion between character widths and
 * pixels.
 */
#include "report/Workbook.h"
#include "report/WorkbookReader.h"

#include <Paths.h>

#include <gtest/gtest.h>

#include "WorkbookFixtures.h"

#include <QProcess>

#include <filesystem>
#include <fstream>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// Each test gets a directory named by process id and test name, emptied before it runs and removed
// after, so files of another test or an earlier run are never read back.
class WorkbookReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zelan_wbr_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever a crashed run with the same process id and test name left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// Two sheets, the second active; widths, heights, a bold font, borders, shared and
// inline texts, numbers, a cell far right on one row only.
constexpr const char* kStyled = R"(
import sys, openpyxl
from openpyxl.styles import Font, Border, Side, Alignment
wb = openpyxl.Workbook()
a = wb.active
a.title = 'Первый'
a['A1'] = 'один'
b = wb.create_sheet('Второй')
b['A1'] = 'Иванов'
b['A1'].font = Font(name='Arial', size=14, bold=True, italic=True)
b['B1'] = 5550100
b['C1'] = 2.5
b['B2'] = 'Петров'
thin = Side(style='thin', color='FF000000')
b['B2'].border = Border(left=thin, right=thin, top=thin, bottom=Side(style='medium'))
b['B2'].alignment = Alignment(horizontal='center', wrap_text=True)
b['E3'] = 'край'
b.column_dimensions['A'].width = 20
b.column_dimensions['C'].width = 5
b.row_dimensions[2].height = 30
wb.active = 1
wb.save(sys.argv[1])
)";

} // namespace

TEST_F(WorkbookReaderTest, ReadsTextsNumbersAndWhatTheViewerDraws) {
    const std::string path = file("styled.xlsx");
    // The helper's result must be empty for the test to go on; anything else is reported as the
    // failure.
    ASSERT_EQ(zelan::testing::RunPython(kStyled, {QString::fromStdString(path)}), "");
    TWorkbookReader wb;
    ASSERT_TRUE(wb.Open(path)) << wb.LastError();
    ASSERT_EQ(wb.SheetCount(), 2);
    EXPECT_EQ(wb.SheetName(1), "Первый");
    // The script's wb.active = 1 is zero-based, so the second sheet is active and reads as 2 here.
    EXPECT_EQ(wb.ActiveSheet(), 2);

    TSheetData s;
    ASSERT_TRUE(wb.LoadSheet(2, s));
    // The extent comes from E3, the farthest cell holding content in both directions.
    EXPECT_EQ(s.maxRow, 3);
    EXPECT_EQ(s.maxCol, 5);
    struct Case {
        int row, col;
        const char* text;
    } cells[] = {{1, 1, "Иванов"}, {1, 2, "5550100"}, {1, 3, "2.5"}, {2, 2, "Петров"},
                 {3, 5, "край"},   {2, 1, ""},        {9, 9, ""}};
    for (const auto& c : cells) {
        const auto cell = s.Cell(c.row, c.col);
        EXPECT_EQ(cell ? std::string(cell->text) : std::string(), c.text) << c.row << "," << c.col;
    }
    // The number flag marks numeric cells, whose text is the value as written, so 5550100 and 2.5
    // also read back as text.
    EXPECT_TRUE(s.Cell(1, 2)->number);
    EXPECT_FALSE(s.Cell(1, 1)->number);

    // A tolerance of 0.75 character lets the stored width differ slightly from the width the
    // script set.
    EXPECT_NEAR(s.ColWidth(1), 20, 0.75);
    EXPECT_NEAR(s.ColWidth(3), 5, 0.75);
    // A column without its own width reports the sheet's default width, and likewise a row without
    // its own height reports the default height.
    EXPECT_DOUBLE_EQ(s.ColWidth(2), s.defaultColWidth);
    EXPECT_DOUBLE_EQ(s.RowHeight(2), 30);
    EXPECT_DOUBLE_EQ(s.RowHeight(1), s.defaultRowHeight);

    // A cell keeps only a style id; the style and its font id are looked up in tables held by the
    // reader, not by the sheet.
    const TFontInfo& f = wb.Font(wb.Style(s.Cell(1, 1)->style).fontId);
    EXPECT_EQ(f.name, "Arial");
    EXPECT_DOUBLE_EQ(f.size, 14);
    EXPECT_TRUE(f.bold);
    EXPECT_TRUE(f.italic);
    const TCellStyle& st = wb.Style(s.Cell(2, 2)->style);
    EXPECT_EQ(st.left.style, "thin");
    EXPECT_EQ(st.left.color, "FF000000");
    EXPECT_EQ(st.bottom.style, "medium");
    EXPECT_EQ(st.horizontal, "center");
    EXPECT_TRUE(st.wrap);
    // B1 has no border, so a side that is absent reads as an empty style string.
    EXPECT_EQ(wb.Style(s.Cell(1, 2)->style).left.style, "");
}

TEST_F(WorkbookReaderTest, StreamsRowsAndStopsWhenAsked) {
    const std::string path = file("styled.xlsx");
    ASSERT_EQ(zelan::testing::RunPython(kStyled, {QString::fromStdString(path)}), "");
    TWorkbookReader wb;
    ASSERT_TRUE(wb.Open(path));
    std::vector<int> rows;
    int last = -1;
    ASSERT_TRUE(wb.ReadRows(
        2,
        [&](const TReadRow& r) {
            rows.push_back(r.row);
            // Returning false once row 2 arrives stops the stream, so row 3 is never handed over.
            return r.row < 2;
        },
        &last));
    EXPECT_EQ(rows, (std::vector<int>{1, 2}));
    // The third argument receives 3 although reading stopped at row 2, so it reports the sheet's
    // extent rather than the last row delivered.
    EXPECT_EQ(last, 3);
    // A sheet number past the two sheets fails, and the third argument may be left out.
    EXPECT_FALSE(wb.ReadRows(3, [](const TReadRow&) { return true; }));
}

TEST_F(WorkbookReaderTest, ReadsWhatOurWriterWrites) {
    TWorkbook w;
    ASSERT_TRUE(w.Open(paths::join(paths::executableDir(), "report.dat")));
    ASSERT_TRUE(w.SetActiveSheet(3));
    // The text holds XML special characters that the writer must escape and the reader must turn
    // back unchanged.
    w.SetCellText(40, 2, "Сидоров <&>");
    w.SetCellNumber(40, 3, 12);
    const std::string path = file("out.xlsx");
    ASSERT_TRUE(w.Save(path));
    TWorkbookReader r;
    ASSERT_TRUE(r.Open(path)) << r.LastError();
    EXPECT_EQ(r.SheetCount(), w.SheetCount());
    // The sheet made active before saving stays active in the saved file.
    EXPECT_EQ(r.ActiveSheet(), 3);
    TSheetData s;
    ASSERT_TRUE(r.LoadSheet(3, s));
    ASSERT_TRUE(s.Cell(40, 2));
    EXPECT_EQ(s.Cell(40, 2)->text, "Сидоров <&>");
    // A value set with SetCellNumber reads back as its text, 12.
    EXPECT_EQ(s.Cell(40, 3)->text, "12");
}

namespace {

// A package of one sheet, its shared texts and three cell formats, written by hand.
std::vector<std::pair<std::string, std::string>> onePackage(const std::string& strings,
                                                            const std::string& sheetData) {
    // Three empty cell formats make style ids 0 to 2 exist; the sheet data also uses 70000 and -1,
    // which lie outside that table.
    return zelan::testing::OneSheetPackage(strings, "<cellXfs><xf/><xf/><xf/></cellXfs>",
                                           sheetData);
}

} // namespace

// Every kind of cell comes back from a loaded sheet as the workbook states it: shared and
// inline texts (a shared one named twice), numbers, booleans, dates, a formula's text, an
// error, a cell of a format only. Rows and cells out of order are found; of a row or a
// column stated twice the first counts, as a spreadsheet reads it. Formats and columns
// no spreadsheet writes (a column past 65 534 on a row without references) stay as read.
TEST_F(WorkbookReaderTest, ALoadedSheetGivesEveryKindOfCellAsStated) {
    const std::string path = file("kinds.xlsx");
    std::string sheet = R"(<row r="3"><c r="B3" t="s"><v>1</v></c>)"
                        R"(<c r="A3" t="inlineStr"><is><t>встроенный</t></is></c></row>)"
                        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1"><v>5550100</v></c>)"
                        R"(<c r="C1"><v>2.50</v></c><c r="D1" t="b"><v>1</v></c>)"
                        R"(<c r="E1" t="d"><v>2021-01-01T10:10:10</v></c>)"
                        R"(<c r="F1" t="str"><f>A1</f><v>а_x005F_б</v></c>)"
                        R"(<c r="G1" t="e"><v>#N/A</v></c><c r="H1" s="2"/>)"
                        R"(<c r="I1" s="1" t="s"><v>0</v></c></row>)"
                        R"(<row r="3"><c r="C3" t="s"><v>0</v></c></row>)"
                        R"(<row r="2"><c r="C2"><v>7</v></c><c r="C2"><v>8</v></c></row>)"
                        R"(<row r="4"><c r="A4" s="70000" t="inlineStr"><is><t>широкий</t></is>)"
                        R"(</c><c r="B4" s="-1"><v>3</v></c><c r="C4"><v>4</v></c></row>)"
                        R"(<row r="5">)";
    // Row 5 holds only reference-less cells, so each must advance the column by one from the
    // previous cell.
    for (int i = 0; i < 70000; ++i) // empty cells without references move the column on
        sheet += "<c/>";
    sheet += "<c><v>9</v></c><c><v>10</v></c></row>";
    ASSERT_EQ(zelan::testing::WritePackage(
                  path, onePackage("<si><t>Иванов</t></si><si><t>Петров</t></si>", sheet)),
              "");
    TWorkbookReader wb;
    ASSERT_TRUE(wb.Open(path)) << wb.LastError();
    TSheetData s;
    ASSERT_TRUE(wb.LoadSheet(1, s)) << wb.LastError();
    EXPECT_EQ(s.maxRow, 5);
    // The 70000 empty cells of row 5 plus its two valued ones put the last column at 70002.
    EXPECT_EQ(s.maxCol, 70002);
    // Cell (3,3) stands only in the second row 3, so it is not found; _x005F_ in F1 reads as an
    // underscore; a date keeps its text as written and sets date, not number.
    struct Case {
        int row, col;
        bool found;
        const char* text;
        bool number, date;
        int style;
    } cells[] = {
        {1, 1, true, "Иванов", false, false, 0},
        {1, 2, true, "5550100", true, false, 0},
        {1, 3, true, "2.5", true, false, 0},
        {1, 4, true, "TRUE", false, false, 0},
        {1, 5, true, "2021-01-01T10:10:10", false, true, 0},
        {1, 6, true, "а_б", false, false, 0},
        {1, 7, true, "#N/A", false, false, 0},
        {1, 8, true, "", false, false, 2},
        {1, 9, true, "Иванов", false, false, 1},
        {1, 10, false, "", false, false, 0},
        {2, 3, true, "7", true, false, 0},
        {2, 1, false, "", false, false, 0},
        {3, 1, true, "встроенный", false, false, 0},
        {3, 2, true, "Петров", false, false, 0},
        {3, 3, false, "", false, false, 0},
        {4, 1, true, "широкий", false, false, 70000},
        {4, 2, true, "3", true, false, -1},
        {4, 3, true, "4", true, false, 0},
        {5, 70001, true, "9", true, false, 0},
        {5, 70002, true, "10", true, false, 0},
        {5, 1, false, "", false, false, 0},
        {6, 1, false, "", false, false, 0},
    };
    for (const auto& c : cells) {
        const auto cell = s.Cell(c.row, c.col);
        // A wrong presence ends the test here, since the checks below would read through a missing
        // cell.
        ASSERT_EQ(bool(cell), c.found) << c.row << "," << c.col;
        if (!cell)
            continue;
        EXPECT_EQ(cell->col, c.col);
        EXPECT_EQ(cell->text, c.text) << c.row << "," << c.col;
        EXPECT_EQ(cell->number, c.number) << c.row << "," << c.col;
        EXPECT_EQ(cell->date, c.date) << c.row << "," << c.col;
        EXPECT_EQ(cell->style, c.style) << c.row << "," << c.col;
    }
    // Row 2 holds a cell, while row 6 was never stated.
    EXPECT_TRUE(s.HasRow(2));
    EXPECT_FALSE(s.HasRow(6));
}

// A sheet of more cells than one block of the store holds, its rows written last first:
// every cell is found with its own text once the rows are put in order.
TEST_F(WorkbookReaderTest, ALargeSheetOutOfOrderIsFoundCellByCell) {
    constexpr int kRows = 2800, kCols = 25; // 70 000 cells
    // The wide row lies below all others and spans 16384 columns, the last column an xlsx sheet
    // allows.
    constexpr int kWideRow = kRows + 1, kWideCols = 16384;
    auto textOf = [](int r, int c) { return std::to_string(r) + ":" + std::to_string(c); };
    std::string strings, rows;
    int shared = 0;
    // A row with every column, its texts' numbers far apart and its formats changing:
    // its cells take more room than most rows together.
    rows += "<row r=\"" + std::to_string(kWideRow) + "\">";
    // Odd columns take shared text kWideCols + c − 1 and even ones 2·kWideCols − c: column 1 gets
    // 16384 and column 2 gets 32766, so neighbours lie far apart.
    auto wideText = [&](int c) { return kWideCols + (c % 2 ? c - 1 : kWideCols - c); };
    // The wide row's texts fill shared slots 0 to 32767, so slot n holds textOf(kWideRow, n + 1).
    for (int n = 1; n <= 2 * kWideCols; ++n)
        strings += "<si><t>" + textOf(kWideRow, n) + "</t></si>";
    for (int c = 1; c <= kWideCols; ++c) {
        const int n = wideText(c);
        rows += "<c r=\"" + TWorkbook::ColumnName(c) + std::to_string(kWideRow) + "\" s=\"" +
                std::to_string(c % 7) + "\" t=\"s\"><v>" + std::to_string(n) + "</v></c>";
    }
    rows += "</row>";
    // Shared texts of the other rows are numbered on from 32768.
    shared = 2 * kWideCols;
    for (int r = kRows; r >= 1; --r) {
        rows += "<row r=\"" + std::to_string(r) + "\">";
        for (int c = 1; c <= kCols; ++c) {
            const std::string ref = TWorkbook::ColumnName(c) + std::to_string(r);
            // Columns cycle through shared text, inline text and number, so every row holds each
            // kind.
            if (c % 3 == 0) {
                strings += "<si><t>" + textOf(r, c) + "</t></si>";
                rows += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(shared++) + "</v></c>";
            } else if (c % 3 == 1) {
                rows +=
                    "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + textOf(r, c) + "</t></is></c>";
            } else {
                rows += "<c r=\"" + ref + "\"><v>" + std::to_string(r * 100 + c) + "</v></c>";
            }
        }
        rows += "</row>";
    }
    const std::string path = file("large.xlsx");
    ASSERT_EQ(zelan::testing::WritePackage(path, onePackage(strings, rows)), "");
    TWorkbookReader wb;
    ASSERT_TRUE(wb.Open(path)) << wb.LastError();
    TSheetData s;
    ASSERT_TRUE(wb.LoadSheet(1, s)) << wb.LastError();
    // Both extents come from the wide row, which holds the last row and the last column.
    ASSERT_EQ(s.maxRow, kWideRow);
    ASSERT_EQ(s.maxCol, kWideCols);
    int wrong = 0;
    for (int r = 1; r <= kRows; ++r)
        for (int c = 1; c <= kCols; ++c) {
            const auto cell = s.Cell(r, c);
            const std::string want = c % 3 == 2 ? std::to_string(r * 100 + c) : textOf(r, c);
            if (!cell || cell->text != want || cell->number != (c % 3 == 2)) {
                // Only the first five mismatches are printed so a broken store does not flood the
                // log, while wrong still counts every one.
                if (++wrong <= 5)
                    ADD_FAILURE() << r << "," << c << ": "
                                  << (cell ? std::string(cell->text) : "none");
            }
        }
    for (int c = 1; c <= kWideCols; ++c) {
        const auto cell = s.Cell(kWideRow, c);
        const int n = wideText(c);
        // Shared slot n holds the text named n + 1, and the style must be c % 7 as written.
        if (!cell || cell->text != textOf(kWideRow, n + 1) || cell->style != c % 7) {
            if (++wrong <= 5)
                ADD_FAILURE() << "wide row, column " << c << ": "
                              << (cell ? std::string(cell->text) : "none");
        }
    }
    EXPECT_EQ(wrong, 0);
    // Nothing may be found past the written columns or below the wide row.
    EXPECT_FALSE(s.Cell(1, kCols + 1));
    EXPECT_FALSE(s.Cell(kWideRow + 1, 1));
}

TEST_F(WorkbookReaderTest, ReadsHowEachSheetIsSetUpToPrint) {
    const std::string path = file("setup.xlsx");
    ASSERT_EQ(zelan::testing::RunPython("import sys, openpyxl\n"
                                        "wb = openpyxl.Workbook()\n"
                                        "a = wb.active\n"
                                        "a['A1'] = 'x'\n"
                                        "b = wb.create_sheet('Второй лист')\n"
                                        "b['A1'] = 'y'\n"
                                        "b.page_setup.orientation = 'landscape'\n"
                                        "b.page_setup.paperSize = 9\n"
                                        "b.page_setup.fitToWidth = 1\n"
                                        "b.page_setup.fitToHeight = 0\n"
                                        "b.sheet_properties.pageSetUpPr.fitToPage = True\n"
                                        "b.page_margins.left = 0.25\n"
                                        "b.page_margins.top = 0.5\n"
                                        "b.print_title_rows = '7:8'\n"
                                        "b.print_title_cols = 'A:B'\n"
                                        "a.page_setup.scale = 80\n"
                                        "wb.save(sys.argv[1])\n",
                                        {QString::fromStdString(path)}),
              "");
    TWorkbookReader r;
    ASSERT_TRUE(r.Open(path));
    TSheetData first, second;
    ASSERT_TRUE(r.LoadSheet(1, first));
    ASSERT_TRUE(r.LoadSheet(2, second));
    // A sheet that states no orientation reports Default.
    EXPECT_EQ(first.page.orientation, TPageSetup::Default);
    EXPECT_FALSE(first.page.fitToPage);
    // The scale of 80 is read even though this sheet is not set to fit to pages.
    EXPECT_EQ(first.page.scale, 80);
    EXPECT_EQ(first.page.titleFirstRow, 0);
    const TPageSetup& p = second.page;
    EXPECT_EQ(p.orientation, TPageSetup::Landscape);
    EXPECT_EQ(p.paperSize, 9);
    EXPECT_TRUE(p.fitToPage);
    EXPECT_EQ(p.fitToWidth, 1);
    EXPECT_EQ(p.fitToHeight, 0);
    // marginsStated records that the file gave margins; the script changed only left and top.
    EXPECT_TRUE(p.marginsStated);
    EXPECT_DOUBLE_EQ(p.left, 0.25);
    EXPECT_DOUBLE_EQ(p.top, 0.5);
    // '7:8' gives title rows 7 to 8 and 'A:B' title columns 1 to 2, while a sheet without titles
    // reports 0, as the first sheet does.
    EXPECT_EQ(p.titleFirstRow, 7);
    EXPECT_EQ(p.titleLastRow, 8);
    EXPECT_EQ(p.titleFirstCol, 1);
    EXPECT_EQ(p.titleLastCol, 2);
}

TEST_F(WorkbookReaderTest, RefusesWhatIsNoWorkbook) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty.xlsx", ""}, {"text.xlsx", "Иванов\t123\n"}, {"zipish.xlsx", "PK\3\4junk"}};
    for (const auto& c : cases) {
        std::ofstream(file(c.name), std::ios::binary) << c.bytes;
        TWorkbookReader r;
        EXPECT_FALSE(r.Open(file(c.name))) << c.name;
        // A failed Open must leave a message and report no sheets.
        EXPECT_FALSE(r.LastError().empty()) << c.name;
        EXPECT_EQ(r.SheetCount(), 0) << c.name;
    }
    TWorkbookReader missing;
    // A path that does not exist fails as well.
    EXPECT_FALSE(missing.Open(file("none.xlsx")));
}

TEST(WorkbookWidths, CharactersAndPixels) {
    struct Case {
        double chars;
        int px;
    } cases[] = {{8.43, 64}, {0, 0}, {1, 12}, {13.57, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(ColumnWidthToPixels(c.chars), c.px) << c.chars;
        // For each nonzero pixel count, converting to characters and back must give the same
        // number of pixels.
        if (c.px) {
            EXPECT_EQ(ColumnWidthToPixels(PixelsToColumnWidth(c.px)), c.px) << c.px;
        }
    }
}
