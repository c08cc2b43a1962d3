/*
 * Tests the notification report and the result-log cache it reads from. TLogCache holds call
 * results decoded from the binary result log, sorts them by name, number and time, names their
 * states and finds or marks entries. WriteNotifyReport fills a copy of the report template with
 * five sheets built from the request's subscribers and the cache, and saves it in the reports
 * folder under a name built from the report time. The ReportTest fixture gives each test its own
 * folder, writes result records there and builds a request, with "S" and "R" texts showing whether
 * a cell's state came from the request or the cache. Written workbooks are read back through
 * TWorkbook or by Python scripts run as separate processes. A report that is not written returns
 * an empty name and, when asked, a reason text.
 */
#include "report/NotifyLogReport.h"

#include "logs/EventLog.h"
#include "logs/LogCache.h"
#include "report/Workbook.h"
#include "texts/LineState.h"
#include "texts/Utf8Cut.h"

#include <Collation.h>
#include <Paths.h>

#include <gtest/gtest.h>

#include <QProcess>

#include "OutsidePrograms.h"
#include "SmallDisk.h"
#include "WorkbookFixtures.h"
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <utility>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// Result texts for the cache: "R" plus the code, so cells filled from the log can be told apart
// from those of the request.
std::string stateText(std::int32_t code) {
    return "R" + std::to_string(code);
}
// State names for the request's lineStateName: "S" plus the code.
std::string stateName(std::int32_t code) {
    return "S" + std::to_string(code);
}

// Builds a result record from the four fields the tests vary; the other fields keep
// TResultRecord's defaults.
TResultRecord rec(const char* name, const char* dial, const char* time, int result) {
    TResultRecord r;
    r.Name = name;
    r.DialString = dial;
    r.Time = time;
    r.Result = result;
    return r;
}

// Gives each test a fresh folder with a Log subfolder and a request aimed at it.
class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test's name, so runs side by side do not
        // share files; anything left from an aborted run is removed first.
        dir_ = fs::temp_directory_path() /
               ("zelan_rep_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Log");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the records back to back as encodeResultRecord gives them. The stream truncates the
    // log, so each call replaces the records of the one before, and an empty list leaves an empty
    // log.
    void writeLog(const std::vector<TResultRecord>& records) {
        std::ofstream out(dir_ / "Log" / "run.log", std::ios::binary);
        for (auto& r : records) {
            auto bytes = encodeResultRecord(r);
            out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
    }

    // The template comes from beside the test program. The reports folder is not created here,
    // because WriteNotifyReport makes it when writing. ReportTime gives the file name and the
    // start line, and StopTime gives the end line.
    TReportRequest request() const {
        TReportRequest q;
        q.templatePath = paths::join(paths::executableDir(), "report.dat");
        q.reportsDir = (dir_ / "Reports").string();
        q.resultLogPath = (dir_ / "Log" / "run.log").string();
        q.ReportTime = DateTime{2026, 5, 4, 9, 8, 7, 0};
        q.StopTime = DateTime{2026, 5, 4, 10, 0, 0, 0};
        q.lineStateName = stateName;
        return q;
    }
    // The test's own folder, removed before and after it.
    fs::path dir_;
};

} // namespace

TEST(LogCacheTest, NumberIsWhatFollowsTheLastWait) {
    struct Case {
        const char* dial;
        const char* number;
    } cases[] = {{"w9w123", "123"}, {"123", "123"}, {"w", ""}, {"8w", ""}, {"", ""}};
    for (auto& c : cases)
        EXPECT_EQ(numberOfDialString(c.dial), c.number) << c.dial;
    // Numbers longer than 30 characters are cut to 30.
    EXPECT_EQ(numberOfDialString(std::string(40, '1')).size(), 30u);
    // ReportTelephone drops a leading "#" and the one character after it, so "#2123" gives "123".
    // A lone "#" stays, and in "#Ж12" the dropped character is the whole two-byte letter, not one
    // byte of it.
    EXPECT_EQ(ReportTelephone("#2123"), "123");
    EXPECT_EQ(ReportTelephone("#"), "#");
    EXPECT_EQ(ReportTelephone("123"), "123");
    EXPECT_EQ(ReportTelephone("#Ж12"), "12");
}

