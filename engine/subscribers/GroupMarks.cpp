/*
 * Reads a group file as lines of ID text, turns them into a sorted vector of unique integers, and
 * marks subscribers whose ID is found there by binary search. Each walk over the list holds the
 * list's mutex for its whole length. LoadGroupMarks resolves each listed name through the group
 * object, skips names with no path, then logs and marks each group in turn; marks only build up
 * unless unmarkFirst clears them first.
 */
#include "GroupMarks.h"

#include "UserGroup.h"
#include "UserList.h"
#include "texts/LanguageTexts.h"

#include "Paths.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>
#include <string_view>

namespace zelan {

namespace {

// A line's ID when the line is an ID's decimal text exactly as it is written
// (no sign for positives, no leading zeros, no blanks): other lines can equal
// no subscriber's ID text.
std::optional<int> idOfLine(std::string_view line) {
    // A file with CRLF endings leaves '\r' before each newline; dropping it lets such lines parse.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    const std::string_view digits = line.starts_with('-') ? line.substr(1) : line;
    // Leading zeros and "-0" are refused: "007" and "-0" give nothing, while "0" gives 0, since
    // only a lone unsigned 0 may start with zero.
    if (digits.empty() || (digits.front() == '0' && (digits.size() > 1 || digits != line)))
        return std::nullopt;
    int id = 0;
    // from_chars must consume the whole line, so "12a" or "12 " is refused, and a value outside
    // int gives an error code and no ID.
    const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), id);
    if (ec != std::errc() || end != line.data() + line.size())
        return std::nullopt;
    return id;
}

// The group file's IDs, sorted, each once: a million lines are compared as
// numbers, not held as a million strings.
std::vector<int> groupIds(const std::string& groupFile) {
    std::vector<int> ids;
    const auto data = paths::readFile(groupFile);
    // An unreadable file gives an empty list, which MarkGroupMembers takes as nothing to mark.
    if (!data)
        return ids;
    const std::string_view text(*data);
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t nl = text.find('\n', pos);
        if (nl == std::string_view::npos)
            nl = text.size();
        if (const auto id = idOfLine(text.substr(pos, nl - pos)))
            ids.push_back(*id);
        // On the last line nl equals the size, so pos passes the end and stops the loop; a final
        // line without a newline is still read.
        pos = nl + 1;
    }
    std::sort(ids.begin(), ids.end());
    // Sorted and made unique, as binary_search needs a sorted range and each ID is wanted once.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

int MarkGroupMembers(TUserList& list, const std::string& groupFile) {
    const std::vector<int> ids = groupIds(groupFile);
    // Returns before taking the list's lock when the group yields no IDs.
    if (ids.empty())
        return 0;
    int marked = 0;
    std::lock_guard lock(list.Mutex());
    for (int i = 0, n = list.GetCount(); i < n; ++i) {
        TUserListItem* item = list.GetItem(i);
        if (std::binary_search(ids.begin(), ids.end(), item->ID)) {
            item->Marked = true;
            ++marked;
        }
    }
    return marked;
}

void UnmarkAll(TUserList& list) {
    std::lock_guard lock(list.Mutex());
    for (int i = 0, n = list.GetCount(); i < n; ++i)
        list.GetItem(i)->Marked = false;
}

std::vector<int> MarkedIds(TUserList& list) {
    std::vector<int> ids;
    std::lock_guard lock(list.Mutex());
    for (int i = 0, n = list.GetCount(); i < n; ++i)
        if (const auto* item = list.GetItem(i); item->Marked)
            ids.push_back(item->ID);
    return ids;
}

std::vector<std::string> LoadGroupMarks(TUserList& list, const TUserGroup& groups,
                                        const std::vector<std::string>& names, bool unmarkFirst,
                                        const TGroupLog& log) {
    if (unmarkFirst)
        UnmarkAll(list);
    std::vector<std::string> taken;
    for (const auto& listed : names) {
        // When FileNameOf gives back the listed name unchanged and it is longer than four
        // characters, its last four characters are cut.
        const std::string name = listed.size() > 4 && TUserGroup::FileNameOf(listed) == listed
                                     ? listed.substr(0, listed.size() - 4)
                                     : listed;
        const std::string path = groups.PathOf(name);
        // An empty path means the group is not taken: not logged, not marked, not returned.
        if (path.empty())
            continue;
        if (log)
            log(texts().zelan.textGroupLoading + " \"" + listed + "\"");
        MarkGroupMembers(list, path);
        taken.push_back(name);
    }
    return taken;
}

} // namespace zelan
