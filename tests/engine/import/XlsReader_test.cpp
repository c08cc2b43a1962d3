/*
 * Checks the XLS workbook reader against real and hand-built workbooks: every row it returns, or
 * the reason it gives when it refuses a file. A suite fixture writes two workbooks once, one with
 * 120 rows and one with a single row, and keeps their bytes in statics. The damage test cuts and
 * overwrites copies of those bytes and requires every refusal to come with a Russian reason. The
 * case table builds files record by record with XlsBuilder, and each case names either the rows
 * expected or a fragment of the expected reason.
 */
#include "WorkbookFixtures.h"
#include "XlsBuilder.h"
#include "import/XlsReader.h"

#include "Paths.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelan;

namespace {

using Table = std::vector<std::vector<std::string>>;

// Every row the reader gives, or the reason it gave up.
bool readAll(std::string_view bytes, Table& rows, std::string& why) {
    // Cleared first so a table reused across calls holds only the latest read; the two reads into
    // one table in ReadsTheRowsOfAWorkbook depend on this.
    rows.clear();
    return ReadXlsWorkbook(
        bytes,
        [&](const std::vector<std::string>& fields, int, int) {
            // The two int arguments are ignored; only the fields of each row are kept, and the
            // callback returns true for every row.
            rows.push_back(fields);
            return true;
        },
        &why);
}

class XlsReaderTest : public ::testing::Test {
protected:
    // Runs once for the whole suite; the temporary directory is removed when this function
    // returns, so only the bytes read into the statics outlive it.
    static void SetUpTestSuite() {
        QTemporaryDir dir;
        const std::string file = dir.filePath("book.xls").toStdString();
        // Shared texts, numbers and more rows than the smallest files have, so the
        // workbook stream lies in ordinary sectors and the directory in a chain.
        zelan::testing::Rows data;
        // 120 rows of four columns; the "#"-prefixed values are expected back as plain digits, so
        // row 119 gives 5550119 and 119 % 12 + 1 = 12.
        for (int i = 0; i < 120; ++i)
            data.push_back({"Абонент " + std::to_string(i), "#" + std::to_string(5550000 + i),
                            "8:00-17:00", "#" + std::to_string(i % 12 + 1)});
        // An empty string from WriteWorkbook means success; a failed ASSERT here leaves the
        // statics empty, and every test that uses them then fails.
        ASSERT_EQ(zelan::testing::WriteWorkbook(file, "xls", data), "");
        book_ = *paths::readFile(file);
        const std::string small = dir.filePath("small.xls").toStdString();
        // The one-row workbook is small enough that its stream lies in the small sectors, unlike
        // the 120-row one.
        ASSERT_EQ(zelan::testing::WriteWorkbook(small, "xls", {{"Иванов", "#5550100"}}), "");
        small_ = *paths::readFile(small);
    }
    static std::string book_, small_;
};

std::string XlsReaderTest::book_;
std::string XlsReaderTest::small_;

} // namespace

TEST_F(XlsReaderTest, ReadsTheRowsOfAWorkbook) {
    Table rows;
    std::string why;
    ASSERT_TRUE(readAll(book_, rows, why)) << why;
    ASSERT_EQ(rows.size(), 120u);
    // The last row checks that the Cyrillic shared texts and the numbers survive at the far end of
    // the stream.
    EXPECT_EQ(rows[119], (std::vector<std::string>{"Абонент 119", "5550119", "8:00-17:00", "12"}));
    ASSERT_TRUE(readAll(small_, rows, why)) << why << " (a stream in the small sectors)";
    EXPECT_EQ(rows, (Table{{"Иванов", "5550100"}}));
}

