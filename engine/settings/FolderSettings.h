#pragma once
// The program folders as the advanced settings change them: created with every
// missing parent and written to the registry key start-up reads them from.
#include <string>

namespace zelan {

// Creates the folder and all its missing parents. False with the system's error
// text when it cannot be created (an existing folder is success).
bool ForceDirectoriesEx(const std::string& path, std::string& error);

// Writes the folder value under "SOFTWARE\" + product name, the key start-up reads,
// and under "SOFTWARE\ZELAN", the key older readers fall back to (the same key for
// the default product). False when a key cannot be created or written.
bool WriteFolderSetting(const std::string& productName, const std::string& valueName,
                        const std::string& folder);

} // namespace zelan
