/*
 * Multi-threaded tests of a notification run against the simulated driver. A TNotifyRun works
 * through the marked subscribers of a TUserList on a worker thread, calling through the driver and
 * writing a result log. It reports back with Qt signals that arrive queued on the test thread and
 * are counted only while waitFor or processEvents runs. Each test writes a simulator ini
 * describing boards, channels, call rules and faults into its own temporary program folder, then
 * builds the list and the run. The outcome is checked against the subscribers, the result log, the
 * driver's own log, the report workbook, the state dump and the event log. A run is ended with
 * ReleaseLines and then StopNotify.
 */
#include "run/NotifyRun.h"

#include "logs/EventLog.h"
#include "logs/LogCache.h"
#include "report/NotifyLogReport.h"
#include "report/Workbook.h"
#include "run/NotifyState.h"
#include "run/ZELLines.h"
#include "subscribers/UserList.h"
#include "texts/LanguageTexts.h"

#include "DriverHooks.h"
#include "OutsidePrograms.h"
#include "SmallDisk.h"
#include "WaveBytes.h"

#include <Cp1251.h>
#include <Paths.h>

#include <sim_control.h>
#include <zelan.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// Gives the test binary one QCoreApplication, so queued signals and processEvents work in every
// test. argc and argv are members because QCoreApplication needs them to stay valid for its whole
// lifetime.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    char arg0_[8] = "mt_test";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};
// Registration happens during static initialisation; gtest takes ownership of the environment and
// calls its SetUp before the first test.
[[maybe_unused]] auto* const env_ = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Reads a file as raw bytes; a file that cannot be opened gives an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Waits (processing queued signals) until the condition holds; false after 60 s.
bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more pass, so that signals queued while the condition became true are delivered before
    // the caller reads the counters.
    QCoreApplication::processEvents();
    return true;
}

// Seed data for one subscriber of makeList. line goes to the item's Line field and is -1 unless
// set, and attempts presets the item's Attempts.
struct Sub {
    const char* fio;
    const char* tlf;
    int line = -1;
    int attempts = 0;
};

class NotifyRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep the folders of concurrent test processes, and of
        // successive tests in one process, apart.
        dir_ = fs::temp_directory_path() /
               ("zelan_run_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setProgramDirectory(dir_.string());
        // Start needs a confirmation prompt and a usable message file. StartRefusals removes or
        // spoils them one at a time.
        std::ofstream(dir_ / "Confirm.dat") << "prompt";
        std::ofstream(dir_ / "msg.wav") << zelan::testing::minimalWave(1, 1, 16000, 16);
    }
    void TearDown() override {
        // The run is destroyed before the list it was built on, and both before the driver is shut
        // down.
        run_.reset();
        list_.reset();
        ShutdownDll();
        zelanSimUseFile(nullptr);
        fs::remove_all(dir_);
    }

    // Boards with `channels` lines each, calls 100 times faster, and the given rules.
    void startDriver(int channels, const std::string& rules, double scale = 0.01,
                     const std::string& faults = "", int boards = 1) {
        const std::string ini = (dir_ / "sim.ini").string();
        {
            std::ofstream out(ini);
            // A TimeScale of 0.01 makes simulated calls 100 times faster. Smaller values, such as
            // 0.00001, let a call end before the next poll.
            out << "[Simulator]\nTimeScale=" << scale << "\nInitMs=0\nStartMs=0\n";
            for (int b = 1; b <= boards; ++b)
                out << "[Board" << b << "]\nChannels=" << channels << "\n";
            out << "[Rules]\n" << rules << "\n[Faults]\n" << faults << "\n";
        }
        ASSERT_EQ(zelanSimUseFile(ini.c_str()), 0);
        ASSERT_EQ(InitDll(dir_.string().c_str()), 0);
        ASSERT_TRUE(waitFor([] {
            TProgrammState ps{};
            GetProgrammState(&ps);
            return ps.State == ZELAN_PS_INITIALISED;
        }));
        // Lines are numbered board by board, so line i is on board i / channels and channel i %
        // channels. makeList uses the same mapping.
        lineCount_ = channels * boards;
        channels_ = channels;
    }

    void makeList(std::initializer_list<Sub> subs) { makeList(std::vector<Sub>(subs)); }
    // Items are added first and then marked and given their attempts by index, so the seeds are
    // matched to list items by position.
    void makeList(const std::vector<Sub>& subs) {
        list_ = std::make_unique<TUserList>((dir_ / "Users.dbf").string());
        int id = 1;
        for (auto& s : subs) {
            TUserListItem it;
            it.ID = id++;
            it.FIO = s.fio;
            it.TLF = s.tlf;
            it.Line = s.line;
            ASSERT_GT(list_->AddItem(it), 0);
        }
        for (int i = 0; i < list_->GetCount(); ++i) {
            list_->GetItem(i)->Marked = true;
            list_->GetItem(i)->Attempts = subs[static_cast<size_t>(i)].attempts;
        }
        // A new run per list, with one line setup per driver line; tests may replace the setups
        // afterwards.
        run_ = std::make_unique<TNotifyRun>(*list_);
        std::vector<TRunLineSetup> lines(static_cast<size_t>(lineCount_));
        for (int i = 0; i < lineCount_; ++i) {
            lines[static_cast<size_t>(i)].Board = i / std::max(1, channels_);
            lines[static_cast<size_t>(i)].Channel = i % std::max(1, channels_);
        }
        run_->SetLines(lines);
        // With the run as context the worker's signals arrive queued on this thread.
        QObject::connect(run_.get(), &TNotifyRun::notificationFinished, run_.get(),
                         [this] { ++finished_; });
        QObject::connect(run_.get(), &TNotifyRun::deviceError, run_.get(),
                         [this](int s) { deviceErrors_.push_back(s); });
        QObject::connect(run_.get(), &TNotifyRun::runCompleted, run_.get(),
                         [this] { ++completed_; });
    }

    // Short pauses keep the worker's passes and start polling quick; MaxAttempts limits the calls
    // per subscriber.
    TRunParams params(int maxAttempts = 3) const {
        TRunParams p;
        p.ProgramDirectory = dir_.string();
        p.MessageWaveFile = (dir_ / "msg.wav").string();
        p.MaxAttempts = maxAttempts;
        p.PassPauseMs = 5;
        p.StartPollPauseMs = 5;
        return p;
    }

    // The file name comes from the run, so the path is valid only for the run that wrote the log.
    std::vector<TResultRecord> resultLog() const {
        return readResultLog((dir_ / "Log" / run_->ResultLogName()).string());
    }
    TUserListItem& sub(int i) { return *list_->GetItem(i); }

    // Starts the run and waits for notificationFinished. A refusal becomes a test failure that
    // carries the run's message.
    bool runToEnd(const TRunParams& p) {
        std::string msg;
        if (run_->StartNotify(p, &msg) != TStartResult::Started) {
            ADD_FAILURE() << "start failed: " << msg;
            return false;
        }
        return waitFor([this] { return finished_ > 0; });
    }

    fs::path dir_;
    int lineCount_ = 0;
    int channels_ = 1;
    std::unique_ptr<TUserList> list_;
    std::unique_ptr<TNotifyRun> run_;
    int finished_ = 0;
    int completed_ = 0;
    std::vector<int> deviceErrors_;
};

} // namespace

