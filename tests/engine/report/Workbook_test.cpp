/*
 * Tests TWorkbook, which opens, edits and saves xlsx workbooks, against the template beside the
 * test program and against files made here. Cases open a file, work on cells, formats and sheets
 * through the active-sheet index, save, then reopen the result to check that values, formats and
 * names come back. Some cases run a Python script through RunPython and expect empty output, so an
 * independent reader (openpyxl or zipfile) confirms the package; those cases first call
 * ZELAN_NEED_OUTSIDE. Row sources are checked by saving the same rows written cell by cell and
 * comparing both packages part by part.
 */
#include "report/Workbook.h"

#include <Paths.h>

#include <gtest/gtest.h>

#include "WorkbookFixtures.h"

#include <QProcess>
#include <QStringList>

#include "OutsidePrograms.h"
#include <filesystem>
#include <map>
#include <memory>
#include <tuple>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// The shipped template lies next to the test program.
std::string templatePath() {
    // Each test opens this path with its own TWorkbook, so no edit made by one test reaches
    // another.
    return paths::join(paths::executableDir(), "report.dat");
}

class WorkbookTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name in the folder name keep concurrent runs and separate
        // tests from sharing files.
        dir_ = fs::temp_directory_path() /
               ("zelan_wb_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Leftovers from an earlier run with the same id and name are cleared so the file count
        // and existence checks below start from an empty folder.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Only joins the name under dir_; subfolders in the name, such as "missing/dir", are never
    // created here.
    std::string file(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

} // namespace

// Column names count in base 26 with no zero digit: 27 is 26+1, giving "AA", and 702 is 26*26+26,
// giving "ZZ", so 703 is the first three-letter name.
TEST(WorkbookRefs, ColumnNamesAndReferences) {
    struct Case {
        int col;
        const char* name;
    } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {702, "ZZ"}, {703, "AAA"}};
    for (auto& c : cases)
        EXPECT_EQ(TWorkbook::ColumnName(c.col), c.name) << c.col;

    struct Ref {
        const char* text;
        bool ok;
        int row, col;
    } refs[] = {{"A1", true, 1, 1},   {"C9", true, 9, 3},  {"$AB$12", true, 12, 28},
                {"", false, 0, 0},    {"1A", false, 0, 0}, {"A0", false, 0, 0},
                {"A1x", false, 0, 0}, {"A", false, 0, 0}};
    for (auto& r : refs) {
        int row = 0, col = 0;
        EXPECT_EQ(TWorkbook::ParseRef(r.text, row, col), r.ok) << r.text;
        // Row and column are checked only on success; what ParseRef leaves in them on failure is
        // not tested.
        if (r.ok) {
            EXPECT_EQ(row, r.row) << r.text;
            EXPECT_EQ(col, r.col) << r.text;
        }
    }
}

TEST_F(WorkbookTest, MissingOrForeignFileDoesNotOpen) {
    TWorkbook wb;
    EXPECT_FALSE(wb.Open(file("none.xlsx")));
    EXPECT_FALSE(wb.IsOpen());
    ASSERT_TRUE(paths::writeFileAtomic(file("text.xlsx"), "not a workbook"));
    EXPECT_FALSE(wb.Open(file("text.xlsx")));
    // After a failed Open the workbook has nothing to save, and no output file may appear.
    EXPECT_FALSE(wb.Save(file("out.xlsx")));
    EXPECT_FALSE(fs::exists(file("out.xlsx")));
}

