/*
 * Lists the message files found in the dialog's folder and deletes the selected one on request.
 * The constructor builds the list and buttons, restores the saved size and fills the list through
 * Refresh. done saves the size however the dialog closes. A delete runs only with a selection,
 * while the host reports no run, and after a Yes. Every attempt that reaches the deleter ends with
 * the list rebuilt.
 */
#include "FilesDelForm.h"

#include "Paths.h"
#include "common/FormGeometry.h"
#include "common/RPDialog.h"
#include "logs/EventLog.h"
#include "media/MessageFiles.h"
#include "settings/Settings.h"
#include "texts/LanguageTexts.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace zelan {

namespace {
QString q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

TFilesDelForm::TFilesDelForm(TListToolHost host, std::string folder, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), folder_(std::move(folder)) {
    setObjectName("FilesDelForm");
    setWindowTitle(q(texts().filesDelForm.textFilesDeleting));
    lvf = new QListWidget(this);
    lvf->setObjectName("lvf");
    btnDelete = new QPushButton(q(texts().advancedParam.textDelete), this);
    btnClose = new QPushButton(q(texts().zelan.textClose), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(lvf, 1);
    lay->addLayout(buttons);
    resize(360, 320);
    // The 360 by 320 size set just above is the default, which the stored geometry may replace.
    LoadFormGeometry(this, MainSettings().FileName(), kFormSizesSection, GF_SIZE);
    connect(btnDelete, &QPushButton::clicked, this, [this] { DeleteClick(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(lvf, &QListWidget::itemSelectionChanged, this,
            [this] { btnDelete->setEnabled(!lvf->selectedItems().isEmpty()); });
    Refresh();
}

void TFilesDelForm::done(int r) {
    // Close's reject also ends here, so the size is saved whichever way the window closes.
    SaveFormGeometry(this, MainSettings().FileName(), kFormSizesSection, GF_SIZE);
    QDialog::done(r);
}

void TFilesDelForm::Refresh() {
    lvf->clear();
    for (const std::string& name : ListMessageFiles(folder_))
        lvf->addItem(q(name));
    // Nothing is selected after clear, so Delete stays disabled until a file is picked.
    btnDelete->setEnabled(!lvf->selectedItems().isEmpty());
}

bool TFilesDelForm::DeleteClick() {
    const auto& t = texts().zelan;
    const auto selected = lvf->selectedItems();
    if (selected.isEmpty()) {
        host_.message(t.textNeedToChooseFile + "!", t.textWarning, RPD_OK, RPD_WARNING);
        return false;
    }
    // The run is checked before asking, so no confirmation appears during a run.
    if (host_.running()) {
        host_.refuseWhileRunning();
        return false;
    }
    if (host_.message(t.textDeleteFileConfirm + "?", t.textConfirmation, RPD_YES | RPD_NO,
                      RPD_WARNING) != mrYes)
        return false;
    // Only the first selected item is deleted.
    const std::string name = selected.first()->text().toStdString();
    std::string error;
    // The run state is read again after the dialog and handed to the deleter.
    const TDeleteFileResult r = DeleteMessageFile(folder_, name, host_.running(), error);
    bool deleted = false;
    if (r == TDeleteFileResult::Deleted) {
        WriteLog(t.textAlarmFileDeleting + " - " + paths::join(folder_, name), kLogLevelError);
        deleted = true;
    } else if (r == TDeleteFileResult::Failed || r == TDeleteFileResult::BadName) {
        host_.message(t.textFileDeleteError + "!\n" + error, t.textError, RPD_OK, RPD_ERROR);
    }
    // The list is rebuilt whatever the result, so it shows the folder as it is now.
    Refresh();
    return deleted;
}

} // namespace zelan
