#pragma once
// Where the users file pass phrase comes from: the environment variable
// ZELAN_UTIL_PASSPHRASE, else key "PassPhrase" of section "Cipher" in "zelanutil.ini"
// beside the library, else the phrase that existing users files were written with.
#include <optional>
#include <string>
#include <string_view>

namespace zelan::util {

inline constexpr std::string_view kPassPhraseVariable = "ZELAN_UTIL_PASSPHRASE";
inline constexpr std::string_view kSettingsFileName = "zelanutil.ini";
inline constexpr std::string_view kDefaultPassPhrase = "KUL BRONZEAX MEQ7Z  ";
// The source of the built-in phrase.
inline constexpr std::string_view kBuiltInSource = "built-in default";

// Reads "PassPhrase" of section "Cipher" from INI text. A value in double quotes is
// taken verbatim (blanks kept); otherwise it is trimmed. nullopt when the key is absent.
std::optional<std::string> passPhraseFromIni(std::string_view iniText);

struct PassPhraseSetting {
    std::optional<std::string> phrase; // nullopt: the setting exists but is unusable
    std::string source;                // where it came from, for the refusal message
    // A settings file the account may not read, though its group may: that group and
    // the account (an installation's operator left out of the group "zelan").
    std::string missingGroup;
    std::string account;
};

// `libraryDir` is the folder searched for the settings file (empty: not searched). A
// settings file found there is named as the file it is (a link's target: the
// installation's /etc/zelan/zelanutil.ini), which is the one to edit.
PassPhraseSetting loadPassPhrase(const std::string& libraryDir);

// Why the key could not be prepared from an unusable setting, for the programs to
// show: what is wrong, and for an account outside the file's group, what to do.
std::string refusalText(const PassPhraseSetting& setting);

} // namespace zelan::util
