/*
 * Shows the engine's structure editor as a three-column table (number, title, size), one row per
 * list column, and applies it to the list. Every button and cell edit changes editor_ first.
 * fill() then rebuilds the whole table from it, and SelectRow puts the selection back, so the
 * table holds no state of its own. The filling_ flag keeps the cellChanged signals raised by
 * fill() from being taken as edits. The host supplies the list, its titles, message boxes, the
 * running state and the calls made after an apply.
 */
#include "Restructure.h"

#include "common/FormGeometry.h"
#include "common/Progress.h"
#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "settings/Settings.h"
#include "subscribers/UserList.h"
#include "texts/LanguageTexts.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace zelan {

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// In-place editors: the title of at most 20 characters, the size 4 to 254.
class CellEditors : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Column 2 gets a spin box bounded by kMinSize and kMaxSize. Any other column keeps the
    // default editor, and a line edit there is capped at kMaxTitle characters.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() == 2) {
            auto* spin = new QSpinBox(parent);
            spin->setRange(TStructureEditor::kMinSize, TStructureEditor::kMaxSize);
            return spin;
        }
        QWidget* w = QStyledItemDelegate::createEditor(parent, option, index);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            edit->setMaxLength(TStructureEditor::kMaxTitle);
        return w;
    }
    // The spin box's value is stored as text, so cellEdited reads every column the same way,
    // through the item's text.
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
            // An emptied box stores empty text: the editor's rule makes it 10.
            model->setData(index, spin->cleanText().isEmpty() ? QString()
                                                              : QString::number(spin->value()));
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};
} // namespace

