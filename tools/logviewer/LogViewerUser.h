#pragma once
// The log viewer's login against the users file and its logged-in user.
#include <array>
#include <cstdint>
#include <string>

#include "users/UsersFile.h"

namespace zelan {
class Registry;
}

namespace zelan::logviewer {

// The logged-in user: the typed name and password and the rights of its record.
struct LoggedUser {
    std::string name;
    std::string password;
    // Rights 0x0001, 0x0004, 0x0008, 0x0010, 0x0020, 0x0080, 0x0100, 0x0040, in this order.
    std::array<std::uint8_t, 8> flags{};
    std::int32_t valueA = 0;
    std::int32_t valueB = 0;

    bool reportViewing() const { return flags[7] != 0; }
};

inline constexpr std::array<TUserRights, 8> kFlagRights = {
    rights::Administrator,      rights::InterfaceChange,  rights::StartNotification,
    rights::BaseChange,         rights::LineParamsChange, rights::GroupsChange,
    rights::NotifyParamsChange, rights::ReportViewing};

// Sets the eight flags and values A and B from a deciphered record.
void UnpackRights(const TUserRecord& record, LoggedUser& user);

// Looks the typed name up in the users file: the first record with the name decides.
// On a full match `user` is filled (name and password as typed, at most 20 characters).
UsersFile::Check CheckLogViewerUser(const std::string& usersFile, const std::string& name,
                                    const std::string& password, LoggedUser& user);

// "ProgrammDirectory" under "SOFTWARE\" + product name, else under "SOFTWARE\ZELAN";
// without either the executable's folder (`fallback`), never an empty folder that
// would put the files at the file-system root. No trailing '/'.
// A Windows path that names no folder here gives `fallback` too, and `refused` the
// operator's message.
std::string logViewerProgramDirectory(const Registry& registry, const std::string& productName,
                                      const std::string& fallback, std::string* refused = nullptr);

} // namespace zelan::logviewer
