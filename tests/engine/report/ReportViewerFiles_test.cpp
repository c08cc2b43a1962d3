/*
 * Tests how a report viewer's column widths are kept in an INI file under COLWIDTHS, as a byte
 * count per sheet plus a hex record, and how the next free report file name is picked in a
 * directory. A fixture gives each test its own temporary directory and writes the INI body there
 * before IniFile opens it. Stored widths must load back exactly, and any damaged record must load
 * as no widths at all.
 */
#include "IniFile.h"
#include "report/ReportViewerFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace zelan;

namespace {
class ViewerFilesTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    std::string ini(const std::string& body) const {
        // Binary and truncate make the body land byte for byte and replace what an earlier loop
        // pass wrote.
        std::ofstream(path("zelan.ini"), std::ios::binary | std::ios::trunc) << body;
        return path("zelan.ini");
    }
};
} // namespace

TEST_F(ViewerFilesTest, WidthsAreStoredAsProfileStructs) {
    IniFile f(ini(""));
    // Two widths give a size of 8, four bytes per width, while the hex record holds nine bytes,
    // one more than the size.
    ASSERT_TRUE(StoreColumnWidths(f, 1, {64, 100}));
    EXPECT_EQ(f.readString("COLWIDTHS", "Column_1_Size"), "8");
    EXPECT_EQ(f.readString("COLWIDTHS", "Column_1"), "4000000064000000A4");
    EXPECT_EQ(LoadColumnWidths(f, 1), (std::vector<int>{64, 100}));

    // Negative and large widths round-trip; many columns are read whole.
    std::vector<int> many(256);
    // Values run from -7 to 254993, so the record must carry a negative width and widths above 16
    // bits.
    for (int i = 0; i < 256; ++i)
        many[static_cast<std::size_t>(i)] = i * 1000 - 7;
    ASSERT_TRUE(StoreColumnWidths(f, 2, many));
    EXPECT_EQ(LoadColumnWidths(f, 2), many);

    // An empty sheet stores "0" and an empty struct; loading ignores it.
    ASSERT_TRUE(StoreColumnWidths(f, 3, {}));
    EXPECT_EQ(f.readString("COLWIDTHS", "Column_3_Size"), "0");
    EXPECT_TRUE(LoadColumnWidths(f, 3).empty());
}

TEST_F(ViewerFilesTest, DamagedRecordsAreIgnored) {
    struct Case {
        const char* name;
        const char* size;
        const char* data;
    } cases[] = {
        {"missing size", nullptr, "4000000064000000A4"},
        {"size not a multiple of 4", "6", "400000006400A4"},
        {"size 5 with 8 bytes", "5", "4000000064000000A4"},
        {"wrong checksum", "8", "4000000064000000A5"},
        {"too short", "8", "40000000A4"},
        {"not hex", "8", "40000000640000ZZA4"},
        {"size above 1024", "1028", "00"},
        {"negative size", "-4", "00"},
    };
    // Each case rewrites the file with one sheet's record; a bad size, length, digit or final byte
    // must give an empty list, never a partial one.
    for (const auto& c : cases) {
        std::string body = "[COLWIDTHS]\n";
        if (c.size)
            body += std::string("Column_1_Size=") + c.size + "\n";
        body += std::string("Column_1=") + c.data + "\n";
        IniFile f(ini(body));
        EXPECT_TRUE(LoadColumnWidths(f, 1).empty()) << c.name;
    }
}

TEST_F(ViewerFilesTest, NextReportFileName) {
    const DateTime today{2026, 12, 14, 9, 30, 0, 0};
    // With no files present numbering starts at 1; the result has no extension and ends with the
    // given day's date as digits.
    EXPECT_EQ(NextReportFileName(path(""), "xlsx", today), "File1_20261214");
    std::ofstream(path("File1_20261214.xlsx")) << "x";
    std::ofstream(path("File2_20261214.xlsx")) << "x";
    std::ofstream(path("File3_20261214.xls")) << "x"; // another extension does not count
    // Numbers 1 and 2 exist with this extension, so 3 comes next; the .xls file numbered 3 does
    // not block it.
    EXPECT_EQ(NextReportFileName(path(""), "xlsx", today), "File3_20261214");
    for (int n = 1; n <= 1024; ++n)
        std::ofstream(path("File" + std::to_string(n) + "_20261214.xlsx")) << "x";
    // The number does not go past 1024: with 1 through 1024 all taken, 1024 comes back.
    EXPECT_EQ(NextReportFileName(path(""), "xlsx", today), "File1024_20261214");
}
