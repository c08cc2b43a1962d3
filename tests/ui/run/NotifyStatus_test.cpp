/*
 * Drives the notification status window against the simulated telephony driver and checks how it
 * shows lines, orders focus, sets listening and output volume, stops and saves a run, writes
 * reports and offers a repeat. The fixture gives each test a fresh temporary program directory,
 * points the simulator at an ini file, initialises the driver, fills a two-subscriber list and
 * wires a run, the window and a dialog hook that records every question and returns a chosen
 * answer. Tests start a run, wait on driver or run state by pumping the Qt event loop, act through
 * buttons or close, then inspect simulator line info, the list, report workbooks and recorded
 * dialogs.
 */
#include "DriverHooks.h"
#include "FileDialogProbe.h"
#include "SmallDisk.h"
#include "TabOrder.h"
#include "UiTestSupport.h"
#include "WaveBytes.h"
#include "run/NotifyStatus.h"

#include "common/Progress.h"
#include "common/RPDialog.h"
#include "run/InputGain.h"

#include <Cp1251.h>
#include <Paths.h>
#include <logs/EventLog.h>
#include <report/Workbook.h>
#include <run/NotifyState.h>
#include <sim_control.h>
#include <subscribers/UserList.h>
#include <texts/LanguageTexts.h>
#include <texts/LineState.h>
#include <zelan.h>

#include <gtest/gtest.h>

#include "FakeAudio.h"

#include <QApplication>
#include <QLabel>

#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "OutsidePrograms.h"
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// Registering at static initialisation puts the Qt environment around every test in the binary;
// gtest owns the object, and the pointer is kept only so the call has somewhere to go.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// Polls a condition while pumping Qt events, so signals queued by the run's threads reach their
// slots; gives up after 60 seconds of steady-clock time and returns false, which callers wrap in
// ASSERT_TRUE or ignore when a timeout is an accepted outcome.
bool waitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QApplication::processEvents();
        // The short sleep keeps the loop from spinning a core while the driver's own threads make
        // progress.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // One more pass after success delivers events posted by the same step that made the condition
    // true.
    QApplication::processEvents();
    return true;
}

// Board 0 is always queried; the struct is value-initialised and the call's return code is not
// checked.
ZelanSimLineInfo lineInfo(int channel) {
    ZelanSimLineInfo i{};
    zelanSimGetLineInfo(0, channel, &i);
    return i;
}

class StatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps parallel processes and separate tests from sharing
        // files; remove_all clears anything left by an earlier run of the same test.
        dir_ = fs::temp_directory_path() /
               ("zelan_st_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        setProgramDirectory(dir_.string());
        // StartRun looks for this file: StartRefusalShowsItsError deletes it and gets
        // NoConfirmFile.
        std::ofstream(dir_ / "Confirm.dat") << "prompt";
        // A minimal wave file is enough for the message the run is given in params().
        std::ofstream(dir_ / "msg.wav") << zelan::testing::minimalWave(1, 1, 16000, 16);
        // Two channels on one board match the two line setups below, and the rules make 0103 and
        // 0109 not answer, so of the two subscribers only 0101 can be notified.
        std::ofstream(dir_ / "sim.ini")
            << "[Simulator]\nTimeScale=0.01\nInitMs=0\nStartMs=0\n[Board1]\nChannels=2\n"
               "[Rules]\n*0103=noanswer\n*0109=noanswer\n";
        // The simulator file has to be chosen before InitDll starts the driver.
        ASSERT_EQ(zelanSimUseFile((dir_ / "sim.ini").string().c_str()), 0);
        ASSERT_EQ(InitDll(dir_.string().c_str()), 0);
        // Initialisation finishes asynchronously; the test waits for the program state to report
        // it done before touching lines.
        ASSERT_TRUE(waitFor([] {
            TProgrammState ps{};
            GetProgrammState(&ps);
            return ps.State == ZELAN_PS_INITIALISED;
        }));
        list_ = std::make_unique<TUserList>((dir_ / "Users.dbf").string());
        // Index 0 answers and index 1 matches a noanswer rule; most tests below rely on this
        // one-notified, one-not split.
        const char* subs[][2] = {{"Иванов", "0101"}, {"Молчун", "0103"}};
        int id = 1;
        for (auto& s : subs) {
            TUserListItem it;
            it.ID = id++;
            it.FIO = s[0];
            it.TLF = s[1];
            list_->AddItem(it);
        }
        // Every subscriber is marked so a run calls both.
        for (int i = 0; i < list_->GetCount(); ++i)
            list_->GetItem(i)->Marked = true;
        run_ = std::make_unique<TNotifyRun>(*list_);
        // Two line setups: the second is put on channel 1 and the first keeps its default.
        std::vector<TRunLineSetup> lines(2);
        lines[1].Channel = 1;
        run_->SetLines(lines);
        win_ = std::make_unique<TNotifyStatus>(*run_, *list_);
        win_->ProgramDirectory = dir_.string();
        win_->ReportsDirectory = (dir_ / "Reports").string();
        // Replaces the window's modal questions: each call is recorded as "caption|text" and
        // answered with answer_, which tests set before each action.
        win_->Dialog = [this](const std::string& text, const std::string& caption, int, int) {
            dialogs_.push_back(caption + "|" + text);
            return answer_;
        };
        // The window is the connection's context object, so the counter is bumped on the window's
        // thread even when the run emits from another; finished_ is what tests wait on for a run's
        // end.
        QObject::connect(run_.get(), &TNotifyRun::notificationFinished, win_.get(),
                         [this] { ++finished_; });
    }
    // Window, run and list go before ShutdownDll, then the simulator file is unset and the
    // directory removed.
    void TearDown() override {
        win_.reset();
        run_.reset();
        list_.reset();
        ShutdownDll();
        zelanSimUseFile(nullptr);
        fs::remove_all(dir_);
    }
    // Short pauses keep runs quick; attempts is the per-subscriber retry limit passed to the run.
    TRunParams params(int attempts = 3) const {
        TRunParams p;
        p.ProgramDirectory = dir_.string();
        p.MessageWaveFile = (dir_ / "msg.wav").string();
        p.MaxAttempts = attempts;
        p.PassPauseMs = 5;
        p.StartPollPauseMs = 5;
        return p;
    }
    // The error_code overload turns a missing Reports folder into an empty walk, so the count is
    // zero instead of an exception.
    int reportCount() const {
        int n = 0;
        std::error_code ec;
        for (auto& e : fs::directory_iterator(dir_ / "Reports", ec))
            n += e.path().extension() == ".xlsx";
        return n;
    }

    fs::path dir_;
    std::unique_ptr<TUserList> list_;
    std::unique_ptr<TNotifyRun> run_;
    std::unique_ptr<TNotifyStatus> win_;
    std::vector<std::string> dialogs_;
    // Dialogs are accepted unless a test says otherwise.
    int answer_ = mrYes;
    int finished_ = 0;
};

} // namespace