TEST_F(WorkbookTest, TemplateHasFiveSheetsWithTitlesAndDataFormat) {
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(templatePath())) << wb.LastError();
    // Five report sheets (a sixth may follow for the list export).
    ASSERT_GE(wb.SheetCount(), 5);
    for (int s = 1; s <= 5; ++s) {
        ASSERT_TRUE(wb.SetActiveSheet(s));
        EXPECT_FALSE(wb.SheetName(s).empty()) << s;
        EXPECT_FALSE(wb.GetCellText(7, 1).empty()) << "title row 7 of sheet " << s;
        EXPECT_EQ(wb.GetCellText(8, 1), "Абонент") << "sheet " << s;
        EXPECT_EQ(wb.MaxRow(), 8) << s;
    }
    wb.SetActiveSheet(1);
    // The cell at row 1, column 3 carries a format index above 0 with no left border, so it serves
    // as the base that later tests add borders to.
    int c1 = wb.GetCellFormat(1, 3);
    EXPECT_GT(c1, 0);
    EXPECT_TRUE(wb.GetFormat(c1).left.style.empty());
    // Index 0 and one past the count are both rejected, and a rejected call leaves the active
    // sheet where it was.
    EXPECT_FALSE(wb.SetActiveSheet(0));
    EXPECT_FALSE(wb.SetActiveSheet(wb.SheetCount() + 1));
    EXPECT_EQ(wb.ActiveSheet(), 1);
}

TEST_F(WorkbookTest, FormatWithBordersIsRegisteredOnceAndKeepsTheRest) {
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(templatePath()));
    TCellFormat f = wb.GetFormat(wb.GetCellFormat(1, 3));
    SetThinBorders(f);
    const int count = wb.FormatCount();
    const int ix = wb.AddFormat(f);
    // New, or the equal one the template already holds (its list sheet's cell format).
    EXPECT_LE(ix, count);
    // The count grows by exactly one only when the format was new; the second AddFormat of the
    // same value must not grow it again.
    EXPECT_EQ(wb.FormatCount(), ix == count ? count + 1 : count);
    EXPECT_EQ(wb.AddFormat(f), ix) << "an equal format is reused";
    EXPECT_EQ(wb.FormatCount(), ix == count ? count + 1 : count);
    TCellFormat back = wb.GetFormat(ix);
    EXPECT_EQ(back.left.style, "thin");
    EXPECT_EQ(back.bottom.style, "thin");
    // Only borders changed, so the font and alignment must match the cell the format was taken
    // from.
    EXPECT_EQ(back.fontId, wb.GetFormat(wb.GetCellFormat(1, 3)).fontId);
    EXPECT_EQ(back.alignment, wb.GetFormat(wb.GetCellFormat(1, 3)).alignment);
}

TEST_F(WorkbookTest, ValuesRoundTripThroughSave) {
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(templatePath()));
    TCellFormat f = wb.GetFormat(wb.GetCellFormat(1, 3));
    SetThinBorders(f);
    int fmt = wb.AddFormat(f);
    wb.SetActiveSheet(2);
    // Ampersand, angle brackets and quotes must be escaped on write and restored on read.
    wb.SetCellText(9, 1, "Иванов & <Сын> \"А\"");
    wb.SetCellFormat(9, 1, fmt);
    wb.SetCellInt(9, 4, 3);
    wb.SetCellText(10, 2, " lead and trail ");
    wb.SetCellNumber(10, 3, 2.5);
    // The control character \x01 is dropped on save, so the text reads back as "ctlchar".
    wb.SetCellText(11, 1,
                   "ctl\x01"
                   "char");
    wb.SetActiveSheet(2);
    ASSERT_TRUE(wb.Save(file("r.xlsx"))) << wb.LastError();

    TWorkbook back;
    ASSERT_TRUE(back.Open(file("r.xlsx"))) << back.LastError();
    back.SetActiveSheet(2);
    EXPECT_EQ(back.GetCellText(9, 1), "Иванов & <Сын> \"А\"");
    EXPECT_EQ(back.GetCell(9, 4).kind, TCellValue::Number);
    EXPECT_EQ(back.GetCell(9, 4).number, 3);
    EXPECT_EQ(back.GetCellText(9, 4), "3");
    EXPECT_EQ(back.GetCellText(10, 2), " lead and trail ");
    EXPECT_EQ(back.GetCell(10, 3).number, 2.5);
    EXPECT_EQ(back.GetCellText(11, 1), "ctlchar");
    EXPECT_EQ(back.GetFormat(back.GetCellFormat(9, 1)).top.style, "thin");
    EXPECT_EQ(back.GetCellText(8, 1), "Абонент") << "template titles are kept";
    back.SetActiveSheet(1);
    // Edits went to sheet 2 only; the same cell on sheet 1 stays empty.
    EXPECT_EQ(back.GetCell(9, 1).kind, TCellValue::Empty);
    // No temporary file is left beside the report.
    int files = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator(dir_))
        ++files;
    // Only r.xlsx may remain, so Save leaves no temporary file in the target folder.
    EXPECT_EQ(files, 1);
}

