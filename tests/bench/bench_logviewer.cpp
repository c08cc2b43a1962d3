// The log viewer's memory over a log of several hundred MB: a result log and an event
// log of about 300 MB each, opened and listed the way the viewer lists them (first and
// last screens of rows read), against reading the whole log into rows of texts as the
// viewer did before (the comparison). Counters: rows, peak_MB (the process's peak
// resident size while the log is listed, the log's file pages included).
#include <benchmark/benchmark.h>

#include <QString>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "LogListModel.h"
#include "LogReader.h"
#include "PeakMemory.h"
#include "logs/EventLog.h"

using namespace zelan;
using namespace zelan::logviewer;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kLogBytes = 300ull << 20;

fs::path dir() {
    static const fs::path d = [] {
        fs::path p =
            fs::temp_directory_path() / ("zelan-bench-logviewer-" + std::to_string(getpid()));
        fs::create_directories(p);
        return p;
    }();
    return d;
}

const fs::path& resultLog() {
    static const fs::path p = [] {
        const fs::path file = dir() / "20260101_100000_000.log";
        std::ofstream out(file, std::ios::binary);
        std::string block;
        for (int i = 0; i < 4096; ++i) {
            const auto r = encodeResultRecord({i % 30, i % 18, "10:11:12",
                                               "8w495" + std::to_string(1000000 + i),
                                               "Абонент " + std::to_string(i)});
            block.append(reinterpret_cast<const char*>(r.data()), r.size());
        }
        for (std::uint64_t written = 0; written < kLogBytes; written += block.size())
            out << block;
        return file;
    }();
    return p;
}

const fs::path& eventLog() {
    static const fs::path p = [] {
        const fs::path file = dir() / "ZELANSys.log";
        std::ofstream out(file, std::ios::binary);
        std::string block;
        for (int i = 0; i < 4096; ++i)
            block += formatEventLogLine(DateTime{2026, 3, 7, 9, 5, 2, 0}, 1, "оператор",
                                        "Событие номер " + std::to_string(i));
        for (std::uint64_t written = 0; written < kLogBytes; written += block.size())
            out << block;
        return file;
    }();
    return p;
}

ResultTexts texts() {
    ResultTexts t;
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = "Результат " + std::to_string(i);
    return t;
}

// What the viewer does: the model over the file, the first and the last screen shown.
void listed(benchmark::State& state, bool result) {
    const fs::path& file = result ? resultLog() : eventLog();
    double peak = 0;
    int rows = 0;
    for (auto _ : state) {
        zelan::bench::resetPeak();
        LogListModel model;
        model.setLog(result ? LogRows::openResultLog(file.string(), texts())
                            : LogRows::openEventLog(file.string()));
        rows = model.rowCount();
        for (int r : {0, rows - 40})
            for (int i = r; i < r + 40 && i < rows; ++i)
                for (int c = 0; c < LogListModel::kColumns; ++c)
                    benchmark::DoNotOptimize(model.data(model.index(i, c)));
        peak = std::max(peak, zelan::bench::peakMB());
    }
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = peak;
}

// The comparison: the whole log read, parsed into rows of texts, each text a QString.
void whole(benchmark::State& state, bool result) {
    const fs::path& file = result ? resultLog() : eventLog();
    double peak = 0;
    std::size_t count = 0;
    for (auto _ : state) {
        zelan::bench::resetPeak();
        std::string bytes(fs::file_size(file), '\0');
        std::ifstream(file, std::ios::binary).read(bytes.data(), std::streamsize(bytes.size()));
        std::vector<LogListModel::Row> rows;
        if (result) {
            for (const ResultLogRow& r : parseResultLog(bytes, texts()))
                rows.push_back({QString::fromStdString(r[0]), QString::fromStdString(r[1]),
                                QString::fromStdString(r[2]), QString::fromStdString(r[3]),
                                QString::fromStdString(r[4])});
        } else {
            for (const EventLogRow& r : parseEventLog(bytes))
                rows.push_back({QString::fromStdString(r.dateTime), QString::fromStdString(r.user),
                                QString::fromStdString(r.text), QString(), QString()});
        }
        count = rows.size();
        peak = std::max(peak, zelan::bench::peakMB());
    }
    state.counters["rows"] = double(count);
    state.counters["peak_MB"] = peak;
}

void BM_ResultLogListed(benchmark::State& s) {
    listed(s, true);
}
void BM_EventLogListed(benchmark::State& s) {
    listed(s, false);
}
void BM_ResultLogWholeInMemory(benchmark::State& s) {
    whole(s, true);
}
void BM_EventLogWholeInMemory(benchmark::State& s) {
    whole(s, false);
}

} // namespace

BENCHMARK(BM_ResultLogListed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EventLogListed)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ResultLogWholeInMemory)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_EventLogWholeInMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(dir(), ec);
    return 0;
}
