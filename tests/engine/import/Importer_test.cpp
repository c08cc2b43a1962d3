/*
 * Tests importing subscribers into a TUserList from Windows, DOS and CSV texts and from .xls and
 * .xlsx workbooks. The small pieces are checked alone first: SplitImportLine cuts a line into
 * fields, ImportRowToItem turns fields into an item by position, and ImportFieldLabels names the
 * fields for the user. The whole path runs through MakeImportReader and ImportSubscribers into
 * Users.dbf in a temporary directory, and several tests reopen that table to compare what was
 * stored. A failing import must add no row and leave the table's bytes unchanged. It must also
 * give a Russian reason naming the file.
 */
#include "SmallDisk.h"
#include "WorkbookFixtures.h"
#include "XlsBuilder.h"
#include "import/ImportReader.h"
#include "import/Importer.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/ZelanUtils.h"
#include "texts/LanguageTexts.h"

#include "Paths.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "OutsidePrograms.h"
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

using namespace zelan;

namespace {

// Each test gets its own empty temporary directory, so Users.dbf starts absent. Because open()
// builds a new TUserList from the file, a second call sees only what was written to disk, not what
// an earlier list holds in memory.
class ImportTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TConfirmMethodManager methods;

    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary | std::ios::trunc) << bytes;
        return path(name);
    }
    std::unique_ptr<TUserList> open() {
        return std::make_unique<TUserList>(path("Users.dbf"), &methods);
    }
    // The list with one extra column of ten characters after the fixed six.
    std::unique_ptr<TUserList> openWithExtra() {
        auto list = open();
        TColumnList cols;
        // Each existing column is copied with SourceField set to its 1-based position, and one
        // ten-character column is appended after them. The test fails at once if Restructure
        // refuses the new layout.
        for (int i = 0; i < list->Columns().Count(); ++i) {
            TColumnItem c = list->Columns().Get(i);
            c.SourceField = i + 1;
            cols.Add(c);
        }
        cols.Add({"EXTRA1     ", 10, 0});
        EXPECT_TRUE(list->Restructure(cols));
        return list;
    }
    TImportResult import(TUserList& list, TImportFormat format, const std::string& file,
                         TTextImportOptions options = {}) {
        // A fresh reader is made for every import, from the format and the text options;
        // TTextImportOptions{} is passed when a test gives none.
        auto reader = MakeImportReader(format, options);
        return ImportSubscribers(list, *reader, file);
    }
    // Lists an item in the order of the import fields: ID, name, telephone, time window, line and
    // comment as their display texts, then every extra column. Whole subscribers can then be
    // compared as lists of strings.
    static std::vector<std::string> row(const TUserListItem& i) {
        std::vector<std::string> r{
            std::to_string(i.ID), i.FIO,    i.TLF, TimeWindowToStr(i.TimeWindow),
            LineToStr(i.Line),    i.Comment};
        r.insert(r.end(), i.Extra.begin(), i.Extra.end());
        return r;
    }
    // from lets a test skip items that were in the list before the import.
    static std::vector<std::vector<std::string>> rows(const TUserList& list, int from = 0) {
        std::vector<std::vector<std::string>> out;
        for (int i = from; i < list.GetCount(); ++i)
            out.push_back(row(*list.GetItem(i)));
        return out;
    }
};

} // namespace

