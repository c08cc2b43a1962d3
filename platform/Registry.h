#pragma once
// HKEY_LOCAL_MACHINE kept in an INI-format file: one section per key path
// ("SOFTWARE\ZELAN"), names case-insensitive. The file comes from ZELAN_REGISTRY,
// else $XDG_CONFIG_HOME/zelan/registry.ini. A missing file is an empty registry.
// A registry editor's export (REGEDIT4, or version 5.00 in UTF-16) given instead is
// read as it stands, its HKEY_LOCAL_MACHINE keys only, and never written.
#include <cstdint>
#include <map>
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
    // The file is a registry editor's export: every write fails and leaves it alone.
    bool isExport() const { return isExport_; }

private:
    struct ExportValue {
        bool dword = false;
        std::string text;
        std::uint32_t number = 0;
    };
    // Upper-cased key path -> upper-cased value name -> value.
    using ExportKeys = std::map<std::string, std::map<std::string, ExportValue>>;
    const ExportValue* exportValue(std::string_view key, std::string_view name) const;
    const std::map<std::string, ExportValue>* exportKey(std::string_view key) const;
    bool readExport();
    // True (errno EROFS) for an export: nothing is ever written into it.
    bool refuseWrite() const;

    IniFile ini_;
    bool isExport_ = false;
    ExportKeys export_;
};

} // namespace zelan
