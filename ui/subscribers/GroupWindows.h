#pragma once
// The subscriber group windows: loading groups into the marks, saving the marked
// subscribers as a group, and the new-name dialog both use. Group files live in
// the program's group folder (UserGroup()); names never leave that folder.
#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace zelan {

// What the group windows need from the main window; unset members do nothing.
struct TGroupHost {
    // The message dialog (text, caption, buttons, kind) -> modal result.
    std::function<int(const std::string&, const std::string&, int, int)> MessageDialog;
    // The new-name dialog: the name typed, nullopt when cancelled. Default: TRenameList.
    std::function<std::optional<std::string>(const std::string& current)> AskNewName;
    std::function<void()> UnmarkAll;
    std::function<void(const std::string& groupFile)> MarkGroupMembers;
    // Loads the ticked groups (names as listed) into the marks, unmarking first.
    std::function<void(const std::vector<std::string>& names)> LoadGroups;
    // IDs of the marked subscribers in list order.
    std::function<std::vector<int>()> MarkedIds;
    // The group filter box: rebuilt after a delete, an entry renamed, an entry added.
    std::function<void()> RebuildGroupFilter;
    std::function<void(const std::string& oldName, const std::string& newName)> RenameFilterEntry;
    std::function<void(const std::string& name)> AddFilterEntry;
    // The current user may change groups.
    std::function<bool()> GroupsChangeRight;
};

class TRenameList : public QDialog {
    Q_OBJECT
public:
    explicit TRenameList(QWidget* parent = nullptr);
    QLineEdit* Edit1;
    QPushButton* BitBtn1;

protected:
    void showEvent(QShowEvent* e) override;
};

// Base of the two windows: the host, the rename dialog, the message helper.
class TGroupWindowBase : public QDialog {
    Q_OBJECT
public:
    explicit TGroupWindowBase(QWidget* parent = nullptr);
    TGroupHost& Host() { return host_; }

protected:
    int message(const std::string& text, const std::string& caption, int buttons, int kind);
    std::optional<std::string> askNewName(const std::string& current);
    // A group name the operator typed or picked: refused with a message when it would
    // leave the group folder.
    bool checkName(const std::string& name);
    // Deletes the group file of `name` after the operator confirmed; true when it went.
    bool deleteGroup(const std::string& name);
    // Moves group `oldName` to `newName` (both without extension); true on success.
    bool moveGroup(const std::string& oldName, const std::string& newName);

    TGroupHost host_;
    TRenameList* rename_;
};

class TLoadAbonentsList : public TGroupWindowBase {
    Q_OBJECT
public:
    explicit TLoadAbonentsList(QWidget* parent = nullptr);

    // The group names (or file names) as the check list shows them, none ticked.
    void FillGroups(const std::vector<std::string>& names);
    // The group folder's names, as the main window's load command shows them.
    void FillFromFolder();
    std::vector<std::string> Ticked() const;
    void SetTicked(int row, bool ticked);

    void BitBtn1Click(); // apply: unmark all, mark the ticked groups' members
    void BitBtn2Click(); // cancel: the check list emptied
    void DeleteClick();
    void RenameClick();
    void UpdateButtons();

    QListWidget* CheckListBox1;
    QPushButton* LMDSpeedButton1; // delete
    QPushButton* LMDSpeedButton2; // rename
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

protected:
    void showEvent(QShowEvent* e) override;
    void reject() override;
};

class TSaveAbonentsList : public TGroupWindowBase {
    Q_OBJECT
public:
    explicit TSaveAbonentsList(QWidget* parent = nullptr);

    // The group folder's ".lst" files into the file list.
    void RefreshFiles();
    // Saves the marked subscribers under the name in EGroupName; true when written.
    bool BitBtn1Click();
    void DeleteClick();
    void RenameClick();

    QListWidget* FileListBox1;
    QLineEdit* EGroupName;
    QPushButton* LMDSpeedButton1; // delete
    QPushButton* LMDSpeedButton2; // rename
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;

protected:
    void showEvent(QShowEvent* e) override;
};

} // namespace zelan