TEST(LogCacheTest, EntriesSortedFindAndMark) {
    TLogCache cache(stateText);
    cache.AddResultRecord(rec("Петров", "w2", "10:00:02", 9));
    cache.AddResultRecord(rec("Иванов", "w1", "10:00:05", 14));
    cache.AddResultRecord(rec("Иванов", "w1", "10:00:01", 9));
    cache.AddResultRecord(rec("Абрамов", "3", "09:00:00", 15));
    // Sorting is by name, then number, then time. The two entries of one name and number go by
    // time, and the last name comes last although its time is earlier than theirs.
    cache.SortEntries();
    ASSERT_EQ(cache.Count(), 4);
    const char* names[] = {"Абрамов", "Иванов", "Иванов", "Петров"};
    const char* times[] = {"09:00:00", "10:00:01", "10:00:05", "10:00:02"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cache.GetEntry(i).Name, names[i]) << i;
        EXPECT_EQ(cache.GetEntry(i).Time, times[i]) << i;
    }
    // State names come from the text function given to the constructor, here stateText.
    EXPECT_EQ(cache.GetEntry(0).StateName, "R15");
    EXPECT_EQ(cache.GetEntry(3).StateName, "R9");
    // The time comes from the first matching entry in sorted order; the default is returned when
    // nothing matches.
    EXPECT_EQ(cache.FindEntry("Иванов", "1", "def"), "10:00:01");
    EXPECT_EQ(cache.FindEntry("Иванов", "2", "def"), "def");
    // Every entry with that name and number is marked, and the others keep 0.
    cache.MarkEntries("Иванов", "1");
    EXPECT_EQ(cache.GetEntry(1).Marked, 1);
    EXPECT_EQ(cache.GetEntry(2).Marked, 1);
    EXPECT_EQ(cache.GetEntry(3).Marked, 0);
    cache.Clear();
    EXPECT_EQ(cache.Count(), 0);
}

TEST(LogCacheTest, EveryResultCodeHasAName) {
    // 16 ("no answer") and 17 lie beyond the result texts: their line state text.
    const std::int32_t codes[] = {0, 9, 14, 15, 16, 17, -1};
    for (std::int32_t code : codes) {
        // Without a text function, the cache names results with resultStateText.
        TLogCache cache;
        cache.AddResultRecord(rec("А", "1", "10:00:00", code));
        EXPECT_EQ(cache.GetEntry(0).StateName, resultStateText(code)) << code;
        EXPECT_FALSE(cache.GetEntry(0).StateName.empty()) << code;
    }
    TLogCache cache;
    cache.AddResultRecord(rec("А", "1", "10:00:00", 16));
    EXPECT_EQ(cache.GetEntry(0).StateName, lineStateName(16));
}

TEST(LogCacheTest, EqualKeysKeepTheirOrder) {
    TLogCache cache;
    auto r1 = rec("Б", "1", "1", 1);
    auto a1 = rec("А", "1", "1", 2);
    auto a2 = rec("А", "1", "1", 3);
    // The two entries with equal keys must come out in the order they were added, while the entry
    // added first moves behind both because its name sorts later.
    for (auto& r : {r1, a1, a2})
        cache.AddResultRecord(r);
    cache.SortEntries();
    EXPECT_EQ(cache.GetEntry(0).State, 2);
    EXPECT_EQ(cache.GetEntry(1).State, 3);
    EXPECT_EQ(cache.GetEntry(2).State, 1);
}

namespace {

// The exchange sort step for step: for i from the first to the last but one, for j
// from the last down to i + 1, exchange when key(i) > key(j). `tieBreak` appends
// the arrival position to the key, which is what "equal keys keep their order" means.
std::vector<int> exchangeSorted(const std::vector<TResultRecord>& records, bool tieBreak) {
    // The sort key is the name and the number after the last wait, cut to 70 characters, with the
    // time then appended and the whole cut to 78.
    const std::size_t n = records.size();
    std::vector<std::string> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i] =
            CutChars(CutChars(records[i].Name + numberOfDialString(records[i].DialString), 70) +
                         records[i].Time,
                     78);
    std::vector<int> pos(n);
    for (std::size_t i = 0; i < n; ++i)
        pos[i] = static_cast<int>(i);
    auto greater = [&](int a, int b) {
        const int c =
            localeCompareCase(keys[static_cast<std::size_t>(a)], keys[static_cast<std::size_t>(b)]);
        // With the tie break no two positions compare equal, so the exchange sort ends in the one
        // order where equal keys keep their arrival order.
        return c > 0 || (tieBreak && c == 0 && a > b);
    };
    // After each pass of j, position i holds the smallest remaining key, because every exchange
    // brings a smaller one there.
    for (std::size_t i = 0; i + 1 < n; ++i)
        for (std::size_t j = n - 1; j > i; --j)
            if (greater(pos[i], pos[j]))
                std::swap(pos[i], pos[j]);
    return pos;
}

} // namespace

