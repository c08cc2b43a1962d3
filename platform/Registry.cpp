/*
 * Reads settings kept in Windows-registry form, either from a registry export (REGEDIT4 or version
 * 5.00) or from an INI file handled by ini_; the constructor picks the form once through
 * readExport. An export is parsed into export_: the values under HKEY_LOCAL_MACHINE, keyed by the
 * upper-cased key path without the hive prefix and then by the upper-cased value name. An export
 * is read-only, and refuseWrite makes every write return false with errno EROFS. In the INI form a
 * DWORD is stored as "dword:" plus hex digits, which is how readString and readDword tell numbers
 * from strings.
 */
#include "Registry.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "Cp1251.h"
#include "Paths.h"
#include "UserFolders.h"

namespace zelan {
namespace {
constexpr std::string_view kDwordPrefix = "dword:";
constexpr std::string_view kMachineHive = "HKEY_LOCAL_MACHINE\\";
constexpr std::string_view kWow64 = "WOW6432NODE\\";

// Tells text already in UTF-8 from code-page text. The lead byte gives the sequence length (0xD0
// >> 5 is 6, so two bytes), and each following byte must be 10xxxxxx.
bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80         ? 1
                              : (c >> 5) == 6  ? 2
                              : (c >> 4) == 14 ? 3
                              : (c >> 3) == 30 ? 4
                                               : 0;
        if (n == 0 || i + n > s.size())
            return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2)
                return false;
        i += n;
    }
    return true;
}

// Reads 16-bit units low byte first and joins a high surrogate with a following low one: D83D then
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A surrogate without its partner goes on as
// it is, a zero unit ends the text, and a last odd byte is ignored.
std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t u = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1])
                                                                << 8;
        if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
            const char32_t lo = static_cast<unsigned char>(bytes[i + 2]) |
                                static_cast<unsigned char>(bytes[i + 3]) << 8;
            if (lo >= 0xDC00 && lo < 0xE000) {
                u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            }
        }
        if (u == 0)
            break;
        cp1251::appendUtf8(out, u);
    }
    return out;
}

// The export's text in UTF-8: version 5.00 is UTF-16 with its mark; REGEDIT4 is the
// Windows code page (CP1251 for a Russian system), unless it is UTF-8 already.
std::optional<std::string> exportText(const std::string& raw) {
    // A UTF-16 file is converted whatever its first line says; only the 8-bit forms are checked
    // for an export header.
    if (raw.starts_with("\xFF\xFE"))
        return utf16leToUtf8(std::string_view(raw).substr(2));
    std::string_view s = raw;
    if (s.starts_with("\xEF\xBB\xBF"))
        s.remove_prefix(3);
    if (!s.starts_with("REGEDIT4") && !s.starts_with("Windows Registry Editor Version 5.00"))
        return std::nullopt;
    return validUtf8(s) ? std::string(s) : cp1251::toUtf8(s);
}

// The logical lines: a line ending in "\" goes on in the next one (long hex values).
std::vector<std::string> logicalLines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    std::size_t pos = 0;
    // `pos <= size` also takes a last line with no newline, and a text ending in a newline gives
    // one empty last line.
    while (pos <= text.size()) {
        auto end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        std::size_t lead = 0;
        if (!cur.empty())
            while (lead < line.size() && (line[lead] == ' ' || line[lead] == '\t'))
                ++lead;
        cur += line.substr(lead);
        if (!cur.empty() && cur.back() == '\\' && cur.find("=hex") != std::string::npos) {
            cur.pop_back();
            continue;
        }
        out.push_back(std::move(cur));
        cur.clear();
    }
    return out;
}

// A quoted name or value from `pos` (at the opening quote), "\\" and "\"" unescaped.
std::optional<std::string> quoted(const std::string& line, std::size_t& pos) {
    if (pos >= line.size() || line[pos] != '"')
        return std::nullopt;
    std::string out;
    for (++pos; pos < line.size(); ++pos) {
        if (line[pos] == '\\' && pos + 1 < line.size()) {
            out += line[++pos];
        } else if (line[pos] == '"') {
            ++pos;
            return out;
        } else {
            out += line[pos];
        }
    }
    return std::nullopt;
}

