#pragma once
// Subscriber groups: text files "<name>.lst" in the group folder, one subscriber ID
// in decimal per line (CP1251, CR LF). The folder is watched; changes refresh the
// list of names and are announced through changed().
#include <QFileSystemWatcher>
#include <QObject>
#include <string>
#include <vector>

namespace zelan {

class TUserGroup : public QObject {
    Q_OBJECT
public:
    explicit TUserGroup(const std::string& folder = {}, QObject* parent = nullptr);

    // Takes the folder when it exists; otherwise nothing changes.
    void SetDirectory(const std::string& folder);
    void Refresh();

    bool AddToGroup(const std::string& name, int id);
    bool RemoveFromGroup(const std::string& name, int id);
    void RemoveFromAllGroups(int id);
    // The same for many deleted subscribers: each group file is read and written
    // (or deleted when emptied) once, one line removed per ID given.
    void RemoveFromAllGroups(const std::vector<int>& ids);
    void BeginUpdate() { ++updateLock_; }
    void EndUpdate() { --updateLock_; }

    const std::string& Directory() const { return directory_; }
    const std::vector<std::string>& Groups() const { return groups_; }

    // "<name>.lst" unless the name already ends in ".lst": "Отдел.2" -> "Отдел.2.lst".
    static std::string FileNameOf(const std::string& name);
    // Full path of a group in this folder; empty when the name would leave the folder.
    std::string PathOf(const std::string& name) const;

    // The lines of a group file (IDs as written); empty when the file is missing.
    static std::vector<std::string> ReadLines(const std::string& path);
    // Writes the IDs through a temporary file, so a failure keeps the old group.
    static bool WriteIds(const std::string& path, const std::vector<int>& ids,
                         std::string* error = nullptr);

signals:
    void changed();

private:
    void onFolderChanged();
    static bool WriteLines(const std::string& path, const std::vector<std::string>& lines,
                           std::string* error);

    int updateLock_ = 0;
    std::string directory_;
    std::vector<std::string> groups_;
    QFileSystemWatcher watcher_;
};

// The program's group folder object.
TUserGroup& UserGroup();

} // namespace zelan
