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

// The user's desktop folder: what `xdg-user-dir DESKTOP` names (the desktop's own
// setting, a Russian "Рабочий стол" included), else Qt's guess; created when
// missing. Empty when there is none and it cannot be made.
std::string DesktopFolder();

// One Exec argument quoted and escaped so that blanks, quotes, backslashes and
// "%" reach the program unchanged.
std::string DesktopExecArgument(std::string_view argument);

// textAlarm + " '" + scheme + "'.desktop".
std::string ShortcutFileName(std::string_view schemeName, const LanguageTexts& t);

// The launcher's text: runs `executable` with "\" + scheme name (start-up drops the
// argument's first character) in the program folder; with `registry` (the
// ZELAN_REGISTRY in force) the program gets it too, or it would read another one.
std::string DesktopEntryText(std::string_view executable, std::string_view schemeName,
                             std::string_view programDirectory, const LanguageTexts& t,
                             std::string_view registry = {});

// Why the launcher could not be made, in the operator's words; empty for Ok.
std::string ShortcutFailureText(TShortcutResult result, const std::string& desktopFolder);

// The folder the install rules put the programs in, below the installation's prefix.
inline constexpr std::string_view kInstalledProgramFolder = "lib/zelan";

// What the launcher starts: an installed program (in <prefix>/lib/zelan) by its name
// when that name on `pathVariable` (PATH) resolves to it, so that a launcher outlives
// a move of the installation; any other program, or one that PATH finds elsewhere or
// not at all, by its full path.
std::string LauncherProgram(const std::string& executable, std::string_view pathVariable);

// The registry file named by ZELAN_REGISTRY, empty when it is not set.
std::string RegistryInForce();

// Writes the launcher into `desktopFolder`, executable by the user only (as far as the
// umask lets the user read it); `written` gets its path on success.
TShortcutResult CreateSchemeShortcut(const std::string& desktopFolder,
                                     const std::string& executable,
                                     const std::string& programDirectory,
                                     const std::string& schemeName, const LanguageTexts& t,
                                     std::string* written = nullptr,
                                     const std::string& registry = RegistryInForce());

} // namespace zelan