// A window whose end is earlier than its start wraps past midnight, so 22:00–06:00 holds at 23:00
// and 05:00 but not at noon. Both ends are inclusive, and an inactive window holds at any time.
TEST(TimeWindowTest, WindowsIncludingMidnight) {
    auto at = [](int h, int m) { return DateTime{2026, 1, 1, h, m, 0, 0}; };
    auto win = [&](int h1, int m1, int h2, int m2) {
        return TTimeWindow{true, at(h1, m1), at(h2, m2)};
    };
    struct Case {
        const char* name;
        TTimeWindow w;
        DateTime now;
        bool holds;
    } cases[] = {
        {"inactive holds always", TTimeWindow{}, at(3, 0), true},
        {"inside a day window", win(8, 0, 17, 30), at(12, 0), true},
        {"start is inside", win(8, 0, 17, 30), at(8, 0), true},
        {"end is inside", win(8, 0, 17, 30), at(17, 30), true},
        {"before a day window", win(8, 0, 17, 30), at(7, 59), false},
        {"after a day window", win(8, 0, 17, 30), at(17, 31), false},
        {"late evening in 22-06", win(22, 0, 6, 0), at(23, 0), true},
        {"early morning in 22-06", win(22, 0, 6, 0), at(5, 0), true},
        {"noon outside 22-06", win(22, 0, 6, 0), at(12, 0), false},
    };
    for (auto& c : cases)
        EXPECT_EQ(TimeWindowHolds(c.w, c.now), c.holds) << c.name;
}

// Three subscribers on two lines are each notified on their first attempt and logged once. The
// counters text and NotNotifiedCount agree until StopNotify resets every status, after which all
// three count as not notified again.
TEST_F(NotifyRunTest, EverySubscriberNotifiedAndLogged) {
    startDriver(2, "");
    makeList({{"Иванов", "0101"}, {"Петров", "0201"}, {"Сидоров", "0301"}});
    ASSERT_TRUE(runToEnd(params()));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(sub(i).Status, ZELAN_LS_NOTIFIED) << i;
        EXPECT_EQ(sub(i).Attempts, 1) << i;
        EXPECT_EQ(sub(i).InCall, 0) << i;
    }
    auto log = resultLog();
    ASSERT_EQ(log.size(), 3u);
    for (auto& r : log)
        EXPECT_EQ(r.Result, ZELAN_LS_NOTIFIED);
    EXPECT_EQ(finished_, 1);
    EXPECT_EQ(completed_, 1) << "the end-of-run signal";
    EXPECT_EQ(run_->CountersText(),
              " Абонентов для оповещения - 3   Оповещено - 3   Не оповещено - 0");
    EXPECT_EQ(run_->NotNotifiedCount(), 0);
    run_->ReleaseLines();
    run_->StopNotify();
    EXPECT_EQ(sub(0).Status, 0) << "the stop resets every result";
    EXPECT_EQ(run_->NotNotifiedCount(), 3) << "after the stop nobody counts as notified";
}

// On one line, 0102 is busy twice and notified on the third attempt, while 0103 gives no answer on
// each of its three attempts. The least-tried rule makes the six records alternate. PrepareRepeat
// then unmarks the notified subscriber, marks the other with its attempts reset and sets the flag
// bit checked below.
TEST_F(NotifyRunTest, BusyRetriedUntilNotifiedAndAttemptsRunOut) {
    startDriver(1, "*0102=busy,busy,notified\n*0103=noanswer");
    makeList({{"Занятый", "0102"}, {"Молчун", "0103"}});
    ASSERT_TRUE(runToEnd(params(3)));
    EXPECT_EQ(sub(0).Status, ZELAN_LS_NOTIFIED);
    EXPECT_EQ(sub(0).Attempts, 3);
    EXPECT_EQ(sub(1).Attempts, 3);
    EXPECT_NE(sub(1).Status, ZELAN_LS_NOTIFIED);
    auto log = resultLog();
    ASSERT_EQ(log.size(), 6u);
    // Least-tried first: the two alternate.
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].Name, i % 2 ? "Молчун" : "Занятый") << i;
    EXPECT_EQ(run_->NotNotifiedCount(), 1);
    run_->PrepareRepeat();
    EXPECT_FALSE(sub(0).Marked) << "the notified are unmarked";
    EXPECT_TRUE(sub(1).Marked);
    EXPECT_EQ(sub(1).Attempts, 0);
    EXPECT_EQ(sub(1).Flags & 4, 4);
}

// The preset attempts are 2 for the first subscriber and 1 for the second, so the second is called
// first although it comes later in the list.
TEST_F(NotifyRunTest, LeastTriedSubscriberIsCalledFirst) {
    startDriver(1, "");
    makeList({{"Трижды", "0111", -1, 2}, {"Однажды", "0222", -1, 1}});
    ASSERT_TRUE(runToEnd(params(5)));
    auto log = resultLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].Name, "Однажды");
    EXPECT_EQ(log[1].Name, "Трижды");
}

TEST_F(NotifyRunTest, SubscriberBoundToMissingOrDisabledLineDoesNotHoldTheRun) {
    startDriver(2, "");
    makeList({{"Есть", "0101"}, {"Нет линии", "0202", 7}, {"Выключена", "0303", 1}});
    std::vector<TRunLineSetup> lines(2);
    lines[1].Channel = 1;
    lines[1].Enabled = false;
    run_->SetLines(lines);
    ASSERT_TRUE(runToEnd(params(3))) << "without a time limit the run still ends";
    EXPECT_EQ(sub(0).Status, ZELAN_LS_NOTIFIED);
    EXPECT_EQ(sub(1).Attempts, 0);
    EXPECT_EQ(sub(2).Attempts, 0);
    EXPECT_EQ(run_->NotNotifiedCount(), 2);
    EXPECT_EQ(resultLog().size(), 1u);
}

TEST_F(NotifyRunTest, CallsEndingBetweenPollsAreAllBooked) {
    // Calls last well under a millisecond: each ends before the next poll.
    startDriver(3, "*0102=busy,notified", 0.00001);
    makeList({{"А", "0101"}, {"Б", "0102"}, {"В", "0103"}, {"Г", "0104"}});
    auto p = params(3);
    // A long pause between passes lets several calls end between two polls. Five records are
    // expected: one per subscriber plus the busy retry of 0102.
    p.PassPauseMs = 50;
    ASSERT_TRUE(runToEnd(p));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(sub(i).Status, ZELAN_LS_NOTIFIED) << i;
    EXPECT_EQ(sub(1).Attempts, 2);
    EXPECT_EQ(resultLog().size(), 5u) << "a subscriber notified during a walk is not called again";
}

namespace {

// A call as the driver's own log tells it: the dial string and the result its end gave.
struct Call {
    std::string dial;
    int result;
    // The defaulted comparison orders by dial and then by result, so sorted vectors from the
    // result log and from the driver's log compare element by element.
    auto operator<=>(const Call&) const = default;
    // Lets gtest print a Call in a failure message as dial:result.
    friend void PrintTo(const Call& c, std::ostream* os) { *os << c.dial << ":" << c.result; }
};

// The calls the driver ended, from its log: an end belongs to the last dial on its line.
std::vector<Call> driverEnds(const fs::path& log) {
    std::ifstream in(log);
    std::map<std::string, std::string> dialOn;
    std::vector<Call> out;
    for (std::string line; std::getline(in, line);) {
        // Only text lines with "board " before the first ": " are taken. The text from "board " up
        // to the colon names the line and keys the last dial seen on it.
        const auto colon = line.find(": ");
        const auto board = line.find("board ");
        if (colon == std::string::npos || board == std::string::npos || board > colon)
            continue;
        const std::string where = line.substr(board, colon - board);
        const std::string what = line.substr(colon + 2);
        // The dial is the text between the quotes after the 10 characters of `dialling "`. An end
        // takes the number after the 19 characters of "call ended, result " and pairs it with its
        // line's last dial, or with an empty dial if none was seen.
        if (what.rfind("dialling \"", 0) == 0)
            dialOn[where] = what.substr(10, what.find('"', 10) - 10);
        else if (what.rfind("call ended, result ", 0) == 0)
            out.push_back({dialOn[where], std::stoi(what.substr(19))});
    }
    // Sorted, so that the order in which the lines' calls ended does not matter to the comparison.
    std::sort(out.begin(), out.end());
    return out;
}

// How a case of the large test ends: by itself, by the operator's stop, by saving the state and
// stopping, or by the run's time limit on a manual clock.
enum class Stop { None, Operator, SaveAndStop, TimeLimit };

} // namespace

