#pragma once
// "--help" ("-h") and "--version" of the programs: the usage or the version goes to
// standard output before anything opens a window, so that it works in a terminal
// without a display.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "Version.h"

namespace zelan {

// How the programs that work in the program folder find it, for their usage texts.
inline constexpr std::string_view kProgramFolderUsage =
    "Program folder: value \"ProgrammDirectory\" of section [SOFTWARE\\ZELAN] in the\n"
    "registry file ($ZELAN_REGISTRY, else $XDG_CONFIG_HOME/zelan/registry.ini); when\n"
    "it is not set, the program's own folder, or $XDG_DATA_HOME/zelan\n"
    "(~/.local/share/zelan) when the user cannot write the program's own folder\n"
    "or it is an installation's (/usr/lib/zelan), whoever runs the program.\n";

// True when an argument is "--help" or "-h", then the usage, given in parts, is
// printed, or when one is "--version", then `program` and the version are.
inline bool PrintUsageIfAsked(int argc, char** argv, std::string_view program,
                              std::initializer_list<std::string_view> usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            for (std::string_view part : usage)
                std::fwrite(part.data(), 1, part.size(), stdout);
            std::fflush(stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            const std::string_view version = programVersion();
            std::fwrite(program.data(), 1, program.size(), stdout);
            std::fputc(' ', stdout);
            std::fwrite(version.data(), 1, version.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

} // namespace zelan
