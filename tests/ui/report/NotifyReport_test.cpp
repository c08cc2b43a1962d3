/*
 * Exercises the notify report viewer window TNotifyReport through its public hooks. A fixture
 * builds a scratch folder holding the ini file and a Reports directory. It creates workbooks
 * either from the shipped report.dat template or through WriteNotifyReport, and replaces the
 * window's Message, AskSaveFile and RunPreview callbacks with lambdas that answer in place of the
 * user. Tests then load reports, drive the sheet buttons, printing, saving and closing, and check
 * the grid model contents, the ini records and the PDF output. PDF checks run pdfinfo and
 * pdftotext, and some workbooks come from a Python openpyxl script, so those tests depend on
 * outside programs.
 */
#include "FileDialogProbe.h"
#include "IniFile.h"
#include "TabOrder.h"
#include "UiTestSupport.h"
#include "WorkbookFixtures.h"
#include "common/Progress.h"
#include "logs/EventLog.h"
#include "logs/LogCache.h"
#include "report/NotifyLogReport.h"
#include "report/NotifyReport.h"
#include "report/ReportPrintPreview.h"
#include "report/ReportViewerFiles.h"
#include "report/Workbook.h"
#include "settings/Settings.h"

#include <Paths.h>

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "OutsidePrograms.h"
#include <fstream>
#include <sstream>

using namespace zelan;
namespace fs = std::filesystem;

namespace {

// Registers the Qt environment once for the whole test binary; gtest owns the pointer, and the
// stored result exists only so the call runs during static initialisation.
[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// Returns a file's whole contents as bytes, read in binary mode so PDF data is not altered; a file
// that cannot be opened gives an empty string.
std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Fixture giving each test a fresh window and scratch directory; messages_ collects every text the
// window would show the user, so tests can count and inspect error reports.
class NotifyReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = zelan::test::scratchDir("zelan_rv_");
        w_ = std::make_unique<TNotifyReport>();
        // The ini and Reports both live inside the scratch directory, so stored widths, positions
        // and saved reports never touch a real installation and vanish in TearDown.
        w_->IniFileName = file("zelan.ini");
        w_->ReportsDirectory = file("Reports");
        fs::create_directories(w_->ReportsDirectory);
        // Message is replaced so errors are recorded instead of shown; tests expect it empty on
        // success and exactly one entry per failed load or save.
        w_->Message = [this](const std::string& t) { messages_.push_back(t); };
    }
    void TearDown() override {
        // The window is destroyed before its files are removed, since it still refers to the ini
        // and Reports paths inside dir_.
        w_.reset();
        fs::remove_all(dir_);
    }
    // Builds a path inside the scratch directory; the name may contain a subfolder, as in
    // Reports/copy.xlsx.
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    // The shipped template with a mark in each sheet's cell A40.
    std::string report(const std::string& name = "r.xlsx") {
        TWorkbook wb;
        EXPECT_TRUE(wb.Open(paths::join(paths::executableDir(), "report.dat")));
        for (int n = 1; n <= wb.SheetCount(); ++n) {
            wb.SetActiveSheet(n);
            // Workbook rows and columns are 1-based here, so the mark written at (40, 1) appears
            // in the grid model at index(39, 0).
            wb.SetCellText(40, 1, "sheet " + std::to_string(n));
        }
        // Sheet 1 is made active again before saving, so the file is left with sheet 1 active, as
        // the first test expects after loading.
        wb.SetActiveSheet(1);
        EXPECT_TRUE(wb.Save(file(name)));
        return file(name);
    }

