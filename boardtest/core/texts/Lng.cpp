/*
 * Holds one process-wide language table read from an INI file and looks texts up in one section.
 * Each member locks the mutex, so a load on one thread and lookups on others do not overlap.
 * LoadBoardTestLanguage finds the file name through the registry and the skin's family INI, then
 * passes it to Load.
 */
#include "Lng.h"

#include <filesystem>

#include "Paths.h"
#include "Registry.h"
#include "Skin.h"

namespace zelan::boardtest {

CLng& CLng::Instance() {
    static CLng lng;
    return lng;
}

void CLng::Load(const std::string& fileName, const std::string& section) {
    std::lock_guard lock(mutex_);
    fileName_ = fileName;
    section_ = section;
    // Dropped first, so an earlier table does not outlive a failed load.
    file_.reset();
    std::error_code ec;
    if (std::filesystem::is_regular_file(fileName, ec))
        file_ = std::make_unique<IniFile>(fileName);
}

std::string CLng::GetString(const std::string& key, const std::string& def) const {
    std::lock_guard lock(mutex_);
    if (!file_)
        return def;
    auto v = file_->value(section_, key);
    return v ? *v : std::string("error lng");
}

bool CLng::Loaded() const {
    std::lock_guard lock(mutex_);
    return file_ != nullptr;
}

void LoadBoardTestLanguage(const CSkin& skin, const std::string& registryPath) {
    Registry reg(registryPath);
    // Entry 32 is the family word plus "_18"; entry 0, used below, is the family word plus ".ini".
    const std::string key = "SOFTWARE\\" + skin.GetString(32);
    if (!reg.keyExists(key))
        return;
    auto work = reg.readString(key, "WorkDirectory");
    if (!work)
        return;
    IniFile family(paths::resolveNoCase(*work, skin.GetString(0)));
    std::string lang = family.readString("ADVANCED", "Language", "");
    if (!lang.empty())
        CLng::Instance().Load(lang, CLng::kSection);
}

std::string WithNumber(std::string text, long value) {
    // Only the first "%d" is replaced: "%d of %d" with 3 gives "3 of %d".
    const auto pos = text.find("%d");
    if (pos != std::string::npos)
        text.replace(pos, 2, std::to_string(value));
    return text;
}

} // namespace zelan::boardtest
