/*
 * Tests the log viewer's readers of both log kinds: the CR-ended CP1251 event log parsed by
 * parseEventLog, and the fixed-size result records parsed by parseResultLog, with resultText
 * naming each result code. Lines and records are made with the main program's own writers,
 * formatEventLogLine and encodeResultRecord, so reading is checked against writing. The last test
 * writes large logs to a temporary folder and checks that LogRows, reading the file a row at a
 * time, gives exactly the rows that parsing the whole text at once gives.
 */
#include "LogReader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Cp1251.h"
#include "logs/EventLog.h"

using namespace zelan;
using namespace zelan::logviewer;

namespace {

// One stored event log line (CP1251, ended by CR) as the main program writes it.
std::string line(const std::string& user, const std::string& text, int level = 1) {
    // Every line carries the same fixed time stamp, so the date column of any parsed line is the
    // same text.
    return formatEventLogLine(DateTime{2026, 3, 7, 9, 5, 2, 0}, level, user, text);
}

TEST(EventLogParse, FieldsOfALine) {
    const auto rows = parseEventLog(line("оператор", "Запуск программы"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].dateTime, "07.03.2026  09:05:02");
    // The user and text columns keep the space that comes before them in the stored line.
    EXPECT_EQ(rows[0].user, " оператор");
    EXPECT_EQ(rows[0].text, " Запуск программы");
}

TEST(EventLogParse, Cases) {
    // b has no user and level 2; c has a 20-character user name.
    const std::string a = line("ann", "first"), b = line("", "second", 2),
                      c = line("12345678901234567890", "third");
    // The cases pin the parser's edge rules: a final line without CR is dropped, a tail of 25
    // bytes or fewer ends the list, 501 bytes without a CR are skipped before the next line is
    // found, and a line cut to its first 46 bytes and closed with CR still yields a row whose text
    // is only a space.
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> texts; // the text column of each row
    } cases[] = {
        {"empty log", "", {}},
        {"three lines", a + b + c, {" first", " second", " third"}},
        {"last line without CR is not shown",
         a + b + c.substr(0, c.size() - 1),
         {" first", " second"}},
        {"tail of 25 bytes or fewer ends the list", a + std::string(25, 'x'), {" first"}},
        {"window without CR skips 501 bytes", std::string(501, 'x') + a, {" first"}},
        {"no user logged in", b, {" second"}},
        {"line of exactly 46 characters", a.substr(0, 46) + "\r", {" "}},
    };
    // Each case is parsed alone; only the row count and the text column are compared, with the
    // case name in the trace.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const auto rows = parseEventLog(k.bytes);
        ASSERT_EQ(rows.size(), k.texts.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].text, k.texts[i]) << i;
    }
}

TEST(EventLogParse, WalksLineByLineAcrossWindows) {
    std::string bytes;
    for (int i = 0; i < 200; ++i)
        bytes += line("u", "event " + std::to_string(i) + std::string(std::size_t(i % 70), '.'));
    const auto rows = parseEventLog(bytes);
    ASSERT_EQ(rows.size(), 200u);
    for (int i : {0, 1, 99, 199})
        EXPECT_EQ(rows[std::size_t(i)].text,
                  " event " + std::to_string(i) + std::string(std::size_t(i % 70), '.'));
}

// An empty user name gives only the leading space, and a 20-byte name comes back whole, so the
// field ends at its first zero byte or at its full width.
TEST(EventLogParse, UserFieldCutAtItsZeroBytes) {
    const auto rows = parseEventLog(line("", "x") + line("12345678901234567890", "y"));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].user, " ");
    EXPECT_EQ(rows[1].user, " 12345678901234567890");
}

TEST(EventLogParse, LongGarbageNeverReadsPastTheLog) {
    // A window whose CR comes early: the fields still come from inside the window.
    const std::string bytes = "ab\r" + std::string(40, 'z');
    // A CR after only two bytes still gives one row; its text is empty because the fields are read
    // only from inside that short window.
    const auto rows = parseEventLog(bytes);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "");
}

// Every entry becomes "r" plus its index, so a shown "r14" proves that code 14 was looked up at
// index 14 of the table.
ResultTexts numbered() {
    ResultTexts t;
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = "r" + std::to_string(i);
    return t;
}

