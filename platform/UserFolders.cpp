/*
 * Works out per-user folders from the XDG variables and the home folder, and decides whether a
 * program may write into its executable's folder. writable and installationFolder combine into
 * ownFolderWritable, which drives defaultProgramFolder's choice between exeDir and the data
 * folder. Only makeFolder creates anything, one path component at a time.
 */
#include "UserFolders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zelan::userfolders {

namespace {

// The base folder variables must hold absolute paths; others are ignored.
std::string absoluteEnv(const char* name) {
    // A relative or unset value gives an empty string, which base() treats as unset.
    const char* v = std::getenv(name);
    return v && v[0] == '/' ? std::string(v) : std::string();
}

std::string home() {
    if (const char* h = std::getenv("HOME"); h && *h)
        return h;
    // Started with an empty environment: the account's own home.
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string base(const char* variable, const char* belowHome) {
    const std::string set = absoluteEnv(variable);
    return (set.empty() ? home() + belowHome : set) + "/zelan";
}

// The folder with links resolved and no trailing '/'; empty when it cannot be told.
std::filesystem::path realFolder(std::string dir) {
    // Trailing slashes are cut so "/opt/zelan/" and "/opt/zelan" compare equal, while a lone "/"
    // is kept.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::error_code ec;
    // weakly_canonical resolves links in the existing leading part and keeps the rest as written,
    // so a missing folder still compares.
    auto real = std::filesystem::weakly_canonical(dir, ec);
    return ec ? std::filesystem::path() : real;
}

} // namespace

std::string configFolder() {
    return base("XDG_CONFIG_HOME", "/.config");
}

std::string dataFolder() {
    return base("XDG_DATA_HOME", "/.local/share");
}

bool writable(const std::string& dir) {
    struct stat st {};
    // Write and search permission are both needed to create or replace entries.
    return !dir.empty() && ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(dir.c_str(), W_OK | X_OK) == 0;
}

bool makeFolder(const std::string& dir, unsigned mode, std::string* why) {
    if (dir.empty()) {
        if (why)
            *why = std::strerror(ENOENT);
        return false;
    }
    // Parent by parent, so that every folder made gets the mode.
    std::filesystem::path built;
    for (const auto& part : std::filesystem::path(dir)) {
        built /= part;
        // For "/a/b" this tries "/", "/a", then "/a/b"; EEXIST from folders already there is not
        // an error.
        if (::mkdir(built.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST) {
            if (why)
                *why = std::strerror(errno);
            return false;
        }
    }
    struct stat st {};
    // Checked again because the loop also accepts EEXIST when the last name is a file.
    const bool exists = ::stat(dir.c_str(), &st) == 0;
    if (!exists || !S_ISDIR(st.st_mode)) {
        if (why)
            *why = std::strerror(exists ? ENOTDIR : errno);
        return false;
    }
    return true;
}

const std::vector<std::string>& installationFolders() {
    // Built once on the first call; the reference stays valid for the program's lifetime.
    static const std::vector<std::string> folders{ZELAN_PACKAGE_FOLDER, ZELAN_INSTALL_FOLDER};
    return folders;
}

bool installationFolder(const std::string& dir, const std::vector<std::string>& installations) {
    // Links resolved: the package's folder is also reached as /lib/zelan.
    const auto real = realFolder(dir);
    // An empty or unresolvable dir is never an installation; empty list entries are skipped.
    if (dir.empty() || real.empty())
        return false;
    for (const std::string& installation : installations)
        if (!installation.empty() && realFolder(installation) == real)
            return true;
    return false;
}

bool ownFolderWritable(const std::string& exeDir, const std::vector<std::string>& installations) {
    // Root passes writable() on an installation folder, so only the installation check makes this
    // false there.
    return writable(exeDir) && !installationFolder(exeDir, installations);
}

ProgramFolderDefault defaultProgramFolder(const std::string& exeDir,
                                          const std::vector<std::string>& installations) {
    if (ownFolderWritable(exeDir, installations))
        return {exeDir, false};
    return {dataFolder(), true};
}

std::string programFolderSetting(const std::string& productName, const std::string& registryPath) {
    return "значение \"ProgrammDirectory\" раздела [SOFTWARE\\" + productName + "] в файле " +
           registryPath;
}

} // namespace zelan::userfolders