TEST_F(StatusTest, SecondListenButtonSwitchesTheFirstOffFirst) {
    // Rows can be built without a run, so listening can be switched on idle lines.
    win_->BuildRows(2);
    ASSERT_EQ(win_->Rows().size(), 2u);
    auto b0 = win_->Rows()[0]->btnListen;
    auto b1 = win_->Rows()[1]->btnListen;
    b0->click();
    EXPECT_TRUE(b0->isChecked());
    EXPECT_TRUE(b0->font().bold());
    EXPECT_EQ(lineInfo(0).Listening, 1);
    b1->click();
    EXPECT_FALSE(b0->isChecked());
    EXPECT_FALSE(b0->font().bold());
    EXPECT_EQ(lineInfo(0).Listening, 0);
    EXPECT_EQ(lineInfo(1).Listening, 1);
    // A checked button toggles off on a second click and stops its line.
    b1->click(); // raised again
    EXPECT_EQ(lineInfo(1).Listening, 0);
}

// Tab in reading order: each line's Прослушать top down, then the bottom row left
// to right (Усиление, Сохранить и прекратить, Прекратить оповещение).
TEST_F(StatusTest, TabGoesInReadingOrder) {
    win_->BuildRows(2);
    win_->show();
    QApplication::setActiveWindow(win_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(win_.get()));
    // Focus starts on a known widget so the walk does not depend on where the window put it.
    win_->BExit->setFocus();
    std::vector<QWidget*> walk = zelan::test::tabWalk();
    // Widgets that cannot take the focus drop out by themselves; the rest in order.
    const std::vector<QWidget*> expected = {win_->Rows()[0]->btnListen,
                                            win_->Rows()[1]->btnListen,
                                            win_->tbVolume,
                                            win_->LMDSpeedButton2,
                                            win_->bSave,
                                            win_->BExit};
    // Keeps only the expected widgets, so the comparison checks their relative order alone; names
    // are compared first for a readable failure, pointers second for identity.
    std::erase_if(walk, [&](QWidget* w) {
        return std::find(expected.begin(), expected.end(), w) == expected.end();
    });
    EXPECT_EQ(zelan::test::namesOf(walk), zelan::test::namesOf(expected));
    EXPECT_EQ(walk, expected);
    // Nothing else is left out or out of its place, and Shift+Tab goes back.
    zelan::test::expectTabInReadingOrder(win_.get());
}

// The dump's save dialog only chooses: no rename, delete or new folder in ZNSD.
TEST_F(StatusTest, TheDumpDialogIsReadOnly) {
    answer_ = mrYes;
    // The window is rebuilt anyway; the new one keeps its built-in save dialog, which the probe
    // below observes.
    win_->AskSaveFile = nullptr;
    win_.reset();
    win_ = std::make_unique<TNotifyStatus>(*run_, *list_); // with its own dialog
    win_->ProgramDirectory = dir_.string();
    win_->ReportsDirectory = (dir_ / "Reports").string();
    win_->Dialog = [](const std::string&, const std::string&, int, int) { return mrYes; };
    // An empty string from this hook means the dump was written, so the stop goes ahead.
    win_->SaveNotifyState = [](const std::string&) { return std::string(); };
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    // The probe records how the next file dialog is shown; the folder must be ZNSD inside the
    // program directory.
    zelan::test::FileDialogProbe probe;
    win_->bSave->click();
    ASSERT_TRUE(probe.seen.shown);
    EXPECT_EQ(probe.seen.folder, (dir_ / "ZNSD").string());
    EXPECT_TRUE(probe.seen.readOnly);
    EXPECT_FALSE(probe.seen.canChange);
    EXPECT_TRUE(probe.seen.baitKept);
}

TEST_F(StatusTest, ClosingStopsListeningFreesLinesReportsAndStops) {
    int stopped = 0;
    QObject::connect(win_.get(), &TNotifyStatus::stopped, [&] { ++stopped; });
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    EXPECT_TRUE(win_->isVisible());
    EXPECT_EQ(lineInfo(0).Assigned, 1);
    // Waiting until the silent subscriber is in a call makes the close cut a live call instead of
    // stopping an idle run.
    ASSERT_TRUE(waitFor([this] {
        std::lock_guard lock(list_->Mutex());
        return list_->GetItem(1)->InCall == 1;
    }));
    win_->Rows()[1]->btnListen->click();
    EXPECT_EQ(lineInfo(1).Listening, 1);
    win_->close();
    EXPECT_EQ(lineInfo(1).ListenLevel, 128);
    EXPECT_EQ(lineInfo(1).Listening, 0);
    EXPECT_EQ(lineInfo(0).Assigned, 0);
    EXPECT_EQ(lineInfo(1).Assigned, 0);
    // Close stops the run synchronously: by the time it returns, lines are free, the run has
    // stopped, stopped fired once and one report is written.
    EXPECT_FALSE(run_->IsRunning());
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(reportCount(), 1);
    EXPECT_FALSE(win_->ReportFileName().empty());
    // The results stay for the end's question; without a repeat they are reset.
    ASSERT_TRUE(waitFor([this] { return finished_ == 1; }));
    // With No, the first subscriber's Status goes back to 0.
    answer_ = mrNo;
    win_->HandleNotificationFinished();
    EXPECT_EQ(list_->GetItem(0)->Status, 0) << "the stop resets the results";
    win_->close(); // a second close does nothing more
    EXPECT_EQ(stopped, 1);
}

