#include "NotifyReport.h"

#include "IniFile.h"
#include "Paths.h"
#include "ReportPrintPreview.h"
#include "common/FileDialogs.h"
#include "common/FormGeometry.h"
#include "common/ProgramFolders.h"
#include "common/Progress.h"
#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "report/ReportViewerFiles.h"
#include "settings/Settings.h"
#include "texts/LanguageTexts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace zelan {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

int scaled(const QWidget* w, int value) {
    return value * w->logicalDpiX() / 96;
}

// Copies a file beside the target and renames it over the target, so a failed
// copy leaves an existing file as it was.
bool copyOver(const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::equivalent(from, to, ec))
        return true;
    const std::string tmp = paths::temporaryPathFor(to);
    fs::copy_file(from, tmp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return false;
    }
    return paths::replaceWithTemporary(tmp, to);
}

} // namespace

TNotifyReport::TNotifyReport(QWidget* parent) : QDialog(parent) {
    setObjectName("NotifyReport");
    setMinimumHeight(150);

    Panel1 = new QFrame(this);
    Panel1->setMinimumWidth(scaled(this, 670));
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(4, 4, 4, 4);
    for (int i = 0; i < kReportSheetButtons; ++i) {
        auto* b = new QPushButton(Panel1);
        b->setCheckable(true);
        b->setProperty("Tag", i + 1);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, i] { SheetButtonClick(i + 1); });
        top->addWidget(b);
        bReport_[static_cast<std::size_t>(i)] = b;
    }
    // Created disabled; nothing enables them.
    bReport_[3]->setEnabled(false);
    bReport_[4]->setEnabled(false);
    top->addStretch(1);

    model_ = new TReportSheetModel(this);
    delegate_ = new TReportCellDelegate(this);
    FlexCelGrid1 = new QTableView(this);
    FlexCelGrid1->setModel(model_);
    FlexCelGrid1->setItemDelegate(delegate_);
    FlexCelGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The arrows move between cells; Tab goes on to the buttons.
    FlexCelGrid1->setTabKeyNavigation(false);
    // The delegate wraps the cells whose format says so and draws the grid lines
    // (none under a text that runs on over its neighbours).
    FlexCelGrid1->setWordWrap(false);
    FlexCelGrid1->setShowGrid(false);
    FlexCelGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    FlexCelGrid1->verticalHeader()->setMinimumSectionSize(1);
    delegate_->SetView(FlexCelGrid1);

    PanelBottom = new QFrame(this);
    PanelBottom->setMinimumWidth(scaled(this, 523));
    auto* bottom = new QHBoxLayout(PanelBottom);
    bottom->setContentsMargins(4, 4, 4, 4);
    bReport = new QPushButton(PanelBottom);
    bLoad = new QPushButton(PanelBottom);
    bSaveAs = new QPushButton(PanelBottom);
    bClose = new QPushButton(PanelBottom);
    for (auto* b : {bReport, bLoad, bSaveAs})
        b->setAutoDefault(false);
    bottom->addWidget(bReport);
    bottom->addWidget(bLoad);
    bottom->addWidget(bSaveAs);
    bottom->addStretch(1);
    bottom->addWidget(bClose);
    bClose->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(FlexCelGrid1, 1);
    layout->addWidget(PanelBottom);

    connect(bReport, &QPushButton::clicked, this, &TNotifyReport::PrintClick);
    connect(bLoad, &QPushButton::clicked, this, &TNotifyReport::LoadClick);
    connect(bSaveAs, &QPushButton::clicked, this, &TNotifyReport::SaveAsClick);
    connect(bClose, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(FlexCelGrid1->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int col, int, int size) {
                if (active_ >= 1 && col >= 0)
                    keepWidth(col, size);
            });

    applyLanguage();
    resize(scaled(this, 800), scaled(this, 600));
}

TNotifyReport::~TNotifyReport() = default;

