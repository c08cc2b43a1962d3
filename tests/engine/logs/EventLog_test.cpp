/*
 * Tests the event log and the result log. Event lines have a fixed layout: date, two spaces, time,
 * "2", the level, the user name zero-padded to 20 bytes, a space, the text in CP1251, and a
 * closing CR. The tests also cover long texts being cut and control characters being replaced.
 * They check that writes append, that an oversized file is halved at a line end, that new files
 * follow the umask, and that a full disk leaves no torn record. The fixture gives each test its
 * own program directory and a manual clock, and puts both back afterwards. Result records are
 * fixed-size blocks whose encode, decode and file round trips are checked byte by byte.
 */
#include "logs/EventLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include "Cp1251.h"
#include "OutsidePrograms.h"
#include "Paths.h"
#include "SmallDisk.h"

using namespace zelan;

namespace {

class EventLogTest : public ::testing::Test {
protected:
    // Every global the log functions read is reset here, so no test sees a user name, result log
    // name or directory left by another.
    void SetUp() override {
        char tmpl[] = "/tmp/zelan_eventlog_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setProgramDirectory(dir_);
        setSysLogFileName("ZelanSys.log");
        setLogUserName("");
        setNotifyLogName("");
        setClock(&clock_);
    }
    void TearDown() override {
        setClock(nullptr);
        setProgramDirectory("");
        std::filesystem::remove_all(dir_);
    }
    std::string logBytes() const {
        return paths::readFile(paths::join(ProgramDirectory(), "ZelanSys.log")).value_or("");
    }

    std::string dir_;
    // Every line written through WriteLog takes its time from this manual clock, so the expected
    // bytes can be spelled out exactly.
    ManualClock clock_{DateTime{2024, 1, 31, 14, 25, 3, 7}};
};

} // namespace

TEST(EventLogLine, BytesOfOneLine) {
    const std::string line =
        formatEventLogLine(DateTime{2024, 1, 31, 9, 5, 7, 0}, 1, "Иван", "Запуск программы");
    // The prefix is 25 bytes; "Иван" is 4 bytes in CP1251, so 16 zero bytes pad it to 20, which
    // gives 46 fixed bytes before the text.
    std::string expected = "31.01.2024  09:05:07 2 1 ";
    expected += cp1251::fromUtf8("Иван");
    expected += std::string(16, '\0');
    expected += " " + cp1251::fromUtf8("Запуск программы") + "\r";
    EXPECT_EQ(line, expected);
}

TEST(EventLogLine, LevelAndUserField) {
    const DateTime t{2024, 12, 1, 23, 59, 59, 999};
    const struct {
        int level;
        const char* user;
        std::string expectedPrefix;
    } cases[] = {
        {-1, "", "01.12.2024  23:59:59 2 9 " + std::string(20, '\0') + " "},
        {2, "", "01.12.2024  23:59:59 2 2 " + std::string(20, '\0') + " "},
        {3, "abcdefghijklmnopqrstuvwxyz", "01.12.2024  23:59:59 2 3 abcdefghijklmnopqrst "},
    };
    for (const auto& c : cases) {
        const std::string line = formatEventLogLine(t, c.level, c.user, "x");
        EXPECT_EQ(line, c.expectedPrefix + "x\r") << "level " << c.level << " user " << c.user;
    }
}

