#pragma once
// The reports viewer ("Отчет"): a report workbook shown read-only, one sheet at a
// time behind five sheet buttons, with print preview and printing, opening
// another report and saving a copy. Column widths of every sheet are kept in the
// program INI between views.
#include "ReportGrid.h"
#include "report/WorkbookReader.h"

#include <QDialog>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QPrinter;
class QPushButton;
class QTableView;

namespace zelan {

class TSettings;
class TfReportPrintPreview;

inline constexpr int kReportSheetButtons = 5;

class TNotifyReport : public QDialog {
    Q_OBJECT
public:
    explicit TNotifyReport(QWidget* parent = nullptr);
    ~TNotifyReport() override;

    // Where the window keeps and finds things; set before it is shown.
    std::string IniFileName;       // COLWIDTHS and FORMSIZES; none kept when empty
    std::string ProgramDirectory;  // "Загрузить..." starts in its "Reports"
    std::string ReportsDirectory;  // default of the save folder
    TSettings* Settings = nullptr; // SID_REPORT_SAVEAS_INITIALDIR

    // Loads a report and shows its first sheet; false (after telling the operator
    // why) when it cannot be read.
    bool LoadReport(const std::string& fileName);
    // The print command of the main window: the workbook's active sheet only, no
    // sheet buttons and no loading of another report.
    bool ShowWorkbook(const std::string& fileName);

    int ActiveSheet() const { return active_; }
    int SheetCount() const { return static_cast<int>(sheets_.size()); }
    const std::string& FileName() const { return file_; }
    // The shown sheet's column widths in pixels (96 dots per inch).
    std::vector<int> ColumnWidths() const;
    void SetColumnWidth(int col, int pixels); // 1-based

    // Handlers, callable by tests.
    void SheetButtonClick(int tag); // 1..5
    void RestoreColumnWidths();
    void StoreColumnWidths();
    void PrintClick();
    void LoadClick();
    void SaveAsClick();
    // Prints pages from..to (to = -1: all) of the shown sheet; the pages printed.
    int PrintPages(QPrinter& printer, int from, int to);
    TPrintSheet PrintSheet() const;

    // Services replaced by tests: file dialogs (empty = cancelled), the message
    // dialog, and the preview (it gets the window made for this print).
    std::function<std::string(const std::string& folder, const std::string& filter)> AskOpenFile;
    std::function<std::string(const std::string& proposed, const std::string& filter)> AskSaveFile;
    std::function<void(const std::string& text)> Message;
    std::function<int(TfReportPrintPreview&)> RunPreview;
    QPrinter* Printer(); // the one printer of the window

    QFrame* Panel1;
    std::array<QPushButton*, kReportSheetButtons> bReport_{};
    QTableView* FlexCelGrid1;
    QFrame* PanelBottom;
    QPushButton* bReport;
    QPushButton* bLoad;
    QPushButton* bSaveAs;
    QPushButton* bClose;

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    // Opens a workbook and reads the cells of `firstSheet` (0: the workbook's own).
    bool open(const std::string& fileName, int firstSheet);
    void ensureLoaded(int sheet);
    void showSheet(int sheet);
    void keepShownWidths();
    void keepWidth(int col, int pixels); // of the shown sheet
    void applyLanguage();
    void tell(const std::string& text);
    std::string reportFilter() const;

    // Replaced whole by a newly read workbook, so a failed read leaves the shown one.
    std::unique_ptr<TWorkbookReader> book_ = std::make_unique<TWorkbookReader>();
    std::vector<TSheetData> sheets_;
    bool geometryLoaded_ = false;
    std::vector<bool> loaded_; // the sheet's cells are read
    // Per sheet, the used columns, in 256ths of a character as the INI keeps them.
    std::vector<std::vector<int>> widths_;
    std::string file_;
    int active_ = 0;
    TReportSheetModel* model_;
    TReportCellDelegate* delegate_;
    std::unique_ptr<QPrinter> printer_;
};

// Shows a report modally (end of a run, "Результат оповещения"); the main INI and
// folders as the main program has them.
void ShowReportViewer(QWidget* parent, const std::string& fileName, bool printOnly = false);

} // namespace zelan