TEST_F(WorkbookTest, SaveToUnwritableFolderFailsAndLeavesNothing) {
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(templatePath()));
    // The missing parent folder is not created: Save fails and the folder stays absent.
    EXPECT_FALSE(wb.Save(file("missing/dir/r.xlsx")));
    EXPECT_FALSE(fs::exists(file("missing")));
}

TEST_F(WorkbookTest, OpenpyxlReadsWhatWeWrite) {
    ZELAN_NEED_OUTSIDE("python3:openpyxl");
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(templatePath()));
    TCellFormat f = wb.GetFormat(wb.GetCellFormat(1, 3));
    SetThinBorders(f);
    int fmt = wb.AddFormat(f);
    for (int s = 1; s <= 5; ++s) {
        wb.SetActiveSheet(s);
        wb.SetCellText(1, 1, "ЛИСТ " + std::to_string(s));
        for (int r = 9; r < 12; ++r) {
            wb.SetCellFormat(r, 1, fmt);
            wb.SetCellText(r, 1, "Абонент " + std::to_string(r));
            wb.SetCellInt(r, 2, r * 10);
        }
    }
    // Active sheet 3 is counted from 1; the script expects it as sheetnames[2], counted from 0.
    wb.SetActiveSheet(3);
    // The script also checks that the Arial font of the template format survives on the bordered
    // cells.
    ASSERT_TRUE(wb.Save(file("py.xlsx")));
    const char* script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
assert len(wb.sheetnames) >= 5, wb.sheetnames
assert wb.active.title == wb.sheetnames[2], wb.active.title
for i, ws in enumerate(wb.worksheets[:5], start=1):
    assert ws['A1'].value == 'ЛИСТ %d' % i, ws['A1'].value
    assert ws['A8'].value == 'Абонент'
    rows = [(ws.cell(r, 1).value, ws.cell(r, 2).value) for r in range(9, 12)]
    assert rows == [('Абонент %d' % r, r * 10) for r in range(9, 12)], rows
    assert ws['A9'].border.left.style == 'thin'
    assert ws['A9'].font.name == 'Arial'
)";
    EXPECT_EQ(zelan::testing::RunPython(script, {QString::fromStdString(file("py.xlsx"))}), "");
}

TEST_F(WorkbookTest, SecondSaveKeepsTheTextsOfTheFirst) {
    // Texts a reader could bring back changed: blanks only, line ends, escapes, empty.
    const char* texts[] = {" ", "   ", "a\r\nb", "x\ny", "&<>", "", "Ёж"};
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(templatePath()));
    wb.SetActiveSheet(2);
    // Column A takes rows 9 to 15; the loop below puts the same texts in column B, rows 16 to 22,
    // and "новый" lands in row 23, column C.
    int row = 9;
    for (const char* t : texts)
        wb.SetCellText(row++, 1, t);
    ASSERT_TRUE(wb.Save(file("a.xlsx"))) << wb.LastError();
    // Two saves with no change between them must give byte-identical parts, which the script
    // checks part by part.
    ASSERT_TRUE(wb.Save(file("b.xlsx"))) << wb.LastError();
    for (const char* t : texts)
        wb.SetCellText(row++, 2, t); // the same texts again: no new items
    wb.SetCellText(row, 3, "новый");
    ASSERT_TRUE(wb.Save(file("c.xlsx"))) << wb.LastError();
    const std::string script = R"py(
