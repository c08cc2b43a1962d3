// The main program's start-up to the shown main window with 100 000 and 1 000 000
// subscribers,
// and sorting and scrolling of the subscriber list (offscreen).
#include "app/MainWindow.h"
#include "app/StartUp.h"

#include <IniFile.h>
#include <Paths.h>
#include <subscribers/UserList.h>
#include <users/UsersFile.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

constexpr int kSubscribers = 100000;

struct Fixture {
    fs::path dir;
    explicit Fixture(int count) {
        dir = fs::temp_directory_path() /
              ("zelan_bench_mw_" + std::to_string(::getpid()) + "_" + std::to_string(count));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string registry = (dir / "registry.ini").string();
        ::setenv("ZELAN_REGISTRY", registry.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1); // a running program keeps its own lock
        {
            // The program's own table, its records written in one pass.
            { TUserList create((dir / "Users.dbf").string()); }
            TJDXTable t;
            t.FilePath = dir.string();
            t.FileName = "Users.dbf";
            t.Open();
            t.SetBufferedAppends(true);
            std::mt19937 rng(7);
            for (int i = 0; i < count; ++i)
                t.AppendRecord({std::to_string(i + 1), "Абонент " + std::to_string(rng() % 1000000),
                                std::to_string(1000000 + rng() % 9000000), "",
                                std::to_string(rng() % 5), "Отдел " + std::to_string(rng() % 50),
                                "0"});
            t.Sync();
        }
        UsersFile users(UsersFile::pathIn(dir.string(), "ZELAN"));
        TUserRecord admin;
        admin.Name = "admin";
        admin.Rights = rights::All;
        users.createWithAdministrator(admin);
        IniFile((dir / "ZELAN.ini").string()).writeString("DEVELOPER", "AutoLogin", "admin");
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture(int count = kSubscribers) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& f = fixtures[count];
    if (!f)
        f = std::make_unique<Fixture>(count);
    // The program folder is the fixture's: the registry and the lock live there.
    const std::string registry = (f->dir / "registry.ini").string();
    ::setenv("ZELAN_REGISTRY", registry.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", f->dir.c_str(), 1); // a running program keeps its own lock
    return *f;
}

TStartUpOptions options(int count = kSubscribers) {
    TStartUpOptions o;
    o.ExeDir = fixture(count).dir.string();
    o.MessageDialog = [](const std::string&, const std::string&, int, int) { return 1; };
    o.Window.MessageDialog = o.MessageDialog;
    return o;
}

void BM_StartUpToShownWindow(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    fixture(count);
    for (auto _ : state) {
        auto startUp = std::make_unique<TStartUp>();
        if (startUp->Start(options(count)) != TStartUp::Result::Run) {
            state.SkipWithError("start-up did not reach the main window");
            break;
        }
        QApplication::processEvents();
        benchmark::DoNotOptimize(startUp->MainWindow()->isVisible());
        state.PauseTiming();
        state.counters["rows"] = startUp->MainWindow()->Model()->rowCount();
        startUp.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpToShownWindow)
    ->Arg(kSubscribers)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

struct Shown {
    std::unique_ptr<TStartUp> startUp;
    Shown() {
        fixture();
        startUp = std::make_unique<TStartUp>();
        startUp->Start(options());
        QApplication::processEvents();
    }
};

void BM_SortByHeaderClick(benchmark::State& state) {
    Shown s;
    auto* header = s.startUp->MainWindow()->ListView->horizontalHeader();
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        emit header->sectionClicked(column);
        QApplication::processEvents();
    }
}
BENCHMARK(BM_SortByHeaderClick)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ScrollPage(benchmark::State& state) {
    Shown s;
    auto* view = s.startUp->MainWindow()->ListView;
    auto* bar = view->verticalScrollBar();
    int pos = 0;
    for (auto _ : state) {
        pos = (pos + bar->pageStep()) % std::max(1, bar->maximum());
        bar->setValue(pos);
        view->viewport()->repaint();
    }
}
BENCHMARK(BM_ScrollPage)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
