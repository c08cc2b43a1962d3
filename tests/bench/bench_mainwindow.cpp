// The main program's start-up to the shown main window with 100 000 and 1 000 000
// realistic subscribers, each in a fresh process, and sorting and scrolling of the
// subscriber list (offscreen).
#include "app/MainWindow.h"
#include "app/StartUp.h"

#include <IniFile.h>
#include <Paths.h>
#include <subscribers/UserList.h>
#include <users/UsersFile.h>

#include "RealisticSubscribers.h"
#include "SubscriberTable.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string_view>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
        // The program's own table, its records written in one pass.
        bench::WriteSubscriberTable(dir.string(), "Users.dbf", static_cast<std::uint64_t>(count));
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

TStartUpOptions optionsIn(const std::string& dir) {
    TStartUpOptions o;
    o.ExeDir = dir;
    o.MessageDialog = [](const std::string&, const std::string&, int, int) { return 1; };
    o.Window.MessageDialog = o.MessageDialog;
    return o;
}

TStartUpOptions options(int count = kSubscribers) {
    return optionsIn(fixture(count).dir.string());
}

// What a start-up in a process of its own cost, as the child reports it on its output.
struct StartUpCost {
    double seconds = 0;        // from the start of main to the shown window
    double startUpSeconds = 0; // of which the program's start-up itself
    double peakKb = 0;
    double faults = 0;
    int rows = -1;
};

// The child's part: starts the program in the fixture's folder and reports.
int startUpChild(const std::chrono::steady_clock::time_point mainStart, const char* dir) {
    const std::string registry = (fs::path(dir) / "registry.ini").string();
    ::setenv("ZELAN_REGISTRY", registry.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", dir, 1);
    const auto start = std::chrono::steady_clock::now();
    auto startUp = std::make_unique<TStartUp>();
    if (startUp->Start(optionsIn(dir)) != TStartUp::Result::Run)
        return 1;
    QApplication::processEvents();
    if (!startUp->MainWindow()->isVisible())
        return 1;
    const auto shown = std::chrono::steady_clock::now();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %.6f %ld %ld %d\n", std::chrono::duration<double>(shown - mainStart).count(),
                std::chrono::duration<double>(shown - start).count(), usage.ru_maxrss,
                usage.ru_minflt, startUp->MainWindow()->Model()->rowCount());
    std::fflush(stdout);
    std::_Exit(0); // the figures are out; closing the program is not measured
}

StartUpCost startUpInChild(const std::string& dir) {
    StartUpCost cost;
    int fds[2];
    if (::pipe(fds) != 0)
        return cost;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execl("/proc/self/exe", "bench_mainwindow", "--start-up-child", dir.c_str(), nullptr);
        ::_exit(127);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    if (std::sscanf(out.c_str(), "%lf %lf %lf %lf %d", &cost.seconds, &cost.startUpSeconds,
                    &cost.peakKb, &cost.faults, &cost.rows) != 5)
        cost.rows = -1;
    return cost;
}

// A start-up in a fresh process, as the operator meets it: the program's start-up to
// the shown window (the manual time), the time from the program's main to the shown
// window around it, the process's peak resident memory and its page faults.
void BM_StartUpToShownWindow(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string dir = fixture(count).dir.string();
    std::vector<double> fromMain;
    double peak = 0, faults = 0;
    for (auto _ : state) {
        const StartUpCost c = startUpInChild(dir);
        if (c.rows != count) {
            state.SkipWithError("start-up did not reach the main window");
            return;
        }
        state.SetIterationTime(c.startUpSeconds);
        fromMain.push_back(c.seconds);
        peak = std::max(peak, c.peakKb);
        faults += c.faults;
    }
    std::sort(fromMain.begin(), fromMain.end());
    state.counters["from_main_ms_median"] = fromMain[fromMain.size() / 2] * 1e3;
    state.counters["peak_MB"] = peak / 1024;
    state.counters["faults"] = faults / static_cast<double>(fromMain.size());
}
BENCHMARK(BM_StartUpToShownWindow)
    ->Arg(kSubscribers)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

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
    const auto mainStart = std::chrono::steady_clock::now();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::string_view(argv[1]) == "--start-up-child")
        return startUpChild(mainStart, argv[2]);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