import sys, zipfile, re
a, b, c = (zipfile.ZipFile(p) for p in sys.argv[1:4])
for n in a.namelist():
    assert a.read(n) == b.read(n), (n, a.read(n)[-300:], b.read(n)[-300:])
sa = a.read('xl/sharedStrings.xml').decode()
sc = c.read('xl/sharedStrings.xml').decode()
ua = int(re.search(r'uniqueCount="(\d+)"', sa).group(1))
uc = int(re.search(r'uniqueCount="(\d+)"', sc).group(1))
assert uc == ua + 1, (ua, uc)
items = lambda s: re.findall(r'<si>.*?</si>', s, re.S)
assert items(sc)[:ua] == items(sa), 'the first save numbers its texts for good'
)py";
    EXPECT_EQ(zelan::testing::RunPython(script, {QString::fromStdString(file("a.xlsx")),
                                                 QString::fromStdString(file("b.xlsx")),
                                                 QString::fromStdString(file("c.xlsx"))}),
              "");
    TWorkbook back;
    ASSERT_TRUE(back.Open(file("c.xlsx")));
    back.SetActiveSheet(2);
    // "&<>" is the fifth text, so it sits at row 9+4 = 13 in column A and at 16+4 = 20 in column
    // B.
    EXPECT_EQ(back.GetCellText(13, 1), "&<>");
    EXPECT_EQ(back.GetCellText(20, 2), "&<>");
    EXPECT_EQ(back.GetCellText(row, 3), "новый");
}

TEST_F(WorkbookTest, RemovedSheetsLeaveTheOthersInOrderWithTheirNames) {
    TWorkbook full;
    ASSERT_TRUE(full.Open(templatePath()));
    std::vector<std::string> all;
    for (int s = 1; s <= full.SheetCount(); ++s)
        all.push_back(full.SheetName(s));
    ASSERT_GE(all.size(), 3u);
    const int last = static_cast<int>(all.size());
    struct Case {
        int active, removed, activeAfter;
    } cases[] = {{1, 1, 1}, {3, 1, 2}, {2, 2, 2}, {last, last, last - 1}, {1, last, 1}};
    for (const auto& c : cases) {
        const std::string what =
            "active " + std::to_string(c.active) + ", removed " + std::to_string(c.removed);
        TWorkbook wb;
        ASSERT_TRUE(wb.Open(templatePath()));
        ASSERT_TRUE(wb.SetActiveSheet(c.active));
        ASSERT_TRUE(wb.RemoveSheet(c.removed)) << what;
        auto rest = all;
        // Expected names: the template's list without the removed one, in the same order.
        rest.erase(rest.begin() + (c.removed - 1));
        ASSERT_EQ(wb.SheetCount(), last - 1) << what;
        for (int s = 1; s <= wb.SheetCount(); ++s)
            EXPECT_EQ(wb.SheetName(s), rest[static_cast<std::size_t>(s - 1)]) << what;
        EXPECT_EQ(wb.ActiveSheet(), c.activeAfter) << what;
        ASSERT_TRUE(wb.Save(file("r.xlsx"))) << wb.LastError();
        TWorkbook back;
        ASSERT_TRUE(back.Open(file("r.xlsx"))) << what << ": " << back.LastError();
        ASSERT_EQ(back.SheetCount(), last - 1) << what;
        for (int s = 1; s <= back.SheetCount(); ++s)
            EXPECT_EQ(back.SheetName(s), rest[static_cast<std::size_t>(s - 1)]) << what;
    }
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(templatePath()));
    EXPECT_FALSE(wb.RemoveSheet(0));
    EXPECT_FALSE(wb.RemoveSheet(last + 1));
    while (wb.SheetCount() > 1)
        ASSERT_TRUE(wb.RemoveSheet(1));
    // The last sheet cannot be removed; after removing sheet 1 repeatedly, the remaining one is
    // the template's last sheet.
    EXPECT_FALSE(wb.RemoveSheet(1)) << "a workbook keeps one sheet";
    EXPECT_EQ(wb.SheetName(1), all.back());
    EXPECT_EQ(wb.ActiveSheet(), 1);
}

