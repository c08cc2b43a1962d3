#pragma once
// HKEY_LOCAL_MACHINE kept in an INI-format file: one section per key path
// ("SOFTWARE\ZELAN"), names case-insensitive. The file comes from ZELAN_REGISTRY,
// else $XDG_CONFIG_HOME/zelan/registry.ini. A missing file is an empty registry.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "IniFile.h"

namespace zelan {

class Registry {
public:
    static std::string defaultPath();
    explicit Registry(std::string path = defaultPath());

    bool keyExists(std::string_view key) const;
    bool createKey(std::string_view key);
    std::optional<std::string> readString(std::string_view key, std::string_view name) const;
    bool writeString(std::string_view key, std::string_view name, std::string_view value);
    std::optional<std::uint32_t> readDword(std::string_view key, std::string_view name) const;
    bool writeDword(std::string_view key, std::string_view name, std::uint32_t value);
    bool deleteValue(std::string_view key, std::string_view name);

    const std::string& path() const { return ini_.path(); }

private:
    IniFile ini_;
};

} // namespace zelan