    // A report as a run writes it: `count` subscribers, every third not notified.
    std::string runReport(int count) {
        // Builds a request the way a notification run does: template, output folder, a result log,
        // and report and stop times that appear in the printed header as 14.12.2026 09:05:00 and
        // 09:40:00.
        TReportRequest q;
        q.templatePath = paths::join(paths::executableDir(), "report.dat");
        q.reportsDir = file("Reports");
        q.resultLogPath = file("none.log");
        q.ReportTime = DateTime{2026, 12, 14, 9, 5, 0, 0};
        q.StopTime = DateTime{2026, 12, 14, 9, 40, 0, 0};
        std::ofstream log(q.resultLogPath, std::ios::binary);
        // Each subscriber is paired with one result record in the log; for i = 0, 3, 6 and so on
        // the result is 16, for the rest 14, and the last field cycles 1, 2, 3, so 10 subscribers
        // give four records with 16.
        for (int i = 0; i < count; ++i) {
            const std::string name = "Абонент Номер" + std::to_string(i + 1) + " Иванович";
            // Phone numbers count up from one base, so every subscriber's number is unique; the
            // seconds in the subscriber's time wrap every 60.
            const std::string tlf = std::to_string(4951230000 + i);
            q.subscribers.push_back({true, name, tlf, "отдел снабжения, корпус 2",
                                     DateTime{2026, 12, 14, 9, 10, i % 60, 0}, i % 3 ? 14 : 16,
                                     1 + i % 3});
            TResultRecord r;
            r.Name = name;
            r.DialString = "9w" + tlf;
            r.Time = "09:10:00";
            r.Result = i % 3 ? 14 : 16;
            // Records are written back to back in their encoded binary form.
            const auto bytes = encodeResultRecord(r);
            log.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        }
        // Closed before the report is written, so every record is on disk when the log is read.
        log.close();
        TLogCache cache;
        // Returns the written report's path; callers treat an empty string as failure.
        return WriteNotifyReport(q, cache);
    }
    // Prints the shown sheet through the preview, every page, into a PDF file.
    std::string printToPdf(const std::string& name) {
        const std::string pdf = file(name);
        // Output goes to a PDF file instead of a device, so the pages can be counted and read
        // afterwards.
        w_->Printer()->setOutputFormat(QPrinter::PdfFormat);
        w_->Printer()->setOutputFileName(QString::fromStdString(pdf));
        // RunPreview replaces showing the preview: it accepts the print question without changing
        // the page range, clicks SpeedButton1 to print every page, and hands the preview's result
        // back to PrintClick.
        w_->RunPreview = [&](TfReportPrintPreview& preview) {
            preview.AskPrint = [](QPrinter&, int, int&, int&) { return true; };
            preview.SpeedButton1->click();
            return preview.result();
        };
        w_->PrintClick();
        return pdf;
    }

    fs::path dir_;
    std::unique_ptr<TNotifyReport> w_;
    std::vector<std::string> messages_;
};

} // namespace

TEST_F(NotifyReportTest, LoadShowsSheetOneAndTheButtonsSwitchSheets) {
    ASSERT_TRUE(w_->LoadReport(report()));
    EXPECT_EQ(w_->ActiveSheet(), 1);
    EXPECT_TRUE(w_->bReport_[0]->isChecked());
    // index(39, 0) is cell A40, where report() left its sheet mark, so this shows which sheet the
    // grid holds.
    EXPECT_EQ(w_->FlexCelGrid1->model()->index(39, 0).data().toString(), "sheet 1");
    // Tags are 1-based sheet numbers visited out of order; after each click only that sheet's
    // button may be checked, so exactly one of the kReportSheetButtons is checked at a time.
    for (int tag : {3, 2, 5, 1}) {
        w_->SheetButtonClick(tag);
        EXPECT_EQ(w_->ActiveSheet(), tag);
        EXPECT_EQ(w_->FlexCelGrid1->model()->index(39, 0).data().toString(),
                  QString("sheet %1").arg(tag));
        for (int b = 0; b < kReportSheetButtons; ++b)
            EXPECT_EQ(w_->bReport_[static_cast<std::size_t>(b)]->isChecked(), b + 1 == tag);
        // Buttons 4 and 5 stay as they were created.
        EXPECT_FALSE(w_->bReport_[3]->isEnabled());
        EXPECT_FALSE(w_->bReport_[4]->isEnabled());
    }
    EXPECT_TRUE(messages_.empty());
}

// A big report is read off the window thread: the windows keep running their timers
// under the busy progress window, the shown report stays until the new one is read.
TEST_F(NotifyReportTest, OpeningABigReportLetsTheWindowsRunAndKeepsTheShownOne) {
    // 20000 subscribers make a file large enough that reading it spans many 5 ms timer periods.
    const std::string big = runReport(20000);
    ASSERT_FALSE(big.empty());
    ASSERT_TRUE(w_->LoadReport(report()));
    int ticksInLoad = 0;
    bool oldKept = true;
    QTimer timer;
    // Ticks count only while Progress() returns a window, that is, during the load; each such tick
    // also checks that the earlier file and its sheet mark are still shown.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!Progress())
            return;
        ++ticksInLoad;
        oldKept = oldKept && w_->FileName() == file("r.xlsx") &&
                  w_->FlexCelGrid1->model()->index(39, 0).data().toString() == "sheet 1";
    });
    timer.start(5);
    // LoadReport returns only after reading finishes, so the timer can fire during it only if the
    // event loop keeps running meanwhile.
    ASSERT_TRUE(w_->LoadReport(big));
    timer.stop();
    EXPECT_GT(ticksInLoad, 0) << "the window thread ran while the report was read";
    EXPECT_TRUE(oldKept);
    // The progress window is gone by the time the load returns.
    EXPECT_EQ(Progress(), nullptr);
    EXPECT_EQ(w_->FileName(), big);
    // The grid holds at least one row per subscriber after the rows before kReportFirstDataRow, so
    // at least 20000 + kReportFirstDataRow - 1 rows.
    EXPECT_GE(w_->FlexCelGrid1->model()->rowCount(), 20000 + kReportFirstDataRow - 1);

    // Another big sheet is read the same way, the first one shown until it is in.
    int ticksInSwitch = 0;
    bool firstKept = true;
    QTimer switching;
    QObject::connect(&switching, &QTimer::timeout, [&] {
        if (!Progress())
            return;
        ++ticksInSwitch;
        firstKept = firstKept && w_->ActiveSheet() == 1;
    });
    switching.start(5);
    // A real mouse click on the second button; sheet 1 must stay active on every busy tick until
    // sheet 2 has been read.
    QTest::mouseClick(w_->bReport_[1], Qt::LeftButton);
    switching.stop();
    EXPECT_GT(ticksInSwitch, 0) << "the window thread ran while the sheet was read";
    EXPECT_TRUE(firstKept);
    EXPECT_EQ(w_->ActiveSheet(), 2);
    EXPECT_GE(w_->FlexCelGrid1->model()->rowCount(), 13000 + kReportFirstDataRow - 1);
}