TEST(LogCacheTest, SortGivesTheExchangeSortOrder) {
    // Few letters in both cases, numbers that join into the same key ("А" + "12" and
    // "А1" + "2") and two times: most keys are shared by several entries. Blanks,
    // hyphens and accents weigh as the locale comparison weighs them.
    const char* names[] = {"А", "а", "А1", "Б", "ё", "Е", "Ж", "А Б", "А-б", "é"};
    const char* numbers[] = {"12", "2", "w1w2", "1"};
    const char* times[] = {"10:00:00", "10:00:01"};
    struct Case {
        unsigned seed;
        int count;
        bool distinct; // every key differs: the plain exchange sort gives one order
    } cases[] = {{1, 2, false}, {2, 3, false}, {3, 50, false}, {4, 300, false}, {5, 300, true}};
    for (const Case& c : cases) {
        std::mt19937 rng(c.seed);
        std::vector<TResultRecord> records;
        // Names, numbers and times are drawn from small sets so that keys repeat often;
        // numberOfDialString turns "w1w2" into "2", the same number as "2".
        for (int i = 0; i < c.count; ++i) {
            TResultRecord r =
                rec(names[rng() % std::size(names)], numbers[rng() % 4], times[rng() % 2], 9);
            if (c.distinct)
                r.Time = std::to_string(100000 + i * 7919 % 1000003);
            r.LineIndex = i; // the arrival position, to follow each entry
            records.push_back(r);
        }
        TLogCache cache;
        for (const auto& r : records)
            cache.AddResultRecord(r);
        cache.SortEntries();
        std::vector<int> got;
        for (int i = 0; i < cache.Count(); ++i)
            got.push_back(cache.GetEntry(i).LineIndex);
        // The cache must agree with the tie-broken exchange sort, entry for entry.
        EXPECT_EQ(got, exchangeSorted(records, true)) << "seed " << c.seed;
        const std::vector<int> plain = exchangeSorted(records, false);
        // When all keys differ the tie break never applies, so the plain exchange sort must give
        // the same order.
        if (c.distinct) {
            EXPECT_EQ(got, plain) << "seed " << c.seed;
        } else {
            // The plain exchange sort puts the same keys in the same places; it only
            // reorders entries among equal keys.
            for (std::size_t i = 0; i < got.size(); ++i) {
                const auto& x = records[static_cast<std::size_t>(got[i])];
                const auto& y = records[static_cast<std::size_t>(plain[i])];
                // Compared by key texts, not by entries, since the plain sort may put a different
                // entry of the same key at a position.
                EXPECT_EQ(x.Name + numberOfDialString(x.DialString) + x.Time,
                          y.Name + numberOfDialString(y.DialString) + y.Time)
                    << "seed " << c.seed << " at " << i;
            }
        }
    }
}

TEST_F(ReportTest, NoTemplateWritesNothing) {
    TLogCache cache;
    auto q = request();
    q.templatePath = (dir_ / "none.dat").string();
    // Without a template the writer returns an empty name and writes no report file.
    EXPECT_EQ(WriteNotifyReport(q, cache), "");
    EXPECT_FALSE(fs::exists(dir_ / "Reports" / "04_05_2026 09_08_07.xlsx"));
    // FindReportTemplate gives an empty name when the path is missing and the folder holds no
    // template.
    EXPECT_EQ(FindReportTemplate((dir_ / "x").string(), dir_.string()), "");
    std::ofstream(dir_ / "REPORT.DAT") << "t";
    // Once REPORT.DAT exists in the folder, it is returned in place of the missing path.
    EXPECT_EQ(FindReportTemplate((dir_ / "x").string(), dir_.string()),
              (dir_ / "REPORT.DAT").string());
}