// Whatever happens on the lines (dials the boards never take, a board that fails, lines
// that all drop out, a stop of any kind), a run records each call the driver ended once,
// with the result the driver gave it, and nothing else; a call cut before its end gives
// its attempt back; the run ends by itself; and the dump, the report and the log agree.
TEST_F(NotifyRunTest, EveryRecordIsACallTheDriverEndedAndTheRunEndsByItself) {
    // The expected end of one subscriber. Only status and cut are compared with fixed values when
    // status is not -1; attempts is compared with a fixed value only when it is not -1.
    struct End {
        int status, attempts; // status -1: any, with the records; attempts -1: as they say
        bool cut;
    };
    // n1 and n2 expect the same status after one or two attempts, and n leaves the attempts to the
    // records. cut is a call broken off with its attempt given back. never is a subscriber not
    // called, and any is checked only against its records.
    const End n1{14, 1, false}, n2{14, 2, false}, n{14, -1, false}, cut{0, 0, true},
        never{0, 0, false}, any{-1, -1, false};
    // Three hundred distinct numbers from 77000 upward for the mixed case.
    std::vector<std::string> mix;
    for (int i = 0; i < 300; ++i)
        mix.push_back(std::to_string(77000 + i));
    struct Case {
        const char* name;
        int boards, channels;
        double scale;
        std::string rules, faults;
        std::vector<std::string> numbers;
        int maxAttempts;
        bool dropLines;
        Stop stop;
        std::vector<End> ends;
        std::string event; // a line the event log must hold
    } cases[] = {
        {"never taken after a notified call, one line",
         1,
         1,
         0.01,
         "3302=nevertaken,notified",
         "",
         {"3301", "3302", "3303"},
         2,
         true,
         Stop::None,
         {n1, n1, n1},
         ""},
        {"never taken after a busy call",
         1,
         1,
         0.01,
         "3301=busy\n3302=nevertaken,busy",
         "",
         {"3301", "3302"},
         2,
         true,
         Stop::None,
         {{9, 2, false}, {9, 2, false}},
         ""},
        {"never taken twice, then notified",
         1,
         1,
         0.01,
         "3302=nevertaken,nevertaken,notified",
         "",
         {"3302"},
         3,
         true,
         Stop::None,
         {n1},
         ""},
        {"never taken at all: given up after the attempts allowed",
         1,
         1,
         0.01,
         "3302=nevertaken",
         "",
         {"3301", "3302"},
         2,
         true,
         Stop::None,
         {n1, cut},
         ""},
        {"never taken on several lines",
         1,
         3,
         0.01,
         "*9=nevertaken,notified",
         "",
         {"3301", "3302", "3303", "3304", "3305", "3306", "3307", "3308", "3309", "3319"},
         2,
         true,
         Stop::None,
         {n1, n1, n1, n1, n1, n1, n1, n1, n1, n1},
         ""},
        {"board fault while its lines are in calls",
         2,
         2,
         0.01,
         "*=noanswer,notified",
         "DeviceState=8\nDeviceStateAfterMs=15000",
         {"4401", "4402", "4403", "4404", "4405", "4406", "4407", "4408"},
         3,
         true,
         Stop::None,
         {n2, n2, n1, n1, n2, n2, n2, n2},
         ""},
        {"board fault just after its calls ended",
         2,
         2,
         0.01,
         "*=noanswer,notified",
         "DeviceState=8\nDeviceStateAfterMs=30900",
         {"4401", "4402", "4403", "4404", "4405", "4406", "4407", "4408"},
         3,
         true,
         Stop::None,
         {n, n, n, n, n, n, n, n},
         ""},
        {"every line drops out",
         1,
         2,
         0.01,
         "*=noline",
         "",
         {"3301", "3302", "3303", "3304"},
         3,
         false,
         Stop::None,
         {{6, 1, false}, {6, 1, false}, never, never},
         "Нет рабочей линии для абонентов: 4"},
        {"a mix of 300 on 36 lines with dials never taken and a board fault", 3, 12, 0.01,
         "*9=nevertaken,notified\n*7=busy,busy,notified\n*5=noanswer\n*3=noline,notified",
         "DeviceState=8\nDeviceStateAfterMs=100000", mix, 3, true, Stop::None,
         std::vector<End>(300, any), ""},
        {"operator's stop with every line in a call",
         1,
         3,
         0.1,
         "*=noanswer",
         "",
         {"3301", "3302", "3303", "3304", "3305"},
         3,
         true,
         Stop::Operator,
         {cut, cut, cut, never, never},
         ""},
        {"save and stop with every line in a call",
         1,
         3,
         0.1,
         "*=noanswer",
         "",
         {"3301", "3302", "3303", "3304", "3305"},
         3,
         true,
         Stop::SaveAndStop,
         {cut, cut, cut, never, never},
         ""},
        {"time limit with every line in a call",
         1,
         3,
         0.1,
         "*=noanswer",
         "",
         {"3301", "3302", "3303", "3304", "3305"},
         3,
         true,
         Stop::TimeLimit,
         {cut, cut, cut, never, never},
         ""},
    };
    // The cases share one fixture, so each pass drops the run, the list, the list file and the
    // event log and starts the driver anew. The manual clock is installed only for the time-limit
    // case, so the other cases run on the normal clock.
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_.reset();
        list_.reset();
        fs::remove(dir_ / "Users.dbf");
        fs::remove(dir_ / SysLogFileName());
        finished_ = completed_ = 0;
        ManualClock clk(DateTime{2026, 3, 1, 10, 0, 0, 0});
        if (c.stop == Stop::TimeLimit)
            setClock(&clk);
        startDriver(c.channels, c.rules, c.scale, c.faults, c.boards);
        const fs::path driverLog = dir_ / "ZELANDll.log";
        fs::remove(driverLog);
        // The driver's own log is the reference every result record is compared with.
        ASSERT_EQ(logEnable(driverLog.string().c_str(), -1), 0);
        std::vector<std::string> names;
        for (const std::string& number : c.numbers)
            names.push_back("Абонент " + number);
        std::vector<Sub> subs;
        for (size_t i = 0; i < names.size(); ++i)
            subs.push_back({names[i].c_str(), c.numbers[i].c_str()});
        makeList(subs);
        auto p = params(c.maxAttempts);
        p.UserDropLines = c.dropLines;
        if (c.stop == Stop::TimeLimit)
            p.TimeLimitMinutes = 1;
        std::string msg;
        ASSERT_EQ(run_->StartNotify(p, &msg), TStartResult::Started) << msg;
        // In the stop cases, wait until every line holds a call, so the stop lands while calls are
        // in progress.
        if (c.stop != Stop::None) {
            ASSERT_TRUE(waitFor([&] {
                std::lock_guard lock(list_->Mutex());
                int busy = 0;
                for (int i = 0; i < list_->GetCount(); ++i)
                    busy += sub(i).InCall;
                return busy == lineCount_;
            }));
        }
        const fs::path dump = dir_ / "state.znsd";
        // Save-and-stop writes the dump after the worker is stopped and before the lines are
        // released. Every other case writes it after the run has ended.
        if (c.stop == Stop::Operator || c.stop == Stop::SaveAndStop) {
            run_->StopWorker();
            if (c.stop == Stop::SaveAndStop) {
                ASSERT_TRUE(SaveNotifyState(dump.string(), *list_));
            }
            run_->ReleaseLines();
        }
        if (c.stop == Stop::TimeLimit)
            clk.advance(61 * 1000);
        if (c.stop == Stop::None || c.stop == Stop::TimeLimit) {
            EXPECT_TRUE(waitFor([this] { return finished_ > 0; })) << "the run ends by itself";
        }
        run_->StopWorker();
        if (c.stop != Stop::SaveAndStop) {
            ASSERT_TRUE(SaveNotifyState(dump.string(), *list_));
        }

        // Each record is one call the driver ended, with the driver's result, and each
        // call the driver ended is recorded.
        const auto log = resultLog();
        std::vector<Call> recorded;
        for (const TResultRecord& r : log)
            recorded.push_back({r.DialString, r.Result});
        std::sort(recorded.begin(), recorded.end());
        EXPECT_EQ(recorded, driverEnds(driverLog));

        // The subscribers, the report's sheet and the dump agree with the log.
        TReportRequest q;
        q.templatePath = paths::join(paths::executableDir(), "report.dat");
        q.reportsDir = (dir_ / "Reports").string();
        q.resultLogPath = (dir_ / "Log" / run_->ResultLogName()).string();
        // One report row per subscriber in list order, with the cut flag taken from Flags.
        for (int i = 0; i < list_->GetCount(); ++i) {
            const TUserListItem& s = sub(i);
            q.subscribers.push_back({s.Marked, s.FIO, s.TLF, s.Comment, s.LastCallTime, s.Status,
                                     s.Attempts, (s.Flags & kFlagCallCut) != 0});
        }
        TLogCache cache;
        const std::string report = WriteNotifyReport(q, cache);
        ASSERT_FALSE(report.empty());
        TWorkbook wb;
        ASSERT_TRUE(wb.Open(report));
        wb.SetActiveSheet(1);
        const std::string bytes = readAll(dump);
        // The dump holds one fixed-size record per subscriber and nothing else.
        ASSERT_EQ(bytes.size(), c.numbers.size() * kNotifyStateRecordSize);
        int notified = 0;
        for (int i = 0; i < list_->GetCount(); ++i) {
            const TUserListItem& s = sub(i);
            SCOPED_TRACE(s.FIO.str());
            int calls = 0, last = 0;
            for (const TResultRecord& r : log)
                if (r.Name == s.FIO.str()) {
                    ++calls;
                    last = r.Result;
                }
            const End& e = c.ends[static_cast<size_t>(i)];
            if (e.status >= 0) {
                EXPECT_EQ(s.Status, e.status);
                EXPECT_EQ((s.Flags & kFlagCallCut) != 0, e.cut);
            }
            // The status must be the result of the subscriber's last record, or 0 when it has
            // none, and each attempt must have its record.
            EXPECT_EQ(s.Status, last) << "the result of the subscriber's last record";
            EXPECT_EQ(s.Attempts, calls) << "an attempt for each record";
            if (e.attempts >= 0) {
                EXPECT_EQ(s.Attempts, e.attempts);
            }
            EXPECT_EQ(s.InCall, 0);
            notified += s.Status == ZELAN_LS_NOTIFIED;
            // Report rows start at kReportFirstDataRow in list order. Column 4 holds the attempts
            // and column 6 the reason. The reason is empty for the notified, the cut-call text
            // takes precedence over the status, status 0 gives the not-called text, and any other
            // status gives its name.
            const int row = kReportFirstDataRow + i;
            EXPECT_EQ(wb.GetCellText(row, 4), std::to_string(s.Attempts));
            const bool cutCall = (s.Flags & kFlagCallCut) != 0;
            const std::string reason = s.Status == ZELAN_LS_NOTIFIED ? ""
                                       : cutCall                     ? "Вызов прерван"
                                       : s.Status == 0               ? "Не вызывался"
                                                                     : lineStateName(s.Status);
            EXPECT_EQ(wb.GetCellText(row, 6), reason);
            const auto r = decodeNotifyStateRecord(
                reinterpret_cast<const std::uint8_t*>(bytes.data()) + i * kNotifyStateRecordSize);
            EXPECT_EQ(r.Attempts, s.Attempts) << "the dump";
            EXPECT_EQ(r.Status, s.Status) << "the dump";
        }
        const auto ends = driverEnds(driverLog);
        const auto driverNotified = std::count_if(
            ends.begin(), ends.end(), [](const Call& e) { return e.result == ZELAN_LS_NOTIFIED; });
        // The number of notified subscribers must equal the driver's notified call ends, and the
        // report's summary cell must state the same number.
        EXPECT_EQ(notified, driverNotified);
        std::printf("%s: driver ended %zu calls, %ld notified; %zu records; report notified %d\n",
                    c.name, ends.size(), static_cast<long>(driverNotified), log.size(), notified);
        EXPECT_EQ(wb.GetCellText(5, 1), "Оповещено абонентов: " + std::to_string(driverNotified));
        if (!c.event.empty()) {
            // The event log is read as CP1251 and converted to UTF-8 before searching for the
            // expected line.
            const std::string events = cp1251::toUtf8(readAll(dir_ / SysLogFileName()));
            EXPECT_NE(events.find(c.event), std::string::npos) << events;
        }
        // Ends the case so that the next one can start the driver again.
        run_->ReleaseLines();
        run_->StopNotify();
        setClock(nullptr);
    }
}