// With repeated set, consecutive separators count as one, and leading or trailing ones make no
// empty fields, so "\t\t" gives nothing. Without it, two separators give three empty fields. A
// multi-character separator such as "<>" is matched whole, and an empty one leaves the line as a
// single field.
TEST(ImportLine, SeparatorsAndRepeatedSeparator) {
    struct Case {
        const char* line;
        const char* sep;
        bool repeated;
        std::vector<std::string> fields;
    } cases[] = {
        {"Иванов\t\t123", "\t", true, {"Иванов", "123"}},
        {"Иванов\t\t123", "\t", false, {"Иванов", "", "123"}},
        {"a  b c", " ", true, {"a", "b", "c"}},
        {"a;;b;", ";", false, {"a", "", "b", ""}},
        {"a<>b<>c", "<>", true, {"a", "b", "c"}},
        {"Иванов", "\t", true, {"Иванов"}}, // no separator: the line is one field
        {"", "\t", true, {}},
        {"\t\t", "\t", true, {}},
        {"\t\t", "\t", false, {"", "", ""}},
        {"x", "", true, {"x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitImportLine(c.line, {c.sep, c.repeated}), c.fields)
            << c.line << " sep '" << c.sep << "' repeated " << c.repeated;
    }
}

// 300 numbers, each followed by a comma, would split into 301 fields. Only the first 127 are kept
// and the rest are dropped without an error.
TEST(ImportLine, ALongLineKeepsItsFirst127Fields) {
    std::string line;
    for (int i = 1; i <= 300; ++i)
        line += std::to_string(i) + ",";
    const auto fields = SplitImportLine(line, {",", false});
    ASSERT_EQ(fields.size(), 127u);
    EXPECT_EQ(fields.front(), "1");
    EXPECT_EQ(fields.back(), "127");
}

// The second argument is the ID to give and the third lists the widths of the extra columns in
// order. The line is typed from 1 and stored one less, so "3" gives 2, while a missing or
// unreadable line stays -1. The extra width counts characters, not bytes: two Cyrillic letters are
// kept although they take four bytes. "лишнее" has no column left and is dropped.
TEST(ImportRow, FieldsByPosition) {
    TUserListItem it;
    ASSERT_TRUE(ImportRowToItem(
        {"Иванов Иван", "8 (912) 555-01+01w2", "8:00 - 17:30", "3", "комм", "1", "доп", "лишнее"},
        11, {2}, it));
    EXPECT_EQ(it.ID, 11);
    EXPECT_EQ(it.FIO, "Иванов Иван");
    EXPECT_EQ(it.TLF, "8 (912) 555-01+01w2") << "the text as it stands";
    EXPECT_TRUE(it.TimeWindow.Active);
    EXPECT_EQ(it.Line, 2);
    EXPECT_EQ(it.Comment, "комм");
    EXPECT_EQ(it.ConfirmType, 0) << "field 6 is not imported";
    EXPECT_EQ(it.Extra, (std::vector<std::string>{"до"})) << "cut to the column's width";

    // Short rows leave the later fields at their "not given" values; bad texts parse
    // as the editor parses them.
    ASSERT_TRUE(ImportRowToItem({"Петров", "123"}, 12, {5}, it));
    EXPECT_FALSE(it.TimeWindow.Active);
    EXPECT_EQ(it.Line, -1);
    EXPECT_EQ(it.Comment, "");
    EXPECT_EQ(it.Extra, (std::vector<std::string>{""}));
    ASSERT_TRUE(ImportRowToItem({"x", "1", "утро", "сто"}, 13, {}, it));
    EXPECT_FALSE(it.TimeWindow.Active);
    EXPECT_EQ(it.Line, -1);

    // Long texts are cut to the field lengths.
    ASSERT_TRUE(ImportRowToItem(
        {std::string(60, 'a'), std::string(40, '1'), "", "", std::string(80, 'c')}, 14, {}, it));
    EXPECT_EQ(it.FIO.size(), 40u);
    EXPECT_EQ(it.TLF.size(), 30u);
    EXPECT_EQ(it.Comment.size(), 50u);

    // A row with no fields, or with fields that are empty or only blanks and tabs, gives no item
    // and returns false.
    for (const std::vector<std::string>& empty :
         {std::vector<std::string>{}, {"", ""}, {" ", "\t", ""}})
        EXPECT_FALSE(ImportRowToItem(empty, 15, {}, it)) << empty.size();
}

// Labels number the titles by column position and append a hint to the telephone, time and line
// fields; the telephone hint comes from PhoneKeysHint.
TEST(ImportLabels, NumbersTitlesAndHints) {
    LanguageTexts t;
    const auto labels = ImportFieldLabels(
        {"Абонент", "Телефон", "Время", "Линия", "Комментарий", "Тип подтверждения", "Цех"}, t);
    ASSERT_EQ(labels.size(), 7u);
    EXPECT_EQ(labels[0], "1. Абонент");
    EXPECT_EQ(labels[1], "2. Телефон (допустимые символы: " + PhoneKeysHint() + ")");
    EXPECT_EQ(labels[2], "3. Время (часы:минуты, например 00:00-23:59)");
    EXPECT_EQ(labels[3], "4. Линия (число от 1 до 12)");
    EXPECT_EQ(labels[4], "5. Комментарий");
    EXPECT_EQ(labels[6], "7. Цех");
    // A column without a title has no label but keeps the numbers of the others.
    const auto gap = ImportFieldLabels({"Абонент", "", "Время"}, t);
    EXPECT_EQ(gap, (std::vector<std::string>{"1. Абонент", "3. Время (часы:минуты, например "
                                                           "00:00-23:59)"}));
}

TEST_F(ImportTest, TabsWithAndWithoutRepeatedSeparator) {
    // The bytes are a name in the Windows code page, two tabs and a number, ended by CR LF.
    const std::string file = write("a.txt", "\xC8\xE2\xE0\xED\xEE\xE2\t\t123\r\n");
    // With the repeated separator the two tabs count as one, so "123" becomes the second field,
    // the telephone. Unticked, the second field is empty.
    for (bool repeated : {true, false}) {
        auto list = open();
        const int before = list->GetCount();
        ASSERT_TRUE(import(*list, TImportFormat::WinText, file, {"\t", repeated}).ok);
        ASSERT_EQ(list->GetCount(), before + 1);
        const TUserListItem& it = *list->GetItem(before);
        EXPECT_EQ(it.FIO, "Иванов");
        EXPECT_EQ(it.TLF, repeated ? "123" : "") << repeated;
        // Unticked: "123" lands in the time window field, which does not parse.
        EXPECT_FALSE(it.TimeWindow.Active);
    }
}

TEST_F(ImportTest, DosTextIsReadInCodePage866) {
    // The same name in DOS bytes must decode to the same FIO as the Windows text does.
    const std::string file = write("dos.txt", "\x88\xA2\xA0\xAD\xAE\xA2;5550100\r\n");
    auto list = open();
    ASSERT_TRUE(import(*list, TImportFormat::DosText, file, {";", true}).ok);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->FIO, "Иванов");
    EXPECT_EQ(list->GetItem(0)->TLF, "5550100");
}

// The list already holds ID 10, so the three imported subscribers get 11, 12 and 13; skipped lines
// use up no ID. "8:00-9:00" is stored as a time window and shown again as "8:00 - 9:00". Field 6,
// "0", is not imported, and "extra" goes to EXTRA1. Short lines leave later fields empty rather
// than taking them from the line before.
TEST_F(ImportTest, IdsContinueFromTheLargestAndShortLinesDoNotInherit) {
    auto list = openWithExtra();
    TUserListItem ten;
    ten.ID = 10;
    ten.FIO = "Десятый";
    ASSERT_GT(list->AddItem(ten), 0);
    const std::string file =
        write("b.csv", "Long;1;8:00-9:00;2;comment;0;extra\n\nShort;2\n;;;\nOnly\n");
    const auto r = import(*list, TImportFormat::Csv, file, {";", false});
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(r.added, 3) << "the blank line and the line of empty fields are skipped";
    EXPECT_EQ(rows(*list, 1), (std::vector<std::vector<std::string>>{
                                  {"11", "Long", "1", "8:00 - 9:00", "2", "comment", "extra"},
                                  {"12", "Short", "2", "", "", "", ""},
                                  {"13", "Only", "", "", "", "", ""},
                              }));
    // And they are in the table, not just in memory.
    auto again = open();
    EXPECT_EQ(rows(*again, 1), rows(*list, 1));
}

TEST_F(ImportTest, TheSameRowsFromCsvXlsAndXlsxGiveTheSameSubscribers) {
    const zelan::testing::Rows data = {
        {"Иванов", "#5550100", "8:00-17:00", "#2", "смена 1"},
        {"Петров", "8-912-555", "", "", ""},
        {"", "", "", "", ""},
        {"Сидоров", "#12.5"},
    };
    std::string csv;
    // A leading "#" is stripped from each field of the CSV copy, so the text file holds only the
    // bare digits; WriteWorkbook receives the rows as they stand.
    for (const auto& r : data) {
        for (std::size_t i = 0; i < r.size(); ++i)
            csv += (i ? ";" : "") + (r[i].starts_with("#") ? r[i].substr(1) : r[i]);
        csv += "\r\n";
    }
    // CP1251 on disk.
    std::string cp;
    // Each character below 0x80 stays one byte. Two code points get fixed bytes of their own, and
    // every other character is shifted by one offset, so 0x410 becomes 0xC0. The rows therefore
    // must hold only ASCII and the Cyrillic letters this covers.
    for (QChar ch : QString::fromStdString(csv)) {
        const ushort u = ch.unicode();
        cp += u < 0x80 ? static_cast<char>(u)
                       : static_cast<char>(u == 0x401   ? 0xA8
                                           : u == 0x451 ? 0xB8
                                                        : u - 0x410 + 0xC0);
    }
    const std::string csvFile = write("same.csv", cp);
    ASSERT_EQ(zelan::testing::WriteWorkbook(path("same.xlsx"), "xlsx", data), "");
    ASSERT_EQ(zelan::testing::WriteWorkbook(path("same.xls"), "xls", data), "");

    std::vector<std::vector<std::vector<std::string>>> results;
    for (const auto& [format, file] : std::vector<std::pair<TImportFormat, std::string>>{
             {TImportFormat::Csv, csvFile},
             {TImportFormat::Excel, path("same.xlsx")},
             {TImportFormat::Excel, path("same.xls")}}) {
        // Removing the table lets each format start from an empty list, so the IDs of the three
        // results can match.
        QFile::remove(QString::fromStdString(path("Users.dbf")));
        auto list = open();
        const auto r = import(*list, format, file, {";", false});
        ASSERT_TRUE(r.ok) << file << ": " << r.why;
        results.push_back(rows(*list));
    }
    // Of four rows, three are imported; the empty one is skipped.
    ASSERT_EQ(results[0].size(), 3u);
    EXPECT_EQ(results[0][0],
              (std::vector<std::string>{"2", "Иванов", "5550100", "8:00 - 17:00", "2", "смена 1"}));
    EXPECT_EQ(results[0][2], (std::vector<std::string>{"4", "Сидоров", "12.5", "", "", ""}));
    EXPECT_EQ(results[1], results[0]) << ".xlsx";
    EXPECT_EQ(results[2], results[0]) << ".xls";
}

// The callback receives the rows done and the total. It is called first with 0 of 0, then once per
// row against a total of 3.
TEST_F(ImportTest, ProgressCountsRowsAgainstTheTotal) {
    const std::string file = write("p.txt", "a\tb\nc\td\ne\tf\n");
    auto list = open();
    auto reader = MakeImportReader(TImportFormat::WinText);
    std::vector<std::pair<int, int>> seen;
    ASSERT_TRUE(
        ImportSubscribers(*list, *reader, file, [&](int c, int t) { seen.emplace_back(c, t); }).ok);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 3}, {2, 3}, {3, 3}}));
}