TEST_F(StatusTest, ExitAsksAndNoKeepsTheRun) {
    // The confirmation decides: No leaves both the window and the run as they were, and the exact
    // caption and wording are checked.
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    answer_ = mrNo;
    win_->BExit->click();
    EXPECT_TRUE(win_->isVisible());
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0], "Подтверждение!|Вы действительно хотите прекратить оповещение?");
    answer_ = mrYes;
    win_->BExit->click();
    EXPECT_FALSE(win_->isVisible());
    EXPECT_FALSE(run_->IsRunning());
}

TEST_F(StatusTest, SaveAndStopWithCancelledFileStillStops) {
    std::vector<std::string> saved;
    std::vector<bool> savedWhileRunning;
    std::string askedDir;
    // Returning an empty path is a cancelled dialog; the asked folder is recorded to check it is
    // ZNSD.
    win_->AskSaveFile = [&](const std::string& dir, const std::string&) {
        askedDir = dir;
        return std::string();
    };
    win_->SaveNotifyState = [&](const std::string& f) {
        saved.push_back(f);
        savedWhileRunning.push_back(run_->IsRunning());
        return std::string();
    };
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    win_->bSave->click();
    // Cancel skips the dump entirely but the folder is still created and the run still stops.
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(askedDir, (dir_ / "ZNSD").string());
    EXPECT_TRUE(fs::is_directory(dir_ / "ZNSD"));
    EXPECT_FALSE(win_->isVisible());
    EXPECT_FALSE(run_->IsRunning());

    // A chosen name is turned into a path with the .znsd extension.
    win_->AskSaveFile = [&](const std::string& dir, const std::string& name) {
        return dir + "/" + name + ".znsd";
    };
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    win_->bSave->click();
    // Tried while the run goes on (a failure keeps it going), then written again once
    // the calls under way are cut: the dump that stays holds what the log holds.
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0], saved[1]);
    EXPECT_EQ(savedWhileRunning, (std::vector<bool>{true, false}));
    EXPECT_FALSE(win_->isVisible());
}

// A dump that cannot be written is said with the system's reason and logged, and
// the run goes on until the operator stops it without the dump or it is written.
TEST_F(StatusTest, UnwrittenDumpIsSaidAndTheRunGoesOnUntilTheOperatorDecides) {
    // Each case breaks the dump folder in its own way and gives the reason text the window must
    // report.
    struct Case {
        const char* name;
        std::function<std::unique_ptr<zelan::testing::SmallDisk>(const fs::path&)> fault;
        const char* reason;
    };
    const Case cases[] = {
        {"read-only folder",
         [](const fs::path& d) { return std::make_unique<zelan::testing::SmallDisk>(d, 64, true); },
         "Диск доступен только для чтения"},
        {"full folder",
         [](const fs::path& d) {
             auto disk = std::make_unique<zelan::testing::SmallDisk>(d, 64);
             disk->fill();
             return disk;
         },
         "Недостаточно места на диске"},
        {"a file in the folder's place",
         [](const fs::path& d) {
             // A plain file at the folder's path makes every write under it fail, and no disk is
             // needed, so the case returns null.
             std::ofstream(d) << "not a folder";
             return std::unique_ptr<zelan::testing::SmallDisk>();
         },
         "Часть пути не является папкой"},
    };
    std::vector<int> answers;
    // Answers are taken front-first from the queue; once it is empty every question gets No.
    win_->Dialog = [&](const std::string& text, const std::string& caption, int, int) {
        dialogs_.push_back(caption + "|" + text);
        const int a = answers.empty() ? mrNo : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return a;
    };
    const fs::path znsd = dir_ / "ZNSD";
    const std::string dump = (znsd / "d1.znsd").string();
    win_->AskSaveFile = [&](const std::string&, const std::string&) { return dump; };
    TRunParams p = params();
    p.RetryInterval = 60; // the one who does not answer waits: the run goes on
    for (const Case& c : cases) {
        // Each case starts with no ZNSD, so the previous case's file or disk cannot leak into the
        // next.
        fs::remove_all(znsd);
        auto disk = c.fault(znsd);
        if (disk)
            ZELAN_NEED(disk->ready(), disk->reason());
        // Removing the log leaves only this case's entries to search.
        fs::remove(dir_ / "ZelanSys.log");
        dialogs_.clear();
        ASSERT_EQ(win_->StartRun(p), TStartResult::Started) << c.name;

        // Stop and save, yes; then the failure: do not stop without the dump.
        answers = {mrYes, mrNo};
        QTest::mouseClick(win_->bSave, Qt::LeftButton);
        const std::string said =
            "Состояние оповещения не сохранено в файл \"" + dump + "\": " + c.reason;
        // Two questions: the stop confirmation, then the error that joins the dump path and the
        // system's reason and asks whether to stop without the dump.
        ASSERT_EQ(dialogs_.size(), 2u) << c.name;
        EXPECT_EQ(dialogs_[1], "Ошибка!|" + said + "!\nПрекратить оповещение без сохранения?")
            << c.name;
        EXPECT_TRUE(win_->isVisible()) << c.name << ": the run goes on";
        EXPECT_TRUE(run_->IsRunning()) << c.name;
        // The failed save leaves no partial file behind.
        EXPECT_FALSE(fs::is_regular_file(dump)) << c.name;
        // The log is CP1251, so it is converted to UTF-8 before searching for the reason text.
        const auto log = paths::readFile((dir_ / "ZelanSys.log").string());
        ASSERT_TRUE(log) << c.name << ": the failure is logged";
        EXPECT_NE(cp1251::toUtf8(*log).find(c.reason), std::string::npos) << c.name;

        // Again, now stopping without the dump.
        answers = {mrYes, mrYes};
        QTest::mouseClick(win_->bSave, Qt::LeftButton);
        // Two more questions bring the total to four; this time Yes to the error stops the run
        // with no dump.
        EXPECT_EQ(dialogs_.size(), 4u) << c.name;
        EXPECT_FALSE(win_->isVisible()) << c.name;
        EXPECT_FALSE(run_->IsRunning()) << c.name;
        // The disk is released before its folder is removed.
        disk.reset();
        fs::remove_all(znsd);
    }

    // Once the folder takes it, the dump is written and the run stops.
    ASSERT_EQ(win_->StartRun(p), TStartResult::Started);
    dialogs_.clear();
    answers = {mrYes};
    QTest::mouseClick(win_->bSave, Qt::LeftButton);
    EXPECT_EQ(dialogs_.size(), 1u);
    // One record per subscriber: two subscribers make a file of exactly two records.
    EXPECT_EQ(fs::file_size(dump), 2 * kNotifyStateRecordSize);
    EXPECT_FALSE(run_->IsRunning());
}

