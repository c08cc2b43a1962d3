/*
 * Computes where the settings, the message log and the data folder live, either beside the program
 * or in the user's folders. Locate chooses the layout by whether the program's folder can be
 * written. In the per-user layout Prepare creates the folders and copies the shipped settings, and
 * SettingsToRead falls back to the shipped file until the user has one.
 */
#include "BoardTestFiles.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Paths.h"
#include "UserFolders.h"

namespace zelan::boardtest {

namespace {

std::string nameOf(const std::string& basePath) {
    return std::filesystem::path(basePath).filename().string();
}

std::string folderOf(const std::string& basePath) {
    return std::filesystem::path(basePath).parent_path().string();
}

} // namespace

TBoardTestFiles TBoardTestFiles::Beside(const std::string& basePath) {
    TBoardTestFiles f;
    // E.g. basePath a/b/prog gives a/b/prog.ini and a/b/prog.log, with folder a/b.
    f.settings = basePath + ".ini";
    f.log = basePath + ".log";
    f.folder = folderOf(basePath);
    return f;
}

TBoardTestFiles TBoardTestFiles::PerUser(const std::string& basePath) {
    TBoardTestFiles f;
    // Only the program's file name is kept, so the user's files are named after it, e.g. prog.ini
    // and prog.log.
    const std::string name = nameOf(basePath);
    f.settings = paths::join(userfolders::configFolder(), name + ".ini");
    f.folder = userfolders::dataFolder();
    f.log = paths::join(f.folder, name + ".log");
    f.shippedSettings = basePath + ".ini";
    f.perUser = true;
    return f;
}

TBoardTestFiles TBoardTestFiles::Locate(const std::string& basePath) {
    return userfolders::ownFolderWritable(folderOf(basePath)) ? Beside(basePath)
                                                              : PerUser(basePath);
}

std::string TBoardTestFiles::Prepare() const {
    if (!perUser)
        return {};
    std::string problems;
    auto say = [&](const std::string& what, const std::string& why) {
        problems += (problems.empty() ? "" : "; ") + what + ": " + why;
    };
    std::string why;
    const std::string configFolder = folderOf(settings);
    // Both folders are tried even when the first fails, so every problem is reported at once,
    // joined by "; ".
    if (!userfolders::makeFolder(configFolder, 0700, &why))
        say("Невозможно создать папку " + configFolder, why);
    if (!userfolders::makeFolder(folder, 0700, &why))
        say("Невозможно создать папку " + folder, why);
    std::error_code ec;
    // The copy is skipped when a folder failed or the user already has settings, so an existing
    // user file is never overwritten; a missing shipped file is not a problem.
    if (problems.empty() && !std::filesystem::exists(settings, ec) &&
        std::filesystem::is_regular_file(shippedSettings, ec)) {
        const auto shipped = paths::readFile(shippedSettings);
        if (!shipped)
            say("Невозможно прочитать файл " + shippedSettings, std::strerror(errno));
        else if (!paths::writeFileAtomic(settings, *shipped))
            say("Невозможно записать файл " + settings, std::strerror(errno));
    }
    return problems;
}

std::string TBoardTestFiles::SettingsToRead() const {
    std::error_code ec;
    // Returns the shipped file only in the per-user layout, while the user's file is missing and
    // the shipped one exists; otherwise the user's path even when no file is there yet.
    if (perUser && !std::filesystem::exists(settings, ec) &&
        std::filesystem::exists(shippedSettings, ec))
        return shippedSettings;
    return settings;
}

} // namespace zelan::boardtest