// "hex(2):43,00,3a,00,..." (an expandable string; UTF-16 in version 5.00, the code
// page in REGEDIT4).
std::optional<std::string> expandString(std::string_view hex, bool wide) {
    std::string bytes;
    // Two hex digits make each byte, with commas and blanks skipped: "41,00,42,00" gives bytes 41
    // 00 42 00, which the wide form turns into "AB". A pair that is not hex fails the whole value,
    // and a lone last digit is dropped.
    for (std::size_t i = 0; i < hex.size();) {
        while (i < hex.size() && (hex[i] == ',' || hex[i] == ' '))
            ++i;
        if (i + 2 > hex.size())
            break;
        char* end = nullptr;
        const std::string pair(hex.substr(i, 2));
        const long v = std::strtol(pair.c_str(), &end, 16);
        if (*end != '\0')
            return std::nullopt;
        bytes += static_cast<char>(v);
        i += 2;
    }
    if (wide)
        return utf16leToUtf8(bytes);
    // Narrow data is cut at its first NUL and then taken as CP1251.
    bytes = bytes.substr(0, bytes.find('\0'));
    return cp1251::toUtf8(bytes);
}

} // namespace

std::string Registry::defaultPath() {
    if (const char* p = std::getenv("ZELAN_REGISTRY"); p && *p)
        return p;
    return userfolders::configFolder() + "/registry.ini";
}

// readExport decides once. When it returns false, the file is left to ini_, including a file that
// does not exist yet.
Registry::Registry(std::string path) : ini_(std::move(path)) {
    isExport_ = readExport();
}

bool Registry::readExport() {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(ini_.path(), ec))
        return false;
    const auto raw = paths::readFile(ini_.path());
    if (!raw)
        return false;
    const auto text = exportText(*raw);
    if (!text)
        // UTF-16 that is no export is no INI file either: never written as one.
        return raw->starts_with("\xFF\xFE");
    // Version 5.00 stores hex(2) data as UTF-16, REGEDIT4 in the code page.
    const bool wide = text->starts_with("Windows Registry Editor Version 5.00");
    std::map<std::string, ExportValue>* key = nullptr;
    for (const std::string& line : logicalLines(*text)) {
        // A header upper-cases what lies between '[' and the last ']':
        // "[HKEY_LOCAL_MACHINE\Software\Foo]" opens export_["SOFTWARE\FOO"]. Headers of other
        // hives leave key null, so their values are skipped. A repeated header adds to the same
        // map.
        if (line.starts_with("[")) {
            key = nullptr;
            const auto close = line.rfind(']');
            std::string path = cp1251::toUpper(
                line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            if (path.starts_with(kMachineHive))
                key = &export_[path.substr(kMachineHive.size())];
            continue;
        }
        if (!key || (!line.starts_with("\"") && !line.starts_with("@=")))
            continue;
        std::size_t pos = 0;
        std::string name = "@";
        if (line[0] == '"') {
            const auto n = quoted(line, pos);
            if (!n)
                continue;
            name = *n;
        } else {
            pos = 1;
        }
        if (pos >= line.size() || line[pos] != '=')
            continue;
        ++pos;
        ExportValue v;
        const std::string rest = line.substr(pos);
        if (rest.starts_with("\"")) {
            std::size_t q = 0;
            const auto text = quoted(rest, q);
            if (!text)
                continue;
            v.text = *text;
        } else if (rest.starts_with(kDwordPrefix)) {
            char* end = nullptr;
            v.number = static_cast<std::uint32_t>(
                std::strtoul(rest.c_str() + kDwordPrefix.size(), &end, 16));
            // A DWORD with anything after its hex digits is skipped, like any other value that
            // does not parse; the rest of the key is still read.
            if (*end != '\0')
                continue;
            v.dword = true;
        } else if (rest.starts_with("hex(2):")) {
            const auto text = expandString(std::string_view(rest).substr(7), wide);
            if (!text)
                continue;
            v.text = *text;
        } else {
            continue; // binary, multi-string, deletion: nothing the programs read
        }
        (*key)[cp1251::toUpper(name == "@" ? std::string("@") : name)] = std::move(v);
    }
    return true;
}