TEST_F(NotifyReportTest, AReportThatCannotBeReadIsExplainedAndTheShownOneStays) {
    ASSERT_TRUE(w_->LoadReport(report()));
    // Plain text under a workbook name; together with a path that does not exist, this covers both
    // a file that cannot be parsed and one that cannot be opened.
    std::ofstream(file("bad.xlsx")) << "not a workbook";
    for (const std::string& bad : {file("bad.xlsx"), file("missing.xlsx")}) {
        messages_.clear();
        EXPECT_FALSE(w_->LoadReport(bad));
        // Each failure gives exactly one message, and that message contains the failing path.
        ASSERT_EQ(messages_.size(), 1u) << bad;
        EXPECT_NE(messages_[0].find(bad), std::string::npos);
        EXPECT_EQ(w_->FileName(), file("r.xlsx"));
        EXPECT_EQ(w_->FlexCelGrid1->model()->index(39, 0).data().toString(), "sheet 1");
    }
}

TEST_F(NotifyReportTest, ColumnWidthsAreKeptPerSheetInTheIni) {
    ASSERT_TRUE(w_->LoadReport(report()));
    // The widths the file itself sets, used at the end to show that a damaged ini record falls
    // back to them.
    const std::vector<int> fileWidths = w_->ColumnWidths();
    ASSERT_GE(fileWidths.size(), 2u);
    // Column numbers are 1-based and widths are pixels: 64 px becomes (64 - 5) / 7 * 256 = 2157.7,
    // stored as 2158; 100 px gives 3474 and 77 px gives 2633.
    w_->SetColumnWidth(1, 64);
    w_->SetColumnWidth(2, 100);
    // Sheet 2's widths are stored under their own record, apart from sheet 1's.
    w_->SheetButtonClick(2);
    w_->SetColumnWidth(1, 77);
    // Closing is what writes the widths to the ini.
    w_->bClose->click();

    // Stored as the workbook measures a width: 256ths of a character of seven
    // pixels, five pixels of padding left out.
    IniFile ini(file("zelan.ini"));
    EXPECT_EQ(LoadColumnWidths(ini, 1).at(0), 2158);
    EXPECT_EQ(LoadColumnWidths(ini, 1).at(1), 3474);
    EXPECT_EQ(LoadColumnWidths(ini, 2).at(0), 2633);

    // A second window reading the same ini must turn the stored values back into the same pixels
    // after RestoreColumnWidths.
    TNotifyReport again;
    again.IniFileName = file("zelan.ini");
    ASSERT_TRUE(again.LoadReport(file("r.xlsx")));
    again.RestoreColumnWidths();
    EXPECT_EQ(again.ColumnWidths().at(0), 64);
    EXPECT_EQ(again.ColumnWidths().at(1), 100);
    again.SheetButtonClick(2);
    EXPECT_EQ(again.ColumnWidths().at(0), 77);

    // A damaged record leaves the file's widths.
    ini.writeString("COLWIDTHS", "Column_1_Size", "6");
    TNotifyReport third;
    third.IniFileName = file("zelan.ini");
    ASSERT_TRUE(third.LoadReport(file("r.xlsx")));
    third.RestoreColumnWidths();
    EXPECT_EQ(third.ColumnWidths().at(0), fileWidths.at(0));
}

TEST_F(NotifyReportTest, WidthsWrittenByAnEarlierInstallationReadAsCharacters) {
    // An existing installation's record: 9142/256 characters is 255 pixels, and
    // closing writes the same values back.
    {
        IniFile ini(file("zelan.ini"));
        // Three widths in workbook units, the last of them zero.
        ASSERT_TRUE(StoreColumnWidths(ini, 1, {9142, 2834, 0}));
    }
    ASSERT_TRUE(w_->LoadReport(report()));
    w_->RestoreColumnWidths();
    // 9142 / 256 * 7 + 5 = 255.0 px; 2834 gives 77.5 + 5 = 82.5, shown as 82.
    EXPECT_EQ(w_->ColumnWidths().at(0), 255);
    EXPECT_EQ(w_->ColumnWidths().at(1), 82);
    // Closing with unchanged widths must write the original units back, not values recomputed from
    // the rounded pixels, which would differ for 2834.
    w_->bClose->click();
    IniFile ini(file("zelan.ini"));
    const std::vector<int> back = LoadColumnWidths(ini, 1);
    ASSERT_GE(back.size(), 2u);
    EXPECT_EQ(back[0], 9142);
    EXPECT_EQ(back[1], 2834);
}

