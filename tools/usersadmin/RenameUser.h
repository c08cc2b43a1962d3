#pragma once
// "Переименование": the old name and the new one.
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zelan::usersadmin {

class TRenameUser : public QDialog {
    Q_OBJECT
public:
    explicit TRenameUser(QWidget* parent = nullptr);

    // Shows `oldName` and an empty new name.
    void prepare(const QString& oldName);

    QLabel* oldNameLabel() const { return oldName_; }
    QLineEdit* newNameEdit() const { return ENewName; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    void applyRequested();

private:
    QLabel* oldName_;
    QLineEdit* ENewName;
    QPushButton* apply_;
    QPushButton* cancel_;
};

} // namespace zelan::usersadmin
