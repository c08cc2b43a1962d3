#pragma once
// First use: no users file yet. The built-in administrator gets a password chosen
// here before anything else; no password is built into the program.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zelan::usersadmin {

class TFirstUse : public QDialog {
    Q_OBJECT
public:
    // usersFile: where the file will be made, shown so that the operator knows the folder.
    TFirstUse(const QString& adminName, const QString& usersFile, QWidget* parent = nullptr);

    QLineEdit* password1Edit() const { return EPassword1; }
    QLineEdit* password2Edit() const { return EPassword2; }
    QPushButton* applyButton() const { return bOk; }
    QPushButton* cancelButton() const { return bCancel; }
    // The accepted password.
    QString password() const;

private:
    void apply();

    QLineEdit* EPassword1;
    QLineEdit* EPassword2;
    QPushButton* bOk;
    QPushButton* bCancel;
};

} // namespace zelan::usersadmin