TEST_F(NotifyReportTest, SaveAsProposesTheNextNameAndOverwritesOrSaysWhy) {
    const std::string source = report();
    ASSERT_TRUE(w_->LoadReport(source));
    TSettings settings(file("zelan.ini"));
    // Settings is where the chosen folder is remembered under SID_REPORT_SAVEAS_INITIALDIR.
    w_->Settings = &settings;
    std::string proposed;
    std::string target = file("Reports/copy.xlsx");
    // AskSaveFile replaces the save dialog: it records the proposed path and answers with target,
    // captured by reference so the second call below gets the new target.
    w_->AskSaveFile = [&](const std::string& p, const std::string&) {
        proposed = p;
        return target;
    };
    // A file already exists at the target, so the copy must replace it and not fail.
    std::ofstream(target) << "old";
    w_->SaveAsClick();
    EXPECT_EQ(fs::path(proposed).parent_path(), fs::path(file("Reports")));
    // The proposal sits in Reports and its name starts with File1_; the rest of the name is not
    // checked.
    EXPECT_TRUE(fs::path(proposed).filename().string().starts_with("File1_"));
    EXPECT_EQ(readAll(target), readAll(source)) << "an existing file is replaced";
    EXPECT_EQ(settings.ReadValue(SID_REPORT_SAVEAS_INITIALDIR, std::string()), file("Reports"));
    EXPECT_TRUE(messages_.empty());

    // A folder that does not exist makes the save fail: one message naming the target is expected
    // and no file appears.
    target = file("no such folder/copy.xlsx");
    w_->SaveAsClick();
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(target), std::string::npos);
    EXPECT_FALSE(fs::exists(target));
}

// Tab leaves the grid for the buttons below it (Печать, Загрузить, Сохранить как,
// Закрыть), left to right, and comes round.
TEST_F(NotifyReportTest, TabReachesTheBottomButtons) {
    ASSERT_TRUE(w_->LoadReport(report()));
    // Shown and activated so that focus and Tab moves behave as they do in a real window.
    w_->show();
    QApplication::setActiveWindow(w_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w_.get()));
    w_->FlexCelGrid1->setFocus();
    const std::vector<QWidget*> walk = zelan::test::tabWalk();
    const std::vector<QWidget*> buttons = {w_->bReport, w_->bLoad, w_->bSaveAs, w_->bClose};
    auto grid = std::find(walk.begin(), walk.end(), w_->FlexCelGrid1);
    ASSERT_NE(grid, walk.end()) << "Tab comes round to the grid";
    // The part of the walk before the grid comes round again must begin with the four bottom
    // buttons in order.
    std::vector<QWidget*> after(walk.begin(), grid);
    ASSERT_GE(after.size(), buttons.size());
    EXPECT_EQ(std::vector<QWidget*>(after.begin(), after.begin() + 4), buttons)
        << "the bottom row first, left to right";
}