TRestructure::TRestructure(TListToolHost host, QWidget* parent)
    : QDialog(parent), host_(std::move(host)) {
    setObjectName("Restructure");
    const auto& t = texts();
    setWindowTitle(q(t.restruct.textAbonentsEditor));
    RestListView = new QTableWidget(0, 3, this);
    RestListView->setObjectName("RestListView");
    RestListView->setHorizontalHeaderLabels(
        {"N", q(t.restruct.textCaption), q(t.restruct.textSize)});
    RestListView->verticalHeader()->hide();
    // The arrows go from cell to cell; Tab goes on to the buttons.
    RestListView->setTabKeyNavigation(false);
    RestListView->setSelectionBehavior(QAbstractItemView::SelectRows);
    RestListView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts on a click on an already selected cell, on a double click or on the
    // platform's edit key, not on typing.
    RestListView->setEditTriggers(QAbstractItemView::SelectedClicked |
                                  QAbstractItemView::DoubleClicked |
                                  QAbstractItemView::EditKeyPressed);
    RestListView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    RestListView->setColumnWidth(0, 40);
    RestListView->setColumnWidth(2, 70);
    RestListView->setItemDelegate(new CellEditors(RestListView));

    btnAdd = new QPushButton(q(t.advancedParam.textAdd), this);
    btnDelete = new QPushButton(q(t.advancedParam.textDelete), this);
    btnUp = new QPushButton(q(t.restruct.textUp), this);
    btnDown = new QPushButton(q(t.restruct.textDown), this);
    BitBtn2 = new QPushButton(q(t.main.textApply), this);
    BitBtn2->setObjectName("BitBtn2");
    btnClose = new QPushButton(q(t.zelan.textClose), this);
    auto* side = new QVBoxLayout;
    for (auto* b : {btnAdd, btnDelete, btnUp, btnDown})
        side->addWidget(b);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(RestListView, 1);
    top->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(BitBtn2);
    bottom->addWidget(btnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top, 1);
    lay->addLayout(bottom);
    // This is the default size. LoadFormGeometry replaces it with a size saved under
    // kFormSizesSection, and done() saves it back.
    resize(460, 420);
    LoadFormGeometry(this, MainSettings().FileName(), kFormSizesSection, GF_SIZE);

    connect(btnAdd, &QPushButton::clicked, this, &TRestructure::AddClick);
    connect(btnDelete, &QPushButton::clicked, this, &TRestructure::DeleteClick);
    connect(btnUp, &QPushButton::clicked, this, &TRestructure::UpClick);
    connect(btnDown, &QPushButton::clicked, this, &TRestructure::DownClick);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { ApplyClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(RestListView, &QTableWidget::itemSelectionChanged, this,
            &TRestructure::selectionChanged);
    connect(RestListView, &QTableWidget::cellChanged, this, &TRestructure::cellEdited);

    // Without a list the editor stays empty and the table has no rows. Without a ColumnTitles
    // callback the editor gets an empty title vector.
    if (host_.List)
        editor_.Load(host_.List->Columns(),
                     host_.ColumnTitles ? host_.ColumnTitles() : std::vector<std::string>{});
    fill();
    SelectRow(0);
}

// Accept, reject, Escape and the Close button all end in done(), so the window size is saved on
// each close.
void TRestructure::done(int r) {
    SaveFormGeometry(this, MainSettings().FileName(), kFormSizesSection, GF_SIZE);
    QDialog::done(r);
}

// Column 0 shows the 1-based number and keeps the row's SourceField under Qt::UserRole. Rows the
// editor refuses to edit lose the editable flag on title and size. The buttons are refreshed at
// the end because the row count may have changed.
void TRestructure::fill() {
    filling_ = true;
    RestListView->setRowCount(editor_.Count());
    for (int i = 0; i < editor_.Count(); ++i) {
        const TStructureRow& r = editor_.Row(i);
        auto* n = new QTableWidgetItem(QString::number(i + 1));
        n->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        n->setData(Qt::UserRole, r.SourceField);
        auto* title = new QTableWidgetItem(q(r.Title));
        auto* size = new QTableWidgetItem(QString::number(r.Size));
        if (!editor_.CanEdit(i)) {
            title->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            size->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        }
        RestListView->setItem(i, 0, n);
        RestListView->setItem(i, 1, title);
        RestListView->setItem(i, 2, size);
    }
    filling_ = false;
    selectionChanged();
}

// Returns the selected row, or -1 when nothing is selected.
int TRestructure::CurrentRow() const {
    const auto rows = RestListView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row outside the table is ignored, but the buttons are still refreshed. The current cell goes
// to the title column.
void TRestructure::SelectRow(int row) {
    if (row >= 0 && row < RestListView->rowCount()) {
        RestListView->selectRow(row);
        RestListView->setCurrentCell(row, 1);
    }
    selectionChanged();
}

void TRestructure::selectionChanged() {
    const int row = CurrentRow();
    btnDelete->setEnabled(editor_.CanDelete(row));
    btnUp->setEnabled(editor_.CanMoveUp(row));
    btnDown->setEnabled(editor_.CanMoveDown(row));
}

// The text goes through the editor's SetTitle or SetSize, which apply their own rules. fill() then
// shows what the editor kept rather than what was typed, and SelectRow keeps the edited row
// selected.
void TRestructure::cellEdited(int row, int column) {
    if (filling_)
        return;
    const std::string text = RestListView->item(row, column)->text().toStdString();
    if (column == 1)
        editor_.SetTitle(row, text, texts().zelan.textField);
    else if (column == 2)
        editor_.SetSize(row, text);
    fill();
    SelectRow(row);
}

// When the editor refuses another column, a warning is shown. Otherwise the new row comes last, is
// selected, and the table takes the focus.
void TRestructure::AddClick() {
    const auto& t = texts().zelan;
    if (!editor_.Add(t.textField)) {
        host_.message(TooManyColumnsText(t.textFieldCannotBeAdded, t.textMaxFieldsCount),
                      t.textWarning + "!", RPD_OK, RPD_WARNING);
        return;
    }
    fill();
    SelectRow(editor_.Count() - 1);
    RestListView->setFocus();
}

// The selection stays at the same index, which now holds the next row, or else goes to the last
// row. With 5 rows, deleting row 4 selects min(4, 3) = 3. Deleting the only row gives -1, so
// nothing is selected.
void TRestructure::DeleteClick() {
    const int row = CurrentRow();
    if (editor_.Delete(row)) {
        fill();
        SelectRow(std::min(row, editor_.Count() - 1));
    }
}

// The selection follows the row one place up. DownClick does the same one place down.
void TRestructure::UpClick() {
    const int row = CurrentRow();
    if (editor_.MoveUp(row)) {
        fill();
        SelectRow(row - 1);
    }
}

void TRestructure::DownClick() {
    const int row = CurrentRow();
    if (editor_.MoveDown(row)) {
        fill();
        SelectRow(row + 1);
    }
}

// Applies the edited structure through ApplyStructure and returns its outcome. Without a list it
// returns Failed at once. The callbacks in how let the engine ask for confirmation, log and set
// the wait cursor before the rebuild, and keep a busy window painting while it runs.
TListToolResult TRestructure::ApplyClick() {
    if (!host_.List)
        return TListToolResult::Failed;
    // An open cell editor commits when it loses the focus.
    if (QWidget* w = QApplication::focusWidget(); w && RestListView->isAncestorOf(w))
        w->clearFocus();
    const auto& t = texts().zelan;
    TStructureApply how;
    how.NotificationRunning = host_.running();
    how.Confirm = [&] {
        return host_.message(texts().main.textBaseChangeStruct + "?", t.textConfirmation,
                             RPD_YES | RPD_NO, RPD_CONFIRMATION) == mrYes;
    };
    how.BeforeRebuild = [&] {
        WriteLog(t.textDatabaseStructChanging, kLogLevelError);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    };
    // The rebuild of a big table takes seconds: a busy window shows it and the
    // windows paint, with the list's old columns and items until the new table is in.
    how.Progress = [&](int, int) { ShowBusyProgressPainting(t.textDatabaseStructChanging); };
    const TListToolResult r = ApplyStructure(*host_.List, editor_, MainSettings(), how);
    // When Progress() reports a progress display, it is set to its full 1 of 1.
    if (Progress())
        ShowProgress(1, 1, t.textDatabaseStructChanging);
    if (r == TListToolResult::Done || r == TListToolResult::Failed)
        QApplication::restoreOverrideCursor();
    // Refused hands the case to the host. NothingChanged lets the host refresh only the titles,
    // and Done lets it rebuild the list.
    switch (r) {
    case TListToolResult::Refused:
        host_.refuseWhileRunning();
        break;
    case TListToolResult::NothingChanged:
        if (host_.TitlesChanged)
            host_.TitlesChanged();
        break;
    case TListToolResult::Done:
        if (host_.RebuildList)
            host_.RebuildList();
        break;
    default:
        break;
    }
    if (r == TListToolResult::Declined || r == TListToolResult::Refused)
        return r; // the operator's edits stay for another try
    // The rows now stand for the list's columns as they are.
    editor_.Load(host_.List->Columns(),
                 host_.ColumnTitles ? host_.ColumnTitles() : editor_.Titles());
    // Load took the host's titles, or the editor's own when the host has no ColumnTitles callback,
    // so in that case the edited titles stay.
    fill();
    return r;
}

} // namespace zelan
