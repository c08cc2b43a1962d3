/*
 * Declares the login dialog. Its getters let the owner read and clear the typed name and password
 * between tries, and press the two buttons.
 */
#pragma once
// "Идентификация": the login window of the users administration program.
#include <QDialog>

class QLineEdit;
class QPushButton;

namespace zelan::usersadmin {

class TPassword : public QDialog {
    Q_OBJECT
public:
    explicit TPassword(QWidget* parent = nullptr);

    QLineEdit* nameEdit() const { return name_; }
    QLineEdit* passwordEdit() const { return password_; }
    QPushButton* applyButton() const { return apply_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    // Chooses which field takes the focus each time the window shows.
    void showEvent(QShowEvent* e) override;

private:
    QLineEdit* name_;
    QLineEdit* password_;
    QPushButton* apply_;
    QPushButton* cancel_;
};

} // namespace zelan::usersadmin
