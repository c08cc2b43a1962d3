/*
 * Builds the programs' file dialogs on Qt's non-native dialog with the read-only option set. The
 * open and folder dialogs are plain QFileDialogs run modally. The save dialog subclasses
 * QFileDialog so that its accept can look up the extension-completed name in any letter case
 * through paths::resolveNoCase and ask the replace question itself. It keeps the result in
 * chosen_, which SaveFileDialog returns after exec. An empty string from any of the three means
 * the dialog was cancelled.
 */
#include "FileDialogs.h"

#include "Paths.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace zelan {

void MakeReadOnly(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);
}

QString ReplaceQuestion(const QString& fileName) {
    return QCoreApplication::translate("QFileDialog",
                                       "%1 already exists.\nDo you want to replace it?")
        .arg(fileName);
}

TSaveFileDialog::TSaveFileDialog(QWidget* parent, const QString& caption, const QString& proposed,
                                 const QString& filter, const QString& suffix)
    : QFileDialog(parent, caption, QString(), filter) {
    MakeReadOnly(*this);
    // A proposed folder opens as it is; a proposed file opens its folder with its name already
    // selected.
    const QFileInfo start(proposed);
    if (start.isDir()) {
        setDirectory(proposed);
    } else {
        setDirectory(start.absolutePath());
        selectFile(start.fileName());
    }
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    setDefaultSuffix(suffix);
    // The question is ours: Qt's looks for the name as typed, in its exact case.
    setOption(QFileDialog::DontConfirmOverwrite);
}

QString TSaveFileDialog::ChosenFile() const {
    return chosen_;
}

QString TSaveFileDialog::completedName() const {
    // selectedFiles() already carries the default extension of a bare name.
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.first();
}

void TSaveFileDialog::accept() {
    const QString typed = completedName();
    const QFileInfo info(typed);
    // An empty name or a folder goes to the base accept unchanged, and chosen_ is not touched.
    if (typed.isEmpty() || info.isDir()) {
        QFileDialog::accept(); // opens the folder, or refuses an empty name
        return;
    }
    const std::string folder = info.absolutePath().toStdString();
    // For a typed confirm.dat this finds an existing Confirm.dat, so the question names the file
    // as it really is spelled.
    const QString existing =
        QString::fromStdString(paths::resolveNoCase(folder, info.fileName().toStdString()));
    const QFileInfo found(existing);
    // Only an existing non-folder file is asked about. Answering No, or closing the box, returns
    // without accepting, so the dialog stays open.
    if (found.exists() && !found.isDir() &&
        QMessageBox::warning(this, windowTitle(), ReplaceQuestion(found.fileName()),
                             QMessageBox::Yes | QMessageBox::No,
                             QMessageBox::No) != QMessageBox::Yes)
        return;
    // The existing spelling is used when the file exists, so a save writes over that file rather
    // than making a second one whose name differs only in case.
    chosen_ = found.exists() ? existing : typed;
    QFileDialog::accept();
}

QString OpenFileDialog(QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter, QString* selectedFilter) {
    QFileDialog dialog(parent, caption, dir, filter);
    MakeReadOnly(dialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // With no filter given, or an empty one, the dialog keeps its first filter.
    if (selectedFilter && !selectedFilter->isEmpty())
        dialog.selectNameFilter(*selectedFilter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // The chosen filter is written back only on accept, so the caller can pass it in again next
    // time.
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}

QString SaveFileDialog(QWidget* parent, const QString& caption, const QString& proposed,
                       const QString& filter, const QString& suffix) {
    TSaveFileDialog dialog(parent, caption, proposed, filter, suffix);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.ChosenFile();
}

QString FolderDialog(QWidget* parent, const QString& caption, const QString& dir) {
    QFileDialog dialog(parent, caption, dir);
    MakeReadOnly(dialog);
    dialog.setFileMode(QFileDialog::Directory);
    // Files are hidden; only folders can be picked.
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace zelan
