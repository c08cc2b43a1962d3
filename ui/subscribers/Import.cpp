/*
 * Lets the operator pick a file and its kind, set the separator for the text kinds, and append the
 * file's rows to a TUserList. filterIndex_ ties the pieces together: it indexes filters() in the
 * file dialog (1 to 4), decides whether the separator panel shows, and is cast to TImportFormat to
 * choose the reader in OkClick. fileChanged runs after every change of name or kind and keeps
 * apply enabled only for an existing regular file. done stores the chosen file's folder so the
 * next dialog opens there.
 */
#include "Import.h"

#include "common/FileDialogs.h"
#include "common/RPDialog.h"
#include "settings/Settings.h"
#include "subscribers/UserList.h"
#include "texts/LanguageTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace zelan {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// The order matters: position plus one is the filter index the dialog keeps, so Excel is 1 and CSV
// is 4.
const QStringList& filters() {
    static const QStringList f = {"Excel file (*.xls *.xlsx)", "Text file WIN (*.txt)",
                                  "Text file DOS (*.txt)", "CSV file (*.csv)"};
    return f;
}

// The stored import folder; older settings may hold a file name, whose folder counts.
std::string folderOf(const std::string& stored) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // An empty value or an existing folder is returned unchanged; otherwise the parent is used, so
    // "imports/list.xls" gives "imports". An error from is_directory counts as not a folder.
    if (stored.empty() || fs::is_directory(stored, ec))
        return stored;
    return fs::path(stored).parent_path().string();
}

} // namespace