TEST(EventLogLine, ControlCharactersCannotForgeALine) {
    const DateTime t{2024, 1, 31, 9, 5, 7, 0};
    const std::string fake = "31.01.2024  09:05:07 2 1 admin";
    const struct {
        const char* name;
        std::string user;
        std::string text;
        std::string wantUser; // CP1251, without the zero padding
        std::string wantText;
    } cases[] = {
        {"CR in a group name", "op", "Группа x\r" + fake, "op", "Группа x?" + fake},
        {"LF in a file name", "op", "a.wav\n" + fake, "op", "a.wav?" + fake},
        {"CR LF, tab, escape, DEL", "op", "a\r\nb\tc\x1b[2Jd\x7f", "op", "a??b?c?[2Jd?"},
        {"a zero byte", "op", std::string("a\0b", 3), "op", "a?b"},
        {"CR in the user name", "x\rfake", "t", "x?fake", "t"},
        {"line separator U+2028", "op", "a\u2028b", "op", "a?b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string line = formatEventLogLine(t, 1, c.user, c.text);
        std::string user = cp1251::fromUtf8(c.wantUser);
        user.resize(20, '\0');
        EXPECT_EQ(line,
                  "31.01.2024  09:05:07 2 1 " + user + " " + cp1251::fromUtf8(c.wantText) + "\r");
        EXPECT_EQ(line.find('\n'), std::string::npos);
        EXPECT_EQ(line.find('\r'), line.size() - 1);
    }
    // Cut first, then replaced: the kept characters are the ones the operator typed.
    const std::string longText = "\r\r\r" + std::string(100, 'a') + "\n";
    const std::string line = formatEventLogLine(t, 1, "", longText);
    // 104 characters are first cut to the first 3, "..." and the last 70 (69 a's and the LF), and
    // each control character is then replaced by '?'; substr(46) skips the fixed fields.
    EXPECT_EQ(line.substr(46), "???..." + std::string(69, 'a') + "?\r");
}

TEST(EventLogLine, LongTextsAreCut) {
    const std::string s80(80, 'a');
    EXPECT_EQ(shortenLogText(s80), s80);
    std::string s81 = "abc" + std::string(8, '-') + std::string(70, 'z');
    ASSERT_EQ(s81.size(), 81u);
    // 81 characters keep the first 3 and the last 70 with "..." between them, 76 in all, so the 8
    // dashes are what is dropped.
    EXPECT_EQ(shortenLogText(s81), "abc..." + std::string(70, 'z'));
    // Counted in characters, not UTF-8 bytes.
    std::string cyr;
    for (int i = 0; i < 81; ++i) {
        cyr += "ж";
    }
    std::string expected = "жжж...";
    for (int i = 0; i < 70; ++i) {
        expected += "ж";
    }
    EXPECT_EQ(shortenLogText(cyr), expected);
    std::string cyr80;
    for (int i = 0; i < 80; ++i) {
        cyr80 += "ж";
    }
    EXPECT_EQ(shortenLogText(cyr80), cyr80);
}

TEST_F(EventLogTest, AppendsAndNeverTruncates) {
    std::ofstream(dir_ + "/ZelanSys.log", std::ios::binary) << "old line\r";
    setLogUserName("op");
    ASSERT_TRUE(WriteLog("Запуск программы", 1));
    // Advancing 1000 ms moves the second line's seconds from 03 to 04.
    clock_.advance(1000);
    ASSERT_TRUE(WriteLog("Закрытие программы", 2));
    const std::string bytes = logBytes();
    std::string user = "op" + std::string(18, '\0');
    EXPECT_EQ(bytes, "old line\r31.01.2024  14:25:03 2 1 " + user + " " +
                         cp1251::fromUtf8("Запуск программы") + "\r31.01.2024  14:25:04 2 2 " +
                         user + " " + cp1251::fromUtf8("Закрытие программы") + "\r");
}

TEST_F(EventLogTest, CreatesAMissingLogWithTheUmask) {
    // With umask 077, both newly created files must end up 0600.
    const mode_t old = ::umask(077);
    ASSERT_TRUE(WriteLog("a", 0));
    setNotifyLogName("r.log");
    ASSERT_TRUE(AppendResultRecord(TResultRecord{}));
    ::umask(old);
    // 46 fixed bytes, the one-character text and the CR.
    EXPECT_EQ(logBytes().size(), 46u + 1 + 1); // the fixed fields, "a" and the CR
    for (const std::string f : {"/ZelanSys.log", "/Log/r.log"}) {
        EXPECT_EQ(std::filesystem::status(dir_ + f).permissions(), std::filesystem::perms(0600))
            << f;
    }
}

TEST_F(EventLogTest, HalvingKeepsWholeNewerLines) {
    // Lines of 100 bytes until the log passes the limit.
    int n = 0;
    std::size_t before = 0;
    for (;;) {
        std::string text = "line " + std::to_string(n++);
        text.resize(100 - 47, '.');
        ASSERT_TRUE(WriteLog(text, 3));
        const std::size_t now = logBytes().size();
        // A size smaller than the last one means the file was halved before this line was
        // appended.
        if (now < before) {
            break; // halved
        }
        ASSERT_LE(now, kEventLogLimit) << "halved before the line that would pass the limit";
        before = now;
    }
    const std::string bytes = logBytes();
    // After halving, fewer than half the limit plus one line remains, starting at a line boundary
    // and keeping the newest line while the oldest is gone.
    EXPECT_LT(bytes.size(), kEventLogLimit / 2 + 100);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.substr(0, 10), "31.01.2024") << "starts with a whole line";
    EXPECT_EQ(bytes.back(), '\r');
    EXPECT_EQ(bytes.size() % 100, 0u);
    EXPECT_NE(bytes.find("line " + std::to_string(n - 1) + "."), std::string::npos)
        << "the newest line stays";
    EXPECT_EQ(bytes.find("line 0."), std::string::npos);
}

