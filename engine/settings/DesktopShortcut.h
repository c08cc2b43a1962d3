#pragma once
// A desktop shortcut that starts the program with a scheme: a freedesktop
// ".desktop" launcher named "Оповещение '<scheme>'.desktop".
#include <string>
#include <string_view>

namespace zelan {

struct LanguageTexts;

enum class TShortcutResult {
    Ok,
    NoSchemeName, // nothing saved or loaded yet
    UnsafeName,   // the name would leave the desktop folder
    NoDesktop,    // the desktop folder does not exist
    CannotWrite,
};

// The user's desktop folder (XDG), empty when it cannot be found.
std::string DesktopFolder();

// One Exec argument quoted and escaped so that blanks, quotes, backslashes and
// "%" reach the program unchanged.
std::string DesktopExecArgument(std::string_view argument);

// textAlarm + " '" + scheme + "'.desktop".
std::string ShortcutFileName(std::string_view schemeName, const LanguageTexts& t);

// The launcher's text: runs `executable` with "\" + scheme name (start-up drops the
// argument's first character) in the program folder.
std::string DesktopEntryText(std::string_view executable, std::string_view schemeName,
                             std::string_view programDirectory, const LanguageTexts& t);

// Writes the launcher into `desktopFolder`; `written` gets its path on success.
TShortcutResult CreateSchemeShortcut(const std::string& desktopFolder,
                                     const std::string& executable,
                                     const std::string& programDirectory,
                                     const std::string& schemeName, const LanguageTexts& t,
                                     std::string* written = nullptr);

} // namespace zelan