// Both of the viewer's file dialogs only choose: a user cannot delete or rename a
// report from them.
TEST_F(NotifyReportTest, TheFileDialogsAreReadOnly) {
    ASSERT_TRUE(w_->LoadReport(report()));
    const std::pair<const char*, QPushButton*> places[] = {
        {"Загрузить...", w_->bLoad},
        {"Сохранить как...", w_->bSaveAs},
    };
    for (const auto& [name, button] : places) {
        SCOPED_TRACE(name);
        // The probe is created before the click so it observes the dialog the button opens, and
        // reports whether it showed, was read-only, allowed changes and set baitKept.
        zelan::test::FileDialogProbe probe;
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(probe.seen.shown);
        EXPECT_TRUE(probe.seen.readOnly);
        EXPECT_FALSE(probe.seen.canChange);
        EXPECT_TRUE(probe.seen.baitKept);
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(NotifyReportTest, ThePrintCommandsFormShowsOneWorkbookOnly) {
    TWorkbook wb;
    ASSERT_TRUE(wb.Open(paths::join(paths::executableDir(), "report.dat")));
    // Sheet 6 lies beyond the five report buttons; its row 2, column 1 gets a name.
    ASSERT_TRUE(wb.SetActiveSheet(6));
    wb.SetCellText(2, 1, "Иванов");
    ASSERT_TRUE(wb.Save(file("list.xlsx")));
    // ShowWorkbook disables Load, hides Panel1 and opens on the workbook's active sheet, which is
    // 6 here.
    ASSERT_TRUE(w_->ShowWorkbook(file("list.xlsx")));
    EXPECT_FALSE(w_->bLoad->isEnabled());
    EXPECT_TRUE(w_->Panel1->isHidden());
    EXPECT_EQ(w_->ActiveSheet(), 6);
    EXPECT_EQ(w_->FlexCelGrid1->model()->index(1, 0).data().toString(), "Иванов");
    // Loading a report afterwards undoes it.
    ASSERT_TRUE(w_->LoadReport(report()));
    EXPECT_TRUE(w_->bLoad->isEnabled());
    EXPECT_FALSE(w_->Panel1->isHidden());
}

TEST_F(NotifyReportTest, PreviewCountsPagesAndAPageRangePrintsOnlyThosePages) {
    // Three rows of the largest height: one page each.
    const std::string path = file("tall.xlsx");
    // The test requires an empty string back from the script run before it loads the workbook.
    ASSERT_EQ(zelan::testing::RunPython("import sys, openpyxl\n"
                                        "wb = openpyxl.Workbook()\n"
                                        "ws = wb.active\n"
                                        "for r in (1, 2, 3):\n"
                                        "    ws.cell(row=r, column=1, value='page %d' % r)\n"
                                        "    ws.row_dimensions[r].height = 409\n"
                                        "wb.save(sys.argv[1])\n",
                                        {QString::fromStdString(path)}),
              "");
    ASSERT_TRUE(w_->LoadReport(path));

    const std::string pdf = file("out.pdf");
    w_->Printer()->setOutputFormat(QPrinter::PdfFormat);
    // A4 with 20 mm margins: 728 points of height, so two rows never share a page.
    w_->Printer()->setPageSize(QPageSize(QPageSize::A4));
    // 297 mm less two 20 mm margins leaves 257 mm, and 2 × 409 = 818 points is more than that.
    w_->Printer()->setPageMargins(QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter);
    w_->Printer()->setOutputFileName(QString::fromStdString(pdf));
    QString status;
    int pages = 0;
    // The preview's page count and status text are read before printing; AskPrint narrows the
    // range to pages 2 to 3, so the PDF must hold two pages.
    w_->RunPreview = [&](TfReportPrintPreview& preview) {
        status = preview.StatusText();
        pages = preview.PageCount();
        preview.AskPrint = [](QPrinter&, int, int& from, int& to) {
            from = 2;
            to = 3;
            return true;
        };
        preview.SpeedButton1->click();
        return preview.result();
    };
    w_->PrintClick();
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(status, "Страниц: 1 из 3");
    const QString written = QString::fromLatin1(QByteArray::fromStdString(readAll(pdf)));
    // Each page object in the PDF has /Type /Page; the [^s] keeps the /Pages tree node out of the
    // count.
    EXPECT_EQ(written.count(QRegularExpression("/Type\\s*/Page[^s]")), 2) << "pages 2 and 3";

    // Without a range every page is printed; cancelling prints nothing.
    const std::string all = file("all.pdf");
    w_->Printer()->setOutputFileName(QString::fromStdString(all));
    w_->RunPreview = [&](TfReportPrintPreview& preview) {
        preview.AskPrint = [](QPrinter&, int, int&, int&) { return true; };
        preview.SpeedButton1->click();
        return preview.result();
    };
    w_->PrintClick();
    EXPECT_EQ(QString::fromLatin1(QByteArray::fromStdString(readAll(all)))
                  .count(QRegularExpression("/Type\\s*/Page[^s]")),
              3);
    const std::string none = file("none.pdf");
    w_->Printer()->setOutputFileName(QString::fromStdString(none));
    // SpeedButton2 closes the preview without printing, so the output file must never be created.
    w_->RunPreview = [&](TfReportPrintPreview& preview) {
        preview.SpeedButton2->click();
        return preview.result();
    };
    w_->PrintClick();
    EXPECT_FALSE(fs::exists(none));
}

namespace {

// Runs an outside program and returns its standard output, waiting at most 60 s and returning
// whatever was written by then.
std::string run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return p.readAllStandardOutput().toStdString();
}

// The page count from pdfinfo's Pages line, or -1 when the output has no such line.
int pdfPages(const std::string& pdf) {
    QRegularExpression re("Pages:\\s+(\\d+)");
    auto m = re.match(QString::fromStdString(run("pdfinfo", {QString::fromStdString(pdf)})));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Width and height in points of a page.
QSizeF pdfPageSize(const std::string& pdf, int page) {
    const QString n = QString::number(page);
    // pdfinfo limited to one page with -f and -l prints that page's size as width x height in
    // points; an empty QSizeF means there was no match.
    QRegularExpression re("size:\\s+([\\d.]+) x ([\\d.]+)");
    auto m = re.match(
        QString::fromStdString(run("pdfinfo", {"-f", n, "-l", n, QString::fromStdString(pdf)})));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

QString pdfText(const std::string& pdf, int page) {
    const QString n = QString::number(page);
    // -layout keeps columns on their lines, and - sends the text to standard output.
    return QString::fromStdString(
        run("pdftotext", {"-f", n, "-l", n, "-layout", QString::fromStdString(pdf), "-"}));
}

} // namespace

TEST_F(NotifyReportTest, AReportPrintsAsItsSheetsAreSetUp) {
    ZELAN_NEED_OUTSIDE("pdfinfo");
    ZELAN_NEED_OUTSIDE("pdftotext");
    // Landscape A4, one page wide, the title rows (the sheet title and the column
    // headings) on every page; the header lines whole on the first.
    struct Case {
        // Ten subscribers fit on one page and 150 need more; sheets 1 and 3 are tried with the
        // short report, sheets 1 and 5 with the long one.
        int subscribers, sheet;
        bool severalPages;
    } cases[] = {{10, 1, false}, {10, 3, false}, {150, 1, true}, {150, 5, true}};
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.subscribers) + " subscribers, sheet " + std::to_string(c.sheet);
        const std::string report = runReport(c.subscribers);
        ASSERT_FALSE(report.empty()) << what;
        ASSERT_TRUE(w_->LoadReport(report)) << what;
        w_->SheetButtonClick(c.sheet);
        const std::string pdf = printToPdf("sheet" + std::to_string(c.sheet) + "_" +
                                           std::to_string(c.subscribers) + ".pdf");
        const int pages = pdfPages(pdf);
        if (c.severalPages)
            EXPECT_GT(pages, 1) << what;
        else
            EXPECT_EQ(pages, 1) << what;
        // The heading expected last on each sheet, indexed by sheet - 1.
        const QStringList lastHeadings = {"Комментарий", "Комментарий", "Комментарий", "Результат",
                                          "Результат"};
        for (int page = 1; page <= pages; ++page) {
            const QSizeF size = pdfPageSize(pdf, page);
            // Landscape A4 is 841.9 by 595.3 points; one point of tolerance.
            EXPECT_NEAR(size.width(), 841.9, 1) << what << " page " << page;
            EXPECT_NEAR(size.height(), 595.3, 1) << what << " page " << page;
            const QString text = pdfText(pdf, page);
            // Every page must repeat Абонент, Телефон and the sheet's last heading, which shows
            // the title rows repeat and the page is one sheet wide.
            for (const QString& heading :
                 {QString("Абонент"), QString("Телефон"), lastHeadings[c.sheet - 1]})
                EXPECT_TRUE(text.contains(heading))
                    << what << " page " << page << " lacks " << heading.toStdString();
            EXPECT_TRUE(text.contains(QRegularExpression("Номер\\d+ Иванович")))
                << what << " page " << page << " shows no subscriber's name";
        }
        const QString first = pdfText(pdf, 1);
        // The header lines carry the date and times set in runReport's request.
        EXPECT_TRUE(first.contains("РЕЗУЛЬТАТЫ ОПОВЕЩЕНИЯ 14.12.2026")) << what;
        EXPECT_TRUE(first.contains("14.12.2026 09:05:00")) << what;
        EXPECT_TRUE(first.contains("14.12.2026 09:40:00")) << what;
        // Reports is emptied between cases, so each run writes into an empty folder.
        fs::remove_all(file("Reports"));
        fs::create_directories(file("Reports"));
    }
}

namespace {

// Pixels darker than mid-grey inside a rectangle of an image.
int darkPixels(const QImage& image, const QRect& rect) {
    // Counts pixels whose grey level is below 128; the loops include bottom() and right(),
    // matching QRect's inclusive bounds.
    int n = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            n += qGray(image.pixel(x, y)) < 128 ? 1 : 0;
    return n;
}

} // namespace

TEST_F(NotifyReportTest, TheHeaderShowsWholeAsTheWorkbookFormatsIt) {
    ASSERT_TRUE(w_->LoadReport(runReport(10)));
    w_->resize(1200, 700);
    w_->show();
    QTableView* grid = w_->FlexCelGrid1;
    QApplication::processEvents();
    const QImage shot = grid->viewport()->grab().toImage();
    // The grab is in device pixels, so cell rectangles taken from viewport positions are scaled by
    // this ratio before counting.
    const int dpr = static_cast<int>(shot.devicePixelRatio());
    auto cellRect = [&](int row, int col) {
        return QRect(grid->columnViewportPosition(col), grid->rowViewportPosition(row),
                     grid->columnWidth(col), grid->rowHeight(row));
    };
    // Rows as tall as the workbook says (15 points), whatever their texts.
    for (int row = 0; row < 9; ++row)
        EXPECT_EQ(grid->rowHeight(row), static_cast<int>(15 * w_->logicalDpiY() / 72.0)) << row;
    // The title and the start and end lines are longer than column A: they run on
    // into the empty column B on one line, not wrapped and cut in A.
    for (int row : {0, 1, 2}) {
        const QRect b = cellRect(row, 1);
        // More than 10 dark pixels in column B means the text was drawn across the column
        // boundary.
        EXPECT_GT(darkPixels(shot, QRect(b.topLeft() * dpr, b.size() * dpr)), 10)
            << "row " << row + 1 << " stops at column A";
    }
    // A line that fits stays in column A.
    const QRect b4 = cellRect(3, 1);
    // Row 4 is the line that fits, so column B must stay blank there.
    EXPECT_EQ(darkPixels(shot, QRect(b4.topLeft() * dpr, b4.size() * dpr)), 0);
}

// Every column title of row 8 fits its cell as the grid draws it: wrapped titles
// need no more lines than the row holds.
TEST_F(NotifyReportTest, ColumnTitlesFitTheirCellsOnEverySheet) {
    ASSERT_TRUE(w_->LoadReport(runReport(3)));
    w_->resize(1200, 700);
    w_->show();
    QTableView* grid = w_->FlexCelGrid1;
    for (int sheet = 1; sheet <= kReportSheetButtons; ++sheet) {
        w_->SheetButtonClick(sheet);
        QApplication::processEvents();
        for (int col = 0; col < grid->model()->columnCount(); ++col) {
            // Model row 7 is sheet row 8, where the column titles sit.
            const QModelIndex title = grid->model()->index(7, col);
            const QString text = title.data().toString();
            if (text.isEmpty())
                continue;
            const QVariant fontData = title.data(Qt::FontRole);
            // A title without its own font is measured in the grid's font.
            const QFont font = fontData.isValid() ? fontData.value<QFont>() : grid->font();
            // The height of 10000 leaves room for any number of lines, so boundingRect gives the
            // full wrapped height; the width is 4 px less than the column, and the result must fit
            // within 2 px less than the row.
            const QRect room(0, 0, grid->columnWidth(col) - 4, 10000);
            const int needed =
                QFontMetrics(font).boundingRect(room, Qt::TextWordWrap, text).height();
            EXPECT_LE(needed, grid->rowHeight(7) - 2)
                << "sheet " << sheet << ", \"" << text.toStdString() << "\"";
        }
    }
}

namespace {
// Where a window stands when it first shows.
class ShowPosition : public QObject {
public:
    // (-1, -1) means no Show seen yet, so only the first Show is recorded.
    QPoint pos{-1, -1};
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && pos == QPoint(-1, -1))
            pos = static_cast<QWidget*>(o)->pos();
        // Returns false so the event still reaches the window.
        return false;
    }
};
} // namespace

