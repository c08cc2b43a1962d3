#pragma once
// Groups and the marks of the subscriber list: marking a group's members, loading
// ticked groups into the marks (the load window, the parameters window's group
// choice and a scheme's groups all go through here), the marked IDs.
#include <functional>
#include <string>
#include <vector>

namespace zelan {

class TUserList;
class TUserGroup;

// Marks every subscriber whose ID in decimal is a line of the group file (never
// unmarks); the number of subscribers marked by it.
int MarkGroupMembers(TUserList& list, const std::string& groupFile);
void UnmarkAll(TUserList& list);
std::vector<int> MarkedIds(TUserList& list);

// Writes one line of the event log (the caller picks the level: notes of loading).
using TGroupLog = std::function<void(const std::string& text)>;

// Loads groups into the marks: with `unmarkFirst` every subscriber is unmarked
// first; then, for each group in turn, the loading is logged once (`textGroupLoading`
// and the name as given, in double quotes) and its members are marked once. A name
// as listed may carry the ".lst" extension; a name that would leave the group folder
// is skipped. The names taken, without the extension.
std::vector<std::string> LoadGroupMarks(TUserList& list, const TUserGroup& groups,
                                        const std::vector<std::string>& names, bool unmarkFirst,
                                        const TGroupLog& log);

} // namespace zelan