// A report that is not written says why: what is wrong with the template, or the
// system's reason the reports folder refused the file.
TEST_F(ReportTest, UnwrittenReportSaysWhy) {
    const std::string good = paths::join(paths::executableDir(), "report.dat");
    // The good template is read whole; the truncated case writes its first half.
    const auto bytes = paths::readFile(good);
    ASSERT_TRUE(bytes);
    // The template's own parts, less those whose name begins with `drop`.
    auto without = [&](const std::string& path, const std::string& drop) {
        // The script copies each part of the good template into a new zip except those whose names
        // start with the prefix. RunPython's output is returned and is empty when the script ran
        // without error.
        return zelan::testing::RunPython(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as src, zipfile.ZipFile(sys.argv[2], 'w') as out:
    for item in src.infolist():
        if not item.filename.startswith(sys.argv[3]):
            out.writestr(item, src.read(item.filename))
)",
                                         {QString::fromStdString(good),
                                          QString::fromStdString(path),
                                          QString::fromStdString(drop)});
    };
    struct Damage {
        const char* name;
        std::function<std::string(const std::string& path)> make; // empty when made
        std::string reason;
    };
    const Damage damages[] = {
        {"empty",
         [](const std::string& p) {
             std::ofstream(p, std::ios::binary);
             return std::string();
         },
         "повреждён: файл пуст"},
        {"truncated",
         [&](const std::string& p) {
             std::ofstream(p, std::ios::binary) << bytes->substr(0, bytes->size() / 2);
             return std::string();
         },
         "повреждён: это не книга Excel (.xlsx) или файл обрезан"},
        {"not a zip",
         [](const std::string& p) {
             std::ofstream(p, std::ios::binary) << "Отчёт\r\n";
             return std::string();
         },
         "повреждён: это не книга Excel (.xlsx) или файл обрезан"},
        {"without its sheet parts",
         [&](const std::string& p) { return without(p, "xl/worksheets/"); },
         "повреждён: нет части листа \""},
        {"without its workbook part",
         [&](const std::string& p) { return without(p, "xl/workbook.xml"); },
         "повреждён: в нём нет книги (части \"xl/workbook.xml\")"},
        {"a folder",
         [](const std::string& p) {
             fs::create_directories(p);
             return std::string();
         },
         "не читается: Это папка, а не файл"},
    };
    for (const Damage& d : damages) {
        const std::string path = (dir_ / (std::string(d.name) + ".dat")).string();
        const std::string made = d.make(path);
        // ZELAN_NEED takes the maker's output as its reason when that output is not empty.
        ZELAN_NEED(made.empty(), made);
        TLogCache cache;
        auto q = request();
        q.templatePath = path;
        // The reason starts as "stale", so the check shows that the writer set it.
        std::string why = "stale";
        EXPECT_EQ(WriteNotifyReport(q, cache, {}, &why), "") << d.name;
        // The sheet's name follows where a sheet is missing.
        const std::string expected = "шаблон отчёта \"" + path + "\" " + d.reason;
        // The reason names the template by its full path in quotes, then says what is wrong with
        // it.
        EXPECT_EQ(why.substr(0, expected.size()), expected) << d.name;
        EXPECT_FALSE(fs::exists(dir_ / "Reports" / "04_05_2026 09_08_07.xlsx")) << d.name;
    }

    struct Fault {
        const char* name;
        std::function<std::unique_ptr<zelan::testing::SmallDisk>(const fs::path&)> make;
        const char* reason;
    };
    const Fault faults[] = {
        {"read-only folder",
         [](const fs::path& f) {
             // A SmallDisk with the read-only flag set takes the reports folder's place.
             return std::make_unique<zelan::testing::SmallDisk>(f, 256, true);
         },
         "Диск доступен только для чтения"},
        {"full folder",
         [](const fs::path& f) {
             auto disk = std::make_unique<zelan::testing::SmallDisk>(f, 256);
             // Filled so that the report cannot fit.
             disk->fill();
             return disk;
         },
         "Недостаточно места на диске"},
        {"a file in the folder's place",
         [](const fs::path& f) {
             // A plain file stands where the reports folder should be, so the folder cannot be
             // made, and no disk is needed.
             std::ofstream(f) << "x";
             return std::unique_ptr<zelan::testing::SmallDisk>();
         },
         "Часть пути не является папкой"},
    };
    for (const Fault& f : faults) {
        const fs::path reports = dir_ / "Reports";
        fs::remove_all(reports);
        auto disk = f.make(reports);
        if (disk)
            ZELAN_NEED(disk->ready(), disk->reason());
        TLogCache cache;
        std::string why = "stale";
        EXPECT_EQ(WriteNotifyReport(request(), cache, {}, &why), "") << f.name;
        // Here the reason is exactly the system's text, with no template prefix.
        EXPECT_EQ(why, f.reason) << f.name;
        // The disk is released before the folder under it is removed.
        disk.reset();
        fs::remove_all(reports);
    }
    TLogCache cache;
    std::string why = "stale";
    // With the faults gone the report is written, and the reason is emptied rather than left at
    // "stale".
    EXPECT_NE(WriteNotifyReport(request(), cache, {}, &why), "");
    EXPECT_EQ(why, "") << "a written report has no reason";
}

