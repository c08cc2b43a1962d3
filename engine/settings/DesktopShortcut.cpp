/*
 * Makes a freedesktop launcher that starts the program with a scheme. DesktopFolder finds where it
 * goes, and LauncherProgram chooses whether Exec names the program by name or by full path.
 * DesktopEntryText quotes each Exec argument and then escapes the whole value again.
 * CreateSchemeShortcut checks the name and the folder, writes the file and gives it the owner's
 * execute bit. ShortcutFailureText turns its result into the operator's message.
 */
#include "DesktopShortcut.h"

#include "Paths.h"
#include "texts/LanguageTexts.h"

#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <filesystem>
#include <system_error>

namespace zelan {

namespace {

// Escapes of the "string" value type: a backslash and control characters.
std::string escapeValue(std::string_view text) {
    // Every other byte, UTF-8 included, is copied as it is; a tab becomes the two characters
    // backslash and t.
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
    QString dir;
    QProcess ask;
    // The helper gets three seconds; a timeout, a failure or an empty answer falls back to Qt's
    // desktop location.
    ask.start("xdg-user-dir", {"DESKTOP"});
    if (ask.waitForFinished(3000) && ask.exitStatus() == QProcess::NormalExit &&
        ask.exitCode() == 0)
        dir = QString::fromLocal8Bit(ask.readAllStandardOutput()).trimmed();
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (dir.isEmpty())
        return {};
    std::error_code ec;
    // The creation error is not looked at: is_directory alone decides, so a folder that existed
    // and one just made both pass.
    std::filesystem::create_directories(dir.toStdString(), ec);
    if (!std::filesystem::is_directory(dir.toStdString(), ec))
        return {};
    return dir.toStdString();
}

std::string LauncherProgram(const std::string& executable, std::string_view pathVariable) {
    namespace fs = std::filesystem;
    const fs::path exe(executable);
    const std::string folder = exe.parent_path().string();
    // Only a program whose folder ends in "/lib/zelan" can go by name: "/usr/lib/zelan/zelan" is
    // checked against PATH, while "/opt/x/zelan" is returned as given.
    if (!folder.ends_with("/" + std::string(kInstalledProgramFolder)))
        return executable;
    const std::string name = exe.filename().string();
    std::error_code ec;
    // Symlinks are resolved so that the program and a PATH entry compare as one file; a program
    // that cannot be resolved keeps its full path.
    const fs::path target = fs::canonical(exe, ec);
    if (ec || name.empty())
        return executable;
    // The first executable of that name on PATH is what the desktop would start.
    std::size_t from = 0;
    // find gives npos for the last entry, which is clamped to the size. "/bin::/usr/bin" yields
    // "/bin", then an empty entry that is skipped, then "/usr/bin", and the loop ends once from
    // passes the size.
    while (from <= pathVariable.size()) {
        const std::size_t colon = std::min(pathVariable.find(':', from), pathVariable.size());
        const std::string_view dir = pathVariable.substr(from, colon - from);
        from = colon + 1;
        if (dir.empty() || dir.front() != '/') // the current folder is no fixed place
            continue;
        const fs::path candidate = fs::path(dir) / name;
        if (!fs::is_regular_file(candidate, ec) || ::access(candidate.c_str(), X_OK) != 0)
            continue;
        // The first usable candidate decides: if it is another file, the full path is used so that
        // the desktop does not start a different program.
        return fs::canonical(candidate, ec) == target && !ec ? name : executable;
    }
    return executable;
}

std::string RegistryInForce() {
    const char* value = std::getenv("ZELAN_REGISTRY");
    return value ? std::string(value) : std::string();
}

std::string ShortcutFailureText(TShortcutResult result, const std::string& desktopFolder) {
    switch (result) {
    case TShortcutResult::Ok:
        return {};
    case TShortcutResult::NoSchemeName:
        return "схема оповещения не сохранена";
    case TShortcutResult::UnsafeName:
        return "имя схемы содержит недопустимые символы";
    case TShortcutResult::NoDesktop:
        return desktopFolder.empty() ? "папка рабочего стола не найдена"
                                     : "нет папки рабочего стола \"" + desktopFolder + "\"";
    case TShortcutResult::CannotWrite:
        return "не удалось записать файл в папку \"" + desktopFolder + "\"";
    }
    return {};
}

// Example: a%"b is quoted here to "a%%\"b", and escapeValue then doubles the backslash.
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
                             std::string_view programDirectory, const LanguageTexts& t,
                             std::string_view registry) {
    std::string s = "[Desktop Entry]\n";
    s += "Type=Application\n";
    s += "Version=1.0\n";
    s += "Name=" + escapeValue(t.zelan.textAlarm + " '" + std::string(schemeName) + "'") + "\n";
    s += "Comment=" + escapeValue(t.zelan.textAlarmStart) + "\n";
    s += "Exec=";
    // env passes ZELAN_REGISTRY to the started program; the whole NAME=value pair is one quoted
    // argument, so a blank in the file name does not split it.
    if (!registry.empty())
        s += "env " + DesktopExecArgument("ZELAN_REGISTRY=" + std::string(registry)) + " ";
    // The program and the scheme argument are quoted separately, so blanks in either stay inside
    // one argument.
    s += DesktopExecArgument(executable) + " " +
         DesktopExecArgument("\\" + std::string(schemeName)) + "\n";
    s += "Path=" + escapeValue(programDirectory) + "\n";
    s += "Terminal=false\n";
    return s;
}

TShortcutResult CreateSchemeShortcut(const std::string& desktopFolder,
                                     const std::string& executable,
                                     const std::string& programDirectory,
                                     const std::string& schemeName, const LanguageTexts& t,
                                     std::string* written, const std::string& registry) {
    // The order of the checks decides the result: an empty name is reported before an unsafe one,
    // and both before a missing desktop.
    if (schemeName.empty())
        return TShortcutResult::NoSchemeName;
    if (!paths::isSafeName(schemeName))
        return TShortcutResult::UnsafeName;
    std::error_code ec;
    if (desktopFolder.empty() || !std::filesystem::is_directory(desktopFolder, ec))
        return TShortcutResult::NoDesktop;
    const std::string path = paths::join(desktopFolder, ShortcutFileName(schemeName, t));
    if (!paths::writeFileAtomic(
            path, DesktopEntryText(executable, schemeName, programDirectory, t, registry)))
        return TShortcutResult::CannotWrite;
    // Desktops start only launchers marked executable; the launcher is the user's own,
    // so no one else gets the execute bit.
    using std::filesystem::perms;
    // Both permission calls ignore their errors: once the text is written, Ok is returned even
    // when the mode cannot be changed.
    std::filesystem::permissions(path, perms::group_exec | perms::others_exec,
                                 std::filesystem::perm_options::remove, ec);
    std::filesystem::permissions(path, perms::owner_exec, std::filesystem::perm_options::add, ec);
    if (written)
        *written = path;
    return TShortcutResult::Ok;
}

} // namespace zelan
