#include "GroupMarks.h"

#include "UserGroup.h"
#include "UserList.h"
#include "texts/LanguageTexts.h"

#include "Paths.h"

#include <mutex>
#include <unordered_set>

namespace zelan {

int MarkGroupMembers(TUserList& list, const std::string& groupFile) {
    const auto lines = TUserGroup::ReadLines(groupFile);
    const std::unordered_set<std::string> ids(lines.begin(), lines.end());
    if (ids.empty())
        return 0;
    int marked = 0;
    std::lock_guard lock(list.Mutex());
    for (int i = 0, n = list.GetCount(); i < n; ++i) {
        TUserListItem* item = list.GetItem(i);
        if (ids.count(std::to_string(item->ID))) {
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
        const std::string name = listed.size() > 4 && TUserGroup::FileNameOf(listed) == listed
                                     ? listed.substr(0, listed.size() - 4)
                                     : listed;
        const std::string path = groups.PathOf(name);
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
