/*
 * Loads the shipped template, writes text into column 1 of rows 9 to 199 on each of its six
 * sheets, saves it as xlsx in a temporary directory, and then runs a Python script with openpyxl
 * on the saved file. The test passes only when that script finds every sheet's print setup intact
 * after the workbook writer rewrote the sheets.
 */
#include "report/Workbook.h"

#include <Paths.h>

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include "OutsidePrograms.h"
#include <filesystem>
#include <unistd.h>

using namespace zelan;
namespace fs = std::filesystem;

// Every sheet of the shipped template prints landscape, one page wide, with its
// title rows on every page; a workbook written from it keeps that.
TEST(ReportTemplate, PrintSetupSurvivesTheWorkbookWriter) {
    // The directory name carries the process id, so test processes running at the same time write
    // to separate directories.
    const fs::path dir = fs::temp_directory_path() / ("zelan_tmpl_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(paths::join(paths::executableDir(), "report.dat")));
    ASSERT_EQ(wb.SheetCount(), 6);
    for (int sheet = 1; sheet <= 6; ++sheet) {
        ASSERT_TRUE(wb.SetActiveSheet(sheet));
        // Many rows are filled so the save must rewrite each sheet's data, and the print setup has
        // to survive that.
        for (int r = 9; r < 200; ++r)
            wb.SetCellText(r, 1, "Абонент " + std::to_string(r));
    }
    const std::string saved = (dir / "report.xlsx").string();
    ASSERT_TRUE(wb.Save(saved)) << wb.LastError();

    // The script exits 1 and prints the sheet's setup at the first sheet that is not landscape,
    // fit to one page wide with no height limit, or whose title rows differ: 1:1 on the sixth
    // sheet, 7:8 on all others.
    const char* check = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for i, ws in enumerate(wb.worksheets):
    rows = (ws.print_title_rows or "").replace("$", "")
    want = "1:1" if i == 5 else "7:8"
    ps = ws.page_setup
    ok = (ps.orientation == "landscape" and str(ps.fitToWidth) == "1" and
          str(ps.fitToHeight) == "0" and ws.sheet_properties.pageSetUpPr.fitToPage and
          rows == want)
    if not ok:
        print(ws.title, ps.orientation, ps.fitToWidth, ps.fitToHeight, rows)
        sys.exit(1)
)";
    ZELAN_NEED_OUTSIDE("python3:openpyxl");
    QProcess p;
    p.start("/usr/bin/python3", {"-c", check, QString::fromStdString(saved)});
    // A timeout of one minute fails the test before the exit code is read.
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 0)
        << (p.readAllStandardOutput() + p.readAllStandardError()).toStdString();
    // Removal is reached only when no ASSERT above returned early, so a failed run leaves the
    // directory behind.
    fs::remove_all(dir);
}