TImport::TImport(TUserList& list, std::vector<std::string> titles, TSettings* settings,
                 QWidget* parent)
    : QDialog(parent), list_(list), settings_(settings) {
    setObjectName("fImport");
    const LanguageTexts& t = texts();
    setWindowTitle(q(t.main.textImportRecords));

    FNE = new QLineEdit(this);
    FNEButton = new QToolButton(this);
    FNEButton->setObjectName("FNEButton");
    FNEButton->setText("...");
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(FNE, 1);
    fileRow->addWidget(FNEButton);

    pb = new QProgressBar(this);
    pb->setTextVisible(false);
    pb->setValue(0);

    Label25 = new QLabel(q(t.importer.textFieldOrderWarning), this);
    Label25->setWordWrap(true);

    ScrollBox1 = new QScrollArea(this);
    auto* fields = new QWidget;
    auto* fieldsLayout = new QVBoxLayout(fields);
    fieldsLayout->setContentsMargins(8, 4, 4, 4);
    // labels_ is filled once from the column titles. The labels are display-only and show the
    // order the file's fields must follow.
    labels_ = ImportFieldLabels(titles, t);
    for (const std::string& text : labels_) {
        auto* l = new QLabel(q(text), fields);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        fieldsLayout->addWidget(l);
    }
    fieldsLayout->addStretch(1);
    ScrollBox1->setWidget(fields);
    ScrollBox1->setWidgetResizable(true);

    Panel1 = new QFrame(this);
    auto* sepRow = new QHBoxLayout(Panel1);
    sepRow->setContentsMargins(0, 0, 0, 0);
    ComboBox1 = new QComboBox(Panel1);
    // Editable, so any separator can be typed. The two entries are localized words that
    // TextOptions maps to a space and a tab.
    ComboBox1->setEditable(true);
    ComboBox1->addItem(q(t.importer.textSpace));
    ComboBox1->addItem(q(t.importer.textTab));
    ComboBox1->setCurrentIndex(1);
    CheckBox1 = new QCheckBox(q(t.importer.textRepeatSeparator), Panel1);
    CheckBox1->setChecked(true);
    sepRow->addWidget(new QLabel(q(t.importer.textFieldSeparator + ":"), Panel1));
    sepRow->addWidget(ComboBox1, 1);
    sepRow->addWidget(CheckBox1);

    bOk = new QPushButton("Применить", this);
    bCancel = new QPushButton(q(t.zelan.textClose), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->setSpacing(4);
    buttons->addWidget(bOk);
    buttons->addWidget(bCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fileRow);
    layout->addWidget(pb);
    layout->addWidget(Label25);
    layout->addWidget(ScrollBox1, 1);
    layout->addWidget(Panel1);
    layout->addLayout(buttons);

    // Without settings the initial folder stays empty.
    if (settings_)
        initialDir_ = folderOf(settings_->ReadValue(SID_IMPORT_DIR, std::string()));

    connect(FNE, &QLineEdit::textChanged, this, &TImport::nameTyped);
    connect(FNEButton, &QToolButton::clicked, this, &TImport::browse);
    connect(bOk, &QPushButton::clicked, this, &TImport::OkClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Sets apply and the separator panel for the empty name and the default Excel kind before the
    // first show.
    fileChanged();
    resize(520, 460);
}

void TImport::SetFilterIndex(int index) {
    // Values outside 1 to 4 are ignored and the current kind is kept; the window is updated either
    // way.
    if (index >= 1 && index <= 4)
        filterIndex_ = index;
    fileChanged();
}

void TImport::SetFileName(const std::string& file) {
    FNE->setText(q(file));
}

std::string TImport::FileName() const {
    return FNE->text().toStdString();
}

TTextImportOptions TImport::TextOptions() const {
    TTextImportOptions o;
    const LanguageTexts& t = texts();
    const QString sep = ComboBox1->currentText();
    // The combo text is compared with the localized words. Anything else is used literally, e.g.
    // ";" for semicolon-separated text.
    if (sep == q(t.importer.textSpace))
        o.separator = " ";
    else if (sep == q(t.importer.textTab))
        o.separator = "\t";
    else
        o.separator = sep.toStdString();
    o.repeatedSeparator = CheckBox1->isChecked();
    return o;
}

void TImport::nameTyped() {
    const std::string f = FileName();
    // A typed name whose extension belongs to another kind than the chosen one
    // takes that kind (the dialog's choice stands for ".txt", which has two).
    const QString ext = QString::fromStdString(std::filesystem::path(f).extension().string());
    if (ext.compare(".csv", Qt::CaseInsensitive) == 0)
        filterIndex_ = 4;
    else if (ext.compare(".xls", Qt::CaseInsensitive) == 0 ||
             ext.compare(".xlsx", Qt::CaseInsensitive) == 0)
        filterIndex_ = 1;
    else if (ext.compare(".txt", Qt::CaseInsensitive) == 0 &&
             (filterIndex_ == 1 || filterIndex_ == 4))
        filterIndex_ = 2;
    fileChanged();
}

void TImport::fileChanged() {
    std::error_code ec;
    const std::string f = FileName();
    // A missing file, a folder or a failed check (ec set) all disable apply.
    bOk->setEnabled(!f.empty() && std::filesystem::is_regular_file(f, ec));
    // The separator panel shows only for the text and CSV kinds (2 to 4), never for Excel.
    Panel1->setVisible(filterIndex_ >= 2);
}

void TImport::browse() {
    // Preselects the current kind's filter. Every setter keeps filterIndex_ within 1 to 4, so the
    // lookup stays in range.
    QString selected = filters()[filterIndex_ - 1];
    const QString file = OpenFileDialog(this, q(texts().main.textImportRecords), q(initialDir_),
                                        filters().join(";;"), &selected);
    // An empty result means the dialog was cancelled; the name and kind stay as they were.
    if (file.isEmpty())
        return;
    // indexOf gives -1 for an unknown filter string. Plus one that becomes 0, which is then raised
    // to 1 (Excel).
    filterIndex_ = static_cast<int>(filters().indexOf(selected)) + 1;
    if (filterIndex_ < 1)
        filterIndex_ = 1;
    // If the name differs from the current one, textChanged fires and runs nameTyped, which may
    // still change the kind by extension; e.g. a ".csv" file picked under the Excel filter ends as
    // 4.
    SetFileName(file.toStdString());
    fileChanged();
}

int TImport::message(const std::string& text, const std::string& caption, int buttons, int kind) {
    return Message ? Message(text, caption, buttons, kind)
                   : ShowDialog(text, caption, buttons, kind);
}

void TImport::OkClick() {
    const LanguageTexts& t = texts();
    const std::string file = FileName();
    std::error_code ec;
    // Checked again, since the file may have gone after apply was enabled.
    if (!std::filesystem::is_regular_file(file, ec)) {
        message(t.zelan.textSpecifiedFileNotFound + "!", t.zelan.textWarning, RPD_OK, RPD_WARNING);
        return;
    }
    pb->setValue(0);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A new reader is made on each click from the current kind and separator options.
    auto reader = MakeImportReader(static_cast<TImportFormat>(filterIndex_), TextOptions());
    int shown = -1;
    result_ = ImportSubscribers(list_, *reader, file, [&](int counter, int total) {
        // The maximum grows to the counter if total falls short, so the bar never runs past its
        // end.
        pb->setMaximum(std::max(total, counter));
        pb->setValue(counter);
        // Repaint now and then, not for every row.
        if (counter - shown >= 500 || counter == total) {
            shown = counter;
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    });
    QApplication::restoreOverrideCursor();
    // Imported runs whenever rows were added, even if the import then stopped with an error.
    if (result_.added > 0 && Imported)
        Imported();
    if (!result_.ok)
        message(result_.why + "\nЗаписи не добавлены.", t.zelan.textError + "!", RPD_OK, RPD_ERROR);
}

void TImport::done(int result) {
    // The folder of the file, so the next dialog starts there.
    if (settings_ && !FileName().empty()) {
        // Runs for every close, accepted or not, and stores the folder of whatever name is in the
        // field, even one that was never imported.
        const std::string folder = std::filesystem::path(FileName()).parent_path().string();
        settings_->WriteValue(SID_IMPORT_DIR, q(folder));
    }
    QDialog::done(result);
}

} // namespace zelan