void TNotifyReport::applyLanguage() {
    const LanguageTexts& t = texts();
    setWindowTitle(q(t.report.textReport));
    const char* fixed[kReportSheetButtons] = {"Общий", nullptr, "НЕ оповещ.", "НЕ оповещ. подр.",
                                              nullptr};
    for (int i = 0; i < kReportSheetButtons; ++i)
        if (fixed[i])
            bReport_[static_cast<std::size_t>(i)]->setText(fixed[i]);
    bReport_[1]->setText(q(t.report.textOpovesh));
    bReport_[4]->setText(q(t.report.textDetailed));
    bReport->setText("Печать...");
    bLoad->setText("Загрузить...");
    bSaveAs->setText("Сохранить как...");
    bClose->setText(q(t.zelan.textClose));
}

std::string TNotifyReport::reportFilter() const {
    return texts().zelan.textReportFile + " (*.xlsx)";
}

void TNotifyReport::tell(const std::string& text) {
    if (Message)
        Message(text);
    else
        ShowDialog(text, texts().zelan.textError + "!", RPD_OK, RPD_ERROR);
}

bool TNotifyReport::open(const std::string& fileName, int firstSheet) {
    // Every sheet's widths are known at once (they are kept in the INI); its cells
    // are read when it is first shown, so opening costs the first sheet only.
    // The new workbook is read off the window thread (a report of a million rows
    // takes seconds) while the shown one stays on the screen and keeps painting.
    auto book = std::make_unique<TWorkbookReader>();
    std::vector<TSheetData> sheets;
    bool ok = false;
    RunWithBusyProgress(texts().zelan.textDataProcessing, [&] {
        ok = book->Open(fileName);
        for (int n = 1; ok && n <= book->SheetCount(); ++n) {
            sheets.emplace_back();
            ok = book->LoadSheetLayout(n, sheets.back());
        }
        if (ok) {
            if (firstSheet < 1 || firstSheet > book->SheetCount())
                firstSheet = book->ActiveSheet();
            TSheetData first;
            ok = book->LoadSheet(firstSheet, first);
            if (ok)
                sheets[static_cast<std::size_t>(firstSheet - 1)] = std::move(first);
        }
    });
    if (!ok) {
        // The shown report stays as it was.
        tell(texts().zelan.textReportFile + ": " + fileName + "\n" +
             "Файл не читается как книга Excel");
        return false;
    }
    model_->SetSheet(nullptr, nullptr);
    delegate_->SetSheet(nullptr, nullptr);
    book_ = std::move(book);
    sheets_ = std::move(sheets);
    loaded_.assign(sheets_.size(), false);
    loaded_[static_cast<std::size_t>(firstSheet - 1)] = true;
    widths_.assign(sheets_.size(), {});
    for (std::size_t n = 0; n < sheets_.size(); ++n)
        for (int c = 1; c <= sheets_[n].maxCol; ++c)
            widths_[n].push_back(static_cast<int>(std::lround(sheets_[n].ColWidth(c) * 256)));
    file_ = fileName;
    active_ = 0;
    return true;
}

void TNotifyReport::ensureLoaded(int sheet) {
    const auto i = static_cast<std::size_t>(sheet - 1);
    if (loaded_[i])
        return;
    loaded_[i] = true;
    // A sheet that cannot be read shows empty; its widths stay as they were. Read
    // off the window thread like the first sheet: the shown sheet keeps painting, its
    // styles and fonts read at the opening and not changed by the read.
    TSheetData full;
    bool read = false;
    RunWithBusyProgress(texts().zelan.textDataProcessing,
                        [&] { read = book_->LoadSheet(sheet, full); });
    if (read)
        sheets_[i] = std::move(full);
}

bool TNotifyReport::LoadReport(const std::string& fileName) {
    bLoad->setEnabled(true);
    Panel1->setVisible(true);
    if (!open(fileName, 1))
        return false;
    for (auto* b : bReport_)
        b->setChecked(false);
    bReport_[0]->setChecked(true);
    SheetButtonClick(1);
    if (active_ == 0)
        showSheet(book_->ActiveSheet());
    return true;
}

bool TNotifyReport::ShowWorkbook(const std::string& fileName) {
    if (!open(fileName, 0))
        return false;
    bLoad->setEnabled(false);
    Panel1->setVisible(false);
    showSheet(book_->ActiveSheet());
    return true;
}

