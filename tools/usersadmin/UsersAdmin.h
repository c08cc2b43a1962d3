#pragma once
// The users administration program's main window: the list of users and the
// commands that add, copy, change, rename and delete them. It is the only writer of
// the users file.
#include <QMainWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UsersBase.h"

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;

namespace zelan::usersadmin {

class TFirstUse;
class TPassword;
class TRenameUser;
class TStart;
class TUserProperty;

// The built-in administrator's name in a users file made on first use.
inline constexpr const char* kBuiltInAdminName = "admin";

struct StartupSettings {
    QString title;              // window title, also the single-instance name
    std::string productName;    // names the users file
    std::string programDir;     // folder of the users file and "jdx5m.ini"
    bool perUserFolder = false; // programDir is the user's folder: none set, exe's read-only
    std::string registryPath;   // the file whose "ProgrammDirectory" sets programDir
    std::string folderWarning;  // a registry value that names no folder here, told at start
    std::string adminName;      // name of the built-in administrator on first use
    bool branded = false;       // the branding trailer was read
};

class TUsersAdmin : public QMainWindow {
    Q_OBJECT
public:
    explicit TUsersAdmin(StartupSettings settings, QWidget* parent = nullptr);
    ~TUsersAdmin() override;

    // Start-up from the login on: first use, login window, users file, list, rights.
    // False when the program is to end.
    bool startUp();
    // Which program folder is used, whether it can be written and what sets it.
    QString programFolderNote() const;
    // startUp ended for the users file cipher (no key, or a file written with another
    // pass phrase): the program ends with status 1.
    bool CipherRefused() const { return cipherRefused_; }

    // Modal windows go through here; tests answer them without a modal loop.
    using ExecHook = std::function<int(QDialog&)>;
    void setExecHook(ExecHook hook) { execHook_ = std::move(hook); }

    // The commands of the menus.
    void UserAdd();
    void UserCopy();
    void UserPrp();
    void UserRename();
    void UserDel();
    void DisableUserMenus();

    // State, for the windows and the tests.
    QTreeWidget* listView() const { return UserListView; }
    TUserProperty* propertyWindow() const { return property_; }
    TRenameUser* renameWindow() const { return rename_; }
    TPassword* loginWindow() const { return password_; }
    TFirstUse* firstUseWindow() const { return firstUse_.get(); }
    TStart* splashWindow() const { return splash_.get(); }
    const std::vector<UserEntry>& entries() const { return entries_; }
    int startMode() const { return startMode_; }
    bool localBase() const { return localBase_; }
    std::uint16_t loggedRights() const { return loggedRights_; }
    const std::string& usersFilePath() const { return usersPath_; }
    bool usersFileOpen() const { return base_.isOpen(); }

    QAction* addAction() const { return UserAddAction; }
    QAction* copyAction() const { return UserCopyAction; }
    QAction* deleteAction() const { return UserDelAction; }
    QAction* renameAction() const { return UserRenameAction; }
    QAction* propertiesAction() const { return UserPrpAction; }
    QMenu* popupMenu() const { return popup_; }
    QPushButton* closeButton() const { return closeButton_; }
    QAction* popupCopyAction() const { return N1; }
    QAction* popupDeleteAction() const { return N2; }
    QAction* popupRenameAction() const { return N4; }
    QAction* popupPropertiesAction() const { return N5; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool cipherRefused_ = false;
    int execModal(QDialog& dialog);
    bool firstUse();
    int selectedRow() const;
    // The selected row; with none, the operator is asked to choose a user and -1 returned.
    int chosenRow();
    bool isAdmin() const;
    void addRow(const UserEntry& e);
    void setRowTexts(int row, const UserEntry& e);
    void selectionChanged();
    void propertyApply();
    void renameApply();
    void showSystemError(const QString& caption, std::uint32_t colour);
    // A row of a record that does not decipher: told, and true (the command stops).
    bool refusedUnreadable(int row);
    void showMovedIntoLimit();

    StartupSettings settings_;
    std::string usersPath_;
    UsersBase base_;
    std::vector<UserEntry> entries_;
    int startMode_ = 0;
    bool localBase_ = false;
    std::uint16_t loggedRights_ = 0;
    bool loggedIn_ = false;
    int loggedRow_ = -1;
    int editRow_ = -1; // the row the properties window edits (edit mode)

    QTreeWidget* UserListView;
    QAction* UserAddAction;
    QAction* UserCopyAction;
    QAction* UserDelAction;
    QAction* UserRenameAction;
    QAction* UserPrpAction;
    QMenu* popup_;
    QAction* N1;
    QAction* N2;
    QAction* N4;
    QAction* N5;
    QPushButton* closeButton_;
    TUserProperty* property_;
    TRenameUser* rename_;
    TPassword* password_;
    std::unique_ptr<TFirstUse> firstUse_;
    std::unique_ptr<TStart> splash_;
    ExecHook execHook_;
};

} // namespace zelan::usersadmin
