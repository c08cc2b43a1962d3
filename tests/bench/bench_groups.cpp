// Deleting many subscribers from their groups: one rewrite per group file for the
// whole deletion. Aim: 200 subscribers listed in 20 groups in at most 100 ms.
#include "subscribers/UserGroup.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each of the `groups` files lists ids 1 to `subscribers`, one per CRLF line, and binary mode
// keeps the CRLF as written; with 20 and 200 that is 20 files of 200 lines each.
void writeGroups(const fs::path& dir, int groups, int subscribers) {
    for (int g = 0; g < groups; ++g) {
        std::ofstream out(dir / ("Группа " + std::to_string(g) + ".lst"), std::ios::binary);
        for (int id = 1; id <= subscribers; ++id)
            out << id << "\r\n";
    }
}

void BM_RemoveFromAllGroups(benchmark::State& state) {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    // Built on the first call and kept for all later runs; argc and argv are static because the
    // application keeps referring to them.
    static QCoreApplication app(argc, argv);
    const int groups = static_cast<int>(state.range(0));
    const int subscribers = static_cast<int>(state.range(1));
    const fs::path dir =
        fs::temp_directory_path() / ("zelan_bench_groups_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::vector<int> ids;
    for (int id = 1; id <= subscribers; ++id)
        ids.push_back(id);
    zelan::TUserGroup folder(dir.string());
    for (auto _ : state) {
        // The removal rewrites the group files, so they are written afresh before every timed
        // call, outside the timing.
        state.PauseTiming();
        writeGroups(dir, groups, subscribers);
        state.ResumeTiming();
        folder.RemoveFromAllGroups(ids);
    }
    fs::remove_all(dir);
}
BENCHMARK(BM_RemoveFromAllGroups)->Args({20, 200})->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