// A missing file, a text file named .xls and an .xls whose header is followed by junk each fail
// with a reason. The one list is shared by all cases and must stay empty.
TEST_F(ImportTest, UnreadableFilesImportNothing) {
    auto list = open();
    struct Case {
        TImportFormat format;
        std::string file;
    } cases[] = {
        {TImportFormat::WinText, path("missing.txt")},
        {TImportFormat::Excel, path("missing.xlsx")},
        {TImportFormat::Excel, write("text.xls", "Иванов\t1\n")},
        {TImportFormat::Excel, write("broken.xls", std::string("\xD0\xCF\x11\xE0", 4) + "junk")},
    };
    for (const auto& c : cases) {
        const auto r = import(*list, c.format, c.file);
        EXPECT_FALSE(r.ok) << c.file;
        EXPECT_FALSE(r.why.empty()) << c.file;
    }
    EXPECT_EQ(list->GetCount(), 0);
}

// The telephone is stored as text, not read as a number, so "1234.5" and words stay as they are;
// only the 30-character limit applies.
TEST(ImportRow, TheTelephoneIsTakenAsWrittenCutToItsLength) {
    struct Case {
        std::string written, stored;
    } cases[] = {
        {"+7(495)123-45-67", "+7(495)123-45-67"},
        {"8 (916) 765-43-21", "8 (916) 765-43-21"},
        {"1234.5", "1234.5"},
        {"доб. 12", "доб. 12"},
        {std::string(35, '7'), std::string(30, '7')},
    };
    TUserListItem it;
    for (const auto& c : cases) {
        ASSERT_TRUE(ImportRowToItem({"Абонент", c.written}, 1, {}, it));
        EXPECT_EQ(it.TLF, c.stored) << c.written;
    }
}

