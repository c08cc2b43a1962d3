/*
 * Creates program folders with their parents and writes a folder value under the product's
 * registry key and under a fixed one.
 */
#include "FolderSettings.h"

#include "Registry.h"

#include <filesystem>
#include <vector>

namespace zelan {

bool ForceDirectoriesEx(const std::string& path, std::string& error) {
    error.clear();
    std::error_code ec;
    const std::filesystem::path p(path);
    if (std::filesystem::is_directory(p, ec))
        return true;
    std::filesystem::create_directories(p, ec);
    // When no error code is set but the path is still not a folder, such as an existing file, the
    // not-a-directory text is given.
    if (ec || !std::filesystem::is_directory(p)) {
        error = ec ? ec.message() : std::make_error_code(std::errc::not_a_directory).message();
        return false;
    }
    return true;
}

bool WriteFolderSetting(const std::string& productName, const std::string& valueName,
                        const std::string& folder) {
    Registry reg;
    const std::string own = "SOFTWARE\\" + productName;
    const std::string fixed = "SOFTWARE\\ZELAN";
    bool ok = true;
    std::vector<std::string> keys{own};
    if (fixed != own)
        keys.push_back(fixed);
    for (const std::string& key : keys) {
        if (!reg.keyExists(key) && !reg.createKey(key)) {
            ok = false;
            continue;
        }
        // Each key is tried even after a failure; ok stays false once any key fails.
        ok = reg.writeString(key, valueName, folder) && ok;
    }
    return ok;
}

} // namespace zelan
