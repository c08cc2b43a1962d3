#pragma once
// The operator logged in to the main program, and the check of a typed name and
// password against the users file. Window thread only; the event log takes the name
// through its own setter.
#include <cstdint>
#include <string>
#include <string_view>

#include "UsersFile.h"

namespace zelan {

struct TCurrentUser {
    std::string Name;     // at most 20 characters
    std::string Password; // held for the session; never logged or shown
    std::uint8_t Admin = 0;
    std::uint8_t InterfaceChange = 0;
    std::uint8_t StartNotification = 0;
    std::uint8_t BaseChange = 0;
    std::uint8_t LineParamsChange = 0;
    std::uint8_t GroupsChange = 0;
    std::uint8_t NotifyParamsChange = 0;
    std::uint8_t ReportViewing = 0;
    std::int32_t Extra1 = 0;
    std::int32_t Extra2 = 0;

    bool operator==(const TCurrentUser&) const = default;
};

// Nobody (all zero) until the first successful check.
TCurrentUser& CurrentUser();

// What the login dialog took and what the last check found.
struct TLoginState {
    std::string TypedName;
    std::string TypedPassword;
    bool NameOK = false;
    bool PasswordOK = false;
};
TLoginState& Login();

// Fills a current user from a deciphered users record; the right 0x0002 has no flag.
void FillCurrentUser(const TUserRecord& record, TCurrentUser& into = CurrentUser());

// The program's users file: ProgramDirectory + product name + "Users.dat".
std::string usersFilePath();

// The event log line of a successful login (level 1).
inline constexpr char kLoginLogText[] = "Вход пользователя в программу";

// Checks a name and a password against the users file: the first record with the name
// decides. On success fills `into`, hands the name to the event log and writes a
// level 1 line; any refusal (an unreadable or missing file too) writes the access
// denied text at level 2. Shows nothing: the caller tells the operator.
UsersFile::Check CheckUser(std::string_view typedName, std::string_view typedPassword,
                           const std::string& path = usersFilePath(),
                           TCurrentUser& into = CurrentUser());

} // namespace zelan
