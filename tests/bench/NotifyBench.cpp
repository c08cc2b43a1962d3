// The run's scheduling pass, the CPU of an idle run and the report.
#include "PeakMemory.h"
#include "WaveBytes.h"

#include <Paths.h>
#include <logs/EventLog.h>
#include <logs/LogCache.h>
#include <report/NotifyLogReport.h>
#include <run/NotifyRun.h>
#include <run/NotifyState.h>
#include <sim_control.h>
#include <subscribers/UserList.h>
#include <zelan.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#ifdef ZELAN_BENCH_XLSXWRITER
#include <xlsxwriter.h>
#endif

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// The process id and the name give each benchmark its own folder, emptied first of anything an
// earlier run left there.
fs::path benchDir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("zelan_bench_" + std::to_string(::getpid()) + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// User plus system time of the whole process, all threads included; the microsecond parts are
// added before dividing so their sum may pass one second.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// 36 simulated lines whose calls ring for a minute, `count` marked subscribers.
struct RunSetup {
    // Program directory for the DLL, holding the confirmation, message wave, simulator and user
    // list files.
    fs::path dir;
    std::unique_ptr<TUserList> list;
    // Holds a reference to *list, so it is reset before list in the destructor.
    std::unique_ptr<TNotifyRun> run;

    // The simulator file must be named before InitDll. The wait for the initialised state gives up
    // silently after about 2 s (1000 polls of 2 ms).
    RunSetup(int count, int attempts, std::int32_t retryMinutes, const std::string& name) {
        dir = benchDir(name);
        setProgramDirectory(dir.string());
        std::ofstream(dir / "Confirm.dat") << "p";
        std::ofstream(dir / "msg.wav") << zelan::testing::minimalWave(1, 1, 16000, 16);
        // Three boards of 12 channels give the 36 lines set up below; every number rings 600000 ms
        // without an answer, so no line frees itself during a benchmark.
        std::ofstream(dir / "sim.ini")
            << "[Simulator]\nTimeScale=1\nInitMs=0\nStartMs=0\n[Board1]\nChannels=12\n"
               "[Board2]\nChannels=12\n[Board3]\nChannels=12\n[Timing]\nRingMs=600000\n"
               "[Rules]\n*=noanswer\n";
        zelanSimUseFile((dir / "sim.ini").string().c_str());
        InitDll(dir.string().c_str());
        for (int i = 0; i < 1000; ++i) {
            TProgrammState ps{};
            GetProgrammState(&ps);
            if (ps.State == ZELAN_PS_INITIALISED)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        list = std::make_unique<TUserList>((dir / "Users.dbf").string());
        TUserListItem it;
        // IDs run from 1 and phones from 1000000, so every subscriber has a distinct phone.
        for (int i = 0; i < count; ++i) {
            it.ID = i + 1;
            it.FIO = "Абонент " + std::to_string(i);
            it.TLF = std::to_string(1000000 + i);
            list->AddItem(it);
        }
        // Every subscriber is marked with the given attempt count and a last call of now; with a
        // nonzero retry interval, none is due again until that interval has passed.
        const DateTime now = zelan::clock().now();
        for (int i = 0; i < count; ++i) {
            auto s = list->GetItem(i);
            s->Marked = true;
            s->Attempts = attempts;
            s->LastCallTime = now;
            s->LastCallMs = zelan::clock().monotonicMs();
        }
        run = std::make_unique<TNotifyRun>(*list);
        std::vector<TRunLineSetup> lines;
        // Board b, channel c for b in 0..2 and c in 0..11: line index b*12 + c, 36 in all.
        for (int b = 0; b < 3; ++b)
            for (int c = 0; c < 12; ++c) {
                TRunLineSetup l;
                l.Board = b;
                l.Channel = c;
                l.TimeParams[2] = 600; // ring for ten minutes
                lines.push_back(l);
            }
        run->SetLines(lines);
    }
    // PassPauseMs sets the worker's sleep between passes; StartPollPauseMs is kept short so the
    // start is not delayed.
    TRunParams params(int passPauseMs, std::int32_t retry) const {
        TRunParams p;
        p.ProgramDirectory = dir.string();
        p.MessageWaveFile = (dir / "msg.wav").string();
        p.MaxAttempts = 5;
        p.RetryInterval = retry;
        p.PassPauseMs = passPauseMs;
        p.StartPollPauseMs = 2;
        return p;
    }
    // Lines are released and notification stopped while run still exists; the DLL is shut down
    // only after run and list are gone.
    ~RunSetup() {
        run->ReleaseLines();
        run->StopNotify();
        run.reset();
        list.reset();
        ShutdownDll();
        zelanSimUseFile(nullptr);
        fs::remove_all(dir);
    }
};

void BM_SchedulingPass(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // Zero attempts and a zero retry interval make every subscriber due at once.
    RunSetup s(count, 0, 0, "pass");
    // The worker makes its first pass (seizing every line) and then sleeps.
    s.run->StartNotify(s.params(3600 * 1000, 0));
    // Waits up to 2000 polls of 5 ms (10 s) for all 36 lines to show a name, that is, to be
    // seized.
    for (int i = 0; i < 2000; ++i) {
        int busy = 0;
        for (int l = 0; l < 36; ++l)
            busy += s.run->LineView(l).Name.empty() ? 0 : 1;
        if (busy == 36)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The hour-long pause keeps the worker asleep, so each timed pass is this thread's alone and
    // runs against the seized lines.
    for (auto _ : state)
        s.run->RunPassForTest();
    state.counters["subscribers"] = count;
}
BENCHMARK(BM_SchedulingPass)->Arg(100000)->Unit(benchmark::kMillisecond);

// Everyone waits for the retry interval: the worker only passes and polls.
void BM_IdleRunCpu(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    // One attempt made just now with a 60-minute retry leaves nobody due during the measurement.
    RunSetup s(count, 1, 60, "idle");
    s.run->StartNotify(s.params(200, 60));
    // Lets the first pass finish before the CPU is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double cpu = 0, wall = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds();
        const auto w0 = std::chrono::steady_clock::now();
        // The benchmark thread sleeps, so nearly all CPU counted is the run's worker and the DLL's
        // threads.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        cpu += cpuSeconds() - c0;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    }
    // For example 0.02 CPU seconds over 2 wall seconds gives 1 percent of one core.
    state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_IdleRunCpu)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The report's input: `count` subscribers called three times each.
struct ReportInput {
    fs::path dir;
    TReportRequest q;
    explicit ReportInput(int count) {
        dir = benchDir("report" + std::to_string(count));
        // The template is read from the executable's folder, so report.dat must sit beside the
        // binary.
        q.templatePath = paths::join(paths::executableDir(), "report.dat");
        q.reportsDir = (dir / "Reports").string();
        q.resultLogPath = (dir / "run.log").string();
        q.ReportTime = DateTime{2026, 5, 4, 9, 0, 0, 0};
        q.StopTime = DateTime{2026, 5, 4, 11, 0, 0, 0};
        q.lineStateName = [](std::int32_t c) { return "S" + std::to_string(c); };
        std::ofstream out(q.resultLogPath, std::ios::binary);
        // Records are written call by call: every subscriber's first call, then every second call,
        // then every third.
        for (int call = 0; call < 3; ++call)
            for (int i = 0; i < count; ++i) {
                TResultRecord r;
                r.LineIndex = i % 36;
                // Result 14 only on the third call of odd-indexed subscribers and 9 everywhere
                // else; 10000 subscribers give 5000 with 14.
                r.Result = call == 2 && i % 2 ? 14 : 9;
                r.Time = "10:0" + std::to_string(call) + ":00";
                r.DialString = "w" + std::to_string(1000000 + i);
                r.Name = "Абонент " + std::to_string(i);
                auto b = encodeResultRecord(r);
                out.write(reinterpret_cast<const char*>(b.data()), b.size());
            }
        // Each subscriber's status matches its last logged result: 14 for odd indices, 9 for even,
        // with three attempts.
        for (int i = 0; i < count; ++i)
            q.subscribers.push_back({true, "Абонент " + std::to_string(i),
                                     std::to_string(1000000 + i), "комментарий",
                                     DateTime{2026, 5, 4, 10, 2, 0, 0}, i % 2 ? 14 : 9, 3});
    }
    ~ReportInput() { fs::remove_all(dir); }
};

// Inputs are built once per count and shared by every benchmark that asks for it; their folders
// are removed only when the map is destroyed at exit.
ReportInput& reportInput(int count) {
    static std::map<int, std::unique_ptr<ReportInput>> inputs;
    auto& in = inputs[count];
    if (!in)
        in = std::make_unique<ReportInput>(count);
    return *in;
}

// The peak resident memory of the process so far, in kB.
long peakKilobytes() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    // On Linux ru_maxrss is in kilobytes and is a high-water mark: it never falls after memory is
    // freed.
    return u.ru_maxrss;
}

// In a fresh process (this program started again with --report-peak=count): makes
// the input, writes one report and prints the peak resident memory in kB before and
// after. Nothing that an earlier benchmark left in the heap is counted.
int reportPeakChild(int count) {
    // before is the peak with only the input built; after also includes writing the report.
    ReportInput in(count);
    const long before = peakKilobytes();
    TLogCache cache([](std::int32_t c) { return "R" + std::to_string(c); });
    // An empty report name is taken as failure, and the exit status 1 makes the parent's pclose
    // nonzero.
    if (WriteNotifyReport(in.q, cache).empty())
        return 1;
    // Exactly two numbers on one line, the form freshReportPeak reads.
    std::printf("%ld %ld\n", before, peakKilobytes());
    return 0;
}

// The peaks a fresh process reaches with the report's input alone and with the report
// written; false when the child failed.
bool freshReportPeak(int count, double& inputMB, double& peakMB) {
    // The path is quoted for the shell that popen starts; the child runs this same binary in its
    // report-peak mode.
    const std::string command = "'" + fs::read_symlink("/proc/self/exe").string() +
                                "' --report-peak=" + std::to_string(count);
    FILE* child = ::popen(command.c_str(), "r");
    if (!child)
        return false;
    long before = 0, after = 0;
    const bool read = std::fscanf(child, "%ld %ld", &before, &after) == 2;
    // The result is ok only with a zero exit status and both numbers read; the values are still
    // converted when it is not.
    const bool ok = ::pclose(child) == 0 && read;
    // Kilobytes to megabytes: 204800 kB gives 200.0.
    inputMB = static_cast<double>(before) / 1024.0;
    peakMB = static_cast<double>(after) / 1024.0;
    return ok;
}

void BM_Report(benchmark::State& state) {
    ReportInput& in = reportInput(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        TLogCache cache([](std::int32_t c) { return "R" + std::to_string(c); });
        const std::string name = WriteNotifyReport(in.q, cache);
        // The size check and the removal of the reports folder fall outside the timing; the
        // removal gives each iteration an empty folder.
        state.PauseTiming();
        std::error_code ec;
        // The error_code form keeps a missing file from throwing.
        state.counters["file_kB"] = static_cast<double>(fs::file_size(name, ec)) / 1024.0;
        fs::remove_all(in.q.reportsDir);
        state.ResumeTiming();
    }
    // Memory is measured apart from the timing, in a process of its own: in this one
    // the heap keeps what earlier runs freed.
    double inputMB = 0, peakMB = 0;
    if (!freshReportPeak(static_cast<int>(state.range(0)), inputMB, peakMB))
        state.SkipWithError("the report in a fresh process failed");
    state.counters["input_MB"] = inputMB;
    state.counters["peak_MB"] = peakMB;
}
BENCHMARK(BM_Report)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Report)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

#ifdef ZELAN_BENCH_XLSXWRITER
// The baseline: libxlsxwriter writing the same cells (five sheets, header rows, the
// bordered data cells) with no report logic around it.
void BM_ReportCellsLibxlsxwriter(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    ReportInput& in = reportInput(count);
    const std::string path = (in.dir / "baseline.xlsx").string();
    for (auto _ : state) {
        // A new workbook at the same path on each iteration.
        lxw_workbook* wb = workbook_new(path.c_str());
        lxw_format* f = workbook_add_format(wb);
        format_set_border(f, LXW_BORDER_THIN);
        lxw_worksheet* sheets[5];
        for (int k = 0; k < 5; ++k) {
            sheets[k] = workbook_add_worksheet(wb, nullptr);
            // The title texts are fixed strings and do not follow count.
            const char* titles[] = {"РЕЗУЛЬТАТЫ ОПОВЕЩЕНИЯ 04.05.2026",
                                    "Оповещение начато: 04.05.2026 09:00:00",
                                    "Оповещение закончено: 04.05.2026 11:00:00",
                                    "Количество абонентов: 10000",
                                    "Оповещено абонентов: 5000",
                                    "Не оповещено абонентов: 5000"};
            for (int r = 0; r < 6; ++r)
                worksheet_write_string(sheets[k], static_cast<lxw_row_t>(r), 0, titles[r], nullptr);
        }
        // Data rows start at row 8 on each of the five sheets; row[k] is the next free row of
        // sheet k.
        std::vector<lxw_row_t> row(5, 8);
        for (const TReportSubscriberView s : in.q.subscribers) {
            const std::string fio(s.FIO), tlf(s.TLF), comment(s.Comment);
            const bool notified = s.Status == 14;
            lxw_worksheet* all = sheets[0];
            worksheet_write_string(all, row[0], 0, fio.c_str(), f);
            worksheet_write_string(all, row[0], 1, tlf.c_str(), f);
            worksheet_write_string(all, row[0], 2, "10:02:00", f);
            worksheet_write_number(all, row[0], 3, s.Attempts, f);
            worksheet_write_string(all, row[0], 4, notified ? "S14" : "S15", f);
            worksheet_write_string(all, row[0], 5, notified ? "" : "S9", f);
            worksheet_write_string(all, row[0], 6, comment.c_str(), f);
            ++row[0];
            // Sheet 1 gets the notified subscribers and sheet 2 the rest, each with one row.
            lxw_worksheet* w = sheets[notified ? 1 : 2];
            lxw_row_t& r = row[notified ? 1 : 2];
            worksheet_write_string(w, r, 0, fio.c_str(), f);
            worksheet_write_string(w, r, 1, tlf.c_str(), f);
            worksheet_write_string(w, r, 2, "10:02:00", f);
            worksheet_write_number(w, r, 3, s.Attempts, f);
            worksheet_write_string(w, r, 4, notified ? comment.c_str() : "S9", f);
            if (!notified)
                worksheet_write_string(w, r, 5, comment.c_str(), f);
            ++r;
            // Sheet 4 gets a row for each of the three calls and sheet 3 for every call but a
            // successful one: a notified subscriber adds 3 and 2 rows, any other 3 and 3. The name
            // appears only on the first call's row.
            for (int call = 0; call < 3; ++call) {
                const bool ok = call == 2 && notified;
                const std::string time = "10:0" + std::to_string(call) + ":00";
                const std::string counter = std::to_string(call + 1);
                for (int k : {4, 3}) {
                    if (k == 3 && ok)
                        continue;
                    worksheet_write_string(sheets[k], row[k], 0, call ? "" : fio.c_str(), f);
                    worksheet_write_string(sheets[k], row[k], 1, tlf.c_str(), f);
                    worksheet_write_string(sheets[k], row[k], 2, time.c_str(), f);
                    worksheet_write_string(sheets[k], row[k], 3, counter.c_str(), f);
                    worksheet_write_string(sheets[k], row[k], 4, ok ? "R14" : "R9", f);
                    ++row[k];
                }
            }
        }
        // The file is written at close, so a write failure shows up here.
        if (workbook_close(wb) != LXW_NO_ERROR)
            state.SkipWithError("libxlsxwriter failed");
    }
}
BENCHMARK(BM_ReportCellsLibxlsxwriter)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReportCellsLibxlsxwriter)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

