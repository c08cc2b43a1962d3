#pragma once
// What the list tool windows need of the main window.
#include <functional>
#include <string>
#include <vector>

namespace zelan {

class TUserList;

struct TListToolHost {
    TUserList* List = nullptr;
    std::function<int(const std::string&, const std::string&, int, int)> MessageDialog;
    // A notification is running: the tools refuse to change the list.
    std::function<bool()> NotificationRunning;
    std::function<std::vector<std::string>()> ColumnTitles;
    std::function<std::vector<int>()> SelectedRows;
    // Clears the selection, makes the row visible, selects and focuses it.
    std::function<void(int row)> SelectRow;
    std::function<void()> RepaintList;
    // After a rebuild: column widths saved, the list rebuilt.
    std::function<void()> RebuildList;
    // The titles changed: the list's captions and the record editor's labels.
    std::function<void()> TitlesChanged;

    bool running() const { return NotificationRunning && NotificationRunning(); }
    int message(const std::string& text, const std::string& caption, int buttons, int kind) const;
    // The refusal shown when a tool is used while a notification runs.
    void refuseWhileRunning() const;
};

} // namespace zelan
