#include "Registry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "UserFolders.h"

namespace zelan {
namespace {
constexpr std::string_view kDwordPrefix = "dword:";
}

std::string Registry::defaultPath() {
    if (const char* p = std::getenv("ZELAN_REGISTRY"); p && *p)
        return p;
    return userfolders::configFolder() + "/registry.ini";
}

Registry::Registry(std::string path) : ini_(std::move(path)) {}

bool Registry::keyExists(std::string_view key) const {
    return ini_.sectionExists(key);
}

bool Registry::createKey(std::string_view key) {
    if (keyExists(key))
        return true;
    std::error_code ec;
    const auto dir = std::filesystem::path(ini_.path()).parent_path();
    if (!dir.empty())
        std::filesystem::create_directories(dir, ec);
    // A section needs one line to exist; "@" is the key's unnamed default value.
    return ini_.writeString(key, "@", "");
}

std::optional<std::string> Registry::readString(std::string_view key, std::string_view name) const {
    auto v = ini_.value(key, name);
    if (v && v->starts_with(kDwordPrefix))
        return std::nullopt;
    return v;
}

bool Registry::writeString(std::string_view key, std::string_view name, std::string_view value) {
    createKey(key);
    // Quoted so that leading blanks and quotes in the value survive the profile reader.
    return ini_.writeString(key, name, "\"" + std::string(value) + "\"");
}

std::optional<std::uint32_t> Registry::readDword(std::string_view key,
                                                 std::string_view name) const {
    const auto v = ini_.value(key, name);
    if (!v || !v->starts_with(kDwordPrefix))
        return std::nullopt;
    char* end = nullptr;
    const auto n = std::strtoul(v->c_str() + kDwordPrefix.size(), &end, 16);
    if (*end != '\0')
        return std::nullopt;
    return static_cast<std::uint32_t>(n);
}

bool Registry::writeDword(std::string_view key, std::string_view name, std::uint32_t value) {
    createKey(key);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", value);
    return ini_.writeString(key, name, std::string(kDwordPrefix) + buf);
}

bool Registry::deleteValue(std::string_view key, std::string_view name) {
    return ini_.deleteKey(key, name);
}

} // namespace zelan
