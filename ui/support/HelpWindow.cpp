/*
 * A resizable help window that loads an HTML guide into a text browser, builds a contents tree
 * from its level 2 and 3 headings and searches its text. Each tree item keeps its heading's
 * character position, so a click finds the block again and scrolls it to the top. The tree stays
 * empty until LoadGuide succeeds.
 */
#include "HelpWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace zelan {

namespace {
// The role under which a contents item keeps its heading block's position in the document.
constexpr int kBlockRole = Qt::UserRole;
} // namespace

THelpWindow::THelpWindow(QWidget* parent) : QDialog(parent) {
    setObjectName("HelpWindow");
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Руководство пользователя"));

    contents_ = new QTreeWidget(this);
    contents_->setObjectName("tvContents");
    contents_->setHeaderLabel(QStringLiteral("Содержание"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("Browser");
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(false);
    auto* split = new QSplitter(this);
    split->addWidget(contents_);
    split->addWidget(browser_);
    split->setStretchFactor(1, 3);
    split->setSizes({220, 660});

    auto* findLabel = new QLabel(QStringLiteral("&Найти:"), this);
    search_ = new QLineEdit(this);
    search_->setObjectName("eFind");
    search_->setClearButtonEnabled(true);
    findLabel->setBuddy(search_);
    auto* next = new QPushButton(QStringLiteral("&Далее"), this);
    next->setObjectName("bFindNext");
    next->setAutoDefault(false);
    searchState_ = new QLabel(this);
    searchState_->setObjectName("lFindState");
    auto* close = new QPushButton(QStringLiteral("Закрыть"), this);
    close->setObjectName("bClose");
    close->setAutoDefault(false);

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(findLabel);
    searchRow->addWidget(search_, 1);
    searchRow->addWidget(next);
    searchRow->addWidget(searchState_, 1);
    searchRow->addWidget(close);
    auto* top = new QVBoxLayout(this);
    top->addLayout(searchRow);
    top->addWidget(split, 1);
    resize(900, 640);

    connect(contents_, &QTreeWidget::itemActivated, this, &THelpWindow::showHeading);
    // Both a click and activation by keyboard jump to the heading.
    connect(contents_, &QTreeWidget::itemClicked, this, &THelpWindow::showHeading);
    auto find = [this] { FindNext(search_->text()); };
    connect(search_, &QLineEdit::returnPressed, this, find);
    connect(next, &QPushButton::clicked, this, find);
    // Any change to the search text clears the last not-found note.
    connect(search_, &QLineEdit::textChanged, searchState_, &QLabel::clear);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
}

// The file is opened only to check that it can be read, and the browser loads it itself through
// setSource. On failure the current guide and contents stay as they were.
bool THelpWindow::LoadGuide(const std::string& file) {
    QFile f(QString::fromStdString(file));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    file_ = file;
    // The source makes the pictures beside the guide load with it.
    browser_->setSource(QUrl::fromLocalFile(QString::fromStdString(file)));
    // The tree is built after setSource because it walks the loaded document.
    fillContents();
    return true;
}

void THelpWindow::fillContents() {
    contents_->clear();
    QTreeWidgetItem* chapter = nullptr;
    for (QTextBlock b = browser_->document()->begin(); b.isValid(); b = b.next()) {
        const int level = b.blockFormat().headingLevel();
        if (level < 2 || level > 3 || b.text().trimmed().isEmpty())
            continue;
        // A level 3 heading goes under the last level 2 heading, or to the top level when none
        // came before it.
        auto* item =
            level == 2 || !chapter ? new QTreeWidgetItem(contents_) : new QTreeWidgetItem(chapter);
        item->setText(0, b.text().trimmed());
        item->setData(0, kBlockRole, b.position());
        if (level == 2)
            chapter = item;
    }
    contents_->expandAll();
}

void THelpWindow::showHeading(QTreeWidgetItem* item) {
    if (!item)
        return;
    // A position the document no longer has gives an invalid block, and nothing happens.
    const QTextBlock b = browser_->document()->findBlock(item->data(0, kBlockRole).toInt());
    if (!b.isValid())
        return;
    // The cursor moves to the heading, so the next search starts from there.
    QTextCursor c(b);
    browser_->setTextCursor(c);
    const QRectF r = browser_->document()->documentLayout()->blockBoundingRect(b);
    browser_->verticalScrollBar()->setValue(int(r.top()));
}

// Searches forward from the cursor, and blank text returns false at once. A miss moves the cursor
// to the start and searches once more. A second miss shows the not-found note.
bool THelpWindow::FindNext(const QString& text) {
    searchState_->clear();
    if (text.trimmed().isEmpty())
        return false;
    if (browser_->find(text))
        return true;
    // From the top once more before saying there is none.
    QTextCursor c = browser_->textCursor();
    c.movePosition(QTextCursor::Start);
    browser_->setTextCursor(c);
    if (browser_->find(text))
        return true;
    searchState_->setText(QStringLiteral("Не найдено: «%1»").arg(text));
    return false;
}

} // namespace zelan
