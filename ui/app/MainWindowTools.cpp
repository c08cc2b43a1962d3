// The main window's list tools, advanced settings and developer report commands.
#include "MainWindow.h"
#include "common/FormGeometry.h"
#include "logs/EventLog.h"
#include "run/NotifyParam.h"
#include "run/NotifyStatus.h"
#include "run/ZELLines.h"
#include "settings/AdvancedParam.h"
#include "settings/Settings.h"
#include "settings/SettingsFont.h"
#include "subscribers/FilesDelForm.h"
#include "subscribers/FindUser.h"
#include "subscribers/NumbersChange.h"
#include "subscribers/RecordInterface.h"
#include "subscribers/Restructure.h"
#include "subscribers/UserGroup.h"
#include "support/DevReport.h"
#include "texts/Branding.h"

#include <QColorDialog>
#include <QFontDialog>
#include <QHeaderView>
#include <QTableView>

namespace zelan {

// Hands the list tools the subscriber list and callbacks into this window, so they never touch
// TForm1 directly. The lambdas capture this, so a host must not outlive the window.
TListToolHost TForm1::ListToolHost() {
    TListToolHost h;
    h.List = userList_.get();
    h.MessageDialog = [this](const std::string& t, const std::string& c, int b, int k) {
        return message(t, c, b, k);
    };
    // A run counts as active while the status window is visible or the engine reports it running.
    h.NotificationRunning = [this] { return RunVisible() || (run_ && run_->IsRunning()); };
    h.ColumnTitles = [this] { return ColumnTitles(); };
    h.SelectedRows = [this] { return SelectedRows(); };
    // The current index is set before the whole row is selected, so keyboard navigation continues
    // from the chosen row.
    h.SelectRow = [this](int row) {
        ListView->clearSelection();
        const QModelIndex index = model_->index(row, 0);
        ListView->scrollTo(index);
        ListView->setCurrentIndex(index);
        ListView->selectRow(row);
        ListView->setFocus();
    };
    // The record panel shows the current subscriber as it now stands.
    h.RepaintList = [this] {
        model_->RefreshAll();
        currentRowChanged();
    };
    // The operator's column widths are written to the settings file before the columns are rebuilt
    // and the list is reloaded.
    h.RebuildList = [this] {
        SaveColumnWidths(ListView, MainSettings().FileName(), ColWidthsSection());
        BuildListColumns();
        refreshList();
        if (find_ && find_->isVisible())
            find_->Activate(); // its column list
    };
    // Only the headers change here: widths are not saved and the list is not reloaded.
    h.TitlesChanged = [this] {
        BuildListColumns();
        if (find_ && find_->isVisible())
            find_->Activate();
    };
    return h;
}

void TForm1::RestructureClick() {
    TRestructure w(ListToolHost(), this);
    w.exec();
}

void TForm1::FindClick() {
    // Unlike the other tools, the find window is made once, kept, and shown modeless, then brought
    // to the front on each click.
    if (!find_)
        find_ = new TFindUser(ListToolHost(), this);
    find_->show();
    find_->raise();
    find_->activateWindow();
}

void TForm1::ReplaceNumbersClick() {
    TNumbersChange w(ListToolHost(), this);
    w.exec();
}

void TForm1::DeleteMessageClick() {
    TFilesDelForm w(ListToolHost(), ProgramFolders().WavMessageDirectory, this);
    w.exec();
}

// Copies each line's enabled flag, dial mode and time parameters for the indexes present in both
// lists, and a line is enabled only when its setting equals 1. A running engine keeps its current
// line objects, and only an idle one takes the new ones.
void TForm1::LineSettingsChanged() {
    for (int i = 0; i < ZELLines().GetCount() && i < static_cast<int>(lines_.size()); ++i) {
        const TLineSettings s = ZELLines().GetItem(i)->Settings();
        lines_[static_cast<std::size_t>(i)].Enabled = s.Enabled == 1;
        lines_[static_cast<std::size_t>(i)].DialMode = s.DialMode;
        lines_[static_cast<std::size_t>(i)].TimeParams = s.TimeParams;
    }
    if (run_ && !run_->IsRunning())
        run_->UseLineObjects(ZELLines());
}

// The host points at the live options, settings, lines and folders, so the dialog edits them in
// place. After it closes, the new attempts count and folders are pushed to the copies that other
// windows keep.
void TForm1::AdvancedClick() {
    TAdvancedHost h;
    h.Options = &options_;
    h.Settings = &MainSettings();
    h.Lines = &ZELLines();
    h.Folders = &ProgramFolders();
    h.ProductName = fileProductName();
    h.ProgramDirectory = ProgramDirectory();
    h.Colors = model_->Colors();
    h.ListFont = ListView->font();
    h.NotificationRunning = [this] { return RunVisible() || (run_ && run_->IsRunning()); };
    h.MessageDialog = [this](const std::string& t, const std::string& c, int b, int k) {
        return message(t, c, b, k);
    };
    // The background of colour entry 3 becomes the table's base colour, and the viewport is
    // repainted so the new look shows at once.
    h.ApplyListLook = [this](const TListColors& colors, const QFont& font) {
        applyListFont(font);
        model_->SetColors(colors);
        QPalette pal = ListView->palette();
        pal.setColor(QPalette::Base, colors[3].Background);
        ListView->setPalette(pal);
        ListView->viewport()->update();
    };
    h.GroupFolderChanged = [](const std::string& folder) { UserGroup().SetDirectory(folder); };
    h.LinesChanged = [this] { LineSettingsChanged(); };
    // A cancelled colour dialog returns an invalid colour, and the font dialog reports cancel
    // through ok. Either way the callback gives nullopt.
    h.ChooseColor = [this](const QColor& c) -> std::optional<QColor> {
        const QColor chosen = QColorDialog::getColor(c, this);
        return chosen.isValid() ? std::optional<QColor>(chosen) : std::nullopt;
    };
    h.ChooseFont = [this](const QFont& f) -> std::optional<QFont> {
        bool ok = false;
        const QFont chosen = QFontDialog::getFont(&ok, f, this);
        return ok ? std::optional<QFont>(chosen) : std::nullopt;
    };
    TfAdvancedParam w(std::move(h), this);
    w.exec();
    model_->SetMaxAttempts(options_.MaxAttempts);
    // The windows that keep a copy of the folders take the new ones.
    const TProgramFolders& f = ProgramFolders();
    TNotifyParamHost& p = notifyParam_->Host();
    p.WavMessageDirectory = f.WavMessageDirectory;
    p.GroupDirectory = f.GroupDirectory;
    p.NotifySchemeDirectory = f.NotifySchemeDirectory;
    status_->ReportsDirectory = f.ReportsDirectory;
}

// The developers' report gets only the program folder, the settings file name and the message
// callback.
void TForm1::DevReportClick() {
    TDevReportHost h;
    h.ProgramDirectory = ProgramDirectory();
    h.IniFileName = MainSettings().FileName();
    h.MessageDialog = [this](const std::string& t, const std::string& c, int b, int k) {
        return message(t, c, b, k);
    };
    MakeDevelopersReport(h);
}

} // namespace zelan