TEST_F(WorkbookTest, ARemovedSheetTakesItsPartsRelationshipsTypesAndNames) {
    ZELAN_NEED_OUTSIDE("python3:openpyxl");
    // Three sheets: the second has a comment (parts of its own), names of every kind.
    const char* make = R"(
import sys, openpyxl
from openpyxl.comments import Comment
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook()
a = wb.active; a.title = 'Первый'
b = wb.create_sheet("Второй лист")
c = wb.create_sheet('Третий')
for ws in (a, b, c):
    ws['A1'] = ws.title
    ws.print_title_rows = '1:1'
b['B2'].comment = Comment('заметка', 'zelan')
wb.defined_names.append(DefinedName('Chosen', attr_text="'Второй лист'!$A$1:$B$2"))
wb.defined_names.append(DefinedName('Kept', attr_text="'Третий'!$A$1"))
wb.active = 1
wb.save(sys.argv[1])
)";
    ASSERT_EQ(zelan::testing::RunPython(make, {QString::fromStdString(file("in.xlsx"))}), "");
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(file("in.xlsx"))) << wb.LastError();
    ASSERT_EQ(wb.SheetCount(), 3);
    wb.SetActiveSheet(2);
    ASSERT_TRUE(wb.RemoveSheet(2));
    // Sheet 2 was active and removed, so index 2 now names the sheet that was third; the text
    // below must land there.
    EXPECT_EQ(wb.ActiveSheet(), 2);
    wb.SetCellText(2, 1, "после");
    ASSERT_TRUE(wb.Save(file("out.xlsx"))) << wb.LastError();
    // Parts that exist only in the input must be gone along with their content types, workbook
    // relationships must point only at parts still present, print titles of the kept sheets must
    // survive, and only the name pointing into the removed sheet may vanish.
    const char* check = R"py(
import sys, zipfile, re, openpyxl
before, after = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
gone = set(before.namelist()) - set(after.namelist())
assert any('comments' in n for n in gone), gone
assert any(n.endswith('.vml') for n in gone), gone
assert not any('comments' in n or n.endswith('.vml') for n in after.namelist()), after.namelist()
types = after.read('[Content_Types].xml').decode()
for n in gone:
    assert '"/' + n + '"' not in types, n
rels = after.read('xl/_rels/workbook.xml.rels').decode()
for target in re.findall(r'Target="([^"]+)"', rels):
    t = target.lstrip('/')
    assert t in after.namelist() or 'xl/' + t in after.namelist(), target
wb = openpyxl.load_workbook(sys.argv[2])
assert wb.sheetnames == ['Первый', 'Третий'], wb.sheetnames
assert wb.active.title == 'Третий', wb.active.title
assert wb['Третий']['A2'].value == 'после'
assert wb['Первый'].print_title_rows == '1:1', wb['Первый'].print_title_rows
assert wb['Третий'].print_title_rows == '1:1', wb['Третий'].print_title_rows
assert 'Chosen' not in wb.defined_names, 'a name of the removed sheet is gone'
assert 'Kept' in wb.defined_names
)py";
    EXPECT_EQ(zelan::testing::RunPython(check, {QString::fromStdString(file("in.xlsx")),
                                                QString::fromStdString(file("out.xlsx"))}),
              "");
}

