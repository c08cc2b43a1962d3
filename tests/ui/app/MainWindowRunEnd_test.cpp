// Every way a run ends, driven through the real windows: the main window, the
// parameters window, the status window, the message dialogs, the state dump's
// save dialog and the reports viewer. An operator on a timer answers whatever
// modal window is on top, as a person would, and notes what came in which order.
#include "UiTestSupport.h"
#include "WaveBytes.h"
#include "app/MainWindow.h"
#include "common/RPDialog.h"
#include "report/NotifyReport.h"
#include "run/NotifyParam.h"
#include "run/NotifyStatus.h"

#include <settings/Settings.h>
#include <sim_control.h>
#include <subscribers/UserGroup.h>
#include <subscribers/UserList.h>
#include <users/CurrentUser.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <fstream>

using namespace zelan;
using zelan::test::waitFor;
namespace fs = std::filesystem;

namespace {

[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// Answers the modal window on top and notes it: "params", "settings" (the
// parameters window opened from the menu, closed once `mayCloseSettings`),
// "confirm stop", "dump", "repeat?", "done", "nobody", "close?", "viewer" or
// "other: <text>".
class Operator {
public:
    std::vector<std::string> seen;
    std::deque<int> repeatAnswers; // then No
    std::string waveFile, dumpFile;
    int attempts = 1;
    int mostModals = 0; // the most modal windows open at once
    std::function<bool()> mayCloseSettings;

    Operator() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        timer_.start();
    }
    int count(const std::string& what) const {
        return static_cast<int>(std::count(seen.begin(), seen.end(), what));
    }

private:
    void tick() {
        int modals = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            modals += w->isVisible() && w->isModal() ? 1 : 0;
        mostModals = std::max(mostModals, modals);
        QWidget* top = QApplication::activeModalWidget();
        if (!top || !top->isVisible())
            return;
        if (auto* d = qobject_cast<TRPDialog*>(top))
            answer(*d);
        else if (auto* p = qobject_cast<TNotifyParam*>(top))
            fillParams(*p);
        else if (auto* v = qobject_cast<TNotifyReport*>(top)) {
            seen.push_back("viewer");
            QTest::mouseClick(v->bClose, Qt::LeftButton);
        } else if (auto* f = qobject_cast<QFileDialog*>(top)) {
            seen.push_back("dump");
            auto* name = f->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(dumpFile));
            QTest::keyClick(name, Qt::Key_Return);
        }
    }
    void answer(TRPDialog& d) {
        const std::string text = d.messageLabel()->text().toStdString();
        auto has = [&](const char* part) { return text.find(part) != std::string::npos; };
        int button = mrOk;
        if (has("Провести для них повторное оповещение?")) {
            seen.push_back("repeat?");
            button = repeatAnswers.empty() ? mrNo : repeatAnswers.front();
            if (!repeatAnswers.empty())
                repeatAnswers.pop_front();
        } else if (has("Вы действительно хотите прекратить оповещение?")) {
            seen.push_back("confirm stop");
            button = mrYes;
        } else if (has("Закрыть программу?")) {
            seen.push_back("close?");
            button = mrYes;
        } else if (text == "Оповещение закончено!") {
            seen.push_back("done");
        } else if (has("Не указаны абоненты для оповещения!")) {
            seen.push_back("nobody");
        } else {
            seen.push_back("other: " + text);
        }
        auto* b = d.findChild<QPushButton*>(QStringLiteral("Button%1").arg(button));
        ASSERT_NE(b, nullptr) << text;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void fillParams(TNotifyParam& p) {
        if (!p.findChild<QPushButton*>("bCancel")->isVisible()) {
            if (mayCloseSettings && !mayCloseSettings())
                return;
            seen.push_back("settings");
            QTest::mouseClick(p.findChild<QPushButton*>("bOk"), Qt::LeftButton);
            return;
        }
        seen.push_back("params");
        auto* wave = p.findChild<QLineEdit*>("FilenameEdit1");
        auto* calls = p.findChild<QSpinBox*>("CallsCOunt");
        ASSERT_TRUE(wave && calls);
        wave->setText(QString::fromStdString(waveFile));
        calls->setValue(attempts);
        QTest::mouseClick(p.findChild<QPushButton*>("bOk"), Qt::LeftButton);
    }

    QTimer timer_;
};

class RunEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_re_");
        setProgramDirectory(dir_.string());
        MainSettings().SetFileName((dir_ / "ZELAN.ini").string());
        ProgramFolders() = {};
        ProgramFolders().GroupDirectory = (dir_ / "Groups").string();
        ProgramFolders().ReportsDirectory = (dir_ / "Reports").string();
        for (const char* sub : {"Groups", "Reports", "ZNSD"})
            fs::create_directories(dir_ / sub);
        UserGroup().SetDirectory((dir_ / "Groups").string());
        CurrentUser() = zelan::test::administrator();
        std::ofstream(dir_ / "Confirm.dat") << "prompt";
        std::ofstream(dir_ / "msg.wav") << zelan::testing::minimalWave(1, 1, 16000, 16);
        TUserList list((dir_ / "Users.dbf").string());
        for (const char* phone : {"101", "777"}) {
            TUserListItem item;
            item.ID = list.NextID();
            item.FIO = std::string("Абонент ") + phone;
            item.TLF = phone;
            list.AddItem(item);
        }
        op_.waveFile = (dir_ / "msg.wav").string();
        op_.dumpFile = (dir_ / "ZNSD" / "stand.znsd").string();
    }
    void TearDown() override {
        form_.reset();
        zelanSimUseFile(nullptr);
        fs::remove_all(dir_);
    }

    // Quick calls end a run within milliseconds (777 busy); slow ones leave the
    // operator time to stop it (every call rings unanswered).
    void makeForm(bool slowCalls, bool autoShow) {
        const auto sim = dir_ / "sim.ini";
        std::ofstream(sim) << "[Simulator]\nTimeScale=" << (slowCalls ? "0.03" : "0.001")
                           << "\nStartMs=0\n[Board1]\nChannels=2\n[Rules]\n"
                           << (slowCalls ? "*=noanswer\n" : "777=busy\n");
        zelanSimUseFile(sim.string().c_str());
        TMainWindowOptions o;
        o.StatePollMs = 5;
        form_ = std::make_unique<TForm1>(o);
        ASSERT_EQ(form_->LineCount(), 2);
        form_->ApplyUserRights(); // as after the login
        form_->NotifyOptions().ReportAutoSave = true;
        form_->NotifyOptions().ReportAutoShow = autoShow;
        form_->show();
    }
    void mark(int row) {
        auto* m = form_->Model();
        m->setData(m->index(row, 0), Qt::Checked, Qt::CheckStateRole);
    }
    int reports() const {
        int n = 0;
        for (auto& e : fs::directory_iterator(dir_ / "Reports"))
            n += e.path().extension() == ".xlsx";
        return n;
    }
    bool idle() const {
        return !form_->Run()->IsRunning() && !form_->NotifyStatus()->isVisible() &&
               form_->Mode() == 0 && !QApplication::activeModalWidget();
    }
    // The main window as after start-up: idle, its commands usable.
    void expectIdle(const char* name) const {
        EXPECT_EQ(form_->Mode(), 0) << name;
        for (QWidget* w :
             std::initializer_list<QWidget*>{form_->bNotify, form_->ListView, form_->GroupFilter,
                                             form_->bNew, form_->bLoadGroup, form_->bReport})
            EXPECT_TRUE(w->isEnabled()) << name << ": " << w->objectName().toStdString();
        EXPECT_FALSE(form_->NotifyStatus()->isVisible()) << name;
        EXPECT_FALSE(form_->Run()->IsRunning()) << name;
    }

    fs::path dir_;
    Operator op_;
    std::unique_ptr<TForm1> form_;
};

