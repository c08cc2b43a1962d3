// The reports viewer: opening a report of 100 000 subscribers against ten openings
// of one of 10 000 (the cost must grow with the rows, no faster), and the print
// preview of the first sheet of the large one (thousands of pages) up to its first
// page drawn. The reports are written by the report writer from realistic lists:
// distinct Cyrillic names, numbers and comments, three calls per subscriber.
#include "logs/EventLog.h"
#include "logs/LogCache.h"
#include "report/NotifyLogReport.h"
#include "report/NotifyReport.h"
#include "report/ReportPrintPreview.h"

#include "RealisticSubscribers.h"

#include <Paths.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPrinter>

#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

using Texts = bench::RealisticSubscribers;

struct Report {
    fs::path dir;
    std::string path;
    explicit Report(int count) {
        dir = fs::temp_directory_path() /
              ("zelan_bench_rv_" + std::to_string(::getpid()) + "_" + std::to_string(count));
        fs::remove_all(dir);
        fs::create_directories(dir);
        TReportRequest q;
        q.templatePath = paths::join(paths::executableDir(), "report.dat");
        q.reportsDir = (dir / "Reports").string();
        q.resultLogPath = (dir / "run.log").string();
        q.ReportTime = DateTime{2026, 12, 14, 9, 0, 0, 0};
        q.StopTime = DateTime{2026, 12, 14, 11, 30, 0, 0};
        std::ofstream log(q.resultLogPath, std::ios::binary);
        for (int i = 0; i < count; ++i) {
            const std::string name = Texts::Name(std::uint64_t(i));
            const std::string tlf = Texts::Phone(std::uint64_t(i));
            const bool notified = i % 3 != 0;
            q.subscribers.push_back({true, name, tlf, Texts::Comment(std::uint64_t(i)),
                                     DateTime{2026, 12, 14, 10, (i / 60) % 60, i % 60, 0},
                                     notified ? 14 : 16, 3});
            for (int call = 0; call < 3; ++call) {
                TResultRecord r;
                r.Name = name;
                r.DialString = "9w" + tlf;
                r.Time = "1" + std::to_string(call) + ":" + std::to_string(10 + i % 50) + ":00";
                r.LineIndex = i % 36;
                r.Result = call == 2 && notified ? 14 : (call == 1 ? 9 : 16);
                const auto b = encodeResultRecord(r);
                log.write(reinterpret_cast<const char*>(b.data()), b.size());
            }
        }
        log.close();
        TLogCache cache;
        path = WriteNotifyReport(q, cache);
    }
    ~Report() { fs::remove_all(dir); }
};

Report& report(int count) {
    static std::map<int, std::unique_ptr<Report>> made;
    auto& r = made[count];
    if (!r)
        r = std::make_unique<Report>(count);
    return *r;
}

bool open(const std::string& path) {
    TNotifyReport w;
    const bool ok = w.LoadReport(path);
    benchmark::DoNotOptimize(w.SheetCount());
    return ok;
}

void BM_ViewerOpenReport(benchmark::State& state) {
    const Report& r = report(static_cast<int>(state.range(0)));
    if (r.path.empty()) {
        state.SkipWithError("no report");
        return;
    }
    for (auto _ : state)
        if (!open(r.path)) {
            state.SkipWithError("the report did not load");
            break;
        }
    state.counters["subscribers"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ViewerOpenReport)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The anchor of the large opening: the small report opened ten times.
void BM_ViewerOpenReport10kTenTimes(benchmark::State& state) {
    const Report& r = report(10000);
    for (auto _ : state)
        for (int i = 0; i < 10; ++i)
            if (!open(r.path)) {
                state.SkipWithError("the report did not load");
                return;
            }
}
BENCHMARK(BM_ViewerOpenReport10kTenTimes)->Unit(benchmark::kMillisecond)->Iterations(3);

// From "Печать..." to the first page on screen: the layout of every page and the
// drawing of those in view, A4 as the report's sheets are set up.
void BM_PreviewLayout(benchmark::State& state) {
    const Report& r = report(100000);
    TNotifyReport w;
    if (!w.LoadReport(r.path)) {
        state.SkipWithError("the report did not load");
        return;
    }
    w.SheetButtonClick(static_cast<int>(state.range(0)));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((r.dir / "p.pdf").string()));
    int pages = 0;
    for (auto _ : state) {
        w.RunPreview = [&](TfReportPrintPreview& preview) {
            preview.resize(1600, 1000);
            QImage shot(preview.size(), QImage::Format_RGB32);
            preview.render(&shot);
            pages = preview.PageCount();
            return static_cast<int>(QDialog::Rejected);
        };
        w.PrintClick();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PreviewLayout)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Iterations(3);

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
