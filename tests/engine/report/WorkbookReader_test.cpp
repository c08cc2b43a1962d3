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

class WorkbookReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zelan_wbr_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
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
    ASSERT_EQ(zelan::testing::RunPython(kStyled, {QString::fromStdString(path)}), "");
    TWorkbookReader wb;
    ASSERT_TRUE(wb.Open(path)) << wb.LastError();
    ASSERT_EQ(wb.SheetCount(), 2);
    EXPECT_EQ(wb.SheetName(1), "Первый");
    EXPECT_EQ(wb.ActiveSheet(), 2);

    TSheetData s;
    ASSERT_TRUE(wb.LoadSheet(2, s));
    EXPECT_EQ(s.maxRow, 3);
    EXPECT_EQ(s.maxCol, 5);
    struct Case {
        int row, col;
        const char* text;
    } cells[] = {{1, 1, "Иванов"}, {1, 2, "5550100"}, {1, 3, "2.5"}, {2, 2, "Петров"},
                 {3, 5, "край"},   {2, 1, ""},        {9, 9, ""}};
    for (const auto& c : cells) {
        const TReadCell* cell = s.Cell(c.row, c.col);
        EXPECT_EQ(cell ? cell->text : std::string(), c.text) << c.row << "," << c.col;
    }
    EXPECT_TRUE(s.Cell(1, 2)->number);
    EXPECT_FALSE(s.Cell(1, 1)->number);

    EXPECT_NEAR(s.ColWidth(1), 20, 0.75);
    EXPECT_NEAR(s.ColWidth(3), 5, 0.75);
    EXPECT_DOUBLE_EQ(s.ColWidth(2), s.defaultColWidth);
    EXPECT_DOUBLE_EQ(s.RowHeight(2), 30);
    EXPECT_DOUBLE_EQ(s.RowHeight(1), s.defaultRowHeight);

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
            return r.row < 2;
        },
        &last));
    EXPECT_EQ(rows, (std::vector<int>{1, 2}));
    EXPECT_EQ(last, 3);
    EXPECT_FALSE(wb.ReadRows(3, [](const TReadRow&) { return true; }));
}

TEST_F(WorkbookReaderTest, ReadsWhatOurWriterWrites) {
    TWorkbook w;
    ASSERT_TRUE(w.Open(paths::join(paths::executableDir(), "report.dat")));
    ASSERT_TRUE(w.SetActiveSheet(3));
    w.SetCellText(40, 2, "Сидоров <&>");
    w.SetCellNumber(40, 3, 12);
    const std::string path = file("out.xlsx");
    ASSERT_TRUE(w.Save(path));
    TWorkbookReader r;
    ASSERT_TRUE(r.Open(path)) << r.LastError();
    EXPECT_EQ(r.SheetCount(), w.SheetCount());
    EXPECT_EQ(r.ActiveSheet(), 3);
    TSheetData s;
    ASSERT_TRUE(r.LoadSheet(3, s));
    ASSERT_NE(s.Cell(40, 2), nullptr);
    EXPECT_EQ(s.Cell(40, 2)->text, "Сидоров <&>");
    EXPECT_EQ(s.Cell(40, 3)->text, "12");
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
    EXPECT_EQ(first.page.orientation, TPageSetup::Default);
    EXPECT_FALSE(first.page.fitToPage);
    EXPECT_EQ(first.page.scale, 80);
    EXPECT_EQ(first.page.titleFirstRow, 0);
    const TPageSetup& p = second.page;
    EXPECT_EQ(p.orientation, TPageSetup::Landscape);
    EXPECT_EQ(p.paperSize, 9);
    EXPECT_TRUE(p.fitToPage);
    EXPECT_EQ(p.fitToWidth, 1);
    EXPECT_EQ(p.fitToHeight, 0);
    EXPECT_TRUE(p.marginsStated);
    EXPECT_DOUBLE_EQ(p.left, 0.25);
    EXPECT_DOUBLE_EQ(p.top, 0.5);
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
        EXPECT_FALSE(r.LastError().empty()) << c.name;
        EXPECT_EQ(r.SheetCount(), 0) << c.name;
    }
    TWorkbookReader missing;
    EXPECT_FALSE(missing.Open(file("none.xlsx")));
}

TEST(WorkbookWidths, CharactersAndPixels) {
    struct Case {
        double chars;
        int px;
    } cases[] = {{8.43, 64}, {0, 0}, {1, 12}, {13.57, 100}};
    for (const auto& c : cases) {
        EXPECT_EQ(ColumnWidthToPixels(c.chars), c.px) << c.chars;
        if (c.px) {
            EXPECT_EQ(ColumnWidthToPixels(PixelsToColumnWidth(c.px)), c.px) << c.px;
        }
    }
}
