// The main window's list, groups, record commands and export.
#include "MainWindow.h"

#include "Cp1251.h"
#include "Paths.h"
#include "common/FileDialogs.h"
#include "common/FormGeometry.h"
#include "common/Progress.h"
#include "common/RPDialog.h"
#include "report/NotifyLogReport.h"
#include "report/Workbook.h"
#include "report/WorkbookReader.h"
#include "settings/Settings.h"
#include "subscribers/GroupMarks.h"
#include "subscribers/GroupWindows.h"
#include "subscribers/RecordInterface.h"
#include "subscribers/UserGroup.h"
#include "subscribers/UserList.h"
#include "texts/LanguageTexts.h"
#include "users/CurrentUser.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_set>

namespace zelan {

namespace {

// Converts a std::string to a QString, reading its bytes as UTF-8, which is how
// QString::fromStdString treats them.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Floor in pixels that ArrangeColumns and ColumnSized keep for a column.
constexpr int kMinColumnWidth = 10;
// A first start measures this many rows and makes no column wider than a comment
// (50 characters) needs.
constexpr int kMeasuredRows = 2000;
// widestCells multiplies this by the marked font's average character width to cap a measured
// column, but never below 400 pixels. With a 7-pixel average, 364 gives way to 400.
constexpr int kWidestColumnChars = 52;
// The language file has no key for this text.
constexpr const char* kNoSubscriberChosen = "Не выбран ни один абонент";
// Fixed text that showRecordNotSaved shows with the error icon when the table's writes are not
// held.
constexpr const char* kRecordNotSaved = "Не удалось записать абонента в базу";

} // namespace

// The total is the list's item count, or 0 before a list exists. The chosen count comes from
// MarkedCount, which asks the run.
void TForm1::ShowCounts() {
    const auto& t = texts().zelan;
    const int all = userList_ ? userList_->GetCount() : 0;
    LabelAll->setText(q(t.textAllRecordsCount + " - " + std::to_string(all)));
    // The records chosen are the ticked ones: a tick selects no row, and the
    // selection is not what a run or a group takes.
    LabelSelected->setText(q(t.textRecordsSelected + " - " + std::to_string(MarkedCount())));
}

// Yields one title per column the list defines. A name stored in the settings wins over the
// default. Past the default table the default is the field text plus a 1-based number: if the
// table held 6 titles, index 6 would default to "<field> 7". No list gives an empty vector.
std::vector<std::string> TForm1::ColumnTitles() const {
    std::vector<std::string> titles;
    if (!userList_)
        return titles;
    const int n = userList_->Columns().Count();
    const TSettings& s = MainSettings();
    for (int i = 0; i < n; ++i) {
        std::string def = i < static_cast<int>(kDefaultColumnTitles.size())
                              ? kDefaultColumnTitles[static_cast<std::size_t>(i)]
                              : texts().zelan.textField + " " + std::to_string(i + 1);
        titles.push_back(s.ReadIndexedValue(SID_FIELDS_NAMES, i, def));
    }
    return titles;
}

// The order matters. The model takes the titles and reloads, the sort state is cleared, and the
// record panel gets its extra fields. Computed widths are applied first, and stored widths last,
// so a saved layout replaces them.
void TForm1::BuildListColumns() {
    const auto titles = ColumnTitles();
    model_->SetTitles(titles);
    model_->Reload();
    ListView->horizontalHeader()->setMinimumSectionSize(20);
    // -1 marks a column as not sorted. SortByColumn and headerClicked read a negative value as "no
    // arrow yet".
    arrows_.assign(titles.size(), -1);
    ListView->horizontalHeader()->setSortIndicatorShown(false);
    std::vector<std::string> extra;
    std::vector<int> widths;
    // Columns from index 6 on become the record panel's extra fields, each with the width the list
    // stores for it.
    for (std::size_t i = 6; i < titles.size(); ++i) {
        extra.push_back(titles[i]);
        widths.push_back(userList_->Columns().Get(static_cast<int>(i)).Width);
    }
    Record->CreateExtraFields(extra, widths);
    // First start (no stored widths): every title readable and every cell whole, as a
    // marked (bold) row shows it; the name and number wider.
    auto* header = ListView->horizontalHeader();
    const QFontMetrics titleMetrics(header->font());
    const auto cells = widestCells(static_cast<int>(titles.size()));
    for (int i = 0; i < static_cast<int>(titles.size()); ++i) {
        // Each column gets the largest of its minimum (200 for the name, 130 for the number, 90
        // otherwise), its title plus 24, and its widest measured cell. A 70-pixel title over
        // 80-pixel cells in column 3 gives max(90, 94, 80) = 94.
        const int wanted = i == 0 ? 200 : i == 1 ? 130 : 90;
        const int title = titleMetrics.horizontalAdvance(q(titles[static_cast<std::size_t>(i)]));
        header->resizeSection(i,
                              std::max({wanted, title + 24, cells[static_cast<std::size_t>(i)]}));
    }
    // Stored widths, when the settings file has them, override the widths just computed.
    LoadColumnWidths(ListView, MainSettings().FileName(), ColWidthsSection());
}

// Measures cells in the bold italic font of a marked row, so a marked row's text is never cut.
// Only the first kMeasuredRows items are read, with the list locked, and each width is capped at
// the widest limit. A negative column count yields an empty vector.
std::vector<int> TForm1::widestCells(int columns) const {
    std::vector<int> widths(static_cast<std::size_t>(std::max(columns, 0)), 0);
    QFont marked = ListView->font();
    marked.setBold(true);
    marked.setItalic(true);
    const QFontMetrics fm(marked);
    const int widest = std::max(400, fm.averageCharWidth() * kWidestColumnChars);
    // The check box and the cell's margins beside the text.
    const int checkBox = ListView->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 12;
    std::lock_guard lock(userList_->Mutex());
    const int rows = std::min(userList_->GetCount(), kMeasuredRows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            // Each cell adds 12 pixels of margin to the width of its text.
            const int w =
                fm.horizontalAdvance(TSubscriberModel::CellText(*userList_->GetItem(r), c)) + 12 +
                (c == 0 ? checkBox : 0);
            widths[static_cast<std::size_t>(c)] =
                std::min(widest, std::max(widths[static_cast<std::size_t>(c)], w));
        }
    return widths;
}

// Reloads the model from the list and redraws both counts.
void TForm1::refreshList() {
    model_->Reload();
    ShowCounts();
}

// Toggles the clicked column's arrow: 0 becomes 1, and 1 or -1 becomes 0. All other columns go
// back to -1. A first click on a column gives 0 (direction -1, ascending indicator), the second
// gives 1 (direction +1, descending), and the third gives 0 again.
void TForm1::headerClicked(int section) {
    if (section < 0 || section >= static_cast<int>(arrows_.size()))
        return;
    const int image = arrows_[static_cast<std::size_t>(section)] == 0 ? 1 : 0;
    std::fill(arrows_.begin(), arrows_.end(), -1);
    arrows_[static_cast<std::size_t>(section)] = image;
    SortByColumn(section);
}

// Also reached without a header click. A column with no arrow yet starts at 0, meaning direction
// -1. Out-of-range columns are ignored.
void TForm1::SortByColumn(int column) {
    if (column < 0 || column >= static_cast<int>(arrows_.size()))
        return;
    if (arrows_[static_cast<std::size_t>(column)] < 0) {
        std::fill(arrows_.begin(), arrows_.end(), -1);
        arrows_[static_cast<std::size_t>(column)] = 0;
    }
    const int image = arrows_[static_cast<std::size_t>(column)];
    const int direction = image == 1 ? +1 : -1;
    // The list numbers sort columns from 1, so view column 0 is sort key 1.
    userList_->Sort(column + 1, direction);
    auto* header = ListView->horizontalHeader();
    header->setSortIndicatorShown(true);
    // Direction +1 puts larger keys first.
    header->setSortIndicator(column, direction > 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
    const auto titles = model_->Titles();
    // The sort label names the column's title, or nothing after the dash when the model has fewer
    // titles than the column.
    sortText_ = texts().zelan.textSorting + " - " +
                (column < static_cast<int>(titles.size()) ? titles[static_cast<std::size_t>(column)]
                                                          : std::string());
    LabelSort->setText(q(sortText_));
    refreshList();
}

// Puts the marked items together through the list's special sort key. No header arrow is shown,
// and the view returns to the top, where the sort puts them.
void TForm1::GroupMarked() {
    sortText_ = texts().zelan.textSorting + " - " + texts().zelan.textMarked;
    LabelSort->setText(q(sortText_));
    userList_->Sort(TUserList::kSortMarked, +1);
    std::fill(arrows_.begin(), arrows_.end(), -1);
    ListView->horizontalHeader()->setSortIndicatorShown(false);
    refreshList();
    ListView->scrollToTop();
}

// Returns each selected row once, in ascending order. DeleteRecord relies on that order when it
// walks the rows from the end.
std::vector<int> TForm1::SelectedRows() const {
    // Rows are selected whole, so the selection's ranges are the rows: a million
    // selected rows are read from one range, never as a million model indexes.
    std::vector<int> rows;
    for (const QItemSelectionRange& range : ListView->selectionModel()->selection())
        for (int r = range.top(); r <= range.bottom(); ++r)
            rows.push_back(r);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

// Writes the marks under the list's lock. The lock is released before marksChanged redraws the
// rows.
void TForm1::MarkSelected(bool marked) {
    {
        std::lock_guard lock(userList_->Mutex());
        for (int r : SelectedRows())
            if (auto* item = userList_->GetItem(r))
                item->Marked = marked;
    }
    marksChanged();
}

// Selects rows only. Marks, and so the chosen count, stay as they were.
void TForm1::SelectAll() {
    ListView->selectAll();
    ShowCounts();
}

// Scales every column in proportion so the columns together fill the viewport. Widths 100 and 300
// in an 800-pixel viewport become 200 and 600. Integer division rounds down, and no column drops
// below kMinColumnWidth. Nothing happens when there are no columns or the viewport has no width.
void TForm1::ArrangeColumns() {
    auto* header = ListView->horizontalHeader();
    const int n = header->count();
    int total = 0;
    for (int i = 0; i < n; ++i)
        total += header->sectionSize(i);
    const int avail = ListView->viewport()->width();
    if (total <= 0 || avail <= 0)
        return;
    for (int i = 0; i < n; ++i)
        header->resizeSection(i, std::max(kMinColumnWidth, header->sectionSize(i) * avail / total));
}

// The last column is left as it is. Any other column resized below kMinColumnWidth is widened back
// to it.
void TForm1::ColumnSized(int column) {
    auto* header = ListView->horizontalHeader();
    if (column < 0 || column >= header->count() - 1)
        return;
    if (header->sectionSize(column) < kMinColumnWidth)
        header->resizeSection(column, kMinColumnWidth);
}

// The walk runs from the end, so the first pair seen is the last one. If rows 2 and 5 share name
// and number, 5 is kept and 2 is deleted. Progress is reported every 1000 items, all while the
// list is locked.
void TForm1::RemoveDuplicates() {
    const auto& t = texts().zelan;
    std::vector<int> doomed;
    {
        std::lock_guard lock(userList_->Mutex());
        const int n = userList_->GetCount();
        // An item goes when a later one has the same name and number: the last stays.
        std::set<std::pair<std::string, std::string>> later;
        for (int i = n - 1; i >= 0; --i) {
            if (i % 1000 == 0)
                ShowProgress(n - 1 - i, n, t.textSearchingDuplicates);
            const TUserListItem* it = userList_->GetItem(i);
            if (!later.insert({it->FIO, it->TLF}).second)
                doomed.push_back(i);
        }
        ShowProgress(n, n, t.textSearchingDuplicates);
        // `doomed` is already highest first.
        const int m = static_cast<int>(doomed.size());
        // `doomed` runs from the highest index down. When the list moves its last item into a
        // deleted place, that item sits above every index still to delete, so those indexes stay
        // valid.
        for (int k = 0; k < m; ++k) {
            if (k % 1000 == 0)
                ShowProgress(k, m, t.textDeletingDuplicates);
            userList_->Delete(doomed[static_cast<std::size_t>(k)]);
        }
        ShowProgress(m, m, t.textDeletingDuplicates);
    }
    refreshList();
}

// Only key presses on the list are handled here. Everything else goes to the base class.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        // The list's own select-all key is the menu item's, under the same right.
        if (ke->matches(QKeySequence::SelectAll)) {
            // The key is swallowed even without the right, so the view's own select-all never
            // runs.
            if (CurrentUser().GroupsChange)
                SelectAll();
            return true;
        }
        // Space toggles the check of the current row through column 0's check state, as a click on
        // the box would.
        if (ke->key() == Qt::Key_Space) {
            const QModelIndex cur = ListView->currentIndex();
            if (cur.isValid()) {
                const QModelIndex first = model_->index(cur.row(), 0);
                const bool marked = model_->data(first, Qt::CheckStateRole).toInt() == Qt::Checked;
                model_->setData(first, marked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            }
            return true;
        }
        // Enter opens the current record, as F2 and a double click do.
        if ((ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter) &&
            ke->modifiers() == Qt::NoModifier && aEdit->isVisible() && aEdit->isEnabled()) {
            aEdit->trigger();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Nothing happens while a record is edited or entered, so moving in the list cannot overwrite the
// operator's input. The item is copied under the lock and shown after the lock is released.
void TForm1::currentRowChanged() {
    if (mode_ == 1 || Record->EditMode() != TfrRecordInterface::ModeView)
        return;
    const QModelIndex cur = ListView->currentIndex();
    if (!cur.isValid())
        return;
    TUserListItem copy;
    {
        std::lock_guard lock(userList_->Mutex());
        const TUserListItem* item = userList_->GetItem(cur.row());
        if (!item)
            return;
        copy = *item;
    }
    Record->ShowRecord(copy);
}

// ---------------------------------------------------------------- groups

void TForm1::MarkGroupMembers(const std::string& groupFile) {
    // The namespace qualification is needed here: an unqualified call inside the member would find
    // the member itself.
    zelan::MarkGroupMembers(*userList_, groupFile);
    marksChanged();
}

void TForm1::UnmarkAll() {
    zelan::UnmarkAll(*userList_);
    marksChanged();
}

// Marks change without a reload, so every row is redrawn and the counts follow.
void TForm1::marksChanged() {
    model_->RefreshAll();
    ShowCounts();
}

std::vector<int> TForm1::MarkedIds() const {
    return zelan::MarkedIds(*userList_);
}

// The count is the run's, not a walk over the list. It is 0 when no run object exists.
int TForm1::MarkedCount() const {
    return run_ ? run_->MarkedNow() : 0;
}

// While a long step runs, the refill retries every 100 ms until the step ends.
void TForm1::RefillGroupFilter() {
    // A change of the group folder during a long operation waits for its end: the
    // filter may reload the list the operation is going through.
    if (LongStepRunning()) {
        QTimer::singleShot(100, this, &TForm1::RefillGroupFilter);
        return;
    }
    // filling_ is true around each change the code itself makes to the box.
    filling_ = true;
    // The shown group's name is taken before clear() drops it, and is looked up again once the box
    // is refilled.
    const QString current = filterIndex_ > 0 ? GroupFilter->itemText(filterIndex_) : QString();
    GroupFilter->clear();
    // The entry's text keeps its marker characters (code 7), which a font draws as
    // boxes: the box shows it without them.
    const QString all = q(texts().zelan.textAllAbonents);
    // Item 0 keeps the full text, markers included, as its data.
    GroupFilter->addItem(QString(all).remove(QChar(7)).trimmed(), all);
    for (const auto& g : UserGroup().Groups())
        GroupFilter->addItem(q(g));
    filling_ = false;
    // The shown group stays chosen while it exists; otherwise the whole list.
    const int keep = current.isEmpty() ? 0 : GroupFilter->findText(current);
    if (keep > 0) {
        filling_ = true;
        GroupFilter->setCurrentIndex(keep);
        filling_ = false;
        filterIndex_ = keep;
    } else {
        filling_ = true;
        GroupFilter->setCurrentIndex(0);
        filling_ = false;
        // SelectGroupFilter(0) returns at once when the index equals filterIndex_. It therefore
        // has to run before filterIndex_ is reset, and only when another group was shown, so that
        // it reloads the whole list.
        if (filterIndex_ != 0 && userList_)
            SelectGroupFilter(0);
        filterIndex_ = 0;
    }
}

// Index 0 (the whole list) and negative indexes give an empty path. Any other index gives the file
// of the group named by the item's text.
std::string TForm1::groupFilterFile(int index) const {
    if (index <= 0)
        return {};
    return UserGroup().PathOf(GroupFilter->itemText(index).toStdString());
}

// Marks are carried across the filter change by RecNo: collected before SetFilter and set again
// after it. A subscriber marked in one view stays marked in another. The lock covers all three
// steps.
void TForm1::SelectGroupFilter(int index) {
    if (index < 0 || index == filterIndex_ || !userList_)
        return;
    std::unordered_set<int> marked;
    {
        std::lock_guard lock(userList_->Mutex());
        for (int i = 0, n = userList_->GetCount(); i < n; ++i)
            if (const auto* item = userList_->GetItem(i); item->Marked)
                marked.insert(item->RecNo);
        userList_->SetFilter(groupFilterFile(index));
        for (int i = 0, n = userList_->GetCount(); i < n; ++i) {
            auto* item = userList_->GetItem(i);
            item->Marked = marked.count(item->RecNo) > 0;
        }
    }
    filterIndex_ = index;
    if (GroupFilter->currentIndex() != index) {
        filling_ = true;
        GroupFilter->setCurrentIndex(index);
        filling_ = false;
    }
    refreshList();
    if (model_->rowCount() > 0) {
        ListView->setCurrentIndex(model_->index(0, 0));
        ListView->selectRow(0);
    }
    // Saving a group is offered in idle mode only while the whole list is shown.
    if (mode_ == 0)
        bSaveGroup->setEnabled(index == 0);
}

// Fills the load window from the group folder and shows it modally. The counts are redrawn after
// it closes.
void TForm1::LoadGroupClick() {
    loadList_->FillFromFolder();
    loadList_->exec();
    ShowCounts();
}

void TForm1::SaveGroupClick() {
    const auto& t = texts().zelan;
    // With nothing marked, the save window is never opened.
    if (MarkedCount() == 0) {
        message(std::string(kNoSubscriberChosen) + "!", t.textWarning + "!", RPD_OK, RPD_WARNING);
        return;
    }
    saveList_->RefreshFiles();
    saveList_->exec();
}

// ---------------------------------------------------------------- records

void TForm1::NewRecord() {
    // Starts from an empty panel. RepeatRecord differs only in keeping the panel's current values
    // as the new record's start. editRow_ -1 means that no existing row is edited.
    SetMode(1);
    Record->ClearRecord();
    Record->ShowGroupChoice(true);
    Record->SetEditMode(TfrRecordInterface::ModeNew);
    editRow_ = -1;
    Record->eName()->setFocus();
}

void TForm1::RepeatRecord() {
    SetMode(1);
    Record->ShowGroupChoice(true);
    Record->SetEditMode(TfrRecordInterface::ModeNew);
    editRow_ = -1;
    Record->eName()->setFocus();
}

// Needs a selection. The current row is kept so ApplyRecord can select it again.
void TForm1::EditRecord() {
    if (SelectedRows().empty())
        return;
    SetMode(1);
    Record->SetEditMode(TfrRecordInterface::ModeEdit);
    editRow_ = ListView->currentIndex().row();
    Record->eName()->setFocus();
}

void TForm1::ApplyRecord() {
    const auto& t = texts();
    // When options_.NotConfirmEditAbonList is set, the command goes on only after a Yes.
    if (options_.NotConfirmEditAbonList &&
        message(t.zelan.textMakeChanges + "?", t.zelan.textConfirmation, RPD_YES | RPD_NO,
                RPD_CONFIRMATION) != mrYes)
        return;
    if (!Record->ConfirmRecord())
        return;
    int select = -1;
    // In edit mode, the panel's values are read into a copy of each selected item. Editing several
    // selected rows therefore changes them all.
    if (Record->EditMode() == TfrRecordInterface::ModeEdit) {
        bool failed = false;
        {
            std::lock_guard lock(userList_->Mutex());
            for (int r : SelectedRows()) {
                TUserListItem* item = userList_->GetItem(r);
                if (!item)
                    continue;
                TUserListItem edited = *item;
                if (Record->ReadRecord(edited)) {
                    TUserListItem old = *item;
                    *item = edited;
                    // A failed write puts the stored values back into the item, so the list keeps
                    // what is stored.
                    if (!userList_->UpdateItem(r)) {
                        *item = old; // the record could not be written: keep what is stored
                        failed = true;
                    }
                }
            }
        }
        // Only when the table holds its writes does a failure stop here, leaving edit mode on.
        if (failed && userList_->WritesHeld()) {
            showRecordNotSaved();
            return;
        }
        select = editRow_;
    } else {
        TUserListItem item;
        if (!Record->ReadRecord(item))
            return;
        // A new record goes into the group chosen on the panel, or else into the group the filter
        // shows.
        std::string group = Record->IsGroupChoiceVisible() ? Record->ChosenGroup() : "";
        if (group.empty() && filterIndex_ > 0)
            group = GroupFilter->itemText(filterIndex_).toStdString();
        if (!group.empty() && !paths::isSafeName(group)) {
            message(t.zelan.textNotAllowedSymbol + ": \"" + group + "\"", t.zelan.textWarning + "!",
                    RPD_OK, RPD_WARNING);
            return;
        }
        // AddItem returns the new count, so the new item is taken to be the last row, count - 1.
        // Group membership is written only after the item is stored.
        item.ID = userList_->NextID();
        const int count = userList_->AddItem(item);
        if (count <= 0) {
            showRecordNotSaved();
            return;
        }
        select = count - 1;
        if (!group.empty())
            UserGroup().AddToGroup(group, item.ID);
    }
    Record->ShowGroupChoice(false);
    Record->SetEditMode(TfrRecordInterface::ModeView);
    SetMode(0);
    refreshList();
    if (select >= 0 && select < model_->rowCount()) {
        ListView->setCurrentIndex(model_->index(select, 0));
        ListView->selectRow(select);
    }
    currentRowChanged();
    // Back in the list: the next Enter must not reach the notify button.
    ListView->setFocus();
}

// A damaged table the operator has not allowed to change says so, and how to allow it.
void TForm1::showRecordNotSaved() {
    const auto& t = texts();
    // Held writes give a warning with the list's own explanation. Any other failure gives
    // kRecordNotSaved as an error.
    if (userList_->WritesHeld())
        message(std::string(TUserList::kHeldChangesText) + ".", t.zelan.textWarning + "!", RPD_OK,
                RPD_WARNING);
    else
        message(std::string(kRecordNotSaved) + "!", t.zelan.textError + "!", RPD_OK, RPD_ERROR);
}

// No reload takes place. currentRowChanged fills the panel again from the current row, dropping
// whatever was typed.
void TForm1::CancelRecord() {
    Record->ShowGroupChoice(false);
    Record->SetEditMode(TfrRecordInterface::ModeView);
    SetMode(0);
    currentRowChanged();
    ListView->setFocus();
}

// Rows come ascending from SelectedRows and are deleted from the highest down. Only successfully
// deleted items' IDs are collected for removal from the groups.
void TForm1::DeleteRecord() {
    const auto& t = texts();
    const auto rows = SelectedRows();
    if (rows.empty())
        return;
    if (options_.NotConfirmEditAbonList &&
        message(t.zelan.textDeleteAbonents + "?", t.advancedParam.textDelete + "?",
                RPD_YES | RPD_NO, RPD_CONFIRMATION) != mrYes)
        return;
    std::vector<int> deleted;
    {
        std::lock_guard lock(userList_->Mutex());
        const int n = static_cast<int>(rows.size());
        // Highest first: the list moves its last item into a deleted place.
        for (int k = n - 1; k >= 0; --k) {
            const int r = rows[static_cast<std::size_t>(k)];
            const TUserListItem* item = userList_->GetItem(r);
            if (!item)
                continue;
            const int id = item->ID;
            if (userList_->Delete(r) >= 0)
                deleted.push_back(id);
            ShowProgress(n - k, n, t.zelan.textDeleteProcess);
        }
        ShowProgress(n, n, t.zelan.textDeleteProcess);
    }
    // The message appears only when nothing was deleted and the table holds its writes.
    if (deleted.empty() && userList_->WritesHeld())
        showRecordNotSaved();
    // Each group file is rewritten once for the whole command.
    UserGroup().RemoveFromAllGroups(deleted);
    UserGroup().Refresh();
    // The selection is cleared because the deleted rows' indexes now point at other items.
    ListView->clearSelection();
    refreshList();
}

bool TForm1::ExportTo(const std::string& path) {
    const std::string tmpl = FindReportTemplate(ProgramDirectory(), paths::executableDir());
    TWorkbook wb;
    constexpr int kListSheet = 6;
    // Fails with no template, a template that does not open, or no list sheet (index 6). The
    // target file is then never touched.
    if (tmpl.empty() || !wb.Open(tmpl) || !wb.SetActiveSheet(kListSheet))
        return false;
    // Every cell takes the format of the template's cell A3 of the list sheet.
    const int format = wb.GetCellFormat(3, 1);
    const auto titles = model_->Titles();
    for (std::size_t c = 0; c < titles.size(); ++c) {
        wb.SetCellText(1, static_cast<int>(c) + 1, titles[c]);
        wb.SetCellFormat(1, static_cast<int>(c) + 1, format);
    }
    const int cols = model_->columnCount();
    // The list's own column widths, taken back to 96 dots per inch.
    const int dpi = std::max(1, ListView->logicalDpiX());
    for (int c = 0; c < cols; ++c)
        wb.SetColumnWidth(
            c + 1, PixelsToColumnWidth(ListView->horizontalHeader()->sectionSize(c) * 96 / dpi));
    // The rows are filled and the workbook saved off the window thread: a big workbook's
    // growth takes long stretches the windows would not paint in. The list is read a
    // share of rows at a time, so the window thread paints it between the shares.
    // Saved beside the target and renamed over it: the old file stays until then.
    const std::string caption = texts().zelan.textDataProcessing;
    bool saved = false;
    // The lambda captures by reference, so `saved` and the workbook are the ones this function
    // returns from.
    RunWithProgress(caption, [&](const ProgressReport& report) {
        constexpr int kShare = 4096;
        std::vector<std::string> cells;
        // Each share copies at most 4096 rows' texts under the lock, then releases it before
        // writing to the workbook. n is read again for every share, so the loop stops at the
        // list's current length. An empty list makes one pass with no rows.
        for (int first = 0;; first += kShare) {
            int n = 0, rows = 0;
            cells.clear();
            {
                std::lock_guard lock(userList_->Mutex());
                n = userList_->GetCount();
                rows = std::clamp(n - first, 0, kShare);
                for (int r = first; r < first + rows; ++r) {
                    const TUserListItem* item = userList_->GetItem(r);
                    for (int c = 0; c < cols; ++c)
                        cells.push_back(TSubscriberModel::CellText(*item, c).toStdString());
                }
            }
            for (int k = 0; k < rows; ++k)
                for (int c = 0; c < cols; ++c) {
                    // Row 1 holds the titles, so item 0 goes to row 2 and item 4096 to row 4098.
                    const int row = first + k + 2;
                    wb.SetCellText(row, c + 1, cells[static_cast<std::size_t>(k * cols + c)]);
                    wb.SetCellFormat(row, c + 1, format);
                }
            report(first + rows, n, caption);
            if (first + rows >= n)
                break;
        }
        report(0, 0, ""); // busy through the save
        saved = wb.Save(path);
    });
    return saved;
}

void TForm1::ExportClick() {
    // Proposes a fixed file name in the program's folder. AskExportFile, when set, replaces the
    // save dialog, and an empty answer cancels.
    const std::string proposed = paths::join(ProgramDirectory(), "ZelanAbonents.xlsx");
    std::string path;
    if (AskExportFile)
        path = AskExportFile(proposed);
    else
        path =
            SaveFileDialog(this, q(texts().main.textExportRecords), q(proposed), "*.xlsx", "xlsx")
                .toStdString();
    if (path.empty())
        return;
    // Nothing is shown after a save; only a failure is told.
    if (!ExportTo(path))
        message(texts().zelan.textError + ": " + path, texts().zelan.textError + "!", RPD_OK,
                RPD_ERROR);
}

} // namespace zelan