namespace {

// A cell a row source gives: a number, a text, or a text with its ref (>= 0).
struct SourceCell {
    std::string text;
    // -1 means no ref, so the text goes to the writer without one.
    int ref = -1;
    // When set, text holds the digits of a number and is passed through std::stoll.
    bool number = false;
};
using SourceTable = std::vector<std::vector<SourceCell>>;

// Feeds a SourceTable to the workbook row by row and answers text lookups by ref; it holds
// references, so the table and the map must outlive the workbook that saves it.
class TableSource final : public TRowSource {
public:
    TableSource(const SourceTable& rows, const std::map<std::uint32_t, std::string>& texts)
        : rows_(rows), texts_(texts) {}
    int RowCount() const override { return static_cast<int>(rows_.size()); }
    // The first row sets the width; the table must not be empty.
    int ColumnCount() const override { return static_cast<int>(rows_.front().size()); }
    void WriteRows(TRowWriter& w) override {
        for (const auto& row : rows_) {
            // NextRow opens each row before its cells are written in column order.
            w.NextRow();
            for (const SourceCell& c : row) {
                if (c.number)
                    w.Number(std::stoll(c.text));
                else if (c.ref >= 0)
                    w.Text(c.text, static_cast<std::uint32_t>(c.ref));
                else
                    w.Text(c.text);
            }
        }
    }
    // The scratch string is not used; the text comes straight from the map, and at() throws on an
    // unknown ref.
    std::string_view Text(std::uint32_t ref, std::string&) override { return texts_.at(ref); }

private:
    const SourceTable& rows_;
    const std::map<std::uint32_t, std::string>& texts_;
};

// Every part of two workbooks alike; empty when they are, else what differs.
std::string samePackages(const std::string& a, const std::string& b) {
    // Names are compared as sorted sets and contents byte for byte; on a mismatch the last 400
    // bytes of both parts are shown.
    const std::string script = R"py(
import sys, zipfile
a, b = (zipfile.ZipFile(p) for p in sys.argv[1:3])
assert sorted(a.namelist()) == sorted(b.namelist())
for n in a.namelist():
    assert a.read(n) == b.read(n), (n, a.read(n)[-400:], b.read(n)[-400:])
)py";
    return zelan::testing::RunPython(script,
                                     {QString::fromStdString(a), QString::fromStdString(b)});
}

} // namespace

