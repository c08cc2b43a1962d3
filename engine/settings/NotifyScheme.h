#pragma once
// A notification scheme file ".sch": one 13580-byte record holding the message
// wave path, the attempts, the pause, up to 50 group names, the sort field and the
// time limit. Texts are UTF-8 in memory, CP1251 length-prefixed strings on disk.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

struct LanguageTexts;

inline constexpr std::size_t kNotifySchemeSize = 13580;
inline constexpr std::size_t kSchemeMaxGroups = 50;
inline constexpr std::size_t kSchemePathMax = 254;  // wave path, second file, sort field
inline constexpr std::size_t kSchemeGroupMax = 255; // one group name
inline constexpr int kTimeLimitMaxMinutes = 300;
inline constexpr const char* kSchemeExtension = ".sch";

enum class TSchemeError {
    None,
    WaveFileTooLong,
    SecondFileTooLong,
    SortFieldTooLong,
    TooManyGroups,
    GroupNameTooLong,
    CannotWrite,
};

struct TNotifyScheme {
    std::string WaveFile;
    std::string SecondFile; // no editor; written empty by the parameters window
    std::int32_t Attempts = 0;
    std::int32_t Pause = 0; // minutes between attempts
    std::vector<std::string> Groups;
    std::string SortField;
    std::int32_t TimeLimit = 0; // minutes, 0 = none

    // Whether every field fits its place in the record; nothing is ever cut.
    TSchemeError Check() const;
    // The 13580 bytes of the record; empty when Check() finds a field that does not fit.
    std::string ToBytes() const;
    // Reads a record; a short one leaves the missing fields zero, longer data is ignored.
    static TNotifyScheme FromBytes(std::string_view bytes);

    // Reads the file without opening it for writing; nullopt when it cannot be read.
    static std::optional<TNotifyScheme> Load(const std::string& path);
    // Writes the record through a temporary file renamed over the old one.
    TSchemeError Save(const std::string& path) const;

    bool operator==(const TNotifyScheme&) const = default;
};

// The scheme's name: the file name without its folder and without the text from
// the first ".sch" on ("/x/Утро.sch" -> "Утро").
std::string SchemeNameOf(std::string_view fileName);
// folder + "/" + name + ".sch", the existing file in any letter case; empty when the
// name would leave the folder.
std::string SchemeFilePath(std::string_view folder, std::string_view name);

// The operator's message for a scheme that cannot be written.
std::string SchemeErrorText(TSchemeError error, const LanguageTexts& t);

// The time limit as the parameters window shows it: "Не ограничено", "45 мин.",
// "2 ч.  5 мин.".
std::string TimeLimitCaption(int minutes, const LanguageTexts& t);

} // namespace zelan
