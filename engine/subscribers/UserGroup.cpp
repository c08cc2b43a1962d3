/*
 * Keeps the group files of one folder: the list of group names, and edits that add or remove a
 * subscriber's ID line. SetDirectory stores the folder, refreshes the names and watches it, and
 * each change the watcher reports refreshes the names again and emits changed(). Every edit reads
 * a whole file through ReadLines (CP1251 to UTF-8), changes the lines, and writes them back
 * through WriteLines, which goes through paths::writeFileAtomic. While BeginUpdate is held,
 * RemoveFromAllGroups uses the names as last refreshed. UserGroup() returns the one shared
 * instance.
 */
#include "UserGroup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "Cp1251.h"
#include "Paths.h"
#include "SystemError.h"

namespace fs = std::filesystem;

namespace zelan {

namespace {
constexpr std::string_view kExt = ".lst";

std::string stripTrailingSeparators(std::string s) {
    // At least one character is kept, so "/" stays "/" while "grp//" becomes "grp".
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\'))
        s.pop_back();
    return s;
}

bool hasListExtension(const std::string& name) {
    return name.size() >= kExt.size() &&
           zelan::cp1251::equalsNoCase(std::string_view(name).substr(name.size() - kExt.size()),
                                       kExt);
}
} // namespace

TUserGroup::TUserGroup(const std::string& folder, QObject* parent) : QObject(parent) {
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &TUserGroup::onFolderChanged);
    SetDirectory(folder);
}

void TUserGroup::SetDirectory(const std::string& folder) {
    const std::string dir = stripTrailingSeparators(folder);
    std::error_code ec;
    // An empty or missing folder leaves the previous folder and its watch in place.
    if (dir.empty() || !fs::is_directory(dir, ec))
        return;
    if (!directory_.empty())
        watcher_.removePath(QString::fromStdString(directory_));
    directory_ = dir;
    // The names are read before the watch is added.
    Refresh();
    watcher_.addPath(QString::fromStdString(directory_));
}

void TUserGroup::Refresh() {
    // The list is cleared first, so a folder that has vanished leaves no names behind.
    groups_.clear();
    std::error_code ec;
    if (directory_.empty() || !fs::is_directory(directory_, ec))
        return;
    // An iteration error ends the scan, keeping the names found so far.
    for (fs::directory_iterator it(directory_, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string fn = it->path().filename().string();
        // A file named only ".lst" has no group name, and directories are skipped. The name keeps
        // the case of its stem.
        if (fn.size() > kExt.size() && hasListExtension(fn) && it->is_regular_file(ec))
            groups_.push_back(fn.substr(0, fn.size() - kExt.size()));
    }
    // Directory order is arbitrary on Linux; a sorted list is what the operator expects.
    std::sort(groups_.begin(), groups_.end());
}

void TUserGroup::onFolderChanged() {
    Refresh();
    emit changed();
}

std::string TUserGroup::FileNameOf(const std::string& name) {
    return hasListExtension(name) ? name : name + std::string(kExt);
}

std::string TUserGroup::PathOf(const std::string& name) const {
    // Callers treat an empty path as a failure.
    if (!zelan::paths::isSafeName(name))
        return {};
    return zelan::paths::resolveNoCase(directory_, FileNameOf(name));
}

std::vector<std::string> TUserGroup::ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    const auto data = zelan::paths::readFile(path);
    if (!data)
        return lines;
    std::size_t pos = 0;
    // Each LF ends a line and a CR just before it is dropped. A final LF adds no empty line, so
    // "12\r\n34\n" reads as {"12", "34"}.
    while (pos < data->size()) {
        auto nl = data->find('\n', pos);
        if (nl == std::string::npos)
            nl = data->size();
        std::string line = data->substr(pos, nl - pos);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(zelan::cp1251::toUtf8(line));
        pos = nl + 1;
    }
    return lines;
}

bool TUserGroup::WriteLines(const std::string& path, const std::vector<std::string>& lines,
                            std::string* error) {
    std::string text;
    for (const auto& l : lines) {
        text += zelan::cp1251::fromUtf8(l);
        // Every line, including the last, ends with CR LF.
        text += "\r\n";
    }
    if (zelan::paths::writeFileAtomic(path, text))
        return true;
    // errno is read straight after the failed write, before anything else can change it.
    if (error)
        *error = systemErrorText(errno);
    return false;
}

bool TUserGroup::WriteIds(const std::string& path, const std::vector<int>& ids,
                          std::string* error) {
    std::vector<std::string> lines;
    lines.reserve(ids.size());
    for (int id : ids)
        lines.push_back(std::to_string(id));
    return WriteLines(path, lines, error);
}

bool TUserGroup::AddToGroup(const std::string& name, int id) {
    const std::string path = PathOf(name);
    if (path.empty())
        return false;
    // A missing file reads as no lines, so this creates the group. An ID already present is
    // appended again.
    auto lines = ReadLines(path);
    lines.push_back(std::to_string(id));
    return WriteLines(path, lines, nullptr);
}

bool TUserGroup::RemoveFromGroup(const std::string& name, int id) {
    const std::string path = PathOf(name);
    std::error_code ec;
    if (path.empty() || !fs::exists(path, ec))
        return false;
    auto lines = ReadLines(path);
    const std::string key = std::to_string(id);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        // Only the first matching line is removed.
        if (*it == key) {
            lines.erase(it);
            break;
        }
    }
    // When no line remains, the file is deleted instead of being written empty.
    if (lines.empty())
        return fs::remove(path, ec);
    return WriteLines(path, lines, nullptr);
}

void TUserGroup::RemoveFromAllGroups(int id) {
    // Inside a BeginUpdate/EndUpdate pair, the folder is not scanned again for each call.
    if (updateLock_ <= 0)
        Refresh();
    for (const auto& g : std::vector<std::string>(groups_))
        RemoveFromGroup(g, id);
}

void TUserGroup::RemoveFromAllGroups(const std::vector<int>& ids) {
    if (updateLock_ <= 0)
        Refresh();
    if (ids.empty())
        return;
    std::unordered_map<std::string, int> doomed; // ID text -> lines still to remove
    for (int id : ids)
        ++doomed[std::to_string(id)];
    for (const auto& g : std::vector<std::string>(groups_)) {
        const std::string path = PathOf(g);
        std::error_code ec;
        if (path.empty() || !fs::exists(path, ec))
            continue;
        auto left = doomed;
        auto lines = ReadLines(path);
        const std::size_t before = lines.size();
        // The first lines equal to an ID go, as one removal per ID would take them.
        std::erase_if(lines, [&left](const std::string& line) {
            auto it = left.find(line);
            if (it == left.end() || it->second == 0)
                return false;
            --it->second;
            return true;
        });
        // A file that no ID touched is neither rewritten nor deleted.
        if (lines.size() == before)
            continue;
        if (lines.empty())
            fs::remove(path, ec);
        else
            WriteLines(path, lines, nullptr);
    }
}

TUserGroup& UserGroup() {
    // Never deleted, so the object is not destroyed at program exit.
    static TUserGroup* instance = new TUserGroup(); // lives as long as the program
    return *instance;
}

} // namespace zelan