TEST_F(StatusTest, FinishedRunOffersTheRepeatForThoseNotNotified) {
    int repeat = 0;
    QObject::connect(win_.get(), &TNotifyStatus::repeatRequested, [&] { ++repeat; });
    // With one attempt the run ends on its own: 0101 is notified and 0103 is not.
    ASSERT_EQ(win_->StartRun(params(1)), TStartResult::Started);
    ASSERT_TRUE(waitFor([this] { return finished_ == 1; }));
    answer_ = mrYes;
    // Yes to the end's question asks for a repeat of those not notified; the message must count
    // one.
    win_->HandleNotificationFinished();
    ASSERT_FALSE(dialogs_.empty());
    EXPECT_NE(dialogs_.back().find("Не оповещено абонентов: 1"), std::string::npos)
        << dialogs_.back();
    EXPECT_TRUE(waitFor([&] { return repeat == 1; })) << "the repeat follows the answer";
    EXPECT_EQ(reportCount(), 1) << "the report is saved before the repeat";
    {
        // It states when the run ended: after it started, the same day.
        TWorkbook report;
        // Sheet 1, column 1: row 2 holds the started time and row 3 the ended time, each after its
        // label and ": ".
        ASSERT_TRUE(report.Open(win_->ReportFileName()));
        report.SetActiveSheet(1);
        const auto& t = texts().zelan;
        const std::string started = report.GetCellText(2, 1), ended = report.GetCellText(3, 1);
        // rfind with position 0 only matches at the start, so this is a prefix check.
        ASSERT_EQ(started.rfind(t.textAlarmStarted + ": ", 0), 0u) << started;
        ASSERT_EQ(ended.rfind(t.textAlarmEnded + ": ", 0), 0u) << ended;
        const std::string from = started.substr(t.textAlarmStarted.size() + 2),
                          to = ended.substr(t.textAlarmEnded.size() + 2);
        // The first ten characters are compared as the day, and a plain string comparison orders
        // the times, which holds for the fixed-width timestamps the report writes.
        EXPECT_EQ(to.substr(0, 10), from.substr(0, 10)) << ended;
        EXPECT_GE(to, from) << ended;
    }
    // The repeat narrows the selection: the notified subscriber is unmarked, the other keeps its
    // mark with attempts reset and flag bit 4 set.
    EXPECT_FALSE(list_->GetItem(0)->Marked) << "the notified one leaves the selection";
    EXPECT_TRUE(list_->GetItem(1)->Marked);
    EXPECT_EQ(list_->GetItem(1)->Attempts, 0);
    EXPECT_EQ(list_->GetItem(1)->Flags & 4, 4);
    ASSERT_EQ(win_->StartRun(params(1)), TStartResult::Started) << "the repeat starts";
    ASSERT_TRUE(waitFor([this] { return finished_ == 2; }));
    // No at the second end closes the window, leaving one report per run.
    answer_ = mrNo;
    win_->HandleNotificationFinished();
    EXPECT_FALSE(win_->isVisible()) << "No closes the window, which stops the run";
    EXPECT_EQ(reportCount(), 2);
}

TEST_F(StatusTest, StartRefusalShowsItsError) {
    // Without the confirm file the run is refused with an error question and the window never
    // shows.
    fs::remove(dir_ / "Confirm.dat");
    EXPECT_EQ(win_->StartRun(params()), TStartResult::NoConfirmFile);
    ASSERT_EQ(dialogs_.size(), 1u);
    EXPECT_EQ(dialogs_[0].substr(0, dialogs_[0].find('|')), "Ошибка!");
    EXPECT_FALSE(win_->isVisible());
}

// The report is shown after the run's end has been announced (the stop's end is
// asked about once the stop is through), never from inside the stop.
TEST_F(StatusTest, ReportQuestionAndAutomaticDisplay) {
    std::vector<std::string> shown;
    bool stopDone = false, shownAfterStop = true;
    QObject::connect(win_.get(), &TNotifyStatus::stopped, [&] { stopDone = true; });
    // shownAfterStop stays true only if every display happened after the stopped signal with the
    // run already stopped.
    win_->ShowReport = [&](const std::string& f) {
        shown.push_back(f);
        shownAfterStop = shownAfterStop && stopDone && !run_->IsRunning();
    };
    // Here the run's end goes straight to the window's handler, so the end question comes on its
    // own.
    QObject::connect(run_.get(), &TNotifyRun::notificationFinished, win_.get(),
                     [this] { win_->HandleNotificationFinished(); });
    // Cases: asked and declined writes nothing; asked and accepted writes but does not show;
    // auto-save writes without asking and, with auto-show, displays.
    struct Case {
        const char* name;
        bool autoSave, autoShow;
        int answer;
        bool written;
    } cases[] = {
        {"asked and declined: nothing", false, true, mrNo, false},
        {"asked and accepted", false, false, mrYes, true},
        {"saved without asking and shown", true, true, mrNo, true},
    };
    int reports = 0;
    for (auto& c : cases) {
        ASSERT_EQ(win_->StartRun(params()), TStartResult::Started) << c.name;
        win_->Options.ReportAutoSave = c.autoSave;
        win_->Options.ReportAutoShow = c.autoShow;
        shown.clear();
        dialogs_.clear();
        stopDone = false;
        // Captures the case by reference; the repeat question, recognised by its text, is always
        // refused so no new run starts.
        win_->Dialog = [&](const std::string& text, const std::string& caption, int, int) {
            dialogs_.push_back(caption + "|" + text);
            return text.find("повторное") != std::string::npos ? mrNo : c.answer;
        };
        win_->close();
        reports += c.written ? 1 : 0;
        EXPECT_EQ(reportCount(), reports) << c.name;
        // Right after close only the save question can have been asked, and only without
        // auto-save.
        EXPECT_EQ(dialogs_.size(), c.autoSave ? 0u : 1u) << c.name << ": the save question";
        // The end's announcement comes after the stop through the event loop, raising the count to
        // 1 with auto-save or 2 without.
        ASSERT_TRUE(waitFor([&] { return dialogs_.size() == (c.autoSave ? 1u : 2u); }))
            << c.name << ": the end is announced after the stop";
        EXPECT_NE(dialogs_.back().find("повторное"), std::string::npos) << c.name;
        // Bounding the wait to about 50 checks of roughly 2 ms each keeps a display that never
        // comes from costing 60 seconds.
        int spins = 0; // a display would come at once after the question
        waitFor([&] { return !shown.empty() || ++spins > 50; });
        EXPECT_EQ(shown.size(), c.written && c.autoShow ? 1u : 0u) << c.name;
        EXPECT_TRUE(shownAfterStop) << c.name;
        EXPECT_FALSE(run_->IsRunning()) << c.name;
    }
}

