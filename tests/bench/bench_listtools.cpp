// List tools over 100 000 subscribers (number replacement, search, a rebuild by
// the structure editor) and the developer report's archive of 10 MB of logs.
#include "Paths.h"
#include "report/DevReport.h"
#include "settings/Settings.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/ListTools.h"
#include "subscribers/UserList.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

using namespace zelan;

namespace {

constexpr int kSubscribers = 100000;

// Builds, in a temp folder cleared first, a table of 100 000 subscribers with random names,
// numbers and comments plus one named "Иванов Иван", and a settings file beside it.
struct Fixture {
    std::string dir;
    std::unique_ptr<TUserList> list;
    std::unique_ptr<TSettings> settings;
    Fixture() {
        dir = (std::filesystem::temp_directory_path() / "zelan_bench_listtools").string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        list = std::make_unique<TUserList>(paths::join(dir, "Users.dbf"));
        settings = std::make_unique<TSettings>(paths::join(dir, "ZELAN.ini"));
        // The fixed seed makes every run build the same list.
        std::mt19937 rng(7);
        const char* names[] = {"Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов"};
        // One item is reused, so fields not set below keep their last values and the extra
        // subscriber carries the number and comment of subscriber 100 000.
        TUserListItem it;
        for (int id = 1; id <= kSubscribers; ++id) {
            it.ID = id;
            it.FIO = std::string(names[rng() % 5]) + " " + std::to_string(rng() % 1000);
            // 1000000 plus at most 8999998 always gives seven digits, so each number has 11.
            it.TLF = "8916" + std::to_string(1000000 + rng() % 8999999);
            it.Comment = "отдел " + std::to_string(rng() % 50);
            list->AddItem(it);
        }
        // The one the searches look for, last in list order.
        it.ID = kSubscribers + 1;
        it.FIO = "Иванов Иван";
        list->AddItem(it);
    }
};

// Built on first use and shared by the three list benchmarks, so each one sees the list as the
// earlier ones left it.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Aim: at most 1 s for 100 000 subscribers, every record stored.
void BM_ReplaceNumbers(benchmark::State& state) {
    Fixture& f = fixture();
    TNumbersChangeRequest change;
    change.Count = 1;
    bool seven = false;
    for (auto _ : state) {
        seven = !seven;
        change.Replacement = seven ? "7" : "8"; // every number changes each time
        int written = 0;
        ReplaceNumbers(*f.list, change, &written);
        benchmark::DoNotOptimize(written);
    }
    state.counters["records"] = f.list->GetCount();
}
BENCHMARK(BM_ReplaceNumbers)->Unit(benchmark::kMillisecond);

// Aim: at most 50 ms; the match is the last subscriber, so the whole list is walked.
void BM_FindSubscriber(benchmark::State& state) {
    Fixture& f = fixture();
    const int column = static_cast<int>(state.range(0));
    // None of the five generated surnames holds "ив" or "Ив", so only the last subscriber's name
    // does; generated comments stop at "отдел 49", so "отдел 99" matches none of them.
    const std::string text = column == 0 ? "ив" : "отдел 99";
    for (auto _ : state)
        benchmark::DoNotOptimize(FindSubscriber(*f.list, column, text, ConfirmMethodManager()));
}
BENCHMARK(BM_FindSubscriber)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

// Aim: at most 0.5 s for a rebuild of the 100 000-subscriber table.
void BM_ApplyStructure(benchmark::State& state) {
    Fixture& f = fixture();
    int size = 20;
    for (auto _ : state) {
        TStructureEditor e;
        e.Load(f.list->Columns(), {});
        // Adds "Поле" only while the loaded columns hold just the fixed rows; SetSize below then
        // sizes that first extra row.
        if (e.Count() == TStructureEditor::kFixedRows)
            e.Add("Поле");
        // The size alternates 21, 20, 21 and so on, so every apply has a size change to make.
        size = size == 20 ? 21 : 20;
        e.SetSize(TStructureEditor::kFixedRows, std::to_string(size));
        TStructureApply how;
        // Answers yes to the confirmation, so no prompt stops the run.
        how.Confirm = [] { return true; };
        benchmark::DoNotOptimize(ApplyStructure(*f.list, e, *f.settings, how));
    }
}
BENCHMARK(BM_ApplyStructure)->Unit(benchmark::kMillisecond);

// Aim: at most 1 s for an archive of 10 MB of logs.
void BM_DevReportZip(benchmark::State& state) {
    const std::string dir =
        (std::filesystem::temp_directory_path() / "zelan_bench_devreport").string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::mt19937 rng(3);
    for (const char* name : {"ZelanSys.log", "ZelanDll.log"}) {
        std::ofstream out(paths::join(dir, name), std::ios::binary);
        std::size_t written = 0;
        // Lines are added until the file reaches 5 MiB, so each of the two files ends just past
        // that and together they make the 10 MiB counted below.
        while (written < 5u * 1024 * 1024) {
            const std::string line = "13.12.2026 12:" + std::to_string(rng() % 60) +
                                     ":00 admin Линия " + std::to_string(rng() % 36) +
                                     " результат " + std::to_string(rng()) + "\r\n";
            out << line;
            written += line.size();
        }
    }
    const auto files =
        DevReportFiles(dir, {paths::join(dir, "ZelanSys.log"), paths::join(dir, "ZelanDll.log")});
    const std::string zip = paths::join(dir, "ZELANDevRep.zip");
    for (auto _ : state) {
        std::string error;
        // The error text is fresh for each call, and the result is kept only so the call is not
        // optimized away.
        benchmark::DoNotOptimize(BuildDevReportZip(zip, dir, files, nullptr, error));
    }
    // Counts a flat 10 MiB per archive, a little under the bytes actually written.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 10 * 1024 * 1024);
}
BENCHMARK(BM_DevReportZip)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