TEST_F(EventLogTest, ALogLeftFarAboveTheLimitIsHalvedUntilTheLineFits) {
    // Left so by a crash or by hand: 500 lines of 1000 bytes.
    std::string old;
    // 500 lines of 1000 bytes, 500 000 bytes in all; halving is repeated until "new" fits, and the
    // GT check guards against halving once more than needed.
    for (int i = 0; i < 500; ++i) {
        std::string line = "old " + std::to_string(i);
        line.resize(999, '.');
        old += line + '\r';
    }
    std::ofstream(dir_ + "/ZelanSys.log", std::ios::binary) << old;
    ASSERT_TRUE(WriteLog("new", 1));
    const std::string bytes = logBytes();
    EXPECT_LE(bytes.size(), kEventLogLimit);
    EXPECT_GT(bytes.size(), kEventLogLimit / 4) << "no more dropped than needed";
    EXPECT_EQ(bytes.substr(0, 4), "old ") << "starts with a whole line";
    EXPECT_NE(bytes.find("old 499."), std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 5), " new\r");
}

TEST_F(EventLogTest, HalvingWithoutALineEndAfterTheMiddleLeavesTheFile) {
    const std::string path = dir_ + "/big.log";
    const std::string data = "a\r" + std::string(200000, 'x');
    std::ofstream(path, std::ios::binary) << data;
    // The only CR lies before the middle, so no cut point exists: the call returns false and
    // leaves the file byte for byte as it was.
    EXPECT_FALSE(halveEventLog(path));
    EXPECT_EQ(paths::readFile(path).value_or(""), data);
    EXPECT_FALSE(halveEventLog(dir_ + "/missing.log"));
}

TEST_F(EventLogTest, HalvingCutsAfterTheFirstLineEndPastTheMiddle) {
    const std::string path = dir_ + "/h.log";
    // The CR ending "bbbb" sits at index 9, the first line end at or after the middle 8, so bytes
    // from 10 on are kept.
    std::ofstream(path, std::ios::binary) << "aaaa\rbbbb\rcc\rdd\r"; // 16 bytes, middle 8
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    EXPECT_TRUE(halveEventLog(path));
    EXPECT_EQ(paths::readFile(path).value_or(""), "cc\rdd\r");
    // Halving keeps the file's permission bits.
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0644));
}

TEST(ResultRecord, ByteLayout) {
    TResultRecord r;
    r.LineIndex = 3;
    r.Result = -1;
    r.Time = "14:25:03";
    r.DialString = "w9w12345";
    r.Name = "Петров";
    const ResultRecordBytes b = encodeResultRecord(r);
    ResultRecordBytes expected{};
    expected[0] = 3;
    // Result -1 is stored as a 32-bit value at bytes 4 to 7, all 0xFF; line index 3 sits in byte
    // 0.
    expected[4] = expected[5] = expected[6] = expected[7] = 0xFF;
    // Each text is a length byte followed by its characters: Time at 8, DialString at 17, Name at
    // 48, with the name in CP1251.
    expected[8] = 8;
    std::memcpy(&expected[9], "14:25:03", 8);
    expected[17] = 8;
    std::memcpy(&expected[18], "w9w12345", 8);
    const std::string name = cp1251::fromUtf8("Петров");
    expected[48] = std::uint8_t(name.size());
    std::memcpy(&expected[49], name.data(), name.size());
    EXPECT_EQ(b, expected);
    EXPECT_EQ(decodeResultRecord(b.data()), r);
}

TEST(ResultRecord, TextsAreCutToTheirFields) {
    TResultRecord r;
    r.Time = "123456789";
    r.DialString = std::string(35, '1');
    r.Name = std::string(45, 'N');
    const ResultRecordBytes b = encodeResultRecord(r);
    // Time is cut to 8 characters, DialString to 30 and Name to 40; the Name ends at byte 49 + 40
    // = 89, so bytes 89 to 91 stay zero.
    EXPECT_EQ(b[8], 8);
    EXPECT_EQ(b[17], 30);
    EXPECT_EQ(b[48], 40);
    EXPECT_EQ(b[89], 0);
    EXPECT_EQ(b[90], 0);
    EXPECT_EQ(b[91], 0);
    const TResultRecord back = decodeResultRecord(b.data());
    EXPECT_EQ(back.Time, "12345678");
    EXPECT_EQ(back.DialString, std::string(30, '1'));
    EXPECT_EQ(back.Name, std::string(40, 'N'));
}

