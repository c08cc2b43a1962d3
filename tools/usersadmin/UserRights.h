#pragma once
// The rights as the users administration program uses them.
#include <cstdint>

#include "users/UsersFile.h"

namespace zelan::usersadmin {

inline constexpr std::uint16_t kRightAdmin = rights::Administrator;
inline constexpr std::uint16_t kRightPassword = rights::PasswordChange;
inline constexpr std::uint16_t kNewUserRights = rights::NewUser;
inline constexpr std::uint16_t kAllRights = rights::All;

} // namespace zelan::usersadmin
