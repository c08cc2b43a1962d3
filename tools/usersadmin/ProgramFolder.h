#pragma once
// Where the users administration program finds its files: the program folder from
// the registry and the start mode from "jdx5m.ini" there.
#include <string>

namespace zelan {
class Registry;
}

namespace zelan::usersadmin {

// "ProgrammDirectory" under "SOFTWARE\" + product name, without a trailing '/'. An
// empty value or a missing key gives `fallback` (the executable's folder, where the
// main program looks too, so that both programs meet the same users file).
// A Windows path that names no folder here gives `fallback` too, and `refused` the
// operator's message.
std::string GetProgramDirectory(const Registry& registry, const std::string& productName,
                                const std::string& fallback, std::string* refused = nullptr);

// Key "StartMode" of section "USERSADMIN" in folder/"jdx5m.ini"; 0 when missing.
// 0: a local users file is expected and its errors are shown; other: there may be none.
int ReadStartMode(const std::string& folder);

// folder/ + product name + "Users.dat" (the existing spelling in any letter case).
std::string UsersFilePath(const std::string& folder, const std::string& productName);

} // namespace zelan::usersadmin
