#pragma once
// util prepares the users file cipher's key once, when a program loads it. A test
// of what a program does without the key runs its body in a fresh copy of the test
// program (a "threadsafe" death test re-executes the binary) started with an empty
// pass phrase, which util refuses. This guard sets that up and puts it back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "ScopedEnv.h"

namespace zelan::test {

inline constexpr const char* kPassPhraseVariable = "ZELAN_UTIL_PASSPHRASE";

class EmptyPassPhrase {
public:
    EmptyPassPhrase() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

private:
    ::zelan::testing::ScopedEnv phrase_{kPassPhraseVariable, ""};
};

// A pass phrase other than the one the test's users file was written with. The copy
// of the test program that runs the body writes its own users file with the phrase
// it was started with, so this guard puts the parent's file (written with the usual
// phrase) in its place: a file from another installation, as the operator meets it.
class WrongPassPhrase {
public:
    explicit WrongPassPhrase(const std::string& usersFile) {
        if (const char* parent = std::getenv(kParentFile))
            std::filesystem::copy_file(parent, usersFile,
                                       std::filesystem::copy_options::overwrite_existing);
        else
            parentFile_.emplace(kParentFile, usersFile.c_str());
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }

private:
    static constexpr const char* kParentFile = "ZELAN_TEST_PARENT_USERS_FILE";
    ::zelan::testing::ScopedEnv phrase_{kPassPhraseVariable, "not the phrase of this file"};
    std::optional<::zelan::testing::ScopedEnv> parentFile_;
};

} // namespace zelan::test