TEST_F(ReportTest, FiveSheetsAsOpenpyxlReadsThem) {
    // Five calls: two failed calls and one answered call for one subscriber, and two calls with
    // result 16 for the other.
    writeLog({rec("Иванов", "w9w123", "10:00:01", 9), rec("Петров", "456", "10:00:02", 16),
              rec("Иванов", "w9w123", "10:01:01", 9), rec("Петров", "456", "10:01:02", 16),
              rec("Иванов", "w9w123", "10:02:01", 14)});
    TReportRequest q = request();
    // The first field marks a subscriber. The unmarked one is left out of the counts and the rows,
    // so the headers show 3 subscribers.
    q.subscribers = {
        {true, "Иванов", "123", "к1", DateTime{2026, 5, 4, 10, 2, 1, 0}, 14, 3},
        {false, "Сидоров", "789", "", DateTime{}, 0, 0},
        {true, "Петров", "#2456", "к2", DateTime{2026, 5, 4, 10, 1, 2, 0}, 16, 2},
        {true, "Новый", "000", "", DateTime{}, 0, 0},
    };
    TLogCache cache(stateText);
    int progressCalls = 0;
    bool closed = false;
    // The callback is called while the sheets are written, and its last call, with 0 and 0, closes
    // the display.
    const std::string name = WriteNotifyReport(q, cache, [&](int p, int m, const std::string&) {
        ++progressCalls;
        closed = p == 0 && m == 0;
    });
    ASSERT_EQ(name, (dir_ / "Reports" / "04_05_2026 09_08_07.xlsx").string());
    EXPECT_GT(progressCalls, 0);
    EXPECT_TRUE(closed) << "the progress display is closed at the end";

    // The script reads data rows from row 9 until all of a row's first 7 cells are empty. Sheet 1
    // lists marked subscribers with "S" texts from lineStateName, and sheets 2 and 3 split them by
    // status 14. Sheets 4 and 5 list calls from the log with "R" texts, giving the name only on a
    // subscriber's first call and the call's number as text. Sheet 4 leaves out the call with
    // result 14, and sheet 3 shows the first call's time.
    const char* script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
assert wb.sheetnames == ['Общий', 'Оповещены', 'Не оповещены', 'Не оповещены подробно',
                         'Подробно'], wb.sheetnames
assert all(ws.print_title_rows for ws in wb.worksheets), 'each sheet keeps its title rows'
assert wb.active.title == wb.sheetnames[0]
def rows(ws, cols):
    out = []
    r = 9
    while any(ws.cell(r, c).value not in (None, '') for c in range(1, 8)):
        out.append(tuple('' if ws.cell(r, c).value is None else ws.cell(r, c).value
                         for c in range(1, cols + 1)))
        r += 1
    return out
for ws in wb.worksheets[:5]:
    assert ws['A1'].value == 'РЕЗУЛЬТАТЫ ОПОВЕЩЕНИЯ 04.05.2026', ws['A1'].value
    assert ws['A2'].value == 'Оповещение начато: 04.05.2026 09:08:07', ws['A2'].value
    assert ws['A3'].value == 'Оповещение закончено: 04.05.2026 10:00:00', ws['A3'].value
    assert ws['A4'].value == 'Количество абонентов: 3', ws['A4'].value
    assert ws['A5'].value == 'Оповещено абонентов: 1'
    assert ws['A6'].value == 'Не оповещено абонентов: 2'
    assert ws['A8'].value == 'Абонент'
s1, s2, s3, s4, s5 = wb.worksheets[:5]
got = rows(s1, 7)
assert got == [('Иванов', '123', '10:02:01', 3, 'S14', '', 'к1'),
               ('Петров', '456', '10:01:02', 2, 'S15', 'S16', 'к2'),
               ('Новый', '000', '', 0, 'S15', 'Не вызывался', '')], got
assert s1['A9'].border.left.style == 'thin'
got = rows(s2, 5)
assert got == [('Иванов', '123', '10:02:01', 3, 'к1')], got
got = rows(s3, 6)
assert got == [('Петров', '456', '10:00:02', 2, 'S16', 'к2'),
               ('Новый', '000', '', 0, 'Не вызывался', '')], got
got = rows(s5, 5)
assert got == [('Иванов', '123', '10:00:01', '1', 'R9'),
               ('', '123', '10:01:01', '2', 'R9'),
               ('', '123', '10:02:01', '3', 'R14'),
               ('Петров', '456', '10:00:02', '1', 'R16'),
               ('', '456', '10:01:02', '2', 'R16')], got
got = rows(s4, 5)
assert got == [('Иванов', '123', '10:00:01', '1', 'R9'),
               ('', '123', '10:01:01', '2', 'R9'),
               ('Петров', '456', '10:00:02', '1', 'R16'),
               ('', '456', '10:01:02', '2', 'R16')], got
)";
    // The report is written and its name checked above whatever the machine has; only the readback
    // needs python3 with openpyxl.
    ZELAN_NEED_OUTSIDE("python3:openpyxl");
    QProcess p;
    p.start("/usr/bin/python3", {"-c", script, QString::fromStdString(name)});
    ASSERT_TRUE(p.waitForFinished(60000));
    // Python's output goes into the failure text, so a failed assert shows what it got.
    EXPECT_EQ(p.exitCode(), 0)
        << (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
}

