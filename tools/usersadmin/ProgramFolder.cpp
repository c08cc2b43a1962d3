/*
 * Reads the program folder from the registry, falling back when the value is unusable, and builds
 * the paths to the start-mode ini file and the users file in that folder.
 */
#include "ProgramFolder.h"

#include "IniFile.h"
#include "Paths.h"
#include "Registry.h"
#include "WindowsPath.h"

namespace zelan::usersadmin {

std::string GetProgramDirectory(const Registry& registry, const std::string& productName,
                                const std::string& fallback, std::string* refused) {
    const std::string key = "SOFTWARE\\" + productName;
    std::string dir = registry.readString(key, "ProgrammDirectory").value_or("");
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    if (winpath::namesNoFolderHere(dir)) {
        if (refused)
            *refused =
                winpath::refusedValueText("ProgrammDirectory", dir, key, registry.path(), fallback);
        return fallback;
    }
    return dir.empty() ? fallback : dir;
}

int ReadStartMode(const std::string& folder) {
    const IniFile ini(paths::resolveNoCase(folder, "jdx5m.ini"));
    return ini.readInteger("USERSADMIN", "StartMode", 0);
}

std::string UsersFilePath(const std::string& folder, const std::string& productName) {
    return paths::resolveNoCase(folder, productName + "Users.dat");
}

} // namespace zelan::usersadmin