// Stored on closing and given back before the window appears, the viewer opens
// where it was closed, however often it is opened.
TEST_F(NotifyReportTest, TheViewerOpensWhereItWasClosed) {
    const std::string rep = report();
    {
        IniFile ini(file("zelan.ini"));
        // Stored geometry that the window must take before it first shows.
        ini.writeInteger("FORMSIZES", "NotifyReport_Left", 120);
        ini.writeInteger("FORMSIZES", "NotifyReport_Top", 90);
        ini.writeInteger("FORMSIZES", "NotifyReport_Width", 700);
        ini.writeInteger("FORMSIZES", "NotifyReport_Height", 500);
    }
    // Three rounds show that closing writes back the same place, so the position does not drift
    // from one opening to the next.
    for (int round = 0; round < 3; ++round) {
        TNotifyReport w;
        w.IniFileName = file("zelan.ini");
        ASSERT_TRUE(w.LoadReport(rep));
        ShowPosition at;
        w.installEventFilter(&at);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        // The position recorded at the first Show proves the window was placed before it appeared
        // and was not moved afterwards.
        EXPECT_EQ(at.pos, QPoint(120, 90)) << "round " << round << ": in place when first shown";
        EXPECT_EQ(w.pos(), QPoint(120, 90)) << "round " << round;
        QTest::mouseClick(w.bClose, Qt::LeftButton);
        IniFile ini(file("zelan.ini"));
        EXPECT_EQ(ini.readInteger("FORMSIZES", "NotifyReport_Left", 0), 120) << round;
        EXPECT_EQ(ini.readInteger("FORMSIZES", "NotifyReport_Top", 0), 90) << round;
        EXPECT_EQ(ini.readInteger("FORMSIZES", "NotifyReport_Width", 0), 700) << round;
    }
}