TEST_F(XlsReaderTest, DamagedFilesGiveAReasonInRussianAndNeverReadOutsideTheirBytes) {
    // Cut at every length and bytes overwritten all over both workbooks: under the
    // address sanitizer any read outside the bytes fails the test.
    std::vector<std::string> damaged;
    // Both workbooks are damaged the same ways: prefixes every 37 bytes, and single bytes set to
    // 0x00, 0xFF and 0x7F every 23 bytes.
    for (const std::string* book : {&book_, &small_}) {
        for (std::size_t n = 0; n < book->size(); n += 37)
            damaged.push_back(book->substr(0, n));
        for (std::size_t at = 0; at < book->size(); at += 23) {
            for (unsigned char v : {0x00, 0xFF, 0x7F}) {
                std::string b = *book;
                b[at] = static_cast<char>(v);
                damaged.push_back(std::move(b));
            }
        }
    }
    // A directory chain that points at itself; a sector size out of range.
    std::string loop = book_;
    // Reads a little-endian 32-bit word at the given offset of the copy, byte 3 first, shifting
    // each earlier byte in below it.
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(loop[at + static_cast<std::size_t>(i)]);
        return v;
    };
    // The header words at offsets 76 and 48 give the first FAT sector and the first directory
    // sector.
    const std::uint32_t fatSector = word(76), dirSector = word(48);
    // Sector n starts at (n + 1) * 512 because the 512-byte header comes first; writing dirSector
    // into its own FAT entry makes the directory chain lead back to itself.
    for (int i = 0; i < 4; ++i)
        loop[(fatSector + 1) * 512 + 4 * dirSector + static_cast<std::size_t>(i)] =
            static_cast<char>(dirSector >> (8 * i));
    damaged.push_back(loop);
    std::string shift = book_;
    // Byte 30 holds the sector-size shift; a value of 30 asks for sectors far larger than the
    // file.
    shift[30] = 30;
    damaged.push_back(shift);
    int refused = 0;
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        Table rows;
        std::string why;
        // A damaged copy may still read without error; only refusals are checked.
        if (readAll(damaged[i], rows, why))
            continue;
        ++refused;
        // The reason must begin with a capital Cyrillic letter.
        EXPECT_TRUE(QString::fromStdString(why).contains(QRegularExpression("^[А-Я]")))
            << "case " << i << ": " << why;
    }
    // More than 100 refusals out of all the copies, so the loop cannot pass by reading almost
    // everything.
    EXPECT_GT(refused, 100);
}

