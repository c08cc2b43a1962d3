// The main window's commands that open the import and the reports viewer.
#include "MainWindow.h"
#include "Paths.h"
#include "common/FileDialogs.h"
#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "report/NotifyReport.h"
#include "settings/Settings.h"
#include "subscribers/Import.h"
#include "texts/LanguageTexts.h"

#include <QTemporaryDir>

namespace zelan {

void TForm1::ImportClick() {
    TImport w(*userList_, ColumnTitles(), &MainSettings(), this);
    w.Message = [this](const std::string& t, const std::string& c, int b, int k) {
        return message(t, c, b, k);
    };
    w.Imported = [this] { refreshList(); };
    if (RunImport)
        RunImport(w);
    else
        w.exec();
}

void TForm1::ShowReport(const std::string& file, bool printOnly) {
    if (ReportViewer)
        ReportViewer(file, printOnly);
    else
        ShowReportViewer(this, file, printOnly);
}

void TForm1::ReportClick() {
    const std::string folder = ProgramFolders().ReportsDirectory.empty()
                                   ? paths::join(ProgramDirectory(), "Reports")
                                   : ProgramFolders().ReportsDirectory;
    std::string file;
    if (AskReportFile)
        file = AskReportFile(folder);
    else
        file = OpenFileDialog(this, QString(), QString::fromStdString(folder),
                              QString::fromStdString(texts().zelan.textReportFile + " (*.xlsx)"))
                   .toStdString();
    if (!file.empty())
        ShowReport(file, false);
}

void TForm1::PrintClick() {
    // The list goes into the export workbook, written into a private folder that
    // lives while the viewer shows it ("Сохранить как..." copies it).
    QTemporaryDir dir;
    const std::string file = paths::join(dir.path().toStdString(), "ZelanAbonents.xlsx");
    if (!dir.isValid() || !ExportTo(file)) {
        message(texts().zelan.textError + ": " + texts().main.textPrint,
                texts().zelan.textError + "!", RPD_OK, RPD_ERROR);
        return;
    }
    ShowReport(file, true);
}

} // namespace zelan
