#include "WorkbookFixtures.h"
#include "import/ImportReader.h"
#include "import/Importer.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/ZelanUtils.h"
#include "texts/LanguageTexts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace zelan;

namespace {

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
        auto reader = MakeImportReader(format, options);
        return ImportSubscribers(list, *reader, file);
    }
    static std::vector<std::string> row(const TUserListItem& i) {
        std::vector<std::string> r{
            std::to_string(i.ID), i.FIO,    i.TLF, TimeWindowToStr(i.TimeWindow),
            LineToStr(i.Line),    i.Comment};
        r.insert(r.end(), i.Extra.begin(), i.Extra.end());
        return r;
    }
    static std::vector<std::vector<std::string>> rows(const TUserList& list, int from = 0) {
        std::vector<std::vector<std::string>> out;
        for (int i = from; i < list.GetCount(); ++i)
            out.push_back(row(*list.GetItem(i)));
        return out;
    }
};

} // namespace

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

TEST(ImportLine, ALongLineKeepsItsFirst127Fields) {
    std::string line;
    for (int i = 1; i <= 300; ++i)
        line += std::to_string(i) + ",";
    const auto fields = SplitImportLine(line, {",", false});
    ASSERT_EQ(fields.size(), 127u);
    EXPECT_EQ(fields.front(), "1");
    EXPECT_EQ(fields.back(), "127");
}

TEST(ImportRow, FieldsByPosition) {
    TUserListItem it;
    ASSERT_TRUE(ImportRowToItem(
        {"Иванов Иван", "8 (912) 555-01+01w2", "8:00 - 17:30", "3", "комм", "1", "доп", "лишнее"},
        11, {2}, it));
    EXPECT_EQ(it.ID, 11);
    EXPECT_EQ(it.FIO, "Иванов Иван");
    EXPECT_EQ(it.TLF, "8912555-0101w2") << "the editor's filter: digits - , w";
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

    for (const std::vector<std::string>& empty :
         {std::vector<std::string>{}, {"", ""}, {" ", "\t", ""}})
        EXPECT_FALSE(ImportRowToItem(empty, 15, {}, it)) << empty.size();
}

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
    const std::string file = write("a.txt", "\xC8\xE2\xE0\xED\xEE\xE2\t\t123\r\n");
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
    const std::string file = write("dos.txt", "\x88\xA2\xA0\xAD\xAE\xA2;5550100\r\n");
    auto list = open();
    ASSERT_TRUE(import(*list, TImportFormat::DosText, file, {";", true}).ok);
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_EQ(list->GetItem(0)->FIO, "Иванов");
    EXPECT_EQ(list->GetItem(0)->TLF, "5550100");
}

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
    for (const auto& r : data) {
        for (std::size_t i = 0; i < r.size(); ++i)
            csv += (i ? ";" : "") + (r[i].starts_with("#") ? r[i].substr(1) : r[i]);
        csv += "\r\n";
    }
    // CP1251 on disk.
    std::string cp;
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
        QFile::remove(QString::fromStdString(path("Users.dbf")));
        auto list = open();
        const auto r = import(*list, format, file, {";", false});
        ASSERT_TRUE(r.ok) << file << ": " << r.why;
        results.push_back(rows(*list));
    }
    ASSERT_EQ(results[0].size(), 3u);
    EXPECT_EQ(results[0][0],
              (std::vector<std::string>{"2", "Иванов", "5550100", "8:00 - 17:00", "2", "смена 1"}));
    EXPECT_EQ(results[0][2], (std::vector<std::string>{"4", "Сидоров", "125", "", "", ""}));
    EXPECT_EQ(results[1], results[0]) << ".xlsx";
    EXPECT_EQ(results[2], results[0]) << ".xls";
}

TEST_F(ImportTest, ProgressCountsRowsAgainstTheTotal) {
    const std::string file = write("p.txt", "a\tb\nc\td\ne\tf\n");
    auto list = open();
    auto reader = MakeImportReader(TImportFormat::WinText);
    std::vector<std::pair<int, int>> seen;
    ASSERT_TRUE(
        ImportSubscribers(*list, *reader, file, [&](int c, int t) { seen.emplace_back(c, t); }).ok);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{0, 0}, {1, 3}, {2, 3}, {3, 3}}));
}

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