enum class End { Natural, NaturalUnderSettings, Exit, SaveAndStop, CloseBox, CloseProgram };

} // namespace

// The run's end, its report and the report's display come one after the other:
// never two modal windows at once, the viewer after the last question of a run's
// end and before the repeat starts, the main window idle and closable afterwards.
TEST_F(RunEndTest, EveryEndReturnsToIdleWithAndWithoutTheAutomaticDisplay) {
    struct Case {
        const char* name;
        End end;
        int marked; // subscribers marked: 1 = only the one who answers
        int repeat; // first answer to the repeat question
        int ends;   // run ends: the repeat's end is asked again and answered No
    };
    const Case cases[] = {
        {"natural end, everyone notified", End::Natural, 1, mrNo, 1},
        {"natural end, No to the repeat", End::Natural, 2, mrNo, 1},
        {"natural end, Yes to the repeat", End::Natural, 2, mrYes, 2},
        {"natural end under the parameters window", End::NaturalUnderSettings, 2, mrNo, 1},
        {"stop, No to the repeat", End::Exit, 2, mrNo, 1},
        {"stop, Yes to the repeat", End::Exit, 2, mrYes, 2},
        {"save and stop, No", End::SaveAndStop, 2, mrNo, 1},
        {"save and stop, Yes", End::SaveAndStop, 2, mrYes, 2},
        {"status window's close box", End::CloseBox, 2, mrNo, 1},
        {"closing the program", End::CloseProgram, 2, mrNo, 0},
    };
    for (const auto& c : cases)
        for (const bool autoShow : {false, true}) {
            const std::string name = std::string(c.name) + (autoShow ? ", shown" : ", not shown");
            SCOPED_TRACE(name);
            fs::remove_all(dir_ / "Reports");
            fs::create_directories(dir_ / "Reports");
            op_.seen.clear();
            op_.mostModals = 0;
            op_.repeatAnswers = {c.repeat};
            fs::remove(op_.dumpFile);
            makeForm(c.end != End::Natural && c.end != End::NaturalUnderSettings, autoShow);
            for (int r = 0; r < c.marked; ++r)
                mark(r);
            QTest::mouseClick(form_->bNotify, Qt::LeftButton);
            ASSERT_TRUE(form_->Run()->IsRunning()) << name;
            TNotifyStatus* status = form_->NotifyStatus();
            switch (c.end) {
            case End::Natural:
                break;
            case End::NaturalUnderSettings: {
                // The operator looks at the parameters until well after the run ended.
                QElapsedTimer ended;
                op_.mayCloseSettings = [&] {
                    if (!form_->Run()->WorkerEnded())
                        return false;
                    if (!ended.isValid())
                        ended.start();
                    return ended.elapsed() > 500;
                };
                form_->aNotifyParams->trigger();
                op_.mayCloseSettings = nullptr;
                EXPECT_EQ(op_.seen.back(), "settings") << name << ": nothing came on top";
                break;
            }
            case End::Exit:
                QTest::mouseClick(status->BExit, Qt::LeftButton);
                break;
            case End::SaveAndStop:
                QTest::mouseClick(status->bSave, Qt::LeftButton);
                EXPECT_TRUE(fs::exists(op_.dumpFile)) << name;
                break;
            case End::CloseBox:
                status->close();
                break;
            case End::CloseProgram:
                form_->close();
                break;
            }
            if (c.end == End::CloseProgram) {
                EXPECT_FALSE(form_->isVisible()) << name;
                EXPECT_FALSE(form_->Run()->IsRunning()) << name;
                waitFor([] { return false; }, 300); // the stopped worker's end arrives
                EXPECT_EQ(op_.count("repeat?"), 0) << name;
                EXPECT_EQ(op_.count("viewer"), 0) << name << ": the program is closing";
                EXPECT_FALSE(QApplication::activeModalWidget()) << name;
            } else {
                ASSERT_TRUE(waitFor([&] {
                    return idle() && op_.count("repeat?") + op_.count("done") == c.ends;
                })) << name;
                waitFor([] { return false; }, 100); // nothing more comes
                EXPECT_TRUE(idle()) << name;
                expectIdle(name.c_str());
                // Each end: its question, then (shown) its report, before the next run.
                std::string order, expected;
                for (const auto& s : op_.seen)
                    if (s == "repeat?" || s == "done" || s == "viewer")
                        order += (order.empty() ? "" : " ") + s;
                for (int e = 0; e < c.ends; ++e)
                    expected += std::string(e ? " " : "") + (c.marked == 1 ? "done" : "repeat?") +
                                (autoShow ? " viewer" : "");
                EXPECT_EQ(order, expected) << name;
                // Runs within one second share their report's name.
                EXPECT_GE(reports(), 1) << name;
                EXPECT_LE(reports(), c.ends) << name;
                // The program still closes.
                form_->close();
                EXPECT_FALSE(form_->isVisible()) << name;
            }
            EXPECT_EQ(op_.mostModals, 1) << name << ": one modal window inside another";
            for (const auto& s : op_.seen)
                EXPECT_EQ(s.rfind("other", 0), std::string::npos) << name << ": " << s;
            form_.reset();
        }
}

// A run with nobody to call does not take place: the operator is told, and no
// report is written or shown.
TEST_F(RunEndTest, ARunWithNobodyToCallWritesNoReport) {
    for (const bool autoShow : {false, true}) {
        op_.seen.clear();
        makeForm(false, autoShow);
        QTest::mouseClick(form_->bNotify, Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return idle() && op_.count("nobody") == 1; })) << autoShow;
        waitFor([] { return false; }, 100);
        EXPECT_EQ(reports(), 0) << autoShow;
        EXPECT_EQ(op_.count("viewer"), 0) << autoShow;
        expectIdle(autoShow ? "shown" : "not shown");
        form_.reset();
    }
}
