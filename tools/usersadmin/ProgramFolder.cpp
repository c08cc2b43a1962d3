#include "ProgramFolder.h"

#include "IniFile.h"
#include "Paths.h"
#include "Registry.h"

namespace zelan::usersadmin {

std::string GetProgramDirectory(const Registry& registry, const std::string& productName,
                                const std::string& fallback) {
    std::string dir =
        registry.readString("SOFTWARE\\" + productName, "ProgrammDirectory").value_or("");
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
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
