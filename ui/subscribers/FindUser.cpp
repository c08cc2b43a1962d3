/*
 * Searches the host's subscriber list for the typed text in the chosen column and selects the row
 * found. Each time the window is shown, it clears the text, refills the column titles from the
 * host and starts the timer. Each tick hands the current text to the idle tracker, which decides
 * whether a search runs. After a search, Tick reports it back to the tracker. Choosing a column
 * clears the text and limits its length to that column's width.
 */
#include "FindUser.h"

#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/UserList.h"
#include "texts/LanguageTexts.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zelan {

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

TFindUser::TFindUser(TListToolHost host, QWidget* parent)
    : QDialog(parent), host_(std::move(host)) {
    setObjectName("FindUser");
    setWindowTitle(q(texts().findUser.textSearchAbonent));
    ComboBox1 = new QComboBox(this);
    Edit1 = new QLineEdit(this);
    btnClose = new QPushButton(q(texts().zelan.textClose), this);
    StartSearchTimer = new QTimer(this);
    StartSearchTimer->setInterval(TSearchIdle::kIntervalMs);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(ComboBox1);
    lay->addWidget(Edit1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    lay->addLayout(buttons);
    setMinimumWidth(320);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(Edit1, &QLineEdit::textEdited, this, [this] { idle_.TextEdited(); });
    connect(ComboBox1, &QComboBox::activated, this, &TFindUser::columnChosen);
    connect(StartSearchTimer, &QTimer::timeout, this, &TFindUser::Tick);
}

void TFindUser::showEvent(QShowEvent* e) {
    Activate();
    StartSearchTimer->start();
    QDialog::showEvent(e);
}

void TFindUser::Activate() {
    Edit1->clear();
    idle_.Reset();
    ComboBox1->clear();
    if (host_.ColumnTitles)
        for (const std::string& title : host_.ColumnTitles())
            ComboBox1->addItem(q(title));
    // setCurrentIndex does not emit activated, so columnChosen is called directly for the first
    // column.
    ComboBox1->setCurrentIndex(0);
    columnChosen(0);
    Edit1->setFocus();
}

void TFindUser::columnChosen(int index) {
    Edit1->clear();
    if (host_.List && index >= 0 && index < host_.List->Columns().Count())
        Edit1->setMaxLength(host_.List->Columns().Get(index).Width);
}

void TFindUser::Tick() {
    if (idle_.Tick(Edit1->text().toStdString())) {
        Search();
        // The tracker is told a search ran even when no row was found.
        idle_.Searched();
    }
}

int TFindUser::Search() {
    if (!host_.List)
        return -1;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    const int row = FindSubscriber(*host_.List, ComboBox1->currentIndex(),
                                   Edit1->text().toStdString(), ConfirmMethodManager());
    // A result below 0 leaves the selection as it was.
    if (row >= 0 && host_.SelectRow)
        host_.SelectRow(row);
    // The busy cursor is pushed and popped in pairs around the search.
    QApplication::restoreOverrideCursor();
    return row;
}

} // namespace zelan