TEST_F(NotifyRunTest, OperatorStopJoinsTheWorkerAndResetsEveryResult) {
    startDriver(2, "*0103=noanswer", 0.1);
    makeList({{"Сразу", "0101"}, {"Долго", "0103"}});
    auto p = params(3);
    std::string msg;
    ASSERT_EQ(run_->StartNotify(p, &msg), TStartResult::Started) << msg;
    ASSERT_TRUE(waitFor([this] {
        std::lock_guard lock(list_->Mutex());
        return sub(0).Status == ZELAN_LS_NOTIFIED && sub(1).InCall == 1;
    }));
    run_->ReleaseLines();
    run_->StopNotify();
    EXPECT_TRUE(run_->WorkerEnded());
    EXPECT_FALSE(run_->IsRunning());
    ASSERT_TRUE(waitFor([this] { return finished_ == 1; }));
    EXPECT_EQ(sub(0).Status, 0);
    EXPECT_EQ(sub(1).InCall, 0);
    EXPECT_EQ(run_->NotNotifiedCount(), 2) << "the repeat is offered to every marked subscriber";
    TProgrammState ps{};
    GetProgrammState(&ps);
    EXPECT_EQ(ps.State, ZELAN_PS_INITIALISED) << "the driver was stopped";
    ZelanSimLineInfo info{};
    zelanSimGetLineInfo(0, 0, &info);
    EXPECT_EQ(info.Assigned, 0);
}

