#pragma once
// A users file record enciphered with another pass phrase than the one the tests run
// with: what a users file pieced together from two installations holds.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "RecordCipher.h"
#include "users/UsersFile.h"
#include "zelanutil.h"

namespace zelan::test {

inline std::string recordOfAnotherPhrase(const TUserRecord& user,
                                         std::string_view phrase = "another installation") {
    auto raw = UsersFile::encode(user);
    if (!raw)
        return {};
    // The ten fields, each enciphered by itself.
    static constexpr std::pair<std::size_t, std::size_t> kFields[] = {
        {0, 2},    {2, 2},   {4, 20},  {24, 50}, {74, 100},
        {174, 20}, {194, 2}, {196, 2}, {198, 2}, {200, 2}};
    util::RecordCipher other;
    if (!other.prepare(phrase))
        return {};
    for (const auto& [offset, size] : kFields) {
        Decrypt(raw->data() + offset, std::int32_t(size), 1);
        other.crypt(raw->data() + offset, size, true);
    }
    return std::string(reinterpret_cast<const char*>(raw->data()), raw->size());
}

} // namespace zelan::test