const std::map<std::string, Registry::ExportValue>*
Registry::exportKey(std::string_view key) const {
    const std::string upper = cp1251::toUpper(key);
    if (auto it = export_.find(upper); it != export_.end())
        return &it->second;
    // A 32-bit program's keys, exported on 64-bit Windows.
    constexpr std::string_view software = "SOFTWARE\\";
    // Used only when the plain key is absent: "Software\Foo" is then looked up as
    // "SOFTWARE\WOW6432NODE\FOO". The plain key wins when both exist.
    if (upper.starts_with(software))
        if (auto it = export_.find(std::string(software) + std::string(kWow64) +
                                   upper.substr(software.size()));
            it != export_.end())
            return &it->second;
    return nullptr;
}

const Registry::ExportValue* Registry::exportValue(std::string_view key,
                                                   std::string_view name) const {
    const auto* values = exportKey(key);
    if (!values)
        return nullptr;
    const auto it = values->find(cp1251::toUpper(name));
    return it == values->end() ? nullptr : &it->second;
}

bool Registry::keyExists(std::string_view key) const {
    return isExport_ ? exportKey(key) != nullptr : ini_.sectionExists(key);
}

bool Registry::refuseWrite() const {
    // errno becomes EROFS only for an export; each writer returns false at once when this is true.
    if (isExport_)
        errno = EROFS;
    return isExport_;
}

bool Registry::createKey(std::string_view key) {
    // An existing key counts as created even in an export; only a missing one reaches refuseWrite.
    // A failed create_directories is left for the write to report.
    if (keyExists(key))
        return true;
    if (refuseWrite())
        return false;
    std::error_code ec;
    const auto dir = std::filesystem::path(ini_.path()).parent_path();
    if (!dir.empty())
        std::filesystem::create_directories(dir, ec);
    // A section needs one line to exist; "@" is the key's unnamed default value.
    return ini_.writeString(key, "@", "");
}

std::optional<std::string> Registry::readString(std::string_view key, std::string_view name) const {
    if (isExport_) {
        const ExportValue* v = exportValue(key, name);
        if (!v || v->dword)
            return std::nullopt;
        return v->text;
    }
    auto v = ini_.value(key, name);
    // A value stored by writeDword is a number, not a string, so it reads as nullopt here.
    if (v && v->starts_with(kDwordPrefix))
        return std::nullopt;
    return v;
}

bool Registry::writeString(std::string_view key, std::string_view name, std::string_view value) {
    if (refuseWrite() || !createKey(key))
        return false;
    // Quoted so that leading blanks and quotes in the value survive the profile reader.
    return ini_.writeString(key, name, "\"" + std::string(value) + "\"");
}

std::optional<std::uint32_t> Registry::readDword(std::string_view key,
                                                 std::string_view name) const {
    if (isExport_) {
        const ExportValue* v = exportValue(key, name);
        if (!v || !v->dword)
            return std::nullopt;
        return v->number;
    }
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
    if (refuseWrite() || !createKey(key))
        return false;
    char buf[16];
    // "%08x" gives eight lowercase hex digits, 42 giving "0000002a", so the stored value reads
    // "dword:0000002a". buf holds those eight digits and the NUL.
    std::snprintf(buf, sizeof buf, "%08x", value);
    return ini_.writeString(key, name, std::string(kDwordPrefix) + buf);
}

bool Registry::deleteValue(std::string_view key, std::string_view name) {
    if (refuseWrite())
        return false;
    return ini_.deleteKey(key, name);
}

} // namespace zelan
