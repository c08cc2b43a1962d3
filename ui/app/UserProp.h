#pragma once
// The current user window: the logged-in name and rights, and logging in again.
#include <QDialog>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace zelan {

struct TCurrentUser;
class TPassword;

class TUserProp : public QDialog {
    Q_OBJECT
public:
    // `login` is the program's login dialog; `applyUserRights` shows and hides the main
    // window's commands after a new user logged in.
    TUserProp(TPassword& login, std::function<void()> applyUserRights, QWidget* parent = nullptr);

    QLabel* Panel2;
    QListWidget* CheckListBox1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

    void BitBtn2Click();

protected:
    void showEvent(QShowEvent* e) override;

private:
    TPassword& login_;
    std::function<void()> applyUserRights_;
};

// Fills the window from a user: the name and the eight rights with their check marks.
void ShowUser(TUserProp& window, const TCurrentUser& user);

} // namespace zelan