void TNotifyReport::SheetButtonClick(int tag) {
    if (tag < 1 || tag > kReportSheetButtons)
        return;
    for (auto* b : bReport_) {
        b->setChecked(b->property("Tag").toInt() == tag);
        b->update();
    }
    if (tag <= SheetCount())
        showSheet(tag);
}

void TNotifyReport::keepShownWidths() {
    if (active_ < 1)
        return;
    for (int c = 0; c < model_->columnCount(); ++c)
        keepWidth(c, FlexCelGrid1->columnWidth(c));
}

void TNotifyReport::keepWidth(int col, int pixels) {
    auto& w = widths_[static_cast<std::size_t>(active_ - 1)];
    if (col >= static_cast<int>(w.size()))
        return;
    // A width the operator did not change keeps its stored value to the unit.
    int& units = w[static_cast<std::size_t>(col)];
    if (ColumnWidthPixels(units) != pixels)
        units = ColumnWidthUnits(pixels);
}

void TNotifyReport::showSheet(int sheet) {
    if (sheet < 1 || sheet > SheetCount())
        return;
    keepShownWidths();
    ensureLoaded(sheet);
    active_ = sheet;
    const TSheetData& s = sheets_[static_cast<std::size_t>(sheet - 1)];
    model_->SetSheet(&s, book_.get());
    delegate_->SetSheet(&s, book_.get());
    const auto& w = widths_[static_cast<std::size_t>(sheet - 1)];
    for (int c = 0; c < s.maxCol && c < static_cast<int>(w.size()); ++c)
        FlexCelGrid1->setColumnWidth(c, ColumnWidthPixels(w[static_cast<std::size_t>(c)]));
    // Heights in points drawn at the screen's resolution. Rows of the default height
    // take it from the header at once: setting a row's height costs the header a
    // pass over all rows, so only the rows of their own height are set.
    const double dpi = logicalDpiY();
    auto pixels = [dpi](double points) { return static_cast<int>(points * dpi / 72.0); };
    QHeaderView* rows = FlexCelGrid1->verticalHeader();
    rows->setDefaultSectionSize(pixels(s.defaultRowHeight));
    for (int r = 1; r <= static_cast<int>(s.rowHeights.size()) && r <= s.maxRow; ++r)
        if (s.rowHeights[static_cast<std::size_t>(r - 1)] > 0 &&
            pixels(s.RowHeight(r)) != rows->defaultSectionSize())
            FlexCelGrid1->setRowHeight(r - 1, pixels(s.RowHeight(r)));
}

std::vector<int> TNotifyReport::ColumnWidths() const {
    std::vector<int> out;
    for (int c = 0; c < model_->columnCount(); ++c)
        out.push_back(FlexCelGrid1->columnWidth(c));
    return out;
}

void TNotifyReport::SetColumnWidth(int col, int pixels) {
    FlexCelGrid1->setColumnWidth(col - 1, pixels);
}

void TNotifyReport::RestoreColumnWidths() {
    if (IniFileName.empty() || sheets_.empty())
        return;
    IniFile ini(IniFileName);
    for (int n = 1; n <= SheetCount(); ++n) {
        const std::vector<int> stored = LoadColumnWidths(ini, n);
        auto& w = widths_[static_cast<std::size_t>(n - 1)];
        for (std::size_t i = 0; i < stored.size() && i < w.size(); ++i)
            w[i] = stored[i];
    }
    const int shown = active_;
    active_ = 0; // the stored widths win over the grid's
    showSheet(shown);
}

void TNotifyReport::StoreColumnWidths() {
    if (IniFileName.empty() || sheets_.empty())
        return;
    keepShownWidths();
    IniFile ini(IniFileName);
    for (int n = 1; n <= SheetCount(); ++n)
        zelan::StoreColumnWidths(ini, n, widths_[static_cast<std::size_t>(n - 1)]);
}

void TNotifyReport::setVisible(bool visible) {
    // The stored place is given before the window first appears: a window already
    // on the screen may not yet know its frame, and would then stand its frame's
    // height higher at every opening.
    if (visible && !geometryLoaded_ && !IniFileName.empty()) {
        geometryLoaded_ = true;
        LoadFormGeometry(this, IniFileName, kFormSizesSection, GF_SIZE | GF_POSITION);
    }
    QDialog::setVisible(visible);
}

