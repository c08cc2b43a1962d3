// The reports viewer: opening a report of 10 000 subscribers (five sheets), and
// laying out the print preview of its first sheet (about 200 pages).
#include "report/NotifyReport.h"
#include "report/ReportPrintPreview.h"

#include <Paths.h>
#include <report/Workbook.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPrinter>

#include <filesystem>
#include <unistd.h>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

constexpr int kSubscribers = 10000;

struct Fixture {
    fs::path dir;
    std::string report;
    Fixture() {
        dir = fs::temp_directory_path() / ("zelan_bench_rv_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        report = (dir / "report.xlsx").string();
        TWorkbook wb;
        if (!wb.Open(paths::join(paths::executableDir(), "report.dat"))) {
            report.clear();
            return;
        }
        for (int sheet = 1; sheet <= 5 && sheet <= wb.SheetCount(); ++sheet) {
            wb.SetActiveSheet(sheet);
            const int format = wb.GetCellFormat(9, 1);
            for (int i = 0; i < kSubscribers; ++i) {
                const int r = 9 + i;
                wb.SetCellText(r, 1, "Абонент " + std::to_string(i));
                wb.SetCellText(r, 2, std::to_string(5550000 + i));
                wb.SetCellText(r, 3, "12:00:00");
                wb.SetCellNumber(r, 4, i % 3 + 1);
                wb.SetCellText(r, 5, "Оповещён");
                for (int c = 1; c <= 5; ++c)
                    wb.SetCellFormat(r, c, format);
            }
        }
        wb.SetActiveSheet(1);
        if (!wb.Save(report))
            report.clear();
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ViewerOpenReport10k(benchmark::State& state) {
    if (fixture().report.empty()) {
        state.SkipWithError("no report");
        return;
    }
    for (auto _ : state) {
        TNotifyReport w;
        if (!w.LoadReport(fixture().report)) {
            state.SkipWithError("the report did not load");
            break;
        }
        benchmark::DoNotOptimize(w.SheetCount());
    }
}
BENCHMARK(BM_ViewerOpenReport10k)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_PreviewLayout(benchmark::State& state) {
    if (fixture().report.empty()) {
        state.SkipWithError("no report");
        return;
    }
    TNotifyReport w;
    w.LoadReport(fixture().report);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString((fixture().dir / "p.pdf").string()));
    printer.setPageSize(QPageSize(QPageSize::A4));
    int pages = 0;
    for (auto _ : state) {
        TfReportPrintPreview preview(&w, w.PrintSheet(), &printer);
        pages = preview.PageCount();
    }
    state.counters["pages"] = pages;
}
BENCHMARK(BM_PreviewLayout)->Unit(benchmark::kMillisecond)->Iterations(3);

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
