#pragma once
// The optional language file: a text by key from one section, else the built-in text.
#include <memory>
#include <mutex>
#include <string>

#include "IniFile.h"

namespace zelan::boardtest {

class CLng {
public:
    static constexpr const char* kSection = "VIRK_TEST_SECTION";

    CLng() = default;
    virtual ~CLng() = default;

    static CLng& Instance();

    // Keeps no file when `fileName` does not exist.
    void Load(const std::string& fileName, const std::string& section);
    // With a file: the key's value, or "error lng" when the section lacks it.
    // Without one: the default.
    std::string GetString(const std::string& key, const std::string& def) const;
    bool Loaded() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<IniFile> file_;
    std::string fileName_;
    std::string section_;
};

// Looks for the language setting of the board family and loads the file it names:
// registry "SOFTWARE\" + family + "_18" value "WorkDirectory", then that folder's family
// INI, section "ADVANCED" key "Language".
void LoadBoardTestLanguage(const class CSkin& skin, const std::string& registryPath);

// Shorthand for CLng::Instance().GetString.
inline std::string Tr(const std::string& key, const std::string& def) {
    return CLng::Instance().GetString(key, def);
}

// A language text with a number in place of its "%d": the text is never a format.
std::string WithNumber(std::string text, long value);

} // namespace zelan::boardtest