TEST_F(ReportTest, NotNotifiedShowsTheFirstCallWhateverWaitsTheNumberHolds) {
    struct Case {
        const char* tlf;  // as the list holds it
        const char* dial; // as the run dialled it
    } cases[] = {{"555", "9w555"}, {"8w555", "9w8w555"}, {"#2w555", "2w555"}, {"8w", "9w8w"}};
    for (const Case& c : cases) {
        writeLog(
            {rec("Кузнецова", c.dial, "10:00:01", 9), rec("Кузнецова", c.dial, "10:05:00", 16)});
        TReportRequest q = request();
        q.subscribers = {{true, "Кузнецова", c.tlf, "", DateTime{2026, 5, 4, 10, 5, 0, 0}, 16, 2}};
        TLogCache cache;
        const std::string name = WriteNotifyReport(q, cache);
        ASSERT_FALSE(name.empty()) << c.tlf;
        TWorkbook wb;
        ASSERT_TRUE(wb.Open(name));
        // Column 3 of the first data row of sheet 3 holds the call time.
        wb.SetActiveSheet(3);
        EXPECT_EQ(wb.GetCellText(9, 3), "10:00:01") << c.tlf;
        // Removed so that the next case writes under the same name instead of a numbered one.
        fs::remove_all(dir_ / "Reports");
    }
}

TEST_F(ReportTest, TwoReportsInOneSecondKeepBoth) {
    writeLog({});
    TReportRequest q = request();
    q.subscribers = {{true, "А", "1", "", DateTime{}, 14, 1}};
    TLogCache cache;
    const std::string first = WriteNotifyReport(q, cache);
    // Same request and report time twice: the second name gets " (2)" before the extension instead
    // of overwriting the first.
    const std::string second = WriteNotifyReport(q, cache);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
    EXPECT_EQ(fs::path(second).filename().string(), "04_05_2026 09_08_07 (2).xlsx");
    // A missing result log leaves the per-call sheets empty.
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(second));
    wb.SetActiveSheet(5);
    // Row 8 is the last header row, so no data row was written.
    EXPECT_EQ(wb.MaxRow(), 8);
}