// The device state is injected once during a long call and must produce exactly one deviceError
// signal. The 100 ms sleep and the extra event pass give a second signal time to arrive.
TEST_F(NotifyRunTest, DeviceErrorIsAnnouncedOnce) {
    startDriver(1, "*0103=noanswer", 1.0);
    makeList({{"Долго", "0103"}});
    std::string msg;
    ASSERT_EQ(run_->StartNotify(params(), &msg), TStartResult::Started) << msg;
    zelanSimInjectDeviceState(6);
    ASSERT_TRUE(waitFor([this] { return !deviceErrors_.empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QCoreApplication::processEvents();
    EXPECT_EQ(deviceErrors_, std::vector<int>{6});
    run_->ReleaseLines();
    run_->StopNotify();
}

TEST_F(NotifyRunTest, NoLineDropsTheLineWhenLinesAreNotKept) {
    startDriver(2, "*0106=noline");
    makeList({{"Без линии", "0106"}, {"Второй", "0101"}});
    auto p = params(1);
    p.UserDropLines = false;
    ASSERT_TRUE(runToEnd(p));
    EXPECT_EQ(sub(0).Status, ZELAN_LS_NO_LINE);
    EXPECT_EQ(sub(1).Status, ZELAN_LS_NOTIFIED);
    TLineView v = run_->LineView(0);
    EXPECT_TRUE(v.Dropped);
    EXPECT_FALSE(v.Assigned);
}

// The run goes on while the manual clock stands still. Advancing it 61 s ends the run without
// runCompleted, and the limit's EndTime is exactly one minute after the start.
TEST_F(NotifyRunTest, TimeLimitEndsTheRun) {
    ManualClock clk(DateTime{2026, 3, 1, 10, 0, 0, 0});
    setClock(&clk);
    startDriver(1, "*0103=noanswer", 0.0001);
    makeList({{"Молчун", "0103"}});
    auto p = params(1000);
    p.TimeLimitMinutes = 1;
    std::string msg;
    ASSERT_EQ(run_->StartNotify(p, &msg), TStartResult::Started) << msg;
    ASSERT_TRUE(waitFor([this] {
        std::lock_guard lock(list_->Mutex());
        return sub(0).Attempts >= 2;
    }));
    EXPECT_EQ(finished_, 0);
    clk.advance(61 * 1000);
    ASSERT_TRUE(waitFor([this] { return finished_ == 1; }));
    EXPECT_EQ(completed_, 0) << "a time limit is no completed run";
    EXPECT_EQ(run_->TimeLimit().EndTime, (DateTime{2026, 3, 1, 10, 1, 0, 0}));
    run_->ReleaseLines();
    run_->StopNotify();
    setClock(nullptr);
}

// Each case spoils one input. StartNotify must refuse with the case's result code and a message
// beginning with the given text, and must not start.
TEST_F(NotifyRunTest, StartRefusals) {
    startDriver(1, "");
    makeList({{"А", "0101"}});
    struct Case {
        const char* name;
        std::function<void(TRunParams&)> setup;
        TStartResult result;
        std::string text;
    } cases[] = {
        {"no confirmation prompt", [this](TRunParams&) { fs::remove(dir_ / "Confirm.dat"); },
         TStartResult::NoConfirmFile,
         "\"CONFIRM.DAT\"  - файл не найден! Продолжение работы не возможно!"},
        {"message missing",
         [this](TRunParams& p) {
             // Restores the prompt that the first case removed, so only the message is missing.
             std::ofstream(dir_ / "Confirm.dat") << "x";
             p.MessageWaveFile = (dir_ / "none.wav").string();
         },
         TStartResult::SoundLoadFailed, "Ошибка загрузки звукового сообщения!\n\""},
        {"message of random bytes",
         [this](TRunParams&) { std::ofstream(dir_ / "msg.wav") << "\x13\x97RIFX garbage"; },
         TStartResult::SoundLoadFailed,
         "Формат файла не может быть использован для оповещения. Используйте формат (16000Hz, "
         "16bit, 1"},
        {"message whose sound claims 4 GB",
         [this](TRunParams&) {
             using namespace zelan::testing;
             // The data chunk declares a size far larger than the file, which the loader must
             // reject instead of reading past the end.
             std::ofstream(dir_ / "msg.wav")
                 << riffChunk("RIFF", "WAVE" + riffChunk("fmt ", waveFormat(1, 1, 16000, 16)) +
                                          riffChunk("data", std::string(4, '\0'), 0xFFFFFFF0L));
         },
         TStartResult::SoundLoadFailed,
         "Файл сообщения повреждён: блок звука (4294967280 байт) длиннее файла\n\""},
        {"message of an unknown format tag",
         [this](TRunParams&) {
             std::ofstream(dir_ / "msg.wav") << zelan::testing::minimalWave(0x55, 1, 16000, 16);
         },
         TStartResult::SoundLoadFailed, "Формат файла (16000Hz, 16bit, Моно, MP3)"},
        {"message without sound",
         [this](TRunParams&) {
             using namespace zelan::testing;
             std::ofstream(dir_ / "msg.wav")
                 << riffChunk("RIFF", "WAVE" + riffChunk("fmt ", waveFormat(1, 1, 16000, 16)));
         },
         TStartResult::SoundLoadFailed, "Файл сообщения повреждён: нет блока звука"},
    };
    for (auto& c : cases) {
        auto p = params();
        // A valid message before each case, so that only the case's own change is tested.
        std::ofstream(dir_ / "msg.wav") << zelan::testing::minimalWave(1, 1, 16000, 16);
        c.setup(p);
        std::string msg;
        EXPECT_EQ(run_->StartNotify(p, &msg), c.result) << c.name;
        EXPECT_EQ(msg.substr(0, c.text.size()), c.text) << c.name;
        EXPECT_FALSE(run_->IsRunning()) << c.name;
    }
}

TEST_F(NotifyRunTest, LineObjectsGiveSettingsDialStringsAndSeeTheStates) {
    startDriver(2, "");
    makeList({{"Иванов", "01-01"}, {"Петров", "0202"}});
    TProgrammState ps{};
    GetProgrammState(&ps);
    TZELLines objects(ps);
    ASSERT_EQ(objects.GetCount(), 2);
    TLineSettings st = objects.GetItem(0)->Settings();
    st.WaitDialTone = 1;
    st.Prefix1 = 9;
    st.Prefix1Wait = 0;
    objects.GetItem(0)->SetSettings(st);
    st = objects.GetItem(1)->Settings();
    st.Enabled = 0;
    objects.GetItem(1)->SetSettings(st);
    run_->UseLineObjects(objects);
    EXPECT_FALSE(run_->LineSetup(1).Enabled);
    ASSERT_TRUE(runToEnd(params()));
    auto log = resultLog();
    ASSERT_EQ(log.size(), 2u);
    for (auto& r : log) {
        EXPECT_EQ(r.LineIndex, 0) << "the disabled line takes no call";
        EXPECT_EQ(r.DialString.substr(0, 2), "w9") << r.DialString;
    }
    EXPECT_EQ(log[0].DialString, "w90101");
    EXPECT_TRUE(objects.GetItem(0)->Assigned.load());
    EXPECT_FALSE(objects.GetItem(1)->Assigned.load());
    EXPECT_EQ(objects.GetItem(0)->Subscriber(), nullptr);
    run_->ReleaseLines();
    EXPECT_FALSE(objects.GetItem(0)->Assigned.load());
    run_->StopNotify();
}

// RetryInterval is in minutes. After the busy first call, 200 ms of passes make no second call
// while the manual clock stands still, and advancing it 61 s lets the retry go out and notify.
TEST_F(NotifyRunTest, RetryWaitsForTheIntervalThenCallsAgain) {
    ManualClock clk(DateTime{2026, 3, 1, 10, 0, 0, 0});
    setClock(&clk);
    startDriver(1, "*0102=busy,notified");
    makeList({{"Занятый", "0102"}});
    auto p = params(2);
    p.RetryInterval = 1;
    std::string msg;
    ASSERT_EQ(run_->StartNotify(p, &msg), TStartResult::Started) << msg;
    ASSERT_TRUE(waitFor([this] {
        std::lock_guard lock(list_->Mutex());
        return sub(0).Attempts == 1 && sub(0).InCall == 0;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // many passes
    {
        std::lock_guard lock(list_->Mutex());
        EXPECT_EQ(sub(0).Attempts, 1) << "the interval has not run out";
        EXPECT_EQ(sub(0).Status, ZELAN_LS_BUSY);
    }
    clk.advance(61 * 1000);
    ASSERT_TRUE(waitFor([this] { return finished_ == 1; }));
    EXPECT_EQ(sub(0).Attempts, 2);
    EXPECT_EQ(sub(0).Status, ZELAN_LS_NOTIFIED);
    run_->ReleaseLines();
    run_->StopNotify();
    setClock(nullptr);
}

// The wall clock set back or forward during a run (a time server's correction, a manual
// change, daylight saving): the retry interval and the time limit run on the steady
// clock, and the report's end is the start plus the time the run took.
TEST_F(NotifyRunTest, AWallClockStepNeitherStallsNorCutsTheRun) {
    struct Case {
        const char* name;
        std::string rules;
        int subscribers, maxAttempts, retryMinutes, limitMinutes;
        size_t stepAfterRecords; // the wall clock steps once the log holds this many
        std::int64_t stepMs;
        bool waits;             // after the step nobody is called until the steady advance
        std::int64_t advanceMs; // steady and wall time that passes then
        int records;            // in the log at the end, -1 any
        std::int64_t ranMs;     // the report's end minus its start, -1 not checked
    } cases[] = {
        {"set back an hour, no pause: the calls go on", "*=noanswer", 4, 2, 0, 0, 2, -3600 * 1000,
         false, 0, 8, -1},
        {"set forward an hour: the pause still lasts its minute", "*=busy,notified", 1, 2, 1, 0, 1,
         3600 * 1000, true, 61 * 1000, 2, -1},
        {"set back ten minutes: the pause ends after its minute", "*=busy,notified", 1, 2, 1, 0, 1,
         -600 * 1000, true, 61 * 1000, 2, -1},
        {"set forward an hour: a 5 minute limit still lasts 5 minutes", "*=busy", 1, 1000, 1, 5, 1,
         3600 * 1000, true, 301 * 1000, -1, 301 * 1000},
        {"set back ten minutes: a 2 minute limit ends after 2 minutes", "*=busy", 1, 1000, 1, 2, 1,
         -600 * 1000, true, 121 * 1000, -1, 121 * 1000},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_.reset();
        list_.reset();
        fs::remove(dir_ / "Users.dbf");
        finished_ = 0;
        fs::remove_all(dir_ / "Log"); // each case starts at the same moment: its log's name
        ManualClock clk(DateTime{2026, 3, 1, 10, 5, 0, 0});
        setClock(&clk);
        startDriver(1, c.rules, 0.0001);
        std::vector<std::string> names, numbers;
        for (int i = 0; i < c.subscribers; ++i) {
            names.push_back("Абонент " + std::to_string(i));
            numbers.push_back(std::to_string(5500 + i));
        }
        std::vector<Sub> subs;
        for (size_t i = 0; i < names.size(); ++i)
            subs.push_back({names[i].c_str(), numbers[i].c_str()});
        makeList(subs);
        auto p = params(c.maxAttempts);
        p.RetryInterval = c.retryMinutes;
        p.TimeLimitMinutes = static_cast<std::uint32_t>(c.limitMinutes);
        std::string msg;
        ASSERT_EQ(run_->StartNotify(p, &msg), TStartResult::Started) << msg;
        ASSERT_TRUE(waitFor([&] { return resultLog().size() >= c.stepAfterRecords; }));
        // Steps only the wall clock by stepMs, once the log holds stepAfterRecords records.
        clk.set(clk.now().addMsecs(c.stepMs));
        if (c.waits) {
            const size_t before = resultLog().size();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            QCoreApplication::processEvents();
            EXPECT_EQ(resultLog().size(), before) << "nobody is called before the steady pause";
            EXPECT_EQ(finished_, 0) << "the limit has not passed";
            clk.advance(c.advanceMs);
        }
        EXPECT_TRUE(waitFor([this] { return finished_ > 0; })) << "the run goes on to its end";
        if (c.records >= 0) {
            EXPECT_EQ(static_cast<int>(resultLog().size()), c.records);
        }
        const TTimeLimit t = run_->TimeLimit();
        EXPECT_GE(t.StopTime, t.StartTime) << "the report never ends before it starts";
        if (c.ranMs >= 0) {
            // The run time is measured on the steady clock. With a 5-minute limit and a one-hour
            // forward step it comes to the 301 000 ms advanced, not the step.
            EXPECT_EQ(t.StopTime.toMsecs() - t.StartTime.toMsecs(), c.ranMs);
        }
        run_->ReleaseLines();
        run_->StopNotify();
        setClock(nullptr);
    }
}

// A wall clock set back mid-run leaves the least-tried order as it was: one line, three
// subscribers, each called in turn.
TEST_F(NotifyRunTest, LeastTriedOrderHoldsAcrossAClockSetBack) {
    // One line, three subscribers and four attempts give 12 records. The three names must repeat
    // in list order, both before and after the wall clock is set back ten minutes.
    ManualClock clk(DateTime{2026, 3, 1, 10, 0, 0, 0});
    setClock(&clk);
    startDriver(1, "*=noanswer", 0.0001);
    makeList({{"А", "5501"}, {"Б", "5502"}, {"В", "5503"}});
    std::string msg;
    ASSERT_EQ(run_->StartNotify(params(4), &msg), TStartResult::Started) << msg;
    ASSERT_TRUE(waitFor([this] { return resultLog().size() >= 2; }));
    clk.set(clk.now().addMsecs(-600 * 1000));
    EXPECT_TRUE(waitFor([this] { return finished_ > 0; }));
    const auto log = resultLog();
    ASSERT_EQ(log.size(), 12u);
    for (size_t i = 0; i < log.size(); ++i)
        EXPECT_EQ(log[i].Name, (std::array<const char*, 3>{"А", "Б", "В"})[i % 3]) << i;
    run_->ReleaseLines();
    run_->StopNotify();
    setClock(nullptr);
}

// PrepareSelection at 23:00 unmarks the day-window subscriber and keeps the midnight-crossing one
// and the one without a window. It keeps the notified one too, until OnlyNotNotified is asked for.
TEST_F(NotifyRunTest, SelectionDropsClosedWindowsAndOnRequestTheNotified) {
    makeList({{"Днём", "1"}, {"Ночью", "2"}, {"Всегда", "3"}, {"Оповещён", "4"}});
    auto at = [](int h) { return DateTime{2026, 1, 1, h, 0, 0, 0}; };
    sub(0).TimeWindow = {true, at(8), at(17)};
    sub(1).TimeWindow = {true, at(22), at(6)};
    sub(3).Status = ZELAN_LS_NOTIFIED;
    PrepareSelection(*list_, {}, at(23));
    EXPECT_FALSE(sub(0).Marked);
    EXPECT_TRUE(sub(1).Marked) << "a window across midnight holds the late evening";
    EXPECT_TRUE(sub(2).Marked);
    EXPECT_TRUE(sub(3).Marked);
    PrepareSelection(*list_, {.OnlyNotNotified = true}, at(23));
    EXPECT_FALSE(sub(3).Marked);
    EXPECT_TRUE(sub(2).Marked);
}

// The start drops a marked subscriber outside its time window before counting: the
// counters it shows and the calls leave that one out, the one still "in a call" from
// an earlier run is called, and a cut call of an earlier run no longer stands as the
// last call of one out of attempts.
TEST_F(NotifyRunTest, TheStartLeavesClosedWindowsOutOfTheCallsAndTheCount) {
    ManualClock clk(DateTime{2026, 1, 1, 23, 0, 0, 0});
    setClock(&clk);
    startDriver(1, "");
    makeList({{"Днём", "0101"}, {"Ночью", "0102"}, {"Всегда", "0103"}, {"Исчерпан", "0104"}});
    auto at = [](int h) { return DateTime{2026, 1, 1, h, 0, 0, 0}; };
    sub(0).TimeWindow = {true, at(8), at(17)};
    sub(1).TimeWindow = {true, at(22), at(6)};
    sub(2).InCall = 1;
    // Out of attempts, still marked in a call, with the cut flag left by an earlier run.
    sub(3).Attempts = params().MaxAttempts;
    sub(3).Status = ZELAN_LS_NO_ANSWER;
    sub(3).InCall = 1;
    sub(3).Flags = kFlagCallCut;
    std::string msg;
    ASSERT_EQ(run_->StartNotify(params(), &msg), TStartResult::Started) << msg;
    // Counted at the start: three within their windows, of whom the one out of attempts already
    // counts as not notified.
    EXPECT_EQ(run_->StartCountersText(),
              " Абонентов для оповещения - 3   Оповещено - 0   Не оповещено - 1");
    EXPECT_EQ(static_cast<int>(run_->StartLineViews().size()), run_->LineCount());
    EXPECT_TRUE(waitFor([this] { return finished_ > 0; }));
    EXPECT_FALSE(sub(0).Marked);
    EXPECT_EQ(sub(0).Attempts, 0);
    std::vector<std::string> called;
    for (const auto& r : resultLog())
        called.push_back(r.Name);
    // Only the night-window and windowless subscribers are called; the exhausted one gets no new
    // attempt.
    EXPECT_EQ(called, (std::vector<std::string>{"Ночью", "Всегда"}));
    EXPECT_EQ(run_->CountersText(),
              " Абонентов для оповещения - 3   Оповещено - 2   Не оповещено - 1");
    EXPECT_EQ(sub(3).InCall, 0);
    EXPECT_EQ(sub(3).Flags & kFlagCallCut, 0);
    run_->ReleaseLines();
    run_->StopNotify();
    setClock(nullptr);
}

// A folder the run writes that takes no file refuses the start, naming the folder: a
// read-only program folder, a read-only reports folder, a full disk.
TEST_F(NotifyRunTest, StartRefusedWhileAFolderItWritesTakesNoFile) {
    startDriver(1, "");
    makeList({{"А", "0101"}});
    // A small read-only disk and a small disk that is then filled stand for the two kinds of
    // folder that take no file.
    zelan::testing::SmallDisk readOnly(dir_ / "ro", 256, true);
    zelan::testing::SmallDisk full(dir_ / "full", 256);
    ZELAN_NEED(readOnly.ready() && full.ready(), readOnly.reason() + full.reason());
    full.fill();
    struct Case {
        const char* name;
        std::function<void(TRunParams&)> setup;
        std::string folder;
        std::string reason;
    } cases[] = {
        {"read-only program folder",
         [this](TRunParams& p) { p.ProgramDirectory = (dir_ / "ro").string(); },
         (dir_ / "ro").string(), "Диск доступен только для чтения"},
        {"read-only reports folder",
         [this](TRunParams& p) { p.ReportsDirectory = (dir_ / "ro").string(); },
         (dir_ / "ro").string(), "Диск доступен только для чтения"},
        {"full disk", [this](TRunParams& p) { p.ReportsDirectory = (dir_ / "full").string(); },
         (dir_ / "full").string(), "Недостаточно места на диске"},
    };
    for (auto& c : cases) {
        auto p = params();
        c.setup(p);
        std::string msg;
        // Every case is refused before any call with a message that names the folder and the
        // reason.
        EXPECT_EQ(run_->StartNotify(p, &msg), TStartResult::FolderNotWritable) << c.name;
        EXPECT_EQ(msg, "Нет записи в папку \"" + c.folder + "\": " + c.reason +
                           "! Продолжение работы не возможно!")
            << c.name;
        EXPECT_FALSE(run_->IsRunning()) << c.name;
    }
    ZelanSimGlobalInfo info{};
    zelanSimGetGlobalInfo(&info);
    // None of the refused starts placed a call.
    EXPECT_EQ(info.CallCount, 0);
}

TEST_F(NotifyRunTest, AResultThatCannotBeWrittenStopsTheRunBeforeTheNextCall) {
    zelan::testing::SmallDisk disk(dir_ / "small", 256);
    ZELAN_NEED(disk.ready(), disk.reason());
    // The program folder lies on a small disk that the hook fills right after the first call, so
    // writing that call's result fails.
    const fs::path program = dir_ / "small";
    std::ofstream(program / "Confirm.dat") << "prompt";
    std::ofstream(program / "msg.wav") << zelan::testing::minimalWave(1, 1, 16000, 16);
    setProgramDirectory(program.string());
    startDriver(1, "");
    makeList({{"Первый", "0101"}, {"Второй", "0201"}, {"Третий", "0301"}});
    QStringList failures;
    QObject::connect(run_.get(), &TNotifyRun::recordFailed, run_.get(),
                     [&](const QString& text) { failures << text; });
    // The driver table is per run, so the hooked CallAbonent affects only this run.
    run_->Driver.CallAbonent = &zelan::testing::callThenAfterFirstCall;
    zelan::testing::afterFirstCall() = [&disk] { disk.fill(); };
    auto p = params();
    p.ProgramDirectory = program.string();
    ASSERT_TRUE(runToEnd(p));

    ZelanSimGlobalInfo info{};
    zelanSimGetGlobalInfo(&info);
    EXPECT_EQ(info.CallCount, 1) << "nobody is called after a result was lost";
    const std::string logPath = (program / "Log" / run_->ResultLogName()).string();
    const std::string expected =
        "Ошибка записи журнала результатов \"" + logPath + "\": Недостаточно места на диске";
    EXPECT_EQ(run_->RecordFailure(), expected);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].toStdString(), expected);
    std::error_code ec;
    // The log on disk must hold whole records only: its size is a multiple of kResultRecordSize.
    EXPECT_EQ(fs::file_size(logPath, ec) % kResultRecordSize, 0u) << "whole records only";
    EXPECT_EQ(completed_, 0) << "a stopped run is not a completed one";
}

// The result log's disk fills up while six lines are busy: the 45th record no longer
// fits. What the run counts as done (the counters, the report, a state dump) is what the
// log holds: a call without its record counts as never made.
TEST_F(NotifyRunTest, WhatTheRunCountsIsWhatTheResultLogHolds) {
    const fs::path logDir = dir_ / "Log";
    zelan::testing::SmallDisk disk(logDir, 64);
    ZELAN_NEED(disk.ready(), disk.reason());
    disk.fill();
    // One page left, and it goes to the result log: 44 records of 92 bytes fit in it.
    const auto page = static_cast<std::uintmax_t>(::sysconf(_SC_PAGESIZE));
    // The arithmetic below needs 4096-byte pages.
    ASSERT_EQ(page, 4096u);
    // Shrinking the filler by one page frees exactly that page for the result log.
    fs::resize_file(logDir / "filler", fs::file_size(logDir / "filler") - page);
    startDriver(6, "");
    std::vector<std::string> names, numbers;
    std::vector<Sub> subs;
    for (int i = 0; i < 60; ++i) {
        names.push_back("Абонент " + std::to_string(i));
        numbers.push_back(std::to_string(5000 + i));
    }
    for (int i = 0; i < 60; ++i)
        subs.push_back({names[size_t(i)].c_str(), numbers[size_t(i)].c_str()});
    makeList(subs);
    ASSERT_TRUE(runToEnd(params(1)));

    const auto log = resultLog();
    // 44 records take 4048 bytes; a 45th would need 4140, more than the 4096-byte page.
    ASSERT_EQ(log.size(), 44u);
    EXPECT_NE(run_->RecordFailure(), "");
    ZelanSimGlobalInfo info{};
    zelanSimGetGlobalInfo(&info);
    // Six lines were in calls when writing failed, so the driver placed more calls than the log
    // holds.
    EXPECT_GT(info.CallCount, 45) << "other lines were busy when the record was lost";
    int notified = 0, attempts = 0;
    std::vector<TReportSubscriber> rows;
    for (int i = 0; i < list_->GetCount(); ++i) {
        const TUserListItem& s = sub(i);
        notified += s.Status == ZELAN_LS_NOTIFIED;
        attempts += s.Attempts;
        EXPECT_EQ(s.InCall, 0) << s.FIO;
        rows.push_back({s.Marked, s.FIO, s.TLF, s.Comment, s.LastCallTime, s.Status, s.Attempts});
    }
    EXPECT_EQ(notified, 44);
    EXPECT_EQ(attempts, 44) << "every attempt counted has its record";
    EXPECT_EQ(run_->CountersText(),
              " Абонентов для оповещения - 60   Оповещено - 44   Не оповещено - 0");
    // The 16 subscribers without a record count as never called, so a repeat is offered to them.
    EXPECT_EQ(run_->NotNotifiedCount(), 16);

    // The report, on a disk that has room.
    TReportRequest q;
    q.templatePath = paths::join(paths::executableDir(), "report.dat");
    q.reportsDir = (dir_ / "Reports").string();
    q.resultLogPath = (logDir / run_->ResultLogName()).string();
    q.subscribers = rows;
    // Statuses are printed as numbers, which is enough for the counts checked here.
    q.lineStateName = [](std::int32_t code) { return std::to_string(code); };
    TLogCache cache;
    const std::string report = WriteNotifyReport(q, cache);
    ASSERT_FALSE(report.empty());
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(report));
    wb.SetActiveSheet(1);
    EXPECT_EQ(wb.GetCellText(5, 1), "Оповещено абонентов: 44");
    EXPECT_EQ(wb.GetCellText(6, 1), "Не оповещено абонентов: 16");
    wb.SetActiveSheet(5);
    // Sheet 5 lists the log's calls from row 9: the 44th call sits at 9 + 43, and the row after it
    // is empty.
    EXPECT_NE(wb.GetCellText(9 + 43, 3), "");
    EXPECT_EQ(wb.GetCellText(9 + 44, 3), "") << "every call of the log, no more";

    // The state dump.
    const std::string dump = (dir_ / "state.znsd").string();
    ASSERT_TRUE(SaveNotifyState(dump, *list_));
    const std::string bytes = readAll(dump);
    ASSERT_EQ(bytes.size(), 60 * kNotifyStateRecordSize);
    int dumpNotified = 0, dumpAttempts = 0;
    for (size_t pos = 0; pos < bytes.size(); pos += kNotifyStateRecordSize) {
        const auto r =
            decodeNotifyStateRecord(reinterpret_cast<const std::uint8_t*>(bytes.data()) + pos);
        dumpNotified += r.Status == ZELAN_LS_NOTIFIED;
        dumpAttempts += r.Attempts;
    }
    EXPECT_EQ(dumpNotified, 44);
    EXPECT_EQ(dumpAttempts, 44);

    // The event log says that the run stopped and why, in a line of its own.
    const std::string events = cp1251::toUtf8(readAll(dir_ / SysLogFileName()));
    // The reason is written as a line of its own, ended by a carriage return.
    EXPECT_NE(events.find("Оповещение остановлено: Недостаточно места на диске\r"),
              std::string::npos)
        << events;
    run_->ReleaseLines();
    run_->StopNotify();
}

// A start refused because the result log's folder takes no file never began: the event
// log holds the refusal and no start.
TEST_F(NotifyRunTest, ARefusedStartLogsTheRefusalNotAStart) {
    zelan::testing::SmallDisk readOnly(dir_ / "Log", 64, true);
    ZELAN_NEED(readOnly.ready(), readOnly.reason());
    startDriver(1, "");
    makeList({{"А", "0101"}});
    std::string msg;
    EXPECT_EQ(run_->StartNotify(params(), &msg), TStartResult::FolderNotWritable);
    const std::string events = cp1251::toUtf8(readAll(dir_ / SysLogFileName()));
    // The refusal comes before the start is logged.
    EXPECT_EQ(events.find("Оповещение начато"), std::string::npos) << events;
    EXPECT_NE(events.find("Диск доступен только для чтения! Продолжение работы не возможно!\r"),
              std::string::npos)
        << events;
}

namespace {

// A driver call that blocks until the test lets it go, as a real driver may.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool armed = false, entered = false, open = false;
    // Blocks only the first caller after arming: it clears armed so later calls pass straight
    // through, sets entered for the waiting test, and holds until open is set.
    void pass() {
        std::unique_lock lock(mutex);
        if (!armed)
            return;
        armed = false;
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
};
// Plain function pointers cannot capture state, so both hooks share this global gate.
Gate gate;
std::int32_t blockingState(TLineStateBuffer* buffer) {
    gate.pass();
    return GetLineState(buffer);
}
std::int32_t blockingCall(std::int32_t board, std::int32_t channel, const char* dial,
                          std::int32_t mode, std::int32_t message, std::int32_t confirm,
                          std::int32_t method) {
    gate.pass();
    return CallAbonent(board, channel, dial, mode, message, confirm, method);
}

} // namespace

TEST_F(NotifyRunTest, WindowsTakeTheListWhileADriverCallBlocks) {
    startDriver(1, "");
    // For each of the two driver entry points in turn, the worker is held inside that call while
    // another thread must still be able to lock the list. This shows that the list's mutex is not
    // held across driver calls.
    for (const char* call : {"GetLineState", "CallAbonent"}) {
        makeList({{"А", "0101"}});
        finished_ = 0;
        const bool onCall = std::string(call) == "CallAbonent";
        run_->Driver.GetLineState = onCall ? &GetLineState : &blockingState;
        run_->Driver.CallAbonent = onCall ? &blockingCall : &CallAbonent;
        {
            // The gate is armed under its mutex before the start, so the worker's first call
            // through the hook is the one that blocks.
            std::lock_guard lock(gate.mutex);
            gate.entered = gate.open = false;
            gate.armed = true;
        }
        std::string msg;
        ASSERT_EQ(run_->StartNotify(params(), &msg), TStartResult::Started) << msg;
        {
            std::unique_lock lock(gate.mutex);
            ASSERT_TRUE(gate.cv.wait_for(lock, std::chrono::seconds(30), [] {
                return gate.entered;
            })) << call;
        }
        // Another thread, as the window thread would: the list must be free.
        bool took = false;
        std::thread window([&] {
            if (list_->Mutex().try_lock()) {
                took = true;
                list_->Mutex().unlock();
            }
        });
        window.join();
        EXPECT_TRUE(took) << call << " is made while the worker holds the list";
        {
            std::lock_guard lock(gate.mutex);
            gate.open = true;
        }
        // Opening the gate lets the blocked call finish, and the run ends normally before the next
        // entry point is tried.
        gate.cv.notify_all();
        EXPECT_TRUE(waitFor([this] { return finished_ > 0; })) << call;
        EXPECT_EQ(sub(0).Status, ZELAN_LS_NOTIFIED) << call;
        run_->ReleaseLines();
        run_->StopNotify();
        // The run and the list are rebuilt for each entry point, with the hooks set anew.
        run_.reset();
        list_.reset();
        fs::remove(dir_ / "Users.dbf");
    }
}