// The report of a stop is written off the window thread: the windows keep running
// their timers and show its progress, while the run's end waits for the stop.
TEST_F(StatusTest, TheStopsReportLetsTheWindowsRunAndShowsItsProgress) {
    // Enough marked subscribers for a report that takes a while.
    for (int i = 0; i < 20000; ++i) {
        TUserListItem it;
        it.ID = 100 + i;
        it.FIO = "Абонент " + std::to_string(i);
        it.TLF = "#1" + std::to_string(5550000 + i);
        it.Marked = true;
        list_->AddItem(it);
    }
    // Marks the two fixture subscribers too, giving 20002 to report.
    for (int i = 0; i < list_->GetCount(); ++i)
        list_->GetItem(i)->Marked = true;
    win_->Options.ReportAutoSave = true;
    QObject::connect(run_.get(), &TNotifyRun::notificationFinished, win_.get(),
                     [this] { win_->HandleNotificationFinished(); });
    bool stopDone = false;
    QObject::connect(win_.get(), &TNotifyStatus::stopped, [&] { stopDone = true; });
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    int ticksInReport = 0;
    bool askedInReport = false;
    QString caption;
    QTimer timer;
    // Every 5 ms while the progress window exists and the stop is not through, counts a tick,
    // keeps its title and notes whether any question was asked meanwhile.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (stopDone || !Progress())
            return;
        ++ticksInReport;
        caption = Progress()->windowTitle();
        askedInReport = askedInReport || !dialogs_.empty();
    });
    timer.start(5);
    // close blocks until the stop is done; ticks counted during it show the event loop kept
    // running while the report was written.
    win_->close();
    timer.stop();
    EXPECT_GT(ticksInReport, 0) << "the window thread ran while the report was written";
    EXPECT_TRUE(caption.startsWith(QString::fromStdString(texts().zelan.textReportCreation)))
        << caption.toStdString();
    EXPECT_FALSE(askedInReport) << "the run's end is not announced from inside the stop";
    // The progress window is gone once the stop returns.
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_EQ(reportCount(), 1);
}

// A close that comes while the report of a run's end is written is refused: the
// stop would write a second report beside it.
TEST_F(StatusTest, ACloseWhileTheEndsReportIsWrittenIsRefused) {
    for (int i = 0; i < 20000; ++i) {
        TUserListItem it;
        it.ID = 100 + i;
        it.FIO = "Абонент " + std::to_string(i);
        it.TLF = "#1" + std::to_string(5550000 + i);
        list_->AddItem(it);
    }
    win_->Options.ReportAutoSave = true;
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    int tries = 0, closed = 0;
    QTimer timer;
    // While the progress window of the end's report is up, tries to close the window every 5 ms
    // and counts how many closes went through.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!Progress())
            return;
        ++tries;
        closed += win_->close() ? 1 : 0;
    });
    timer.start(5);
    // SaveNotifyLog is called directly and returns a non-empty string; the timer fires inside it.
    EXPECT_FALSE(win_->SaveNotifyLog().empty());
    timer.stop();
    EXPECT_GT(tries, 0);
    // Every close during the report was refused, so the window stayed and the run kept going with
    // a single report.
    EXPECT_EQ(closed, 0);
    EXPECT_TRUE(win_->isVisible());
    EXPECT_TRUE(run_->IsRunning());
    EXPECT_EQ(reportCount(), 1);
    // Once the report is written an ordinary close stops the run.
    win_->close();
    EXPECT_FALSE(run_->IsRunning());
}

// A key pressed to dismiss something must not end an emergency notification: only
// the stop buttons (which ask) and closing the window stop it.
TEST_F(StatusTest, EscapeDuringARunDoesNothingAndClosingStillStops) {
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    win_->activateWindow();
    QApplication::setActiveWindow(win_.get());
    // Escape is sent with focus on the window itself, on a stop button and on the volume bar; none
    // hides the window or stops the run.
    for (QWidget* target : {static_cast<QWidget*>(win_.get()), static_cast<QWidget*>(win_->BExit),
                            static_cast<QWidget*>(win_->tbVolume)}) {
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_TRUE(win_->isVisible()) << target->objectName().toStdString();
        EXPECT_TRUE(run_->IsRunning()) << target->objectName().toStdString();
    }
    EXPECT_EQ(lineInfo(0).Assigned, 1);
    EXPECT_TRUE(dialogs_.empty()) << "no question either";
    win_->close(); // the close box and Alt+F4
    EXPECT_FALSE(win_->isVisible());
    EXPECT_FALSE(run_->IsRunning());
    EXPECT_EQ(lineInfo(0).Assigned, 0);
}

