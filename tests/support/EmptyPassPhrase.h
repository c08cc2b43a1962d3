#pragma once
// util prepares the users file cipher's key once, when a program loads it. A test
// of what a program does without the key runs its body in a fresh copy of the test
// program (a "threadsafe" death test re-executes the binary) started with an empty
// pass phrase, which util refuses. This guard sets that up and puts it back.
#include <gtest/gtest.h>

#include <cstdlib>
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

} // namespace zelan::test