TEST_F(WorkbookTest, RowsOfASourceComeOutAsTheSameRowsSetAsCells) {
    // Texts under one ref on two sheets, one text under two refs, texts the template or
    // other cells hold (numbered before and after the source's), one given with and
    // without a ref, a control character, empty texts and numbers.
    const std::map<std::uint32_t, std::string> texts = {
        {1, "Иванов & <Сын>"}, {2, "Петров"},   {3, "Петров"}, {4, "Абонент"}, {5, "Сидоров"},
        {6, "Оповещён"},       {7, "ctl\x01x"}, {8, ""},       {9, " пробел "}};
    // Builds a source cell carrying both the text and the ref it is stored under.
    auto t = [&](int ref) { return SourceCell{texts.at(static_cast<std::uint32_t>(ref)), ref}; };
    auto plain = [](const char* s) { return SourceCell{s}; };
    auto num = [](const char* s) { return SourceCell{s, -1, true}; };
    // Refs 2 and 3 share the text "Петров", ref 6 appears twice, and "Оповещён" is given once more
    // without a ref.
    const SourceTable second = {
        {t(1), t(2), num("3")},
        {t(4), t(3), num("0")},
        {t(5), t(6), t(8)},
        {t(7), t(6), num("-12")},
        {t(9), plain("Оповещён"), plain("")},
    };
    const SourceTable third = {
        {t(1), plain("Петров"), num("7")},
        {plain("ctl\x01x"), t(5), t(2)},
    };
    // Cells sets every value directly, Sources uses row sources only, and SourcesMeetingCells also
    // sets a cell where a source writes.
    enum Way { Cells, Sources, SourcesMeetingCells };
    auto make = [&](Way way, const std::string& name, const std::string& again) {
        TWorkbook wb;
        EXPECT_TRUE(wb.Open(templatePath()));
        TCellFormat f = wb.GetFormat(wb.GetCellFormat(1, 3));
        SetThinBorders(f);
        const int fmt = wb.AddFormat(f);
        wb.SetActiveSheet(1);
        // Texts on sheets 1 and 4, which are not sources, also occur in the source rows, so the
        // source's texts must share items with them.
        wb.SetCellText(1, 1, "Петров");
        wb.SetActiveSheet(4);
        wb.SetCellText(9, 1, "Сидоров");
        for (const auto& [sheet, rows, format] :
             {std::tuple(2, &second, fmt), std::tuple(3, &third, -1)}) {
            wb.SetActiveSheet(sheet);
            if (way == Cells) {
                for (std::size_t r = 0; r < rows->size(); ++r)
                    for (std::size_t c = 0; c < (*rows)[r].size(); ++c) {
                        const int row = 9 + static_cast<int>(r), col = 1 + static_cast<int>(c);
                        const SourceCell& cell = (*rows)[r][c];
                        if (format >= 0)
                            wb.SetCellFormat(row, col, format);
                        if (cell.number)
                            wb.SetCellInt(row, col, std::stoll(cell.text));
                        else
                            wb.SetCellText(row, col, cell.text);
                    }
            } else {
                // Rows start at 9, matching the rows the Cells way fills.
                wb.SetRowSource(9, format, std::make_shared<TableSource>(*rows, texts));
            }
        }
        if (way == SourcesMeetingCells) {
            wb.SetActiveSheet(3);
            // This cell lies under the source's first row on sheet 3; since the package must equal
            // the Cells one, the source's value takes the cell's place.
            wb.SetCellText(9, 1, "заменится");
        }
        wb.SetActiveSheet(1);
        EXPECT_TRUE(wb.Save(file(name))) << wb.LastError();
        // Saved again with a new text: the items of the first save keep their numbers.
        wb.SetActiveSheet(5);
        wb.SetCellText(9, 2, "Петров");
        wb.SetCellText(9, 3, "новый");
        EXPECT_TRUE(wb.Save(file(again))) << wb.LastError();
    };
    make(Cells, "cells.xlsx", "cells2.xlsx");
    make(Sources, "sources.xlsx", "sources2.xlsx");
    make(SourcesMeetingCells, "meeting.xlsx", "meeting2.xlsx");
    // Both saves of both source ways must equal the matching Cells saves part by part.
    for (const char* other : {"sources", "meeting"})
        for (const char* save : {"", "2"})
            EXPECT_EQ(samePackages(file(std::string("cells") + save + ".xlsx"),
                                   file(std::string(other) + save + ".xlsx")),
                      "")
                << other << save;
    TWorkbook back;
    ASSERT_TRUE(back.Open(file("sources2.xlsx")));
    back.SetActiveSheet(2);
    EXPECT_EQ(back.GetCellText(9, 1), "Иванов & <Сын>");
    // Row 12 of sheet 2 holds ref 7, whose control character is dropped on save.
    EXPECT_EQ(back.GetCellText(12, 1), "ctlx");
    EXPECT_EQ(back.GetCell(12, 3).number, -12);
    // Row 13, column 3 holds a plain empty text and still carries the bordered format.
    EXPECT_EQ(back.GetFormat(back.GetCellFormat(13, 3)).top.style, "thin");
    back.SetActiveSheet(3);
    EXPECT_EQ(back.GetCellText(10, 3), "Петров");
    // Sheet 3 had no format set, so its cells keep format index 0.
    EXPECT_EQ(back.GetCellFormat(10, 3), 0);
}
