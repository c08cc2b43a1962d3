/*
 * Checks a typed login against the users file, unpacks the matched record's rights, and finds the
 * program folder in the registry. Name and password are cut to 20 characters before the check, the
 * same limit as the login fields. The user is filled in only when both name and password match.
 */
#include "LogViewerUser.h"

#include "Registry.h"
#include "WindowsPath.h"

namespace zelan::logviewer {

namespace {

std::string cut20(const std::string& utf8) {
    // At most 20 characters, counted as the dialog counts them.
    std::string out;
    int chars = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        // Characters are counted by their lead bytes, meaning any byte not of the form 10xxxxxx.
        // Example: 21 ASCII letters keep 20, and the continuation bytes of the 20th character are
        // still copied because they do not add to the count.
        if ((c & 0xC0) != 0x80 && ++chars > 20)
            break;
        out += utf8[i];
    }
    return out;
}

std::string trimmedFolder(std::string dir) {
    // Trailing slashes and backslashes are removed, but a lone separator is kept. Example:
    // "/opt/z//" becomes "/opt/z".
    while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\'))
        dir.pop_back();
    return dir;
}

} // namespace

void UnpackRights(const TUserRecord& record, LoggedUser& user) {
    for (std::size_t i = 0; i < kFlagRights.size(); ++i)
        user.flags[i] = (record.Rights & kFlagRights[i]) ? 1 : 0;
    user.valueA = record.ValueA;
    user.valueB = record.ValueB;
}

UsersFile::Check CheckLogViewerUser(const std::string& usersFile, const std::string& name,
                                    const std::string& password, LoggedUser& user) {
    const std::string typedName = cut20(name);
    const std::string typedPassword = cut20(password);
    const UsersFile::Check check = UsersFile(usersFile).check(typedName, typedPassword);
    if (check.nameOK && check.passwordOK) {
        user.name = typedName;
        user.password = typedPassword;
        UnpackRights(check.user, user);
    }
    return check;
}

std::string logViewerProgramDirectory(const Registry& registry, const std::string& productName,
                                      const std::string& fallback, std::string* refused) {
    std::string key = "SOFTWARE\\" + productName;
    std::string dir = trimmedFolder(registry.readString(key, "ProgrammDirectory").value_or(""));
    if (dir.empty()) {
        // key follows the value that was actually read, so the refusal message names the key it
        // came from.
        key = "SOFTWARE\\ZELAN";
        dir = trimmedFolder(registry.readString(key, "ProgrammDirectory").value_or(""));
    }
    if (winpath::namesNoFolderHere(dir)) {
        if (refused)
            *refused =
                winpath::refusedValueText("ProgrammDirectory", dir, key, registry.path(), fallback);
        return fallback;
    }
    // An empty value falls back to the executable's folder.
    return dir.empty() ? fallback : dir;
}

} // namespace zelan::logviewer
