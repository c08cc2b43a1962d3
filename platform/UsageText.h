#pragma once
// "--help" of the programs: the usage goes to standard output before anything opens
// a window, so that it works in a terminal without a display.
#include <cstdio>
#include <cstring>
#include <string_view>

namespace zelan {

// True when an argument is "--help"; the usage is then printed.
inline bool PrintUsageIfAsked(int argc, char** argv, std::string_view usage) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

} // namespace zelan
