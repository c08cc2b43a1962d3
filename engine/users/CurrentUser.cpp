/*
 * Holds the process-wide current user and login state, and checks typed credentials against the
 * users file. CheckUser reads the file at the given path. On a match of both name and password it
 * copies the record into the target through FillCurrentUser and logs the login; otherwise it logs
 * a denial.
 */
#include "CurrentUser.h"

#include "logs/EventLog.h"
#include "texts/Branding.h"
#include "texts/LanguageTexts.h"

namespace zelan {

TCurrentUser& CurrentUser() {
    static TCurrentUser user;
    return user;
}

TLoginState& Login() {
    static TLoginState state;
    return state;
}

void FillCurrentUser(const TUserRecord& record, TCurrentUser& into) {
    // Each right becomes 1 or 0 from its own bit in Rights.
    const auto flag = [&](TUserRights bit) { return std::uint8_t((record.Rights & bit) ? 1 : 0); };
    into.Name = record.Name;
    into.Password = record.Password;
    into.Admin = flag(rights::Administrator);
    into.InterfaceChange = flag(rights::InterfaceChange);
    into.StartNotification = flag(rights::StartNotification);
    into.BaseChange = flag(rights::BaseChange);
    into.LineParamsChange = flag(rights::LineParamsChange);
    into.GroupsChange = flag(rights::GroupsChange);
    into.NotifyParamsChange = flag(rights::NotifyParamsChange);
    into.ReportViewing = flag(rights::ReportViewing);
    into.Extra1 = std::int32_t(record.ValueA);
    into.Extra2 = std::int32_t(record.ValueB);
}

std::string usersFilePath() {
    return UsersFile::pathIn(ProgramDirectory(), fileProductName());
}

UsersFile::Check CheckUser(std::string_view typedName, std::string_view typedPassword,
                           const std::string& path, TCurrentUser& into) {
    auto result = UsersFile(path).check(typedName, typedPassword);
    if (result.nameOK && result.passwordOK) {
        FillCurrentUser(result.user, into);
        // Compares addresses, so the log's user name changes only when the global current user is
        // the one being filled.
        if (&into == &CurrentUser())
            setLogUserName(into.Name);
        WriteLog(kLoginLogText, kLogLevelInfo);
    } else {
        WriteLog(texts().zelan.textAccessDenied, kLogLevelError);
    }
    // The deciphered record is not needed past this point.
    result.user.Password.assign(result.user.Password.size(), '\0');
    // After the overwrite and clear, the returned Check carries an empty password, while `into`
    // keeps the copy FillCurrentUser made.
    result.user.Password.clear();
    return result;
}

} // namespace zelan
