#include "WorkbookFixtures.h"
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
    rows.clear();
    return ReadXlsWorkbook(
        bytes,
        [&](const std::vector<std::string>& fields, int, int) {
            rows.push_back(fields);
            return true;
        },
        &why);
}

class XlsReaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QTemporaryDir dir;
        const std::string file = dir.filePath("book.xls").toStdString();
        // Shared texts, numbers and more rows than the smallest files have, so the
        // workbook stream lies in ordinary sectors and the directory in a chain.
        zelan::testing::Rows data;
        for (int i = 0; i < 120; ++i)
            data.push_back({"Абонент " + std::to_string(i), "#" + std::to_string(5550000 + i),
                            "8:00-17:00", "#" + std::to_string(i % 12 + 1)});
        ASSERT_EQ(zelan::testing::WriteWorkbook(file, "xls", data), "");
        book_ = *paths::readFile(file);
        const std::string small = dir.filePath("small.xls").toStdString();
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
    EXPECT_EQ(rows[119], (std::vector<std::string>{"Абонент 119", "5550119", "8:00-17:00", "12"}));
    ASSERT_TRUE(readAll(small_, rows, why)) << why << " (a stream in the small sectors)";
    EXPECT_EQ(rows, (Table{{"Иванов", "5550100"}}));
}

TEST_F(XlsReaderTest, DamagedFilesGiveAReasonInRussianAndNeverReadOutsideTheirBytes) {
    // Cut at every length and bytes overwritten all over both workbooks: under the
    // address sanitizer any read outside the bytes fails the test.
    std::vector<std::string> damaged;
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
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(loop[at + static_cast<std::size_t>(i)]);
        return v;
    };
    const std::uint32_t fatSector = word(76), dirSector = word(48);
    for (int i = 0; i < 4; ++i)
        loop[(fatSector + 1) * 512 + 4 * dirSector + static_cast<std::size_t>(i)] =
            static_cast<char>(dirSector >> (8 * i));
    damaged.push_back(loop);
    std::string shift = book_;
    shift[30] = 30;
    damaged.push_back(shift);
    int refused = 0;
    for (std::size_t i = 0; i < damaged.size(); ++i) {
        Table rows;
        std::string why;
        if (readAll(damaged[i], rows, why))
            continue;
        ++refused;
        EXPECT_TRUE(QString::fromStdString(why).contains(QRegularExpression("^[А-Я]")))
            << "case " << i << ": " << why;
    }
    EXPECT_GT(refused, 100);
}
