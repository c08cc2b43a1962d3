#pragma once
// The program folders set at start-up, read by the windows of every subject.
#include <string>

namespace zelan {

// The program folders set at start-up (texts without a trailing separator).
struct TProgramFolders {
    std::string ReportsDirectory;
    std::string GroupDirectory;
    std::string WavMessageDirectory;
    std::string TxtMessageDirectory;
    std::string NotifySchemeDirectory;
};
TProgramFolders& ProgramFolders();

} // namespace zelan