void TNotifyReport::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    setCursor(Qt::WaitCursor);
    RestoreColumnWidths();
    unsetCursor();
}

void TNotifyReport::done(int result) {
    StoreColumnWidths();
    if (!IniFileName.empty())
        SaveFormGeometry(this, IniFileName, kFormSizesSection, GF_SIZE | GF_POSITION);
    QDialog::done(result);
}

QPrinter* TNotifyReport::Printer() {
    if (!printer_)
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return printer_.get();
}

TPrintSheet TNotifyReport::PrintSheet() const {
    TPrintSheet p;
    if (active_ < 1)
        return p;
    const TSheetData& s = sheets_[static_cast<std::size_t>(active_ - 1)];
    p.sheet = &s;
    p.book = book_.get();
    p.setup = s.page;
    // Titles beyond the used range have nothing to repeat.
    auto clip = [](int& first, int& last, int used) {
        last = std::min(last, used);
        if (first < 1 || first > last)
            first = last = 0;
    };
    clip(p.setup.titleFirstRow, p.setup.titleLastRow, s.maxRow);
    clip(p.setup.titleFirstCol, p.setup.titleLastCol, s.maxCol);
    for (int c = 0; c < s.maxCol; ++c)
        p.colWidths.push_back(FlexCelGrid1->columnWidth(c));
    for (int r = 1; r <= s.maxRow; ++r)
        p.rowHeights.push_back(s.RowHeight(r) * 96.0 / 72.0);
    return p;
}

int TNotifyReport::PrintPages(QPrinter& printer, int from, int to) {
    return PrintSheetPages(PrintSheet(), printer, from, to);
}

void TNotifyReport::PrintClick() {
    if (active_ < 1)
        return;
    // The sheet prints as it is set up; the preview's "Настройка" may change that.
    ApplyPageSetup(*Printer(), sheets_[static_cast<std::size_t>(active_ - 1)].page);
    TfReportPrintPreview preview(this, PrintSheet(), Printer());
    const int result = RunPreview ? RunPreview(preview) : preview.exec();
    if (result == QDialog::Accepted)
        PrintPages(*Printer(), preview.FromPage(), preview.ToPage());
}

void TNotifyReport::LoadClick() {
    const std::string folder = paths::join(ProgramDirectory, "Reports");
    std::string file;
    if (AskOpenFile)
        file = AskOpenFile(folder, reportFilter());
    else
        file = OpenFileDialog(this, QString(), q(folder), q(reportFilter())).toStdString();
    if (!file.empty())
        LoadReport(file);
}

void TNotifyReport::SaveAsClick() {
    if (file_.empty())
        return;
    std::string folder = ReportsDirectory;
    if (Settings)
        folder = Settings->ReadValue(SID_REPORT_SAVEAS_INITIALDIR, ReportsDirectory);
    const std::string proposed =
        paths::join(folder, NextReportFileName(folder, "xlsx", clock().now()) + ".xlsx");
    std::string target;
    if (AskSaveFile)
        target = AskSaveFile(proposed, reportFilter());
    else
        target =
            SaveFileDialog(this, QString(), q(proposed), q(reportFilter()), "xlsx").toStdString();
    if (target.empty())
        return;
    if (!copyOver(file_, target)) {
        tell(texts().zelan.textError + ": " + target + "\n" + "Файл не удалось записать");
        return;
    }
    if (Settings)
        Settings->WriteValue(SID_REPORT_SAVEAS_INITIALDIR,
                             q(std::filesystem::path(target).parent_path().string()));
}

void ShowReportViewer(QWidget* parent, const std::string& fileName, bool printOnly) {
    TNotifyReport w(parent);
    w.IniFileName = MainSettings().FileName();
    w.ProgramDirectory = zelan::ProgramDirectory();
    w.ReportsDirectory = ProgramFolders().ReportsDirectory.empty()
                             ? paths::join(w.ProgramDirectory, "Reports")
                             : ProgramFolders().ReportsDirectory;
    w.Settings = &MainSettings();
    // A report that cannot be read has been explained; no empty window follows.
    if (!(printOnly ? w.ShowWorkbook(fileName) : w.LoadReport(fileName)))
        return;
    w.exec();
}

} // namespace zelan