std::string record(int line, int result, const std::string& time, const std::string& dial,
                   const std::string& name) {
    TResultRecord r{line, result, time, dial, name};
    const auto bytes = encodeResultRecord(r);
    // The record's bytes are returned as a string so records can be joined and cut by byte count.
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(ResultLogParse, RowsOfWholeRecords) {
    const std::string log = record(0, 14, "10:11:12", "8-123", "Иванов И.И.") +
                            record(11, 9, "10:12:00", "W5551234", "Петров");
    // The truncated case adds 91 bytes of a further record, and the lone partial one is 50 bytes;
    // neither partial record may become a row.
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t rows;
    } cases[] = {{"empty log", "", 0},
                 {"two records", log, 2},
                 {"truncated last record ignored", log + log.substr(0, 91), 2},
                 {"lone partial record", log.substr(0, 50), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(parseResultLog(c.bytes, numbered()).size(), c.rows);
    }
    const auto rows = parseResultLog(log, numbered());
    EXPECT_EQ(rows[0], (ResultLogRow{"Иванов И.И.", "1", "8-123", "r14", "10:11:12"}));
    EXPECT_EQ(rows[1], (ResultLogRow{"Петров", "12", "W5551234", "r9", "10:12:00"}));
}

TEST(ResultLogParse, CodesOutsideTheTableStillShowAText) {
    // Codes just past the table, negative codes and both int extremes must each give a non-empty
    // text, the same one resultText gives.
    for (int code : {16, 17, -1, 255, -2147483647 - 1, 2147483647}) {
        SCOPED_TRACE(code);
        const auto rows = parseResultLog(record(0, code, "", "", ""), numbered());
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_FALSE(rows[0][3].empty());
        EXPECT_EQ(rows[0][3], resultText(code, numbered()));
    }
    // 16 and 17 have fixed texts of their own, -1 takes entry 1 of the table, and any other code
    // outside the table shows as its decimal number, for example 18 as "18" and 1000 as "1000".
    struct Case {
        int code;
        const char* text;
    } cases[] = {{16, "Не подняли трубку"},
                 {17, "Анализ сигнала \"Занято\""},
                 {-1, "r1"}, // a disabled line, as result 1 names it
                 {18, "18"},
                 {-2, "-2"},
                 {1000, "1000"}};
    for (const Case& c : cases)
        EXPECT_EQ(resultText(c.code, numbered()), c.text) << c.code;
    // 0 and 15 are looked up in the table itself, as "r0" and "r15".
    EXPECT_EQ(resultText(0, numbered()), "r0");
    EXPECT_EQ(resultText(15, numbered()), "r15");
}

TEST(ResultLogParse, LengthBytesBeyondTheirAreaAreCut) {
    // The length bytes sit at offsets 8, 17 and 48: the first 8 bytes hold line and result, the
    // time area runs to 16, 17 + 1 + 30 = 48 ends the dial area, and the name follows. Each length
    // is set past its area, so the decoded text must be cut to the area's full size.
    std::string r = record(0, 1, "12:00:00", "123", "N");
    r[8] = char(200);  // time area is 8
    r[17] = char(250); // dial string area is 30
    r[48] = char(255); // name area is 40
    const auto rows = parseResultLog(r, numbered());
    ASSERT_EQ(rows.size(), 1u);
    // Sizes are measured after converting back to CP1251, where each character is one byte.
    EXPECT_EQ(cp1251::fromUtf8(rows[0][4]).size(), 8u);
    EXPECT_EQ(cp1251::fromUtf8(rows[0][2]).size(), 30u);
    EXPECT_EQ(cp1251::fromUtf8(rows[0][0]).size(), 40u);
}

// A log read from its file a row at a time gives the rows the whole log gives, across
// the file's read blocks: lines of every length, windows without a CR, a last line
// without its CR, a torn last result record.
TEST(LogRows, FromTheFileAsFromTheWholeLog) {
    // The process id in the folder name keeps parallel runs of the test apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zelan-logrows-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string events;
    // About 3 MB of events, well past one read block, with 0 to 419 extra dots per text (i * 37 %
    // 420).
    for (int i = 0; events.size() < 3'000'000; ++i) {
        events += line("u" + std::to_string(i % 7),
                       "event " + std::to_string(i) + std::string(std::size_t(i * 37 % 420), '.'));
        // Every 997th line is followed by 700 to 999 bytes without a CR, which the parser passes
        // over 501 bytes at a time.
        if (i % 997 == 0)
            events += std::string(700 + i % 300, 'g'); // no CR: skipped 501 bytes at a time
    }
    // A last line cut to 40 bytes has no CR, so neither reader may show it.
    events += line("last", "no CR").substr(0, 40);
    std::string results;
    // Result codes run from -1 to 17 (i % 19 - 1), so codes outside the table are included.
    for (int i = 0; i < 30000; ++i)
        results += record(i % 12, i % 19 - 1, "10:11:12", "8-" + std::to_string(i), "Абонент");
    // A torn 50-byte last record, which must not become a row.
    results += results.substr(0, 50);
    const struct {
        const char* name;
        std::string bytes;
        bool event;
    } cases[] = {{"event log", events, true},
                 {"empty event log", "", true},
                 {"result log", results, false},
                 {"empty result log", "", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (dir / "log").string();
        // The same path is rewritten for each case; trunc empties it for the empty logs.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto rows =
            c.event ? LogRows::openEventLog(path) : LogRows::openResultLog(path, numbered());
        ASSERT_TRUE(rows);
        std::vector<LogRows::Row> whole;
        if (c.event)
            for (const EventLogRow& r : parseEventLog(c.bytes))
                whole.push_back({r.dateTime, r.user, r.text, {}, {}});
        else
            for (const ResultLogRow& r : parseResultLog(c.bytes, numbered()))
                whole.push_back(r);
        ASSERT_EQ(rows->size(), whole.size());
        for (std::size_t i = 0; i < whole.size(); ++i)
            ASSERT_EQ(rows->row(i), whole[i]) << i;
        EXPECT_EQ(rows->row(whole.size()), LogRows::Row{}) << "no row past the end";
        // The index holds a place per row, never the texts.
        EXPECT_LE(rows->indexBytes(), whole.size() * sizeof(std::uint64_t));
    }
    // A missing file gives no LogRows at all, unlike an empty file, which opens with zero rows.
    EXPECT_FALSE(LogRows::openEventLog((dir / "missing").string()));
    std::filesystem::remove_all(dir);
}

} // namespace
