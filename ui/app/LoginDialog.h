#pragma once
// The login dialog of the main program, the check with its messages to the operator,
// and logging in again under another name while the program runs.
#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace zelan {

class TPassword : public QDialog {
    Q_OBJECT
public:
    explicit TPassword(QWidget* parent = nullptr);

    QLabel* NameLabel;
    QLabel* PasswordLabel;
    QLineEdit* Edit1; // name
    QLineEdit* Edit2; // password, never shown
    QWidget* BottomPanel;
    QPushButton* bOk;
    QPushButton* bCancel;

    // OK copies the edits into the typed name and password of the login state.
    void accept() override;

protected:
    void showEvent(QShowEvent* e) override;
};

// Runs the check of the typed name and password (sets the login flags). A users file
// that cannot be read is told to the operator; a missing one also says how the first
// administrator password is set. Name and password refusals are the caller's to tell.
void CheckUserAndTell(QWidget* parent = nullptr);

// "Log in as...": shows the dialog until a check succeeds (then `applyUserRights`) or
// the operator cancels; the current user stays until a check succeeds.
void LoginAgain(TPassword& dialog, const std::function<void()>& applyUserRights);

// The text shown when the users file does not exist yet.
extern const char* const kNoUsersFileText;

} // namespace zelan