TEST(ResultRecord, DriverResultIsASignedByte) {
    const DateTime end{2024, 1, 31, 7, 8, 9, 0};
    // Only the driver result's low byte counts, read as signed: 0xFF gives -1 and 0x10E gives
    // 0x0E, which is 14; the end time is written as hh:mm:ss.
    EXPECT_EQ(makeResultRecord(0, 0xFF, end, "", "").Result, -1);
    EXPECT_EQ(makeResultRecord(0, 0x10E, end, "", "").Result, 14);
    EXPECT_EQ(makeResultRecord(0, 14, end, "", "").Time, "07:08:09");
}

TEST_F(EventLogTest, FirstRecordCreatesTheLogFolderAndFile) {
    // The name is built from the clock's date, time and milliseconds.
    setNotifyLogName(notifyLogNameFor(DateTime{2024, 1, 31, 14, 25, 3, 7}));
    EXPECT_EQ(NotifyLogName(), "20240131_142503_007.log");
    TResultRecord a = makeResultRecord(1, 14, clock_.now(), "123", "A");
    TResultRecord b = makeResultRecord(2, 9, clock_.now(), "456", "B");
    ASSERT_TRUE(AppendResultRecord(a));
    ASSERT_TRUE(AppendResultRecord(b));
    const std::string path = dir_ + "/Log/20240131_142503_007.log";
    // Each append adds exactly one fixed-size record, and reading the file back gives the same two
    // records in order.
    EXPECT_EQ(std::filesystem::file_size(path), 2 * kResultRecordSize);
    const auto records = readResultLog(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], a);
    EXPECT_EQ(records[1], b);
}

TEST_F(EventLogTest, UnsafeResultLogNameIsRefused) {
    // A name that leaves the Log folder is refused, and so is an empty name.
    setNotifyLogName("../escape.log");
    EXPECT_FALSE(AppendResultRecord(TResultRecord{}));
    setNotifyLogName("");
    EXPECT_FALSE(AppendResultRecord(TResultRecord{}));
}

// A full disk that takes only part of a record: the log keeps its whole records and
// the failure says what and where; an event log line is not left torn either.
TEST_F(EventLogTest, AFullDiskLeavesNoTornRecordAndNamesTheFailure) {
    zelan::testing::SmallDisk disk(dir_ + "/small", 256);
    ZELAN_NEED(disk.ready(), disk.reason());
    setProgramDirectory(dir_ + "/small");
    setNotifyLogName("20240131_142503_007.log");
    // 44 records end 48 bytes short of the log's first page: the next one is cut there.
    const int kept = 44;
    for (int i = 0; i < kept; ++i)
        ASSERT_TRUE(AppendResultRecord(makeResultRecord(i, 14, clock_.now(), "1", "A")));
    // The event log too, to a line short of its first page's end.
    const std::string eventLog = dir_ + "/small/ZelanSys.log";
    const std::string longText(200, 'x');
    do
        ASSERT_TRUE(WriteLog(longText, kLogLevelInfo));
    while (std::filesystem::file_size(eventLog) < 4096 - 2 * 130);
    disk.fill();
    const std::string path = dir_ + "/small/Log/20240131_142503_007.log";
    std::string error;
    EXPECT_FALSE(AppendResultRecord(makeResultRecord(0, 14, clock_.now(), "2", "B"), &error));
    EXPECT_EQ(error,
              "Ошибка записи журнала результатов \"" + path + "\": Недостаточно места на диске");
    // The failed append leaves the file at its 44 whole records, with no partial record after
    // them.
    EXPECT_EQ(std::filesystem::file_size(path), kept * kResultRecordSize);
    bool refused = false;
    // Up to ten tries, since a line may still fit in the space the fill left before a write is
    // refused.
    for (int i = 0; i < 10 && !refused; ++i)
        refused = !WriteLog(longText, kLogLevelInfo);
    EXPECT_TRUE(refused);
    const std::string bytes = logBytes();
    ASSERT_FALSE(bytes.empty());
    // The file must still end with a CR, so the line that did not fit was not left half written.
    EXPECT_EQ(bytes.back(), '\r') << "the line that did not fit was taken back whole";
}