// Continuing from a dump: every marked row's record matched to its row. Linear in
// the list and the dump (each record was once looked for from the list's start); the
// memory it takes beyond the list's as "peak_extra_mb".
void BM_ContinueFromDump(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const fs::path dir = benchDir("dump");
    std::vector<std::unique_ptr<TUserListItem>> items;
    std::vector<TUserListItem*> rows;
    std::vector<const TUserListItem*> constRows;
    for (int i = 0; i < count; ++i) {
        auto it = std::make_unique<TUserListItem>();
        // Names repeat: with 10000 rows there are 5001 names, most shared by two rows, while the
        // phones stay distinct.
        it->FIO = "Абонент " + std::to_string(i % (count / 2 + 1));
        it->TLF = std::to_string(1000000 + i);
        it->Marked = true;
        it->Attempts = i % 4;
        // rows and constRows point into items, which owns the rows for the whole benchmark.
        rows.push_back(it.get());
        constRows.push_back(it.get());
        items.push_back(std::move(it));
    }
    const std::string file = (dir / "state.znsd").string();
    // The dump is written once, outside the timing.
    SaveNotifyState(file, constRows);
    double extra = 0;
    for (auto _ : state) {
        // The peak is reset before each load, so extra is the largest rise any one load caused.
        bench::resetPeak();
        const double before = bench::peakMB();
        benchmark::DoNotOptimize(LoadNotifyState(file, rows));
        extra = std::max(extra, bench::peakMB() - before);
    }
    state.counters["subscribers"] = count;
    state.counters["peak_extra_mb"] = extra;
    fs::remove_all(dir);
}
BENCHMARK(BM_ContinueFromDump)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContinueFromDump)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The Qt application object exists before any benchmark or child work starts.
    QCoreApplication app(argc, argv);
    const std::string peakFlag = "--report-peak=";
    // A prefix test: the child mode is taken before the benchmark library parses the arguments; a
    // count that is not a number gives 0.
    if (argc == 2 && std::string(argv[1]).rfind(peakFlag, 0) == 0)
        return reportPeakChild(std::atoi(argv[1] + peakFlag.size()));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
