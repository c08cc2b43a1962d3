#pragma once
// The programs, files and python modules from outside the project that a test starts
// or reads. Each one must be named in scripts/outside-programs.txt, which
// scripts/test.sh checks against the packages scripts/install-deps.sh installs, so a
// new machine has all of them. A test says what it needs with ZELAN_NEED_OUTSIDE:
// something missing skips the test on a developer's machine but fails it under
// scripts/test.sh (ZELAN_STRICT_TESTS), where a skip would hide a missing package.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

namespace zelan::testing {

inline bool StrictTests() {
    const char* v = std::getenv("ZELAN_STRICT_TESTS");
    return v && *v && std::string(v) != "0";
}

inline bool ListedOutside(const std::string& entry) {
    std::ifstream list(ZELAN_OUTSIDE_LIST);
    std::string line;
    while (std::getline(list, line)) {
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string word;
        if (words >> word && word == entry)
            return true;
    }
    return false;
}

inline bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

// Why `entry` cannot be used here, or nothing. An entry is a program name looked up
// on PATH, an absolute path, or "python3:MODULE" for the system python's module.
inline std::optional<std::string> MissingOutside(const std::string& entry) {
    if (!ListedOutside(entry))
        return entry + " is not named in scripts/outside-programs.txt";
    const std::string python = "python3:";
    bool there = false;
    if (entry.rfind(python, 0) == 0) {
        const std::string cmd =
            "/usr/bin/python3 -c 'import " + entry.substr(python.size()) + "' >/dev/null 2>&1";
        there = std::system(cmd.c_str()) == 0;
    } else if (entry.front() == '/') {
        there = std::filesystem::exists(entry);
    } else {
        there = OnPath(entry);
    }
    if (there)
        return std::nullopt;
    return entry + " is missing: scripts/install-deps.sh installs it";
}

} // namespace zelan::testing

// Skips the test (a developer's machine) or fails it (scripts/test.sh) when an outside
// program, file or module it needs is not there, or is not in the list.
#define ZELAN_NEED_OUTSIDE(entry)                                                                  \
    do {                                                                                           \
        if (const auto zelanWhy = ::zelan::testing::MissingOutside(entry)) {                       \
            if (::zelan::testing::StrictTests() || !::zelan::testing::ListedOutside(entry))        \
                FAIL() << *zelanWhy;                                                               \
            GTEST_SKIP() << *zelanWhy;                                                             \
        }                                                                                          \
    } while (0)

// The same for a condition that is not a program (a sound server, root for a mount).
#define ZELAN_NEED(condition, why)                                                                 \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            if (::zelan::testing::StrictTests())                                                   \
                FAIL() << (why);                                                                   \
            GTEST_SKIP() << (why);                                                                 \
        }                                                                                          \
    } while (0)