// With quoted set, a field that starts with a quote runs to the next lone quote, and a doubled
// quote inside stands for one. A quote later in a field is plain text, and text after a closing
// quote joins the field, so "a"b gives ab. An unclosed quote takes the rest of the line, and a
// newline inside quotes stays in the field.
TEST(ImportLine, CsvFieldsInDoubleQuotes) {
    struct Case {
        std::string line;
        const char* sep;
        bool repeated;
        std::vector<std::string> fields;
    } cases[] = {
        {R"("Текст; с точкой с запятой";2)", ";", false, {"Текст; с точкой с запятой", "2"}},
        {R"(a;"say ""hi""";c)", ";", false, {"a", R"(say "hi")", "c"}},
        {R"("";x)", ";", false, {"", "x"}},
        {R"("";x)", ";", true, {"x"}},
        {"\"a b\"  \"c\"", " ", true, {"a b", "c"}},
        {"\"a\tb\"\t\tc", "\t", false, {"a\tb", "", "c"}},
        {R"(a"b;c)", ";", false, {R"(a"b)", "c"}}, // a quote inside a field is text
        {R"("a"b;c)", ";", false, {"ab", "c"}},
        {R"("unclosed;x)", ";", false, {"unclosed;x"}},
        {"\"две\nстроки\";1", ";", false, {"две\nстроки", "1"}},
    };
    for (const auto& c : cases) {
        TTextImportOptions o{c.sep, c.repeated};
        o.quoted = true;
        EXPECT_EQ(SplitImportLine(c.line, o), c.fields) << c.line;
    }
    // Windows and DOS texts know no quoting.
    EXPECT_EQ(SplitImportLine(R"("a;b";c)", {";", false}),
              (std::vector<std::string>{R"("a)", R"(b")", "c"}));
}

// UTF-8 bytes, with or without a byte order mark, are read as UTF-8 whatever the format, even for
// DOS text; other bytes follow the format's code page. A mark before plain ASCII is dropped, not
// kept in the first name.
TEST_F(ImportTest, Utf8TextsAreReadAsUtf8AndOthersAsTheFilterSays) {
    const std::string utf8 = "Иванов;+7(495)123-45-67\r\nПетров;2\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        TImportFormat format;
        const char* first;
    } cases[] = {
        {"utf8.csv", utf8, TImportFormat::Csv, "Иванов"},
        {"bom.csv", "\xEF\xBB\xBF" + utf8, TImportFormat::Csv, "Иванов"},
        {"utf8.txt", utf8, TImportFormat::WinText, "Иванов"},
        {"utf8dos.txt", utf8, TImportFormat::DosText, "Иванов"},
        {"ascii-bom.csv", "\xEF\xBB\xBFIvanov;1\r\n", TImportFormat::Csv, "Ivanov"},
        {"cp1251.csv", "\xC8\xE2\xE0\xED\xEE\xE2;1\r\n", TImportFormat::Csv, "Иванов"},
        {"cp866.txt", "\x88\xA2\xA0\xAD\xAE\xA2;1\r\n", TImportFormat::DosText, "Иванов"},
    };
    for (const auto& c : cases) {
        QFile::remove(QString::fromStdString(path("Users.dbf")));
        auto list = open();
        const auto r = import(*list, c.format, write(c.name, c.bytes), {";", false});
        ASSERT_TRUE(r.ok) << c.name << ": " << r.why;
        ASSERT_GE(list->GetCount(), 1) << c.name;
        EXPECT_EQ(list->GetItem(0)->FIO, c.first) << c.name;
        if (c.bytes.find("+7") != std::string::npos) {
            EXPECT_EQ(list->GetItem(0)->TLF, "+7(495)123-45-67") << c.name;
        }
    }
}

// The fifth field opens a quote that closes on the next line, so the two lines form one record.
// The CR LF inside becomes a single LF in the stored comment, and Petrov still gets the next ID,
// 3.
TEST_F(ImportTest, ACsvRecordInQuotesMaySpanLines) {
    const std::string file =
        write("q.csv", "\"Иванов; Иван\";\"+7 (495) 123\";;;\"Комментарий\r\nв две строки\"\r\n"
                       "Петров;2\r\n");
    auto list = open();
    const auto r = import(*list, TImportFormat::Csv, file, {";", false});
    ASSERT_TRUE(r.ok) << r.why;
    ASSERT_EQ(rows(*list),
              (std::vector<std::vector<std::string>>{
                  {"2", "Иванов; Иван", "+7 (495) 123", "", "", "Комментарий\nв две строки"},
                  {"3", "Петров", "2", "", "", ""},
              }));
}

TEST_F(ImportTest, ACsvQuoteLeftOpenAddsNobodyAndNamesItsLine) {
    std::string rowsBefore, rowsAfter;
    for (int i = 0; i < 1000; ++i) {
        rowsBefore += "Абонент " + std::to_string(i) + ";" + std::to_string(5550000 + i) + "\r\n";
        rowsAfter += "Другой " + std::to_string(i) + ";" + std::to_string(5560000 + i) + "\r\n";
    }
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"middle.csv", rowsBefore + "\"unterminated;123\r\n" + rowsAfter, "В строке 1001 "},
        {"last.csv", rowsBefore + "x;\"без конца", "В строке 1001 "},
        // A quoted field that closes on its second line, then one that never does.
        {"second.csv", "\"две\r\nстроки\";\"а эта\r\n" + rowsAfter, "В строке 2 "},
    };
    for (const auto& c : cases) {
        auto list = open();
        const int before = list->GetCount();
        const std::string file = write(c.name, c.bytes);
        const auto r = import(*list, TImportFormat::Csv, file, {";", false});
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.added, 0) << c.name;
        EXPECT_EQ(list->GetCount(), before) << c.name;
        EXPECT_NE(r.why.find(c.line), std::string::npos) << c.name << ": " << r.why;
        EXPECT_NE(r.why.find("кавычка"), std::string::npos) << c.name << ": " << r.why;
        EXPECT_NE(r.why.find(file), std::string::npos) << c.name << ": the file is named";
    }
}

// The second row has text only in field 6, which is not imported, and the third only in column
// 201, past every column. Neither adds a subscriber or uses an ID. The fourth row's column 7 feeds
// the extra column. A row as wide as a sheet, 16384 columns, with text only in its last cell
// likewise gives no item.
TEST_F(ImportTest, ARowWithNothingInTheImportedFieldsAddsNobody) {
    // Field 6 is not imported; past it one extra column.
    auto list = openWithExtra();
    zelan::testing::XlsBuilder b;
    b.Label(0, 0, "Иванов").Label(1, 5, "1").Label(2, 200, "далеко").Label(3, 6, "доп");
    b.Label(4, 0, "Петров");
    const auto r = import(*list, TImportFormat::Excel, write("far.xls", b.File()));
    ASSERT_TRUE(r.ok) << r.why;
    EXPECT_EQ(rows(*list), (std::vector<std::vector<std::string>>{
                               {"2", "Иванов", "", "", "", "", ""},
                               {"3", "", "", "", "", "", "доп"},
                               {"4", "Петров", "", "", "", "", ""},
                           }));
    TUserListItem it;
    EXPECT_FALSE(ImportRowToItem(std::vector<std::string>(16384, ""), 1, {}, it));
    std::vector<std::string> farRight(16384, "");
    farRight.back() = "XFD";
    EXPECT_FALSE(ImportRowToItem(farRight, 1, {10}, it)) << "the last column of a sheet";
}

namespace {

// A workbook package by hand, for what no writer here makes. `strict` picks transitional
// or Strict Open XML; the shared texts, number formats and sheet are given.
std::vector<std::pair<std::string, std::string>> package(bool strict, const std::string& strings,
                                                         const std::string& numFmts,
                                                         const std::string& sheetData) {
    // The cell styles give each s attribute its format: s="0" General, s="1" code 164, s="2" code
    // 165 and s="3" the built-in code 14. Sheet cells pick the given custom formats by these
    // indices.
    return zelan::testing::OneSheetPackage(
        strings,
        "<numFmts>" + numFmts +
            "</numFmts><cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/><xf "
            "numFmtId=\"165\"/><xf numFmtId=\"14\"/></cellXfs>",
        sheetData, strict);
}

// Every part called name is renamed to newName. When from is given, its first occurrence in that
// part's text is replaced by to.
void replacePart(std::vector<std::pair<std::string, std::string>>& parts, const std::string& name,
                 const std::string& newName, const std::string& from = "",
                 const std::string& to = "") {
    for (auto& [n, text] : parts) {
        if (n != name)
            continue;
        n = newName;
        if (!from.empty())
            text.replace(text.find(from), from.size(), to);
    }
}

} // namespace

// The shared strings exercise the _xHHHH_ escapes. _x000D_ becomes a control character and then a
// blank; _x005F_ escapes the underscore, so "_x000D_" stays literal; two escaped surrogates join
// into one four-byte UTF-8 character. Telephones take the text their formats show. The cell at
// XFD1048576 lies past every imported column, so five rows give five subscribers. The cases differ
// only in how the package is written.
TEST_F(ImportTest, XlsxPackagesAsASpreadsheetReadsThem) {
    const std::string strings = "<si><t>Иванов</t></si><si><t>ABC_x000D_DEF</t></si>"
                                "<si><t>a_x005F_x000D_b</t></si><si><t>_xD83D__xDE00_</t></si>";
    const std::string formats =
        R"(<numFmt numFmtId="164" formatCode="[&lt;=9999999]###-####;(###) ###-####"/>)"
        R"(<numFmt numFmtId="165" formatCode="#,##0.00\ [$€-407]"/>)";
    const std::string cells =
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" s="1"><v>9161234571</v></c>)"
        R"(<c r="C1" t="s"><v></v></c></row>)"
        R"(<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" s="2"><v>1234.5</v></c></row>)"
        R"(<row r="3"><c r="A3" t="s"><v>2</v></c><c r="B3" t="d"><v>2021-01-01T10:10:10</v></c></row>)"
        R"(<row r="4"><c r="A4" t="inlineStr"><is><t>x_x0009_y</t></is></c><c r="B4" t="d" s="3"><v>2021-01-01</v></c></row>)"
        R"(<row r="5"><c r="A5" t="s"><v>3</v></c></row>)"
        R"(<row r="1048576"><c r="XFD1048576" t="s"><v>0</v></c></row>)";
    const std::vector<std::vector<std::string>> expected = {
        {"2", "Иванов", "(916) 123-4571", "", "", ""},
        {"3", "ABC DEF", "1234.50 €", "", "", ""},
        {"4", "a_x000D_b", "01.01.2021 10:10:10", "", "", ""},
        {"5", "x y", "01.01.2021", "", "", ""},
        {"6", "\xF0\x9F\x98\x80", "", "", "", ""},
    };
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> parts;
    };
    std::vector<Case> cases;
    cases.push_back({"transitional", package(false, strings, formats, cells)});
    cases.push_back({"strict", package(true, strings, formats, cells)});
    auto prefixed = package(false, strings, formats, cells);
    replacePart(prefixed, "xl/workbook.xml", "xl/workbook.xml", "xmlns:r=", "xmlns:rel=");
    replacePart(prefixed, "xl/workbook.xml", "xl/workbook.xml", "r:id=", "rel:id=");
    cases.push_back({"another prefix for the relationships", prefixed});
    auto cased = package(false, strings, formats, cells);
    replacePart(cased, "xl/sharedStrings.xml", "xl/SharedStrings.xml");
    replacePart(cased, "xl/worksheets/sheet1.xml", "xl/Worksheets/Sheet1.xml");
    cases.push_back({"part names in another case", cased});
    for (const auto& c : cases) {
        QFile::remove(QString::fromStdString(path("Users.dbf")));
        const std::string file = path(std::string(c.name) + ".xlsx");
        ASSERT_EQ(zelan::testing::WritePackage(file, c.parts), "") << c.name;
        auto list = open();
        const auto r = import(*list, TImportFormat::Excel, file);
        ASSERT_TRUE(r.ok) << c.name << ": " << r.why;
        EXPECT_EQ(rows(*list), expected) << c.name;
    }
}

// Each file holds only a BOF record of the given kind, followed by one more empty record. The
// reason must name the Excel version that kind stands for.
TEST_F(ImportTest, WorkbooksOfExcel2To4AreRefusedByTheirVersion) {
    using zelan::testing::le16;
    using zelan::testing::Record;
    struct Case {
        unsigned bof;
        const char* version;
    } cases[] = {{0x0009, "Excel 2.x"}, {0x0209, "Excel 3.0"}, {0x0409, "Excel 4.0"}};
    for (const auto& c : cases) {
        const std::string file = write(std::string("old") + c.version + ".xls",
                                       Record(c.bof, le16(0) + le16(0x10)) + Record(0x000A, ""));
        auto list = open();
        const auto r = import(*list, TImportFormat::Excel, file);
        EXPECT_FALSE(r.ok) << c.version;
        EXPECT_NE(r.why.find(std::string("Книга ") + c.version + " не поддерживается"),
                  std::string::npos)
            << r.why;
    }
}

// Each broken package must be refused with a Russian reason that names the file. Once the path is
// taken out, no English word from the list may remain. For the missing string, the cell refers to
// index 7, which the message counts from 1 as string 8 of 1. OpenDocument and binary workbooks in
// a zip package are named, with advice to save them as .xlsx or .xls.
TEST_F(ImportTest, XlsxThatCannotBeReadRightIsRefusedInRussianNamingTheFile) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> parts;
        const char* why;
    };
    std::vector<Case> cases;
    cases.push_back({"missing-string",
                     package(false, "<si><t>Иванов</t></si>", "",
                             R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"
                             R"(<row r="2"><c r="A2" t="s"><v>7</v></c></row>)"),
                     "повреждена: ячейка A2 листа «Лист1» ссылается на строку 8, а в таблице "
                     "строк их 1"});
    auto noPart = package(false, "", "", "");
    replacePart(noPart, "xl/workbook.xml", "xl/workbook.xml", "rId1", "rId9");
    cases.push_back({"sheet-without-part", noPart, "у листа «Лист1» нет своей части"});
    auto noWorkbook = package(false, "", "", "");
    replacePart(noWorkbook, "xl/workbook.xml", "xl/book.xml");
    cases.push_back({"no-workbook", noWorkbook, "нет описания книги"});
    auto badStrings = package(false, "<si><t>Иванов", "", "");
    cases.push_back({"malformed-strings", badStrings, "таблица строк не читается"});
    // Other formats in a zip archive are named, not called damaged.
    cases.push_back({"ods",
                     {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                      {"content.xml", "<office:document-content/>"}},
                     "формате OpenDocument (.ods), который не читается: сохраните его как "
                     ".xlsx или .xls"});
    auto binary = package(false, "", "", "");
    replacePart(binary, "xl/workbook.xml", "xl/workbook.bin");
    replacePart(binary, "_rels/.rels", "_rels/.rels", "workbook.xml", "workbook.bin");
    for (auto& [name, text] : binary)
        if (name == "xl/workbook.bin")
            text = std::string("\x83\x01\x00\x80\x01", 5); // a binary record, no XML
    cases.push_back({"xlsb", binary,
                     "в двоичном формате (.xlsb), который не читается: сохраните её как .xlsx "
                     "или .xls"});
    for (const auto& c : cases) {
        const std::string file = path(std::string(c.name) + ".xlsx");
        ASSERT_EQ(zelan::testing::WritePackage(file, c.parts), "") << c.name;
        auto list = open();
        const auto r = import(*list, TImportFormat::Excel, file);
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(list->GetCount(), 0) << c.name;
        EXPECT_NE(r.why.find(c.why), std::string::npos) << c.name << ": " << r.why;
        EXPECT_NE(r.why.find(file), std::string::npos) << c.name << ": " << r.why;
        const QString words = QString::fromStdString(r.why).remove(QString::fromStdString(file));
        EXPECT_FALSE(words.contains(QRegularExpression("\\b(no|cannot|malformed|sheet)\\b")))
            << c.name << ": " << r.why;
    }
}

// Every case must fail without adding anyone and leave Users.dbf byte for byte as it was, with the
// one subscriber added first. The noise comes from a fixed seed, so runs repeat. "long.csv" and
// "longquote.csv" put 100 good rows before a line, or a quoted field, just over
// kMaxImportLineBytes, so those rows must not be kept either.
TEST_F(ImportTest, AFileThatIsNoListAddsNobodyAndSaysWhy) {
    std::mt19937 random(29);
    std::string noise(1 << 20, '\0');
    for (char& c : noise)
        c = static_cast<char>(random());
    std::string good;
    for (int i = 0; i < 100; ++i)
        good += "Абонент " + std::to_string(i) + ";" + std::to_string(5550000 + i) + "\n";
    std::string controls;
    for (int i = 0; i < 5000; ++i)
        controls += "a\x01\x02\x03\x04;\x05\n";
    struct Case {
        const char* name;
        std::string bytes;
        TImportFormat format;
    } cases[] = {
        {"noise.txt", noise, TImportFormat::WinText},
        {"noise.csv", noise, TImportFormat::Csv},
        {"controls.txt", controls, TImportFormat::DosText},
        {"long.csv", good + std::string(kMaxImportLineBytes + 1, 'a') + "\n" + good,
         TImportFormat::Csv},
        {"longquote.csv", good + "x;\"" + std::string(kMaxImportLineBytes + 10, '\n') + "y",
         TImportFormat::Csv},
        {"noise.xlsx", noise, TImportFormat::Excel},
        {"utf16.txt", std::string("\xFF\xFEI\0v\0;\x001\0\r\0\n\0", 14), TImportFormat::WinText},
    };
    auto list = open();
    TUserListItem one;
    one.ID = 1;
    one.FIO = "Уже был";
    ASSERT_GT(list->AddItem(one), 0);
    const auto before = paths::readFile(path("Users.dbf"));
    for (const auto& c : cases) {
        const auto r = import(*list, c.format, write(c.name, c.bytes), {";", true});
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.added, 0) << c.name;
        EXPECT_TRUE(QString::fromStdString(r.why).contains(QRegularExpression("[А-Яа-я]")))
            << c.name << ": a reason in Russian, not " << r.why;
        EXPECT_EQ(list->GetCount(), 1) << c.name;
        EXPECT_EQ(paths::readFile(path("Users.dbf")), before) << c.name;
    }
}

// The 20000-row import cannot fit on the small disk. The write must fail with the Russian reason,
// keep the three subscribers in memory and on disk, and leave no other file in the directory. The
// inner block closes the list before a new one reads the table again.
TEST_F(ImportTest, AFullDiskAddsNobodyAndTheTableStaysAsItWas) {
    QTemporaryDir small;
    zelan::testing::SmallDisk disk(small.path().toStdString(), 256);
    ZELAN_NEED(disk.ready(), disk.reason());
    const std::string table = small.filePath("Users.dbf").toStdString();
    std::string csv;
    for (int i = 0; i < 20000; ++i)
        csv += "Абонент " + std::to_string(i) + ";" + std::to_string(5550000 + i) + "\n";
    const std::string file = write("big.csv", csv);
    {
        TUserList list(table, &methods);
        for (int i = 1; i <= 3; ++i) {
            TUserListItem it;
            it.ID = i;
            it.FIO = "Был " + std::to_string(i);
            ASSERT_GT(list.AddItem(it), 0);
        }
        const auto before = paths::readFile(table);
        auto reader = MakeImportReader(TImportFormat::Csv, {";", false});
        const auto r = ImportSubscribers(list, *reader, file);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.added, 0);
        EXPECT_NE(r.why.find("Не удалось записать таблицу абонентов"), std::string::npos) << r.why;
        EXPECT_EQ(list.GetCount(), 3);
        EXPECT_EQ(paths::readFile(table), before);
    }
    TUserList again(table, &methods);
    EXPECT_EQ(again.GetCount(), 3);
    EXPECT_EQ(QDir(small.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Users.dbf"})
        << "no temporary left behind";
}

// Each child process runs an import and exits with its result. The first run is timed and must add
// all 20000 rows. Then twelve runs are killed after 0, 1/10 and so on up to 11/10 of that time, so
// the last ones may finish. After each kill the table holds either the previous count or that
// count plus every row, never part of a run.
TEST_F(ImportTest, AKillPartWayLeavesTheTableAsItWasOrWithEveryRow) {
    constexpr int kRows = 20000;
    std::string csv;
    for (int i = 0; i < kRows; ++i)
        csv += "Абонент " + std::to_string(i) + ";" + std::to_string(5550000 + i) + "\n";
    const std::string file = write("big.csv", csv);
    auto importInChild = [&] {
        const pid_t pid = ::fork();
        if (pid == 0) {
            TUserList list(path("Users.dbf"), &methods);
            auto reader = MakeImportReader(TImportFormat::Csv, {";", false});
            ::_exit(ImportSubscribers(list, *reader, file).ok ? 0 : 1);
        }
        return pid;
    };
    // How long one import takes here, so that the kills land all along it.
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    ASSERT_EQ(::waitpid(importInChild(), &status, 0) > 0 && WIFEXITED(status), true);
    const auto whole = std::chrono::steady_clock::now() - t0;
    int count = open()->GetCount();
    ASSERT_EQ(count, kRows);
    for (int k = 0; k < 12; ++k) {
        const pid_t pid = importInChild();
        std::this_thread::sleep_for(whole * k / 10);
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        const int now = open()->GetCount();
        EXPECT_TRUE(now == count || now == count + kRows) << "kill " << k << ": " << now;
        count = now;
    }
}

// Cells as a spreadsheet writes them, each with its number format; the .xls copy's
// formula keeps the value it had when saved (xlwt stores none, so one is put in).
constexpr const char* kFormattedScript = R"(
import sys, datetime, struct, openpyxl, xlwt
xlsx, xls = sys.argv[1], sys.argv[2]
cells = [
    ('date', datetime.date(2026, 1, 5), 'DD.MM.YYYY'),
    ('date', datetime.date(2026, 1, 5), 'yyyy-mm-dd'),
    ('num', 1234.5, None),
    ('num', 1234.5, '0.00'),
    ('num', 84951234567, None),
    ('text', '+7(495)123-45-67', None),
    ('num', 0.5, 'h:mm'),
]
wb = openpyxl.Workbook()
ws = wb.active
for r, (kind, value, fmt) in enumerate(cells, 1):
    ws.cell(row=r, column=1, value='Абонент %d' % r)
    c = ws.cell(row=r, column=2, value=value)
    if fmt:
        c.number_format = fmt
wb.save(xlsx)
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('Sheet1')
for r, (kind, value, fmt) in enumerate(cells):
    ws.write(r, 0, 'Абонент %d' % (r + 1))
    if fmt:
        ws.write(r, 1, value, xlwt.easyxf(num_format_str=fmt))
    else:
        ws.write(r, 1, value)
ws.write(len(cells), 0, 'Формула')
ws.write(len(cells), 1, xlwt.Formula('6*7'))
wb.save(xls)
data = open(xls, 'rb').read()
empty = b'\x03\x00\x00\x00\x00\x00\xff\xff'
assert data.count(empty) == 1
open(xls, 'wb').write(data.replace(empty, struct.pack('<d', 42.0)))
)";

// The script writes seven formatted cells to both workbooks, and to the .xls a formula row with
// the stored value 42; each second column must import as the text a spreadsheet shows. The table
// is removed before each file, so the final open() reads the .xls import, whose formula row is the
// eighth subscriber.
TEST_F(ImportTest, ACellGivesTheTextItShowsFromXlsxAndXls) {
    ASSERT_EQ(zelan::testing::RunPython(kFormattedScript, {QString::fromStdString(path("f.xlsx")),
                                                           QString::fromStdString(path("f.xls"))}),
              "");
    const std::vector<std::string> shown = {"05.01.2026",  "05.01.2026",       "1234.5", "1234.50",
                                            "84951234567", "+7(495)123-45-67", "12:00"};
    for (const char* name : {"f.xlsx", "f.xls"}) {
        QFile::remove(QString::fromStdString(path("Users.dbf")));
        auto list = open();
        const auto r = import(*list, TImportFormat::Excel, path(name));
        ASSERT_TRUE(r.ok) << name << ": " << r.why;
        ASSERT_GE(list->GetCount(), static_cast<int>(shown.size())) << name;
        for (std::size_t i = 0; i < shown.size(); ++i)
            EXPECT_EQ(list->GetItem(static_cast<int>(i))->TLF, shown[i])
                << name << " row " << i + 1;
    }
    auto list = open();
    ASSERT_EQ(list->GetCount(), static_cast<int>(shown.size()) + 1);
    EXPECT_EQ(list->GetItem(static_cast<int>(shown.size()))->TLF, "42")
        << "a formula shows its last value";
}

TEST_F(ImportTest, NoControlCharacterOfACellReachesTheTable) {
    // NUL is dropped (the table would read the name back cut at it); CR, LF, TAB, BEL
    // and the like become a blank.
    struct Case {
        const char* name;
        std::string xls;  // the cell's text as an .xls stores it
        std::string xlsx; // as an .xlsx escapes it
        std::string stored;
    };
    const std::vector<Case> cases = {
        {"NUL", std::string("Иванов\0Иван", 21), "Иванов_x0000_Иван", "ИвановИван"},
        {"CR LF", "Иванов\r\nИван", "Иванов_x000D__x000A_Иван", "Иванов  Иван"},
        {"TAB", "Иванов\tИван", "Иванов_x0009_Иван", "Иванов Иван"},
        {"BEL and DEL", "Иванов\aИван\x7F", "Иванов_x0007_Иван_x007F_", "Иванов Иван "},
    };
    for (const auto& c : cases) {
        zelan::testing::XlsBuilder xls;
        xls.Label(0, 0, c.xls).Label(0, 1, "555");
        const std::string xlsFile = write(std::string(c.name) + ".xls", xls.File());
        const std::string xlsxFile = path(std::string(c.name) + ".xlsx");
        ASSERT_EQ(
            zelan::testing::WritePackage(
                xlsxFile, package(false, "<si><t>" + c.xlsx + "</t></si>", "",
                                  R"(<row r="1"><c r="A1" t="s"><v>0</v></c>)"
                                  R"(<c r="B1" t="inlineStr"><is><t>555</t></is></c></row>)")),
            "")
            << c.name;
        for (const std::string& file : {xlsFile, xlsxFile}) {
            QFile::remove(QString::fromStdString(path("Users.dbf")));
            auto list = open();
            const auto r = import(*list, TImportFormat::Excel, file);
            ASSERT_TRUE(r.ok) << c.name << " " << file << ": " << r.why;
            list = open(); // read back from the table
            ASSERT_EQ(list->GetCount(), 1) << c.name << " " << file;
            EXPECT_EQ(list->GetItem(0)->FIO, c.stored) << c.name << " " << file;
            EXPECT_EQ(list->GetItem(0)->TLF, "555") << c.name << " " << file;
        }
    }
}

// The active tab is a chart sheet and the next sheet is hidden, so the import must skip both and
// read Лист1, whose only cell is Иванов; "скрытый" must not appear. The .xls twin gives its chart
// sheet six cached values, and only the worksheet's one label may become a subscriber.
TEST_F(ImportTest, AChartSheetLeftActiveGivesTheFirstVisibleWorksheet) {
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const std::string cells = R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)";
    // The chart sheet first and active, then a hidden worksheet, then the visible one.
    auto parts = package(false, "<si><t>Иванов</t></si>", "", cells);
    replacePart(parts, "xl/workbook.xml", "xl/workbook.xml",
                "<sheets><sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>",
                "<bookViews><workbookView activeTab=\"0\"/></bookViews><sheets>"
                "<sheet name=\"Диаграмма1\" sheetId=\"3\" r:id=\"rId4\"/>"
                "<sheet name=\"Скрытый\" sheetId=\"2\" state=\"hidden\" r:id=\"rId5\"/>"
                "<sheet name=\"Лист1\" sheetId=\"1\" r:id=\"rId1\"/></sheets>");
    replacePart(parts, "xl/_rels/workbook.xml.rels", "xl/_rels/workbook.xml.rels",
                "</Relationships>",
                "<Relationship Id=\"rId4\" Type=\"" + rel +
                    "/chartsheet\" Target=\"chartsheets/sheet1.xml\"/><Relationship Id=\"rId5\" "
                    "Type=\"" +
                    rel + "/worksheet\" Target=\"worksheets/sheet2.xml\"/></Relationships>");
    parts.push_back({"xl/chartsheets/sheet1.xml",
                     "<chartsheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                     "main\"><sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/>"
                     "</sheetViews></chartsheet>"});
    parts.push_back({"xl/worksheets/sheet2.xml",
                     "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
                     "main\"><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>скрытый"
                     "</t></is></c></row></sheetData></worksheet>"});
    const std::string xlsx = path("chart.xlsx");
    ASSERT_EQ(zelan::testing::WritePackage(xlsx, parts), "");
    // The .xls twin: the chart's cached series would read as three subscribers.
    zelan::testing::XlsBuilder xls;
    xls.ChartSheet({1, 2, 3, 4, 5, 6}).ActiveSheet(0).Label(0, 0, "Иванов");
    const std::string xlsFile = write("chart.xls", xls.File());
    for (const std::string& file : {xlsx, xlsFile}) {
        QFile::remove(QString::fromStdString(path("Users.dbf")));
        auto list = open();
        const auto r = import(*list, TImportFormat::Excel, file);
        ASSERT_TRUE(r.ok) << file << ": " << r.why;
        EXPECT_EQ(rows(*list),
                  (std::vector<std::vector<std::string>>{{"2", "Иванов", "", "", "", ""}}))
            << file;
    }
}
