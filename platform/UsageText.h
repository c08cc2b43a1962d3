#pragma once
// "--help" of the programs: the usage goes to standard output before anything opens
// a window, so that it works in a terminal without a display.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace zelan {

// How the programs that work in the program folder find it, for their usage texts.
inline constexpr std::string_view kProgramFolderUsage =
    "Program folder: value \"ProgrammDirectory\" of section [SOFTWARE\\ZELAN] in the\n"
    "registry file ($ZELAN_REGISTRY, else $XDG_CONFIG_HOME/zelan/registry.ini); when\n"
    "it is not set, the program's own folder, or $XDG_DATA_HOME/zelan\n"
    "(~/.local/share/zelan) when the user cannot write the program's own folder.\n";

// True when an argument is "--help"; the usage, given in parts, is then printed.
inline bool PrintUsageIfAsked(int argc, char** argv,
                              std::initializer_list<std::string_view> usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            for (std::string_view part : usage)
                std::fwrite(part.data(), 1, part.size(), stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

} // namespace zelan