TEST_F(StatusTest, EveryLineStateShowsWholeAndTheRowsStayInLine) {
    win_->BuildRows(2);
    win_->show();
    QLabel* cell = win_->Rows()[0]->panStatus;
    QLabel* other = win_->Rows()[1]->panStatus;
    // Walks every line state code from the lowest to the highest.
    for (TLineState code = kLineStateMin; code <= kLineStateMax; ++code) {
        TLineView v;
        v.Assigned = true;
        v.State = code;
        emit run_->lineChanged(0, v);
        QApplication::processEvents();
        // The status cell must be wide enough for each state's whole text.
        EXPECT_GE(cell->contentsRect().width(), cell->fontMetrics().horizontalAdvance(cell->text()))
            << cell->text().toStdString();
        EXPECT_EQ(cell->width(), other->width()) << cell->text().toStdString();
        EXPECT_EQ(cell->mapTo(win_.get(), QPoint()).x(), other->mapTo(win_.get(), QPoint()).x());
    }
}

TEST_F(StatusTest, VolumeBarSetsTheSoundOutputOnBothChannels) {
    auto fake = std::make_shared<audio::FakeAudioBackend>(std::make_shared<audio::FakeClock>());
    audio::setAudioBackend(fake);
    // Unequal channels show that the bar writes both of them.
    fake->setOutputVolume(1000, 40000);
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    // The bar is inverted: a value of 65535 - 20000 = 45535 sets both channels to 20000.
    win_->tbVolume->setValue(65535 - 20000);
    EXPECT_EQ(fake->outputVolumeLeft(), 20000);
    EXPECT_EQ(fake->outputVolumeRight(), 20000);
    win_->close();
    audio::setAudioBackend(nullptr);
}

// On the run's first activation the bar shows the output device's volume (the
// larger channel); the lines' listening level and the program's own output volume
// stay as they were. Without a device the bar stays put.
TEST_F(StatusTest, VolumeBarStartsFromTheOutputDevicesVolume) {
    auto fake = std::make_shared<audio::FakeAudioBackend>(std::make_shared<audio::FakeClock>());
    audio::setAudioBackend(fake);
    // The larger channel, 40000, is taken, so the bar reads 65535 - 40000 = 25535.
    fake->setDeviceOutputVolume(1000, 40000);
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    EXPECT_EQ(win_->tbVolume->value(), 65535 - 40000);
    EXPECT_EQ(lineInfo(0).ListenLevel, 128);
    // Starting from the device volume changes neither the line's listen level nor the program's
    // output volume, which stays at 65535.
    EXPECT_EQ(fake->outputVolumeLeft(), 65535);
    win_->close();

    // With no devices the bar keeps the 777 it was given before the start.
    fake->setDevices(false, false);
    win_->tbVolume->setValue(777);
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    EXPECT_EQ(win_->tbVolume->value(), 777) << "no device: nothing to start from";
    win_->close();
    audio::setAudioBackend(nullptr);
}

TEST_F(StatusTest, CaptionsComeFromTheLanguageTexts) {
    // The language texts are global, so a copy is taken and written back at the end.
    const LanguageTexts saved = texts();
    auto& ns = languageTexts().notifyStatus;
    ns.textAnnouncementState = "A";
    ns.textSystemCommonState = "S";
    ns.textLineStatus = "L";
    ns.textNumber = "N";
    ns.textBoost = "B";
    ns.textSaveAndStop = "SS";
    ns.textStopAlarm = "SA";
    ns.textCurrentTime = "C";
    ns.textTimeElapsed = "E";
    ns.textTimeLeft = "R";
    ns.textTimeBorder = "T";
    languageTexts().main.textAbonent = "Ab";
    languageTexts().main.textTime = "Tm";
    win_->show();
    EXPECT_EQ(win_->windowTitle(), "A");
    // The system-state label adds a colon to its text.
    EXPECT_EQ(win_->lSystemState->text(), "S:");
    EXPECT_EQ(win_->lLineStatus->text(), "L");
    EXPECT_EQ(win_->lNumber->text(), "N");
    EXPECT_EQ(win_->lAbonent->text(), "Ab");
    EXPECT_EQ(win_->LMDSpeedButton2->text(), "B");
    EXPECT_EQ(win_->bSave->text(), "SS");
    EXPECT_EQ(win_->BExit->text(), "SA");
    // The time label is built from the main time text plus each part with its own separator and
    // padding.
    EXPECT_EQ(win_->Timelebel->text(), "Tm:   C-     E-     R-     T-     ");
    win_->hide();
    languageTexts() = saved;
}