TEST_F(NotifyReportTest, ThePreviewOpensAtTheTopOfTheFirstPage) {
    ASSERT_TRUE(w_->LoadReport(runReport(150)));
    w_->Printer()->setOutputFormat(QPrinter::PdfFormat);
    w_->Printer()->setOutputFileName(QString::fromStdString(file("p.pdf")));
    int top = -1, value = -2, page = 0;
    w_->RunPreview = [&](TfReportPrintPreview& preview) {
        preview.show();
        QElapsedTimer shown;
        shown.start();
        // Waits 300 ms with the preview shown, so any delayed scrolling has happened before the
        // bar is read.
        zelan::test::waitFor([&] { return shown.elapsed() > 300; });
        // Without a scroll area, top and value stay at -1 and -2 and the comparison below fails.
        auto* view = preview.findChild<QAbstractScrollArea*>();
        if (view) {
            top = view->verticalScrollBar()->minimum();
            value = view->verticalScrollBar()->value();
        }
        page = preview.CurrentPage();
        preview.SpeedButton2->click();
        return preview.result();
    };
    w_->PrintClick();
    EXPECT_EQ(value, top);
    EXPECT_EQ(page, 1);
}

TEST_F(NotifyReportTest, CellsShowAsTheWorkbooksNumberFormatsSay) {
    const std::string book = file("formats.xlsx");
    ASSERT_EQ(zelan::testing::RunPython(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook(iso_dates=True)
ws = wb.active
cells = [(45000.5, 'dd.mm.yyyy hh:mm'), (datetime.datetime(2021, 1, 1, 10, 10, 10), None),
         (1.5, '[h]:mm'), (0.125, '0.0%'), ('абв', '"Имя: "@'), (1234567, '#,##0,'),
         (0.5, '# ?/?'), ('как есть', None), (84951234567, None)]
for i, (v, f) in enumerate(cells, 1):
    ws.cell(row=i, column=1, value=v)
    if f:
        ws.cell(row=i, column=1).number_format = f
wb.save(sys.argv[1])
)",
                                        {QString::fromStdString(book)}),
              "");
    ASSERT_TRUE(w_->LoadReport(book));
    // 45000.5 is 15.03.2023 at noon as a spreadsheet serial day; 1.5 days under [h]:mm is 36:00;
    // 0.125 is 12.5%; the trailing comma in #,##0, divides by 1000, so 1234567 shows 1235; 0.5 as
    // # ?/? is 1/2; a large unformatted integer shows all its digits.
    const QStringList shown = {
        "15.03.2023 12:00", "01.01.2021 10:10:10", "36:00", "12.5%", "Имя: абв", "1235", "1/2",
        "как есть",         "84951234567"};
    for (int r = 0; r < shown.size(); ++r)
        EXPECT_EQ(w_->FlexCelGrid1->model()->index(r, 0).data().toString(), shown[r])
            << "row " << r + 1;
}

