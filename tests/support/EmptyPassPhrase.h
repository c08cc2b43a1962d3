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

namespace zelan::test {

class EmptyPassPhrase {
public:
    EmptyPassPhrase() {
        if (const char* v = std::getenv(kVariable))
            saved_ = v;
        ::setenv(kVariable, "", 1);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    ~EmptyPassPhrase() {
        if (saved_)
            ::setenv(kVariable, saved_->c_str(), 1);
        else
            ::unsetenv(kVariable);
    }
    EmptyPassPhrase(const EmptyPassPhrase&) = delete;
    EmptyPassPhrase& operator=(const EmptyPassPhrase&) = delete;

private:
    static constexpr const char* kVariable = "ZELAN_UTIL_PASSPHRASE";
    std::optional<std::string> saved_;
};

// A pass phrase other than the one the test's users file was written with. The copy
// of the test program that runs the body writes its own users file with the phrase
// it was started with, so this guard puts the parent's file (written with the usual
// phrase) in its place: a file from another installation, as the operator meets it.
class WrongPassPhrase {
public:
    explicit WrongPassPhrase(const std::string& usersFile) {
        if (const char* parent = std::getenv(kParentFile)) {
            std::filesystem::copy_file(parent, usersFile,
                                       std::filesystem::copy_options::overwrite_existing);
        } else {
            ::setenv(kParentFile, usersFile.c_str(), 1);
            ownsParentFile_ = true;
        }
        if (const char* v = std::getenv(kVariable))
            saved_ = v;
        ::setenv(kVariable, "not the phrase of this file", 1);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    ~WrongPassPhrase() {
        if (saved_)
            ::setenv(kVariable, saved_->c_str(), 1);
        else
            ::unsetenv(kVariable);
        if (ownsParentFile_)
            ::unsetenv(kParentFile);
    }
    WrongPassPhrase(const WrongPassPhrase&) = delete;
    WrongPassPhrase& operator=(const WrongPassPhrase&) = delete;

private:
    static constexpr const char* kVariable = "ZELAN_UTIL_PASSPHRASE";
    static constexpr const char* kParentFile = "ZELAN_TEST_PARENT_USERS_FILE";
    std::optional<std::string> saved_;
    bool ownsParentFile_ = false;
};

} // namespace zelan::test
