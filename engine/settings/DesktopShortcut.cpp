#include "DesktopShortcut.h"

#include "Paths.h"
#include "texts/LanguageTexts.h"

#include <QStandardPaths>

#include <filesystem>
#include <system_error>

namespace zelan {

namespace {

// Escapes of the "string" value type: a backslash and control characters.
std::string escapeValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string DesktopFolder() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (dir.isEmpty() || !std::filesystem::is_directory(dir.toStdString()))
        return {};
    return dir.toStdString();
}

std::string DesktopExecArgument(std::string_view argument) {
    // Inside double quotes ", `, $ and \ take a backslash; "%" would be a field code.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The Exec value is itself a string value, so every backslash is escaped again.
    return escapeValue(quoted);
}

std::string ShortcutFileName(std::string_view schemeName, const LanguageTexts& t) {
    return t.zelan.textAlarm + " '" + std::string(schemeName) + "'.desktop";
}

std::string DesktopEntryText(std::string_view executable, std::string_view schemeName,
                             std::string_view programDirectory, const LanguageTexts& t) {
    std::string s = "[Desktop Entry]\n";
    s += "Type=Application\n";
    s += "Version=1.0\n";
    s += "Name=" + escapeValue(t.zelan.textAlarm + " '" + std::string(schemeName) + "'") + "\n";
    s += "Comment=" + escapeValue(t.zelan.textAlarmStart) + "\n";
    s += "Exec=" + DesktopExecArgument(executable) + " " +
         DesktopExecArgument("\\" + std::string(schemeName)) + "\n";
    s += "Path=" + escapeValue(programDirectory) + "\n";
    s += "Terminal=false\n";
    return s;
}

TShortcutResult CreateSchemeShortcut(const std::string& desktopFolder,
                                     const std::string& executable,
                                     const std::string& programDirectory,
                                     const std::string& schemeName, const LanguageTexts& t,
                                     std::string* written) {
    if (schemeName.empty())
        return TShortcutResult::NoSchemeName;
    if (!paths::isSafeName(schemeName))
        return TShortcutResult::UnsafeName;
    std::error_code ec;
    if (desktopFolder.empty() || !std::filesystem::is_directory(desktopFolder, ec))
        return TShortcutResult::NoDesktop;
    const std::string path = paths::join(desktopFolder, ShortcutFileName(schemeName, t));
    if (!paths::writeFileAtomic(path,
                                DesktopEntryText(executable, schemeName, programDirectory, t)))
        return TShortcutResult::CannotWrite;
    // Desktops start only launchers marked executable.
    using std::filesystem::perms;
    std::filesystem::permissions(path, perms::owner_exec | perms::group_exec | perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
    if (written)
        *written = path;
    return TShortcutResult::Ok;
}

} // namespace zelan
