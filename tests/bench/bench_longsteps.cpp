// How long the main window stops answering during the long steps of a big list:
// a 5 ms timer on the window thread notes the longest gap between its ticks while
// a step runs (offscreen). Reported as the counter "longest_stall_ms" with the
// step's own time; 100 000 and 1 000 000 subscribers. The report written on a stop
// and the viewer opening it also give the process's resident size before the step
// ("base_MB") and its peak during it ("peak_MB").
#include "app/MainWindow.h"
#include "common/ProgramFolders.h"
#include "report/NotifyReport.h"
#include "run/NotifyStatus.h"
#include "subscribers/NumbersChange.h"
#include "subscribers/Restructure.h"

#include <Paths.h>
#include <logs/EventLog.h>
#include <run/NotifyRun.h>
#include <settings/Settings.h>
#include <subscribers/JDXTable.h>
#include <subscribers/UserGroup.h>
#include <subscribers/UserList.h>
#include <users/CurrentUser.h>

#include "PeakMemory.h"
#include "RealisticSubscribers.h"
#include "StallMeter.h"
#include "SubscriberTable.h"
#include "WindowApp.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <unistd.h>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

struct Program {
    fs::path dir;
    std::unique_ptr<TForm1> form;
    int count;

    explicit Program(int n) : count(n) {
        bench::windowApp();
        dir = fs::temp_directory_path() /
              ("zelan_bench_steps_" + std::to_string(::getpid()) + "_" + std::to_string(n));
        fs::remove_all(dir);
        fs::create_directories(dir / "Groups");
        bench::WriteSubscriberTable(dir.string(), "Users.dbf", static_cast<std::uint64_t>(n));
        bench::useProgramFolder(dir);
        TMainWindowOptions o;
        o.InitDriver = false;
        // Every question answered Yes (the replacement's and the rebuild's).
        o.MessageDialog = [](const std::string&, const std::string&, int, int) { return 6; };
        form = std::make_unique<TForm1>(o);
        form->show();
        QApplication::processEvents();
    }
    ~Program() {
        form.reset();
        fs::remove_all(dir);
    }
};

// One big list in memory at a time; closed before the application ends.
std::unique_ptr<Program> g_program;

Program& program(int n) {
    auto& p = g_program;
    if (!p || p->count != n) {
        p.reset();
        p = std::make_unique<Program>(n);
    }
    return *p;
}

// Runs the step once per iteration with `prepare` untimed before it.
void measure(benchmark::State& state, const std::function<void(Program&)>& prepare,
             const std::function<void(Program&)>& step) {
    Program& p = program(static_cast<int>(state.range(0)));
    bench::StallMeter meter;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare(p);
        QApplication::processEvents();
        state.ResumeTiming();
        meter.start();
        step(p);
        QApplication::processEvents();
        longest = std::max(longest, meter.stopMs());
    }
    state.counters["longest_stall_ms"] = longest;
}

void BM_MarkAll(benchmark::State& state) {
    measure(
        state,
        [](Program& p) {
            p.form->aUnmark->trigger();
            p.form->ListView->selectAll();
        },
        [](Program& p) { p.form->aMark->trigger(); });
}

void BM_LoadGroupOfAll(benchmark::State& state) {
    measure(
        state,
        [](Program& p) {
            const std::string file = (p.dir / "Groups" / "all.lst").string();
            if (!fs::exists(file)) {
                std::ofstream out(file, std::ios::binary);
                for (int id = 1; id <= p.count; ++id)
                    out << id << "\r\n";
            }
            p.form->UnmarkAll();
        },
        [](Program& p) { p.form->MarkGroupMembers((p.dir / "Groups" / "all.lst").string()); });
}

void BM_ExportAll(benchmark::State& state) {
    measure(
        state, [](Program&) {},
        [](Program& p) {
            if (!p.form->ExportTo((p.dir / "export.xlsx").string()))
                std::abort();
        });
}

// The resident size now, in MB.
double residentMB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    return 0;
}

// The report of a stop with every subscriber marked and none called: its first and
// third sheets hold a row for each. The status window is made before the step.
struct Stop {
    TNotifyRun run;
    TNotifyStatus status;
    explicit Stop(Program& p)
        : run(*p.form->UserList()), status(run, *p.form->UserList(), p.form.get()) {
        status.ProgramDirectory = p.dir.string();
        status.ReportsDirectory = (p.dir / "Reports").string();
        status.Options.ReportAutoSave = true;
    }
    std::string report() {
        const std::string written = status.SaveNotifyLog();
        if (written.empty())
            std::abort();
        return written;
    }
};

void markAll(Program& p) {
    p.form->ListView->selectAll();
    p.form->aMark->trigger();
}

void BM_ReportOnStop(benchmark::State& state) {
    double base = 0, peak = 0;
    std::unique_ptr<Stop> stop;
    measure(
        state,
        [&](Program& p) {
            markAll(p);
            fs::remove_all(p.dir / "Reports");
            stop = std::make_unique<Stop>(p);
            malloc_trim(0);
            base = residentMB();
            bench::resetPeak();
        },
        [&](Program&) {
            stop->report();
            peak = bench::peakMB();
        });
    state.counters["base_MB"] = base;
    state.counters["peak_MB"] = peak;
}

void BM_ViewerOpensTheReport(benchmark::State& state) {
    double base = 0, peak = 0;
    std::string report;
    measure(
        state,
        [&](Program& p) {
            markAll(p);
            fs::remove_all(p.dir / "Reports");
            report = Stop(p).report();
            QApplication::processEvents();
            // What the report's writing freed goes back to the system: the viewer is
            // measured by what it takes itself, not by heap another step left behind.
            malloc_trim(0);
            base = residentMB();
            bench::resetPeak();
        },
        [&](Program& p) {
            TNotifyReport viewer(p.form.get());
            if (!viewer.LoadReport(report))
                std::abort();
            peak = bench::peakMB();
        });
    state.counters["base_MB"] = base;
    state.counters["peak_MB"] = peak;
    state.counters["report_MB"] = static_cast<double>(fs::file_size(report)) / (1024.0 * 1024.0);
}

void BM_ReplaceNumbers(benchmark::State& state) {
    int round = 0;
    measure(
        state, [](Program&) {},
        [&](Program& p) {
            TNumbersChange w(p.form->ListToolHost(), p.form.get());
            w.show();
            w.se->setValue(1);
            // Another first digit each round, so every record is written.
            w.Edit1->setText(++round % 2 ? "7" : "8");
            if (w.ApplyClick() != TListToolResult::Done)
                std::abort();
        });
}

void BM_Restructure(benchmark::State& state) {
    measure(
        state, [](Program&) {},
        [](Program& p) {
            TRestructure w(p.form->ListToolHost(), p.form.get());
            w.AddClick();
            if (w.ApplyClick() != TListToolResult::Done)
                std::abort();
        });
}

} // namespace

BENCHMARK(BM_ReportOnStop)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewerOpensTheReport)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplaceNumbers)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkAll)->Arg(100000)->Arg(1000000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadGroupOfAll)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportAll)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
// Last at each size: the list keeps the added column.
BENCHMARK(BM_Restructure)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    g_program.reset();
    benchmark::Shutdown();
    return 0;
}