TEST_F(NotifyReportTest, OurOwnReportShowsEveryCellAsItIsStored) {
    const std::string path = runReport(12);
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(w_->LoadReport(path));
    // Reads the same file separately, so every stored cell text can be compared with the grid,
    // 1-based sheet cells against 0-based model indexes.
    TWorkbookReader book;
    ASSERT_TRUE(book.Open(path));
    for (int sheet = 1; sheet <= book.SheetCount(); ++sheet) {
        w_->SheetButtonClick(sheet);
        TSheetData data;
        ASSERT_TRUE(book.LoadSheet(sheet, data));
        int cells = 0;
        for (int row = 1; row <= data.maxRow; ++row)
            for (int col = 1; col <= data.maxCol; ++col) {
                const auto c = data.Cell(row, col);
                // Cells absent from the sheet data are skipped; only cells that are present are
                // counted.
                if (!c)
                    continue;
                ++cells;
                EXPECT_EQ(w_->FlexCelGrid1->model()->index(row - 1, col - 1).data().toString(),
                          QString::fromStdString(std::string(c->text)))
                    << "sheet " << sheet << " row " << row << " column " << col;
            }
        EXPECT_GT(cells, 0) << "sheet " << sheet;
    }
}

// The viewer with a report and its print preview: Tab from the first control goes
// through every control in reading order and comes round, Shift+Tab the same way back.
TEST_F(NotifyReportTest, TabGoesInReadingOrderInTheViewerAndItsPreview) {
    ASSERT_TRUE(w_->LoadReport(report()));
    std::vector<std::pair<std::string, zelan::test::TabOrderCheck>> checks;
    checks.emplace_back("viewer", zelan::test::checkTabOrder(w_.get()));
    // The preview's tab order is checked inside RunPreview while the preview exists; it is then
    // hidden and Rejected is returned as its result.
    w_->RunPreview = [&](TfReportPrintPreview& preview) {
        checks.emplace_back("preview", zelan::test::checkTabOrder(&preview));
        preview.hide();
        return int(QDialog::Rejected);
    };
    w_->PrintClick();
    // Two entries show that the preview was actually opened.
    ASSERT_EQ(checks.size(), 2u);
    for (const auto& [name, c] : checks) {
        SCOPED_TRACE(name);
        zelan::test::expectTabOrder(c);
    }
}