TEST_F(ReportTest, PartsStayByteForByte) {
    // Texts that need escaping, blanks at the ends, a line break, a control character,
    // "#" numbers, unmarked subscribers and repeated identical calls: every part of the
    // workbook must come out exactly as the report has always written it.
    const char* names[] = {"Иванов И.И.", "A&B <C> \"D\"", " пробел ",
                           "строка\nдве", "ctl\x01x",      "",
                           "Ёлкин",       "O'Neil"};
    std::vector<TResultRecord> log;
    TReportRequest q = request();
    for (int i = 0; i < 40; ++i) {
        const std::string name = std::string(names[i % 8]) + std::to_string(i / 8);
        // Every fifth number starts with "#2", which ReportTelephone drops to give the number
        // dialled in the log.
        const std::string tlf = (i % 5 == 0 ? "#2" : "") + std::to_string(5550000 + i * 37);
        // Statuses cycle 14, 9, 16. Subscriber i makes 1 + i % 3 calls, the last with its status
        // and the others with 9. For i = 0, that is status 14 and one call, written twice because
        // 0 % 9 == 0.
        const int status = i % 3 == 0 ? 14 : i % 3 == 1 ? 9 : 16;
        // Subscribers with i % 7 == 3 are unmarked, every sixth has no last-call time, and
        // comments are empty when i % 4 == 0.
        q.subscribers.push_back(
            {i % 7 != 3, name, tlf, i % 4 ? "отдел " + std::to_string(i % 4) : "",
             i % 6 ? DateTime{2026, 5, 4, 10, i % 60, i % 50, 0} : DateTime{}, status, i % 4});
        const std::string number = ReportTelephone(tlf);
        for (int call = 0; call < 1 + i % 3; ++call) {
            TResultRecord r =
                rec(name.c_str(), ("9w" + number).c_str(),
                    ("10:0" + std::to_string(call) + ":00").c_str(), call == i % 3 ? status : 9);
            r.LineIndex = i % 4;
            log.push_back(r);
            if (i % 9 == 0)
                log.push_back(r); // the same call twice
        }
    }
    writeLog(log);
    // A fixed template, so the parts depend only on the writer.
    q.templatePath = paths::join(paths::executableDir(), "golden-template.xlsx");
    TLogCache cache(stateText);
    const std::string name = WriteNotifyReport(q, cache);
    ASSERT_FALSE(name.empty());
    ZELAN_NEED_OUTSIDE("/usr/bin/python3");
    QProcess p;
    // Prints each part's name and the first 16 hex digits of its SHA-256, sorted by name, one per
    // line.
    p.start("/usr/bin/python3", {"-c",
                                 "import sys, zipfile, hashlib\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "for n in sorted(z.namelist()):\n"
                                 "    print(n, hashlib.sha256(z.read(n)).hexdigest()[:16])\n",
                                 QString::fromStdString(name)});
    ASSERT_TRUE(p.waitForFinished(60000));
    const std::string got = p.readAllStandardOutput().toStdString();
    // Digests of the parts written from that template before the writer was reworked,
    // but for two deliberate changes since: calls without an answer (16) name their
    // result on sheets 4 and 5 (a new shared text), and the list export's sheet is
    // left out (the package's lists, the workbook and its relationships).
    const std::string expected = "[Content_Types].xml 6c2b1a31064521cf\n"
                                 "_rels/.rels c545941ba36c15fc\n"
                                 "docProps/app.xml 1999306580c67f7a\n"
                                 "docProps/core.xml d2fdedaf51b3550d\n"
                                 "xl/_rels/workbook.xml.rels 20a452e5ba30a1d2\n"
                                 "xl/sharedStrings.xml 9a90b568764103f5\n"
                                 "xl/styles.xml 0fd5182d1dedac25\n"
                                 "xl/theme/theme1.xml d15e8ebf78ef7b97\n"
                                 "xl/workbook.xml b40f12c9b03fcf61\n"
                                 "xl/worksheets/sheet1.xml 7fde225387337785\n"
                                 "xl/worksheets/sheet2.xml 1f9997e40e23eb14\n"
                                 "xl/worksheets/sheet3.xml 7de5b2c29347e51b\n"
                                 "xl/worksheets/sheet4.xml 6f66a8528eba86e8\n"
                                 "xl/worksheets/sheet5.xml 64d72652964fda52\n";
    EXPECT_EQ(got, expected);
}

