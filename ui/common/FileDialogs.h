#pragma once
// Every file dialog of the programs. Qt's own dialog lets whoever uses it rename,
// delete and create files and folders from its list; here a dialog only chooses,
// whatever the user's rights: each one is read-only and never the desktop's own
// (which could not be made so). A save dialog completes a name typed without its
// extension before it looks for an existing file, and finds that file whatever the
// case of its name ("confirm.dat" is "Confirm.dat"), so replacing a file is always
// asked first.
#include <QFileDialog>
#include <QString>

namespace zelan {

// Read-only and Qt's own: no rename, delete or new folder.
void MakeReadOnly(QFileDialog& dialog);

class TSaveFileDialog : public QFileDialog {
    Q_OBJECT
public:
    TSaveFileDialog(QWidget* parent, const QString& caption, const QString& proposed,
                    const QString& filter, const QString& suffix);
    // The chosen file: the existing file's own spelling when one differs only in case.
    QString ChosenFile() const;

public slots:
    void accept() override;

private:
    QString completedName() const;
    QString chosen_;
};

// The replace question, in Qt's own words (the same as for any other save).
QString ReplaceQuestion(const QString& fileName);

// The dialogs as the programs use them: the chosen path, empty when cancelled.
QString OpenFileDialog(QWidget* parent, const QString& caption, const QString& dir,
                       const QString& filter, QString* selectedFilter = nullptr);
QString SaveFileDialog(QWidget* parent, const QString& caption, const QString& proposed,
                       const QString& filter, const QString& suffix);
QString FolderDialog(QWidget* parent, const QString& caption, const QString& dir);

} // namespace zelan
