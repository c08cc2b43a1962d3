// Import of subscribers: 100 000 rows from CSV and .xlsx, 65 536 rows from a legacy
// .xls, each appended to a fresh subscriber table. The .xlsx run also reports the
// peak memory of the import itself. The CSV import's anchor is python's csv module
// doing the same work on the same file in the same run: read and split the rows,
// write them as fixed-length records of the table's layout and force them to disk;
// both sides are timed from opening the file to the records on the disk.
#include <import/ImportReader.h>
#include <import/Importer.h>
#include <subscribers/UserList.h>

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

constexpr int kRows = 100000;
constexpr int kXlsRows = 65536;

// A folder of the run, removed at exit.
struct RunDir {
    fs::path path =
        fs::temp_directory_path() / ("zelan_bench_import_" + std::to_string(::getpid()));
    RunDir() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~RunDir() { fs::remove_all(path); }
};

fs::path dir() {
    static const RunDir d;
    return d.path;
}

// The rows as a python list literal maker: name, telephone, time window, line, comment.
const char* kRowsPython = R"(
def rows(n):
    for i in range(n):
        yield ['Абонент %d' % i, '8912%07d' % i, '8:00-17:00', str(i % 12 + 1), 'Отдел %d' % (i % 50)]
)";

bool python(const std::string& body, const fs::path& out) {
    const fs::path script = dir() / "make.py";
    std::ofstream(script) << "import sys\n" << kRowsPython << body;
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + out.string() + "'";
    return std::system(cmd.c_str()) == 0 && fs::exists(out);
}

const fs::path& csvFile() {
    static const fs::path p = [] {
        const fs::path f = dir() / "rows.csv";
        python("with open(sys.argv[1], 'w', encoding='cp1251', newline='\\r\\n') as f:\n"
               "    for r in rows(" +
                   std::to_string(kRows) + "):\n        f.write(';'.join(r) + '\\n')\n",
               f);
        return f;
    }();
    return p;
}

const fs::path& xlsxFile() {
    static const fs::path p = [] {
        const fs::path f = dir() / "rows.xlsx";
        python("import openpyxl\nwb = openpyxl.Workbook(write_only=True)\nws = wb.create_sheet()\n"
               "for r in rows(" +
                   std::to_string(kRows) + "):\n    ws.append(r)\nwb.save(sys.argv[1])\n",
               f);
        return f;
    }();
    return p;
}

const fs::path& xlsFile() {
    static const fs::path p = [] {
        const fs::path f = dir() / "rows.xls";
        python("import xlwt\nwb = xlwt.Workbook(encoding='utf-8')\nws = wb.add_sheet('S')\n"
               "for i, r in enumerate(rows(" +
                   std::to_string(kXlsRows) +
                   ")):\n    for c, t in enumerate(r):\n        ws.write(i, c, t)\n"
                   "wb.save(sys.argv[1])\n",
               f);
        return f;
    }();
    return p;
}

void runImport(benchmark::State& state, const fs::path& file, TImportFormat format, int expected,
               bool memory) {
    if (file.empty() || !fs::exists(file)) {
        state.SkipWithError("the input file could not be made");
        return;
    }
    const std::string table = (dir() / "Users.dbf").string();
    double peak = 0;
    for (auto _ : state) {
        fs::remove(table);
        if (memory)
            zelan::bench::resetPeak();
        const auto start = std::chrono::steady_clock::now();
        TUserList list(table);
        auto reader = MakeImportReader(format, {";", true});
        const TImportResult r = ImportSubscribers(list, *reader, file.string());
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (!r.ok || r.added != expected) {
            state.SkipWithError("import failed or incomplete");
            break;
        }
        if (memory)
            peak = std::max(peak, zelan::bench::peakMB());
    }
    state.counters["rows"] = expected;
    if (memory)
        state.counters["peak_MB"] = peak;
}

void BM_ImportXlsx100k(benchmark::State& state) {
    runImport(state, xlsxFile(), TImportFormat::Excel, kRows, true);
}
BENCHMARK(BM_ImportXlsx100k)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_ImportCsv100k(benchmark::State& state) {
    runImport(state, csvFile(), TImportFormat::Csv, kRows, false);
}
BENCHMARK(BM_ImportCsv100k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->Iterations(1)
    ->UseManualTime()
    ->ReportAggregatesOnly(false);

// The anchor: python times its own work (its start-up left out, as the import's is).
constexpr const char* kPythonCsv = R"(
import csv, os, sys, time
src, out = sys.argv[1], sys.argv[2]
widths = [10, 40, 30, 11, 2, 50, 1]
start = time.perf_counter()
with open(src, encoding='cp1251', newline='') as f, open(out, 'wb') as o:
    records = []
    for n, row in enumerate(csv.reader(f, delimiter=';')):
        fields = [str(n + 1)] + row[:6]
        rec = b'@' + b''.join(v.encode('cp1251', 'replace')[:w].ljust(w, b'\0')
                              for v, w in zip(fields + [''] * 7, widths))
        records.append(rec)
    o.write(b''.join(records))
    o.flush()
    os.fsync(o.fileno())
print(time.perf_counter() - start)
)";

void BM_PythonCsv100k(benchmark::State& state) {
    const fs::path file = csvFile();
    const fs::path script = dir() / "anchor.py";
    std::ofstream(script) << kPythonCsv;
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + file.string() + "' '" +
                            (dir() / "anchor.dat").string() + "'";
    for (auto _ : state) {
        FILE* p = ::popen(cmd.c_str(), "r");
        double seconds = -1;
        if (!p || std::fscanf(p, "%lf", &seconds) != 1 || ::pclose(p) != 0 || seconds < 0) {
            state.SkipWithError("python's csv run failed");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_PythonCsv100k)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->Iterations(1)
    ->UseManualTime()
    ->ReportAggregatesOnly(false);

void BM_ImportXls65536(benchmark::State& state) {
    runImport(state, xlsFile(), TImportFormat::Excel, kXlsRows, false);
}
BENCHMARK(BM_ImportXls65536)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
