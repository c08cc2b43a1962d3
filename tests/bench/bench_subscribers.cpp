// Subscriber table of 100 000 records: load, sort by every key, group filter,
// restructure and 10 000 appends; load and reload of 100 000 and 1 000 000 records,
// each next to reading the same file's bytes once in the same process.
#include "Paths.h"
#include "RealisticSubscribers.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/UserList.h"
#include "subscribers/ZelanUtils.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>

using namespace zelan;

namespace {

constexpr int kSubscribers = 100000;

using Texts = bench::RealisticSubscribers;

// The list's columns fed from their own fields, and one new column after them.
TColumnList withExtraColumn(const TUserList& list, int width) {
    TColumnList cols;
    for (int i = 0; i < list.Columns().Count(); ++i) {
        TColumnItem c = list.Columns().Get(i);
        c.SourceField = i + 1;
        cols.Add(c);
    }
    cols.Add({"", width, 0});
    return cols;
}

struct Fixture {
    std::string dir;
    std::string table;
    std::string group;
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    Fixture() {
        // A folder of this process's own: benchmarks run side by side do not share tables.
        dir = (std::filesystem::temp_directory_path() /
               ("zelan_bench_subscribers_" + std::to_string(::getpid())))
                  .string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        table = paths::join(dir, "Users.dbf");
        group = paths::join(dir, "group.lst");
        std::mt19937 rng(12345);
        {
            TUserList list(table);
            list.Restructure(withExtraColumn(list, 20));
            TUserListItem it;
            for (int id = 1; id <= kSubscribers; ++id) {
                it.ID = id;
                it.FIO = Texts::Name(id);
                it.TLF = Texts::Phone(id);
                it.TimeWindow = rng() % 3 == 0
                                    ? ParseTimeWindow(std::to_string(rng() % 12) +
                                                      ":00 - 18:" + std::to_string(10 + rng() % 50))
                                    : TTimeWindow{};
                it.Line = static_cast<int>(rng() % 33) - 1;
                it.Comment = Texts::Comment(id);
                it.ConfirmType = static_cast<int>(rng() % 4);
                it.Extra = {"доп " + std::to_string(rng() % 500)};
                list.AddItem(it);
            }
        }
        std::ofstream g(group, std::ios::binary);
        for (int id = 1; id <= kSubscribers; id += 10)
            g << id << "\r\n";
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// A table of `count` records written in one pass, laid out as the fixture's.
const std::string& largeTable(int count) {
    static std::map<int, std::string> tables;
    std::string& path = tables[count];
    if (!path.empty())
        return path;
    if (count == kSubscribers)
        return path = fixture().table;
    path = paths::join(fixture().dir, "Users" + std::to_string(count) + ".dbf");
    std::filesystem::remove(path);
    {
        TUserList list(path);
        list.Restructure(withExtraColumn(list, 20));
    }
    TJDXTable t;
    t.FilePath = fixture().dir;
    t.FileName = std::filesystem::path(path).filename().string();
    t.Open();
    t.SetBufferedAppends(true);
    std::mt19937 rng(54321);
    for (int id = 1; id <= count; ++id)
        t.AppendRecord({std::to_string(id), Texts::Name(id), Texts::Phone(id),
                        rng() % 3 == 0 ? "08:00 - 18:30" : "", std::to_string(rng() % 33),
                        Texts::Comment(id), std::to_string(rng() % 4),
                        "доп " + std::to_string(rng() % 500)});
    t.Sync();
    return path;
}

// The baseline of each load ratio: the file's bytes read once into memory.
void BM_RawRead(benchmark::State& state) {
    const std::string& path = largeTable(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::ifstream f(path, std::ios::binary);
        std::string bytes(std::filesystem::file_size(path), '\0');
        f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_RawRead)->Arg(kSubscribers)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Opening and loading a list, as at start-up; freeing it is not timed.
void BM_Load(benchmark::State& state) {
    const std::string& path = largeTable(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto list = std::make_unique<TUserList>(path);
        benchmark::DoNotOptimize(list->GetCount());
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Load)->Arg(kSubscribers)->Arg(1000000)->Unit(benchmark::kMillisecond);

// The same load on a given number of threads (1: the work of the whole load on one
// core; its CPU time is the load's cost whatever else the machine runs).
void BM_LoadThreads(benchmark::State& state) {
    const std::string& path = largeTable(static_cast<int>(state.range(0)));
    const int threads = static_cast<int>(state.range(1));
    TUserList list(path);
    list.SetLoadThreads(threads);
    for (auto _ : state) {
        // Items held elsewhere keep their blocks: the load makes all its items anew,
        // as the first load does. Freeing them is not timed.
        state.PauseTiming();
        std::vector<TUserListItemPtr> held = list.Items();
        state.ResumeTiming();
        list.Load();
        benchmark::DoNotOptimize(list.GetCount());
        state.PauseTiming();
        held.clear();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LoadThreads)
    ->ArgNames({"records", "threads"})
    ->Args({kSubscribers, 1})
    ->Args({kSubscribers, 2})
    ->Args({kSubscribers, 4})
    ->Args({kSubscribers, 8})
    ->Unit(benchmark::kMillisecond);

// Loading and freeing a list.
void BM_LoadAndFree(benchmark::State& state) {
    const std::string& path = largeTable(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TUserList list(path);
        benchmark::DoNotOptimize(list.GetCount());
    }
}
BENCHMARK(BM_LoadAndFree)->Arg(kSubscribers)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Loading again inside the program (after a group change or a restructure).
void BM_Reload(benchmark::State& state) {
    TUserList list(largeTable(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        list.Load();
        benchmark::DoNotOptimize(list.GetCount());
    }
}
BENCHMARK(BM_Reload)->Arg(kSubscribers)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State& state) {
    TUserList list(fixture().table);
    const int column = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        list.Sort(TUserList::kSortID, 1); // a fixed, unsorted starting order
        state.ResumeTiming();
        list.Sort(column, -1);
    }
    state.SetLabel(column == TUserList::kSortMarked ? "marked"
                                                    : "column " + std::to_string(column));
}
BENCHMARK(BM_Sort)
    ->Arg(TUserList::kSortFIO)
    ->Arg(TUserList::kSortTLF)
    ->Arg(TUserList::kSortTime)
    ->Arg(TUserList::kSortLine)
    ->Arg(TUserList::kSortComment)
    ->Arg(TUserList::kSortConfirmType)
    ->Arg(TUserList::kSortExtraBase)
    ->Arg(TUserList::kSortMarked)
    ->Unit(benchmark::kMillisecond);

// The first sort of a freshly loaded list, before any key is kept from an earlier sort.
void BM_SortFirst(benchmark::State& state) {
    const int column = static_cast<int>(state.range(0));
    const std::string& table = largeTable(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<TUserList>(table);
        list->Sort(TUserList::kSortID, 1);
        state.ResumeTiming();
        list->Sort(column, -1);
        state.PauseTiming();
        list.reset();
        state.ResumeTiming();
    }
    state.SetLabel("column " + std::to_string(column));
}
BENCHMARK(BM_SortFirst)
    ->ArgNames({"column", "records"})
    ->ArgsProduct({{TUserList::kSortFIO, TUserList::kSortTLF, TUserList::kSortComment},
                   {kSubscribers, 1000000}})
    ->Unit(benchmark::kMillisecond);

void BM_Filter(benchmark::State& state) {
    TUserList list(fixture().table);
    for (auto _ : state) {
        list.SetFilter(fixture().group);
        benchmark::DoNotOptimize(list.GetCount());
    }
}
BENCHMARK(BM_Filter)->Unit(benchmark::kMillisecond);

void BM_Restructure(benchmark::State& state) {
    const std::string copy = paths::join(fixture().dir, "Copy.dbf");
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(fixture().table, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        TUserList list(copy);
        const TColumnList cols = withExtraColumn(list, 10);
        state.ResumeTiming();
        benchmark::DoNotOptimize(list.Restructure(cols));
    }
}
BENCHMARK(BM_Restructure)->Unit(benchmark::kMillisecond);

void BM_Append10000(benchmark::State& state) {
    const std::string copy = paths::join(fixture().dir, "Append.dbf");
    TUserListItem it;
    it.FIO = "Новиков Николай";
    it.TLF = "8-900-000-00-00";
    it.Comment = "импорт";
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::copy_file(fixture().table, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        TUserList list(copy);
        int id = list.NextID();
        state.ResumeTiming();
        for (int i = 0; i < 10000; ++i) {
            it.ID = id++;
            list.AddItem(it);
        }
    }
}
BENCHMARK(BM_Append10000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