TEST_F(StatusTest, LongLanguageTextsKeepTheWindowAndItsStopButtonsOnTheScreen) {
    const LanguageTexts saved = texts();
    // 3000 characters is far wider than any screen, so layout has to cut the text rather than grow
    // the window.
    const std::string longText(3000, 'W');
    auto& ns = languageTexts().notifyStatus;
    for (std::string* t :
         {&ns.textAnnouncementState, &ns.textSystemCommonState, &ns.textLineStatus, &ns.textNumber,
          &ns.textBoost, &ns.textSaveAndStop, &ns.textStopAlarm, &ns.textCurrentTime,
          &ns.textTimeElapsed, &ns.textTimeLeft, &ns.textTimeBorder,
          &languageTexts().main.textAbonent, &languageTexts().textEditor.textListen})
        *t = longText;
    win_->show();
    QApplication::processEvents();
    const QRect screen = win_->screen()->availableGeometry();
    const QRect frame = win_->frameGeometry();
    // The whole frame, title bar included, must stay within the screen's available area.
    EXPECT_TRUE(screen.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << " in "
        << screen.width() << "x" << screen.height();
    // Both stop buttons stay visible and wholly inside the window, and their tooltip carries the
    // full text.
    for (QPushButton* b : {win_->BExit, win_->bSave}) {
        EXPECT_TRUE(b->isVisible());
        const QRect onWindow(b->mapTo(win_.get(), QPoint(0, 0)), b->size());
        EXPECT_TRUE(win_->rect().contains(onWindow)) << b->objectName().toStdString();
        EXPECT_EQ(b->toolTip().toStdString(), longText) << "the whole text stays readable";
    }
    // The label keeps its whole text; only its drawing is cut.
    EXPECT_EQ(win_->lSystemState->text().toStdString(), longText + ":");
    win_->hide();
    languageTexts() = saved;
}

TEST_F(StatusTest, VolumeBarSetsTheListeningLevelOfTheLines) {
    // A sound card of its own, whatever the machine's volume is: every move of the
    // bar below goes somewhere.
    auto fake = std::make_shared<audio::FakeAudioBackend>(std::make_shared<audio::FakeClock>());
    fake->setDeviceOutputVolume(20000, 20000);
    audio::setAudioBackend(fake);
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    // 128 is the driver's level, matching what closing a run puts back.
    EXPECT_EQ(win_->ListenLevel(), 128) << "starts from the level the driver keeps";
    // Top of the bar gives 255 and bottom 0, and every line takes the new level.
    win_->tbVolume->setValue(0); // top: loudest
    EXPECT_EQ(win_->ListenLevel(), 255);
    EXPECT_EQ(lineInfo(0).ListenLevel, 255);
    EXPECT_EQ(lineInfo(1).ListenLevel, 255);
    win_->tbVolume->setValue(65535);
    EXPECT_EQ(lineInfo(1).ListenLevel, 0);
    // Halfway sets a middle level; a line that starts listening afterwards gets whatever level the
    // window then holds.
    win_->tbVolume->setValue(65535 / 2);
    win_->Rows()[1]->btnListen->click();
    EXPECT_EQ(lineInfo(1).Listening, 1);
    EXPECT_EQ(lineInfo(1).ListenLevel, win_->ListenLevel());
    win_->close();
    audio::setAudioBackend(nullptr);
}

// The report says when the run ended, however long the operator takes over its end.
TEST_F(StatusTest, TheReportGivesTheMomentTheRunEnded) {
    // The manual clock stands still unless advanced, so the run starts and ends at the same
    // reading.
    ManualClock clk(DateTime{2026, 3, 1, 14, 11, 24, 0});
    setClock(&clk);
    ASSERT_EQ(win_->StartRun(params(1)), TStartResult::Started);
    ASSERT_TRUE(waitFor([this] { return finished_ == 1; }));
    // Advancing 19 seconds before answering would show in the ended time if it were taken at the
    // answer.
    clk.advance(19 * 1000); // the operator reads the end's question
    answer_ = mrNo;
    win_->HandleNotificationFinished();
    EXPECT_FALSE(win_->isVisible());
    // The system clock goes back before the report is read so the rest of the process runs on real
    // time.
    setClock(nullptr);
    TWorkbook report;
    ASSERT_TRUE(report.Open(win_->ReportFileName()));
    report.SetActiveSheet(1);
    const auto& t = texts().zelan;
    // The ended cell must be the ended label followed by exactly what follows the started label,
    // meaning the same time.
    EXPECT_EQ(report.GetCellText(3, 1),
              t.textAlarmEnded + report.GetCellText(2, 1).substr(t.textAlarmStarted.size()))
        << "ended when it started, by a clock that stood still while it ran";
}

// After an operator's stop every result is reset: the repeat is offered to every
// marked subscriber, and "Да" calls them all.
// After any stop the question counts the marked subscribers that the report just written
// shows not notified, the list keeps its results until the answer, and "Да" calls
// exactly those; "Нет" clears the results as before.
TEST_F(StatusTest, AfterAStopTheRepeatCallsOnlyThoseTheReportShowsNotNotified) {
    int repeat = 0;
    QObject::connect(win_.get(), &TNotifyStatus::repeatRequested, [&] { ++repeat; });
    // The save-and-stop case gets a fixed file name in the folder offered.
    win_->AskSaveFile = [](const std::string& dir, const std::string&) { return dir + "/stop"; };
    struct Case {
        const char* name;
        // Three ways of stopping answered Yes to the repeat, and one answered No.
        std::function<void()> stop;
        int answer;
    } cases[] = {
        {"Прекратить оповещение", [this] { QTest::mouseClick(win_->BExit, Qt::LeftButton); },
         mrYes},
        {"Сохранить и прекратить", [this] { QTest::mouseClick(win_->bSave, Qt::LeftButton); },
         mrYes},
        {"closing the window", [this] { win_->close(); }, mrYes},
        {"Прекратить оповещение, then no repeat",
         [this] { QTest::mouseClick(win_->BExit, Qt::LeftButton); }, mrNo},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < list_->GetCount(); ++i) {
            TUserListItem* s = list_->GetItem(i);
            s->Marked = true;
            // Clears results each round so every case starts from the same list.
            s->Status = s->Attempts = s->Flags = 0;
        }
        finished_ = repeat = 0;
        ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
        // Waits until the first subscriber is notified and the second is in a call, so every stop
        // interrupts a call under way.
        ASSERT_TRUE(waitFor([this] {
            std::lock_guard lock(list_->Mutex());
            return list_->GetItem(0)->Status == ZELAN_LS_NOTIFIED && list_->GetItem(1)->InCall == 1;
        }));
        // Yes confirms the stop and, for the save, the dump.
        answer_ = mrYes;
        c.stop();
        EXPECT_FALSE(win_->isVisible());
        ASSERT_TRUE(waitFor([this] { return finished_ == 1; }));
        EXPECT_EQ(list_->GetItem(0)->Status, ZELAN_LS_NOTIFIED) << "kept until the answer";
        TWorkbook report;
        ASSERT_TRUE(report.Open(win_->ReportFileName()));
        report.SetActiveSheet(1);
        // The report's row 6 counts the one not notified.
        EXPECT_EQ(report.GetCellText(6, 1), "Не оповещено абонентов: 1");
        dialogs_.clear();
        answer_ = c.answer;
        win_->HandleNotificationFinished();
        ASSERT_FALSE(dialogs_.empty());
        // The newline marks the end of the count, so a number like 10 cannot match.
        EXPECT_NE(dialogs_.back().find("Не оповещено абонентов: 1\n"), std::string::npos)
            << dialogs_.back();
        if (c.answer == mrNo) {
            EXPECT_EQ(list_->GetItem(0)->Status, 0) << "no repeat: the results are cleared";
            EXPECT_EQ(repeat, 0);
            continue;
        }
        ASSERT_TRUE(waitFor([&] { return repeat == 1; }));
        EXPECT_FALSE(list_->GetItem(0)->Marked) << "the notified one leaves the selection";
        EXPECT_TRUE(list_->GetItem(1)->Marked);
        ASSERT_EQ(win_->StartRun(params(1)), TStartResult::Started);
        ASSERT_TRUE(waitFor([this] { return finished_ == 2; }));
        // One attempt and one selected subscriber give exactly one call in the repeat's result
        // log.
        const auto calls = readResultLog((dir_ / "Log" / run_->ResultLogName()).string());
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].Name, "Молчун") << "the repeat calls only the one not notified";
        answer_ = mrNo;
        win_->HandleNotificationFinished();
        EXPECT_FALSE(win_->isVisible());
    }
}