namespace {

using zelan::testing::le16;
using zelan::testing::Record;
using zelan::testing::XlsBuilder;

// One hand-built workbook; exactly one of rows and why is meaningful, chosen by whether why is
// null.
struct BookCase {
    const char* name;
    std::string file;
    Table rows;      // when read
    const char* why; // when refused: a part of the reason
};

std::vector<BookCase> bookCases() {
    std::vector<BookCase> cases;
    {
        // A chart's cached series at A1 onward, inside the sheet's records.
        XlsBuilder b;
        // The chart's cached series must not show up as rows: only A1, A2 and the label after the
        // chart are read.
        b.Label(0, 0, "HEADER TEXT A1").Number(1, 0, 5550100).Chart({169, 3063});
        b.Label(2, 0, "после диаграммы");
        cases.push_back(
            {"chart", b.File(), {{"HEADER TEXT A1"}, {"5550100"}, {"после диаграммы"}}, nullptr});
    }
    {
        // The first cell of a filled-down text formula: SHRFMLA before its STRING.
        XlsBuilder b;
        // The shared-formula record comes between the first formula and its STRING, and the text
        // still goes to A1.
        b.TextFormula(0, 0).SharedFormula(0, 1, 0).String("Иванов Иван");
        b.TextFormula(1, 0).String("Петров Пётр");
        // A record of another type between a text formula and its STRING, here and on the next
        // line, still leaves the STRING with its formula.
        b.TextFormula(2, 0).Sheet(0x0221, std::string(14, '\0')).String("массив");
        b.TextFormula(3, 0).Sheet(0x0236, std::string(16, '\0')).String("таблица");
        // A cell record between the formula and the STRING cuts them apart: A5 stays empty, B5
        // reads 7, and the STRING is dropped.
        b.TextFormula(4, 0).Number(4, 1, 7).String("не этой формулы");
        cases.push_back({"formula texts",
                         b.File(),
                         {{"Иванов Иван"}, {"Петров Пётр"}, {"массив"}, {"таблица"}, {"", "7"}},
                         nullptr});
    }
    {
        // Excel 5.0/95: texts in the cells, in the workbook's code page.
        XlsBuilder b(5);
        // The label bytes are in code page 1251 and must come back as UTF-8.
        b.CodePage(1251).Label(0, 0, "\xC8\xE2\xE0\xED\xEE\xE2").Number(0, 1, 5550100);
        b.TextFormula(1, 0).String("\xCF\xE5\xF2\xF0\xEE\xE2");
        cases.push_back({"BIFF5 cp1251", b.File(), {{"Иванов", "5550100"}, {"Петров"}}, nullptr});
    }
    {
        XlsBuilder b(5);
        b.Label(0, 0, "Caf\xE9");
        cases.push_back(
            {"BIFF5 without a code page is Windows-1252", b.File(), {{"Café"}}, nullptr});
    }
    {
        XlsBuilder b(5);
        // XF 0 uses the built-in format and XF 1 uses format 164, so the number 2.5 stored with XF
        // 1 shows as 2.50.
        b.Format(164, "0.00").Xf(0).Xf(164).Number(0, 0, 2.5, 1);
        cases.push_back({"BIFF5 number format", b.File(), {{"2.50"}}, nullptr});
    }
    {
        // The stream's name says nothing of the version: the BOF does.
        XlsBuilder b8;
        b8.Label(0, 0, "Иванов");
        cases.push_back({"BIFF8 in a stream named Book",
                         XlsBuilder::CompoundDocument({{"Book", b8.Stream()}}),
                         {{"Иванов"}},
                         nullptr});
        XlsBuilder b5(5);
        b5.Label(0, 0, "Ivanov");
        cases.push_back({"BIFF5 in a stream named Workbook",
                         XlsBuilder::CompoundDocument({{"Workbook", b5.Stream()}}),
                         {{"Ivanov"}},
                         nullptr});
    }
    {
        // 7 668 strings stated, two present: those there are read.
        XlsBuilder b;
        // The table states 7 668 strings but holds two; the reader keeps the two and reads both
        // cells.
        b.Sst({"Иванов", "Петров"}, 7668).LabelSst(0, 0, 0).LabelSst(1, 0, 1);
        cases.push_back({"short string table", b.File(), {{"Иванов"}, {"Петров"}}, nullptr});
        XlsBuilder past;
        // The cell at row 1, column 2 refers to index 5: the reason names it C2 and string 6
        // against a table of 1.
        past.Sst({"Иванов"}, 7668).LabelSst(0, 0, 0).LabelSst(1, 2, 5);
        cases.push_back({"a cell past the string table",
                         past.File(),
                         {},
                         "повреждена: ячейка C2 ссылается на строку 6, а в таблице строк их 1"});
    }
    {
        // A chart sheet left active: its cached series are no subscribers; the first
        // visible worksheet is read.
        XlsBuilder b;
        b.ChartSheet({1, 2, 3, 4, 5, 6}).ActiveSheet(0).Label(0, 0, "Иванов");
        cases.push_back({"chart sheet active", b.File(), {{"Иванов"}}, nullptr});
        XlsBuilder hidden;
        // The hidden worksheet's label "скрытый" must not appear; only the visible worksheet's
        // "Петров" is read.
        hidden.OtherSheet(0, true, Record(0x0204, hidden.Cell(0, 0) + hidden.Text("скрытый")), true)
            .ChartSheet({1, 2}, false)
            .ActiveSheet(2)
            .Label(0, 0, "Петров");
        cases.push_back(
            {"chart sheet active after a hidden worksheet", hidden.File(), {{"Петров"}}, nullptr});
        XlsBuilder second;
        second.ChartSheet({1, 2}).ActiveSheet(1).Label(0, 0, "Сидоров");
        cases.push_back(
            {"the worksheet active after a chart sheet", second.File(), {{"Сидоров"}}, nullptr});
    }
    {
        // Excel 95 stating code page 1200 (Gnumeric): texts in UTF-16LE, their length
        // counted in bytes or in characters.
        const std::string utf16 =
            std::string("\x18\x04\x32\x04\x30\x04\x3D\x04\x3E\x04\x32\x04", 12);
        XlsBuilder b(5);
        b.CodePage(1200).Label(0, 0, utf16);
        // The same text three ways: as a label, as a raw record with a length of 6 characters, and
        // as a formula's STRING with the same length field.
        b.Sheet(0x0204, b.Cell(1, 0) + le16(6) + utf16);
        b.TextFormula(2, 0).Sheet(0x0207, le16(6) + utf16);
        cases.push_back(
            {"BIFF5 code page 1200", b.File(), {{"Иванов"}, {"Иванов"}, {"Иванов"}}, nullptr});
    }
    {
        // A text cell shows through its format's text section.
        XlsBuilder b;
        // XF 1 uses format 164 and XF 2 uses format 165, whose fourth section is the text section,
        // so "x" shows as "[x]"; XF 0 shows the text unchanged.
        b.Format(164, "\"Имя: \"@").Format(165, "0;-0;0;\"[\"@\"]\"").Xf(0).Xf(164).Xf(165);
        b.Sheet(0x0204, b.Cell(0, 0, 1) + b.Text("абв"))
            .Sheet(0x0204, b.Cell(0, 1, 2) + b.Text("x"));
        b.Sheet(0x0204, b.Cell(0, 2, 0) + b.Text("как есть"));
        cases.push_back({"text formats", b.File(), {{"Имя: абв", "[x]", "как есть"}}, nullptr});
    }
    {
        XlsBuilder b;
        // 9161234571 is above 9999999, so the second section applies and gives (916) 123-4571;
        // 1234571 meets the condition and gives 123-4571.
        b.Format(164, "[<=9999999]###-####;(###) ###-####").Xf(0).Xf(164);
        b.Number(0, 0, 9161234571, 1).Number(0, 1, 1234571, 1);
        cases.push_back({"format sections", b.File(), {{"(916) 123-4571", "123-4571"}}, nullptr});
    }
    {
        XlsBuilder b;
        b.FilePass().Label(0, 0, "секрет");
        cases.push_back({"FILEPASS", b.File(), {}, "защищена паролем"});
        // A compound document that holds only encryption streams is refused with the same password
        // reason as FILEPASS.
        cases.push_back(
            {"encrypted .xlsx",
             XlsBuilder::CompoundDocument({{"EncryptionInfo", std::string(200, '\x04')},
                                           {"EncryptedPackage", std::string(900, 'x')}}),
             {},
             "защищена паролем"});
    }
    // Older versions, named.
    cases.push_back(
        {"BIFF2", Record(0x0009, le16(2) + le16(0x10)) + Record(0x000A, ""), {}, "Excel 2.x"});
    cases.push_back(
        {"BIFF3", Record(0x0209, le16(0) + le16(0x10)) + Record(0x000A, ""), {}, "Excel 3.0"});
    cases.push_back(
        {"BIFF4", Record(0x0409, le16(0) + le16(0x10)) + Record(0x000A, ""), {}, "Excel 4.0"});
    // Inside a compound document, the BOF still names version 4, and that BOF decides the reason.
    cases.push_back({"BIFF4 workbook",
                     XlsBuilder::CompoundDocument(
                         {{"Book", Record(0x0809, le16(0x0400) + le16(5)) + Record(0x000A, "")}}),
                     {},
                     "Excel 4.0"});
    return cases;
}

} // namespace

TEST(XlsReaderCases, EveryCellAsASpreadsheetShowsItOrAReasonByName) {
    for (const BookCase& c : bookCases()) {
        Table rows;
        std::string why;
        // Each case must either read with rows equal to its table, or fail with a reason that
        // contains the case's fragment.
        const bool read = readAll(c.file, rows, why);
        if (c.why) {
            EXPECT_FALSE(read) << c.name;
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        } else {
            EXPECT_TRUE(read) << c.name << ": " << why;
            EXPECT_EQ(rows, c.rows) << c.name;
        }
    }
}
