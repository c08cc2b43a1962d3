// Subscriber table of 100 000 records: load, sort by every key, group filter,
// restructure and 10 000 appends; load and reload of 100 000 and 1 000 000 realistic
// records, the start-up load in a fresh process next to reading the same file's bytes
// in another, and the memory a loaded list holds per subscriber.
#include "Paths.h"
#include "RealisticSubscribers.h"
#include "SubscriberTable.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/UserList.h"
#include "subscribers/ZelanUtils.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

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
        // A folder of this run's own: other runs may be building their tables at once.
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

// A table of `count` realistic records in the fixed columns (the 158-byte record),
// written in one pass.
const std::string& largeTable(int count) {
    static std::map<int, std::string> tables;
    std::string& path = tables[count];
    if (!path.empty())
        return path;
    path = paths::join(fixture().dir, "Users" + std::to_string(count) + ".dbf");
    std::filesystem::remove(path);
    bench::WriteSubscriberTable(fixture().dir, std::filesystem::path(path).filename().string(),
                                static_cast<std::uint64_t>(count));
    return path;
}

// What one piece of work cost in a process of its own, as start-up meets it: fresh
// memory from the system, every page faulted in anew.
struct ChildCost {
    double seconds = 0;
    double minorFaults = 0;
    double residentGrowth = 0; // bytes resident after the work that were not before
    double peakResident = 0;   // bytes, the whole process
    double value = 0;          // what the work reports
    bool ok = false;
};

long residentBytes() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * ::sysconf(_SC_PAGESIZE);
}

// Runs `work` in a forked child and gives its wall time, faults and memory; `work`
// returns a number of its own to pass back (kept alive until measured).
template <class Work> ChildCost inChild(Work work) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ChildCost c;
        rusage before{}, after{};
        const long residentBefore = residentBytes();
        ::getrusage(RUSAGE_SELF, &before);
        const auto start = std::chrono::steady_clock::now();
        c.value = work([&] {
            c.seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            ::getrusage(RUSAGE_SELF, &after);
            c.residentGrowth = static_cast<double>(residentBytes() - residentBefore);
        });
        c.minorFaults = static_cast<double>(after.ru_minflt - before.ru_minflt);
        c.peakResident = static_cast<double>(after.ru_maxrss) * 1024;
        c.ok = true;
        const bool written = ::write(fds[1], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    ChildCost c;
    if (pid < 0 || ::read(fds[0], &c, sizeof c) != static_cast<ssize_t>(sizeof c))
        c.ok = false;
    ::close(fds[0]);
    if (pid > 0)
        ::waitpid(pid, nullptr, 0);
    return c;
}

// The anchor of each load ratio: the file's bytes read with one fread into fresh memory.
ChildCost rawRead(const std::string& path) {
    return inChild([&](auto done) {
        const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
        std::unique_ptr<char[]> bytes(new char[size]);
        std::size_t got = 0;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            got = std::fread(bytes.get(), 1, size, f);
            std::fclose(f);
        }
        benchmark::DoNotOptimize(bytes.get());
        done();
        return static_cast<double>(got);
    });
}

// Opening and loading the list, as at start-up.
ChildCost load(const std::string& path) {
    return inChild([&](auto done) {
        TUserList list(path);
        benchmark::DoNotOptimize(list.GetCount());
        done();
        return static_cast<double>(list.GetCount());
    });
}

void addCosts(benchmark::State& state, const std::vector<ChildCost>& costs) {
    double faults = 0, peak = 0;
    for (const ChildCost& c : costs) {
        faults += c.minorFaults;
        peak = std::max(peak, c.peakResident);
    }
    state.counters["faults"] = faults / static_cast<double>(costs.size());
    state.counters["peak_MB"] = peak / 1e6;
}

// The file read alone, each iteration in a fresh process.
void BM_RawRead(benchmark::State& state) {
    const std::string& path = largeTable(static_cast<int>(state.range(0)));
    std::vector<ChildCost> costs;
    for (auto _ : state) {
        costs.push_back(rawRead(path));
        if (!costs.back().ok) {
            state.SkipWithError("the child process failed");
            return;
        }
        state.SetIterationTime(costs.back().seconds);
    }
    addCosts(state, costs);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(std::filesystem::file_size(path)));
}
BENCHMARK(BM_RawRead)
    ->Arg(kSubscribers)
    ->Arg(1000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The load in a fresh process, with the raw read of the same file in another fresh
// process in the same iteration: "ratio" is the load's time over the read's.
void BM_Load(benchmark::State& state) {
    const std::string& path = largeTable(static_cast<int>(state.range(0)));
    std::vector<ChildCost> costs;
    std::vector<double> ratios;
    double raw = 0, loaded = 0;
    for (auto _ : state) {
        const ChildCost r = rawRead(path);
        costs.push_back(load(path));
        if (!r.ok || !costs.back().ok) {
            state.SkipWithError("the child process failed");
            return;
        }
        raw += r.seconds;
        loaded += costs.back().seconds;
        ratios.push_back(costs.back().seconds / r.seconds);
        state.SetIterationTime(costs.back().seconds);
    }
    addCosts(state, costs);
    std::sort(ratios.begin(), ratios.end());
    state.counters["raw_ms"] = raw * 1e3 / static_cast<double>(costs.size());
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio"] = loaded / raw;
}
BENCHMARK(BM_Load)
    ->Arg(kSubscribers)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// Memory a loaded list holds per subscriber, in a fresh process: the resident bytes it
// added, and those over the table's record length (the aim is at most 2).
void BM_LoadMemory(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string& path = largeTable(count);
    double growth = 0;
    int record = 0;
    for (auto _ : state) {
        const ChildCost c = inChild([&](auto done) {
            TUserList list(path);
            done();
            return static_cast<double>(list.Table().RecordLength());
        });
        if (!c.ok) {
            state.SkipWithError("the child process failed");
            return;
        }
        growth = c.residentGrowth;
        record = static_cast<int>(c.value);
        state.SetIterationTime(c.seconds);
    }
    state.counters["bytes_per_subscriber"] = growth / count;
    state.counters["record_bytes"] = record;
    state.counters["times_record"] = growth / count / record;
}
BENCHMARK(BM_LoadMemory)
    ->Arg(kSubscribers)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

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