TEST_F(ReportTest, SubscribersOfManySharesReadBackAsTheListHasThem) {
    // The sheets of the subscribers are written at the save, a share of the list at a
    // time: names repeated shares apart, "#" numbers, comments equal to a state's text
    // and empty ones, unmarked subscribers between.
    auto list = std::make_shared<TReportSubscribers>();
    const int count = 2600;
    for (int i = 0; i < count; ++i) {
        const std::string name =
            i % 7 == 0 ? "Дубль " + std::to_string(i % 5) : "Абонент " + std::to_string(i);
        const std::string tlf = (i % 4 == 0 ? "#2" : "") + std::to_string(5550000 + i);
        // Every third comment is stateName(14), "S14", the same text a state cell shows, so the
        // shared texts must hold it once.
        const std::string comment = i % 3 == 0   ? stateName(14)
                                    : i % 3 == 1 ? ""
                                                 : "каб. " + std::to_string(i % 50);
        // Every eleventh subscriber is unmarked, every fifth has no call time, and statuses
        // alternate between 9 and 14.
        list->push_back({i % 11 != 0, name, tlf, comment,
                         i % 5 ? DateTime{2026, 5, 4, 10, i % 60, i % 59, 0} : DateTime{},
                         i % 2 ? 14 : 9, i % 4});
    }
    writeLog({});
    TReportRequest q = request();
    q.source = list;
    TLogCache cache(stateText);
    const std::string name = WriteNotifyReport(q, cache);
    ASSERT_FALSE(name.empty());

    TWorkbook back;
    ASSERT_TRUE(back.Open(name));
    struct Sheet {
        int number;
        std::function<bool(const TReportSubscriberView&)> shows;
        int commentColumn;
    };
    // For each sheet, which subscribers it lists and the column that holds their comment.
    const Sheet sheets[] = {
        {1, [](const TReportSubscriberView& s) { return s.Marked; }, 7},
        {2, [](const TReportSubscriberView& s) { return s.Marked && s.Status == 14; }, 5},
        {3, [](const TReportSubscriberView& s) { return s.Marked && s.Status != 14; }, 6},
    };
    for (const Sheet& sheet : sheets) {
        back.SetActiveSheet(sheet.number);
        int row = kReportFirstDataRow;
        // Rows follow the list's order without gaps, starting at kReportFirstDataRow.
        for (const TReportSubscriberView s : *list) {
            if (!sheet.shows(s))
                continue;
            const std::string at =
                "sheet " + std::to_string(sheet.number) + " row " + std::to_string(row);
            ASSERT_EQ(back.GetCellText(row, 1), s.FIO) << at;
            ASSERT_EQ(back.GetCellText(row, 2), ReportTelephone(s.TLF)) << at;
            ASSERT_EQ(back.GetCellText(row, sheet.commentColumn), s.Comment) << at;
            ++row;
        }
        // The sheet ends at its last subscriber's row.
        EXPECT_EQ(back.MaxRow(), row - 1) << "sheet " << sheet.number;
    }
    // Each text is one item, however many rows and shares give it.
    const std::string script = R"py(
import sys, zipfile, re
items = re.findall(r'<si>.*?</si>', zipfile.ZipFile(sys.argv[1]).read('xl/sharedStrings.xml').decode(), re.S)
dup = [i for i in set(items) if items.count(i) > 1]
assert not dup, dup[:5]
)py";
    EXPECT_EQ(zelan::testing::RunPython(script, {QString::fromStdString(name)}), "");
}

// The compact subscribers give back every field as they were added, and copies keep
// texts of their own.
TEST(ReportSubscribersTest, FieldsComeBackAndCopiesKeepTheirOwnTexts) {
    const std::string longName(300 * 1024, 'x'); // longer than a block of the texts
    const std::vector<TReportSubscriber> in = {
        {true, "Иванов И.И.", "#2123", "отдел 1", DateTime{2026, 5, 4, 10, 2, 3, 0}, 14, 2, false},
        {false, "", "", "", DateTime{}, 0, 0, true},
        {true, longName, "5551234", "", DateTime{2026, 5, 4, 23, 59, 59, 999}, 16, 7, true},
        {true, "Иванов И.И.", "5550000", "отдел 1", DateTime{2026, 5, 4, 0, 0, 0, 0}, 9, 1, false},
    };
    auto expectSame = [&](const TReportSubscribers& got, const std::string& what) {
        ASSERT_EQ(got.size(), in.size()) << what;
        std::size_t i = 0;
        // Each element is read through a view taken by value.
        for (const TReportSubscriberView v : got) {
            const TReportSubscriber& s = in[i++];
            const std::string at = what + " #" + std::to_string(i);
            EXPECT_EQ(v.Marked, s.Marked) << at;
            EXPECT_EQ(v.FIO, s.FIO) << at;
            EXPECT_EQ(v.TLF, s.TLF) << at;
            EXPECT_EQ(v.Comment, s.Comment) << at;
            // An empty DateTime reads back as an empty call time, and any other time as formatTime
            // gives it.
            EXPECT_EQ(v.CallTime, s.LastCallTime == DateTime{} ? "" : formatTime(s.LastCallTime))
                << at;
            EXPECT_EQ(v.Status, s.Status) << at;
            EXPECT_EQ(v.Attempts, s.Attempts) << at;
            EXPECT_EQ(v.CallCut, s.CallCut) << at;
        }
    };
    TReportSubscribers list(in);
    expectSame(list, "added");
    TReportSubscribers copy(list);
    expectSame(copy, "copied");
    TReportSubscribers assigned;
    assigned = list;
    expectSame(assigned, "assigned");
    TReportSubscribers moved(std::move(copy));
    expectSame(moved, "moved");

    // The copies are checked again after the original is cleared, so none of them may share its
    // texts.
    list.clear();
    EXPECT_TRUE(list.empty());
    expectSame(assigned, "assigned, the original cleared");
    expectSame(moved, "moved, the original cleared");
    // A cleared list takes new subscribers again, starting at index 0.
    list.push_back(in[1]);
    EXPECT_EQ(list[0].FIO, "");
    EXPECT_TRUE(list[0].CallCut);
}
