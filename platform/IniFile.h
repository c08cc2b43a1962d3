#pragma once
// An INI file with the semantics of the Windows profile calls: case-insensitive
// sections and keys, the first match wins, values trimmed and unquoted, cut at
// 1024 bytes on read; a write keeps every other line. CP1251 on disk, UTF-8 here.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

class IniFile {
public:
    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }

    std::optional<std::string> value(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view def = {}) const;
    // Decimal or hexadecimal ("$1F", "0x1F"); the default when the text is no number.
    int readInteger(std::string_view section, std::string_view key, int def) const;
    // Stored as an integer: "0" is false, any other number true.
    bool readBool(std::string_view section, std::string_view key, bool def) const;
    double readFloat(std::string_view section, std::string_view key, double def) const;
    // A struct written by writeStruct: false when missing, of another size or its checksum differs.
    bool readStruct(std::string_view section, std::string_view key, void* data,
                    std::size_t size) const;

    bool sectionExists(std::string_view section) const;
    bool valueExists(std::string_view section, std::string_view key) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;

    // Each write goes to disk at once (temporary file renamed over the old one).
    // A value with a line break, a key with "=" or a section name with "]" is
    // refused (false, the file unchanged): it could not be read back as written.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInteger(std::string_view section, std::string_view key, int value);
    bool writeBool(std::string_view section, std::string_view key, bool value); // "1" / "0"
    bool writeFloat(std::string_view section, std::string_view key, double value);
    // Upper-case hex pairs followed by one checksum byte (sum of the data bytes mod 256).
    bool writeStruct(std::string_view section, std::string_view key, const void* data,
                     std::size_t size);
    bool deleteKey(std::string_view section, std::string_view key);
    bool eraseSection(std::string_view section);

    static constexpr std::size_t kMaxValue = 1024;

private:
    struct Line {
        std::string text; // UTF-8, as read
        int kind = 0;     // 0 other, 1 section header, 2 key=value
        std::string name; // section or key name, trimmed
    };
    void reloadIfChanged() const;
    std::optional<std::string> fullValue(std::string_view section, std::string_view key) const;
    bool save();
    int findSection(std::string_view section) const;          // index of header or -1
    int findKey(int sectionLine, std::string_view key) const; // index of pair or -1
    bool setValue(std::string_view section, std::string_view key, std::string_view value);

    std::string path_;
    mutable std::recursive_mutex mutex_; // one object may be shared by threads
    mutable std::vector<Line> lines_;
    mutable std::filesystem::file_time_type stamp_{};
    mutable std::uintmax_t size_ = static_cast<std::uintmax_t>(-1);
};

} // namespace zelan
