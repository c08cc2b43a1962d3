// Continuing a run from a state dump in the main window over a big list, as the
// operator waits for it: the click on the notify button until the parameters window
// would show ("click_to_params_ms"), its OK until the status window has shown and
// painted ("ok_to_status_ms"), the window thread's longest stall from the click until
// then ("start_stall_ms") and in the first two seconds of the run that follows
// ("running_stall_ms"). 36 simulated lines; every
// subscriber marked, the dump holding each one's attempts and result. The list as
// loaded, and sorted by name (its subscribers then lie in memory out of list order).
#include "app/MainWindow.h"
#include "common/ProgramFolders.h"
#include "common/RPDialog.h"
#include "run/NotifyParam.h"
#include "run/NotifyStatus.h"

#include <Paths.h>
#include <run/NotifyRun.h>
#include <run/NotifyState.h>
#include <settings/Settings.h>
#include <sim_control.h>
#include <subscribers/UserGroup.h>
#include <subscribers/UserList.h>
#include <users/CurrentUser.h>

#include "StallMeter.h"
#include "SubscriberTable.h"
#include "WaveBytes.h"
#include "WindowApp.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSpinBox>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <unistd.h>

using namespace zelan;
namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

namespace {

double msSince(SteadyClock::time_point t) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - t).count();
}

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Program {
    fs::path dir;
    std::string dump;
    std::unique_ptr<TForm1> form;
    int count;
    bool sorted;

    Program(int n, bool sortedByName) : count(n), sorted(sortedByName) {
        bench::windowApp();
        dir = fs::temp_directory_path() /
              ("zelan_bench_continue_" + std::to_string(::getpid()) + "_" + std::to_string(n));
        fs::remove_all(dir);
        fs::create_directories(dir / "Groups");
        fs::create_directories(dir / "Reports");
        fs::create_directories(dir / "ZNSD");
        bench::WriteSubscriberTable(dir.string(), "Users.dbf", static_cast<std::uint64_t>(n));
        std::ofstream(dir / "Confirm.dat") << "prompt";
        std::ofstream(dir / "msg.wav") << zelan::testing::minimalWave(1, 1, 16000, 16);
        std::ofstream(dir / "sim.ini") << "[Simulator]\nTimeScale=1\n"
                                       << "[Board1]\nChannels=12\n[Board2]\nChannels=12\n"
                                       << "[Board3]\nChannels=12\n";
        zelanSimUseFile((dir / "sim.ini").string().c_str());
        bench::useProgramFolder(dir);
        ProgramFolders().ReportsDirectory = (dir / "Reports").string();
        TMainWindowOptions o;
        o.StatePollMs = 5;
        // No repeat, no report: only the continue is measured.
        o.MessageDialog = [](const std::string&, const std::string&, int, int) { return mrNo; };
        form = std::make_unique<TForm1>(o);
        form->show();
        QApplication::processEvents();
        if (sorted)
            form->SortByColumn(0);
        writeDump();
    }
    ~Program() {
        form.reset();
        zelanSimUseFile(nullptr);
        fs::remove_all(dir);
    }

    // Every subscriber marked, a third of them notified, the others tried once to thrice.
    void writeDump() {
        TUserList& list = *form->UserList();
        {
            std::lock_guard lock(list.Mutex());
            for (int i = 0; i < list.GetCount(); ++i) {
                TUserListItem* s = list.GetItem(i);
                s->Marked = true;
                s->Attempts = 1 + i % 3;
                s->Status = i % 3 == 0 ? 14 : 9;
            }
        }
        dump = (dir / "ZNSD" / "run.znsd").string();
        if (!SaveNotifyState(dump, list))
            std::abort();
    }

    // A fresh session: every subscriber marked and never called.
    void reset() {
        TUserList& list = *form->UserList();
        std::lock_guard lock(list.Mutex());
        for (int i = 0; i < list.GetCount(); ++i) {
            TUserListItem* s = list.GetItem(i);
            s->Marked = true;
            s->Attempts = 0;
            s->Status = 0;
        }
    }

    void stopRun() {
        if (form->RunVisible())
            form->CloseRun();
        QElapsedTimer t;
        t.start();
        while ((form->Run()->IsRunning() || form->Mode() != 0) && t.elapsed() < 600000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

std::unique_ptr<Program> g_program;

Program& program(int n, bool sortedByName) {
    auto& p = g_program;
    if (!p || p->count != n || p->sorted != sortedByName) {
        p.reset();
        p = std::make_unique<Program>(n, sortedByName);
    }
    return *p;
}

void BM_MainWindowContinue(benchmark::State& state) {
    Program& p = program(static_cast<int>(state.range(0)), state.range(1) != 0);
    bench::StallMeter meter;
    double toParams = 0, toStatus = 0, starting = 0, running = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.stopRun();
        p.reset();
        QApplication::processEvents();
        state.ResumeTiming();
        const auto click = SteadyClock::now();
        SteadyClock::time_point ok;
        p.form->ShowNotifyParams = [&] {
            toParams = std::max(toParams, msSince(click));
            TNotifyParam* w = p.form->NotifyParam();
            w->CallsCount()->setValue(3);
            w->SetWaveFile((p.dir / "msg.wav").string());
            w->fneNotifyDump()->setText(QString::fromStdString(p.dump));
            ok = SteadyClock::now();
            w->OkClick();
            return true;
        };
        meter.start();
        p.form->NotifyClick();
        QApplication::processEvents();
        toStatus = std::max(toStatus, msSince(ok));
        starting = std::max(starting, meter.stopMs());
        if (!p.form->RunVisible()) {
            state.SkipWithError("the run did not start");
            break;
        }
        state.PauseTiming();
        meter.start();
        spin(2000);
        running = std::max(running, meter.stopMs());
        state.ResumeTiming();
    }
    p.stopRun();
    state.counters["click_to_params_ms"] = toParams;
    state.counters["ok_to_status_ms"] = toStatus;
    state.counters["start_stall_ms"] = starting;
    state.counters["running_stall_ms"] = running;
}

} // namespace

// Second argument: 1 = the list sorted by name.
BENCHMARK(BM_MainWindowContinue)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_program.reset();
    benchmark::Shutdown();
    return 0;
}
