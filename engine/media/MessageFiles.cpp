/*
 * Lists and deletes the wave messages of one folder. ListMessageFiles returns the names of regular
 * files ending ".wav" in any case, sorted by byte order. DeleteMessageFile refuses while a
 * notification runs and rejects names paths::isSafeName turns down.
 */
#include "MessageFiles.h"

#include "Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace zelan {

std::vector<std::string> ListMessageFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // A read error ends the listing with the names gathered so far instead of failing.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::string name = it->path().filename().string();
        // A name must be longer than its extension, so ".wav" alone is skipped.
        if (name.size() > 4) {
            std::string ext = name.substr(name.size() - 4);
            std::transform(ext.begin(), ext.end(), ext.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (ext == ".wav")
                names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

TDeleteFileResult DeleteMessageFile(const std::string& folder, const std::string& name,
                                    bool notificationRunning, std::string& error) {
    error.clear();
    if (notificationRunning)
        return TDeleteFileResult::Refused;
    if (!paths::isSafeName(name))
        return TDeleteFileResult::BadName;
    const std::string path = paths::join(folder, name);
    // A failed remove returns Failed with the system's error text.
    if (std::remove(path.c_str()) != 0) {
        error = std::strerror(errno);
        return TDeleteFileResult::Failed;
    }
    return TDeleteFileResult::Deleted;
}

} // namespace zelan