// A run that ends while the save dialog is open: the dump holds what the run
// reached, the file gets its extension, and no repeat question comes between.
TEST_F(StatusTest, RunEndingDuringTheSaveDialogKeepsItsResults) {
    std::string chosen;
    win_->AskSaveFile = [&](const std::string& dir, const std::string&) {
        // Holds the save dialog open until the run has ended and its end's message has been
        // queued.
        waitFor([this] { return finished_ == 1; });
        // The end's message to the window is queued behind the count's.
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return dir + "/stand";
    };
    win_->SaveNotifyState = [&](const std::string& f) {
        chosen = f;
        // The real SaveNotifyState writes the dump so it can be reloaded below.
        SaveNotifyState(f, *list_);
        return std::string();
    };
    ASSERT_EQ(win_->StartRun(params(1)), TStartResult::Started);
    QObject::connect(run_.get(), &TNotifyRun::notificationFinished, win_.get(),
                     [this] { win_->HandleNotificationFinished(); });
    answer_ = mrYes;
    win_->bSave->click();
    // The chosen name comes back with .znsd appended.
    EXPECT_EQ(chosen, (dir_ / "ZNSD" / "stand.znsd").string());
    EXPECT_FALSE(win_->isVisible());
    EXPECT_FALSE(run_->IsRunning());
    // An end that arrives during the save must not ask about a repeat.
    for (const auto& d : dialogs_)
        EXPECT_EQ(d.find("повторное"), std::string::npos) << d;
    // Reload the dump into the list: the notified one reads 14, the other its attempt.
    for (int i = 0; i < list_->GetCount(); ++i)
        list_->GetItem(i)->Marked = true;
    // Reload marks every subscriber first, then reads the dump into the list.
    LoadNotifyState(chosen, *list_);
    EXPECT_EQ(list_->GetItem(0)->Status, ZELAN_LS_NOTIFIED);
    EXPECT_EQ(list_->GetItem(1)->Attempts, 1);
}

TEST_F(StatusTest, UnknownLineStateLeavesThePanelAsItWas) {
    win_->BuildRows(2);
    TLineView v;
    v.Assigned = true;
    // A known state gives the panel a text and colour to compare against.
    v.State = 9; // busy
    emit run_->lineChanged(0, v);
    QApplication::processEvents();
    const QString shown = win_->Rows()[0]->panStatus->text();
    const QColor background = win_->Rows()[0]->panStatus->palette().color(QPalette::Window);
    ASSERT_FALSE(shown.isEmpty());
    // An unknown code changes neither text nor background, while the number is still updated.
    v.State = 99;
    v.Number = "123";
    emit run_->lineChanged(0, v);
    QApplication::processEvents();
    EXPECT_EQ(win_->Rows()[0]->panStatus->text(), shown);
    EXPECT_EQ(win_->Rows()[0]->panStatus->palette().color(QPalette::Window), background);
    EXPECT_EQ(win_->Rows()[0]->panPhoneNumber->text(), "123") << "the rest of the row follows";
}

TEST_F(StatusTest, ALostResultAndAnUnwrittenReportAreSaid) {
    // Small disks under Log and Reports can be filled on demand to make writes fail.
    zelan::testing::SmallDisk logDisk(dir_ / "Log", 64);
    zelan::testing::SmallDisk reportDisk(dir_ / "Reports", 64);
    ZELAN_NEED(logDisk.ready() && reportDisk.ready(), logDisk.reason() + reportDisk.reason());
    // The driver's call hook makes the first call and then runs afterFirstCall, which fills both
    // disks, so the result log fails mid-run and the end's report fails too.
    run_->Driver.CallAbonent = &zelan::testing::callThenAfterFirstCall;
    zelan::testing::afterFirstCall() = [&] {
        logDisk.fill();
        reportDisk.fill();
    };
    ASSERT_EQ(win_->StartRun(params()), TStartResult::Started);
    ASSERT_TRUE(waitFor([this] { return finished_ == 1; }));
    // answer_ is still Yes, so any save question is accepted and the report write is attempted.
    win_->HandleNotificationFinished();
    EXPECT_FALSE(win_->isVisible());
    const std::string failure = "Ошибка записи журнала результатов \"" +
                                (dir_ / "Log" / run_->ResultLogName()).string() +
                                "\": Недостаточно места на диске";
    ASSERT_GE(dialogs_.size(), 2u);
    // The first question names the result log and its reason and says the run was stopped; the
    // same failure text stays in the window's error label.
    EXPECT_EQ(dialogs_[0], "Ошибка!|" + failure +
                               "!\nОповещение остановлено: результаты звонков не записываются.");
    EXPECT_EQ(win_->findChild<QLabel*>("ErrorLabel")->text().toStdString(), failure);
    // The last question reports the unwritten report with the Reports folder and the disk's
    // reason.
    EXPECT_EQ(dialogs_.back(), "Ошибка!|Отчёт об оповещении не записан в папку \"" +
                                   (dir_ / "Reports").string() +
                                   "\": Недостаточно места на диске!");
    EXPECT_EQ(std::count_if(dialogs_.begin(), dialogs_.end(),
                            [](const std::string& d) {
                                return d.find("Оповещение закончено") != std::string::npos;
                            }),
              0)
        << "a stopped run is never announced as finished";
}
