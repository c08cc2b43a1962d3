/*
 * Keeps an INI file as a list of lines, each marked as a section header, a key=value pair or other
 * text, and answers reads and writes from that list. Most public calls take the recursive mutex
 * and first call reloadIfChanged, which rereads and reparses the file only when its size or write
 * time differs from what was last seen. Lookups take the first header whose name matches
 * case-insensitively, then the first matching key before the next header. Writes edit the list in
 * place. save then rewrites every line in CP1251 with CRLF endings and records the new size and
 * time, so its own write is not parsed again.
 */
#include "IniFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "Cp1251.h"
#include "Paths.h"

namespace zelan {
namespace {

// Blanks are space, tab, CR and LF; an all-blank text gives an empty view.
std::string_view trim(std::string_view s) {
    const char* ws = " \t\r\n";
    const auto b = s.find_first_not_of(ws);
    if (b == std::string_view::npos)
        return {};
    const auto e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// Counts characters by UTF-8 lead bytes, which match CP1251 bytes on disk: 1025 Cyrillic letters
// (2050 UTF-8 bytes) are cut to 1024 letters, 2048 bytes.
std::string cutChars(std::string v, std::size_t maxChars) {
    // Cut at a character boundary: the limit counts bytes of the code page on disk.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if ((static_cast<unsigned char>(v[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) {
                v.resize(i);
                break;
            }
            ++chars;
        }
    }
    return v;
}

// Indexed by a nibble 0-15 to give one hex digit.
const char* kHex = "0123456789ABCDEF";

// A value, key or section name that would end its line (or, for a name, change
// the line's kind) could add sections and keys the next reader takes as real.
bool breaksLine(std::string_view s) {
    // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool safeKey(std::string_view key) {
    const auto t = trim(key);
    // A key that trims to empty, holds '=' or starts like a header or comment would be read back
    // as another kind of line. The line-break check uses the untrimmed key.
    return !t.empty() && !breaksLine(key) && t.find('=') == std::string_view::npos &&
           t.front() != '[' && t.front() != ';' && t.front() != '#';
}

bool safeSection(std::string_view section) {
    // A ']' would end the name early, since reloading cuts the header name at the first one.
    return !trim(section).empty() && !breaksLine(section) &&
           section.find(']') == std::string_view::npos;
}

} // namespace

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    // A missing file leaves the list empty, and reads then give their defaults.
    reloadIfChanged();
}

void IniFile::reloadIfChanged() const {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    if (ec) {
        // The size sentinel marks that no file is loaded; when the file appears, its real size
        // differs and forces a full read.
        if (size_ != static_cast<std::uintmax_t>(-1) || !lines_.empty()) {
            lines_.clear();
            size_ = static_cast<std::uintmax_t>(-1);
        }
        return;
    }
    const auto stamp = std::filesystem::last_write_time(path_, ec);
    // If the write time cannot be read, ec is set and the file is reread anyway.
    if (!ec && size == size_ && stamp == stamp_)
        return;
    const auto data = paths::readFile(path_);
    lines_.clear();
    size_ = size;
    stamp_ = stamp;
    // A failed read still records size and time, so the list stays empty until the file changes
    // again.
    if (!data)
        return;
    const std::string text = cp1251::toUtf8(*data);
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        std::string raw = text.substr(pos, nl - pos);
        // Lines may end in LF or CRLF; a last line without LF is kept, and a trailing LF adds no
        // empty line.
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        pos = nl + 1;
        Line line;
        // The raw text is kept so save writes untouched lines back as they were, apart from the
        // line ending.
        line.text = raw;
        const auto t = trim(raw);
        if (!t.empty() && t.front() == '[') {
            const auto close = t.find(']');
            line.kind = 1;
            // With no ']', the name runs to the end of the line, so "[abc" names section abc.
            line.name = std::string(
                trim(t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1)));
        } else if (!t.empty() && t.front() != ';' && t.front() != '#') {
            const auto eq = t.find('=');
            // A line without '=' stays kind 0 and is never found as a key, like comment lines
            // starting with ';' or '#'.
            if (eq != std::string_view::npos) {
                line.kind = 2;
                line.name = std::string(trim(t.substr(0, eq)));
            }
        }
        lines_.push_back(std::move(line));
    }
}

int IniFile::findSection(std::string_view section) const {
    // Only the first matching header counts; keys under a later header with the same name are
    // never found.
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == 1 && cp1251::equalsNoCase(lines_[i].name, section))
            return static_cast<int>(i);
    return -1;
}

int IniFile::findKey(int sectionLine, std::string_view key) const {
    // Stops at the next header, so the search covers one section only.
    for (std::size_t i = sectionLine + 1; i < lines_.size() && lines_[i].kind != 1; ++i)
        if (lines_[i].kind == 2 && cp1251::equalsNoCase(lines_[i].name, key))
            return static_cast<int>(i);
    return -1;
}

std::optional<std::string> IniFile::value(std::string_view section, std::string_view key) const {
    auto v = fullValue(section, key);
    // Only reads through value are cut; fullValue returns the whole value, which readStruct relies
    // on.
    if (v)
        *v = cutChars(*v, kMaxValue);
    return v;
}

std::optional<std::string> IniFile::fullValue(std::string_view section,
                                              std::string_view key) const {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    const int s = findSection(section);
    if (s < 0)
        return std::nullopt;
    const int k = findKey(s, key);
    if (k < 0)
        return std::nullopt;
    const std::string& text = lines_[k].text;
    // The first '=' separates, so "k=a=b" yields "a=b"; kind 2 guarantees there is one.
    std::string_view v = trim(std::string_view(text).substr(text.find('=') + 1));
    // One pair of matching quotes is removed after trimming: "\"a b\"" gives a b, and a mismatched
    // pair stays. Blanks around a value are lost on reading, even if writeString stored them.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return std::string(v);
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view def) const {
    auto v = value(section, key);
    return v ? *v : std::string(def);
}

int IniFile::readInteger(std::string_view section, std::string_view key, int def) const {
    const auto v = value(section, key);
    if (!v || v->empty())
        return def;
    std::string s = *v;
    int base = 10;
    std::size_t start = 0;
    bool neg = false;
    // The sign comes before the prefix: "-$10" gives -16.
    if (s[0] == '-' || s[0] == '+') {
        neg = s[0] == '-';
        start = 1;
    }
    if (s.compare(start, 1, "$") == 0) {
        base = 16;
        start += 1;
    } else if (s.compare(start, 2, "0x") == 0 || s.compare(start, 2, "0X") == 0) {
        base = 16;
        start += 2;
    }
    // A bare prefix or sign such as "$" or "0x" has no digits and gives the default.
    if (start >= s.size())
        return def;
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(s.c_str() + start, &end, base);
    // Trailing text ("12ab"), overflow of long long and no digits at all each give the default.
    if (*end != '\0' || errno == ERANGE || end == s.c_str() + start)
        return def;
    // Example: "$FFFFFFFF" parses as 4294967295 and is reinterpreted as -1, while "4294967295" in
    // decimal exceeds int and gives the default.
    const long long r = neg ? -n : n;
    // Hexadecimal texts may spell a negative 32-bit value ("$FFFFFFFF").
    if (base == 16 && r >= 0 && r <= 0xFFFFFFFFLL)
        return static_cast<int>(static_cast<std::uint32_t>(r));
    if (r < INT32_MIN || r > INT32_MAX)
        return def;
    return static_cast<int>(r);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
    // A value that is no number gives the default itself, so "yes" reads as def, not as true.
    return readInteger(section, key, def ? 1 : 0) != 0;
}

double IniFile::readFloat(std::string_view section, std::string_view key, double def) const {
    auto v = value(section, key);
    if (!v || v->empty())
        return def;
    // A decimal comma is accepted: "3,5" reads as 3.5.
    for (char& c : *v)
        if (c == ',')
            c = '.';
    char* end = nullptr;
    const double d = std::strtod(v->c_str(), &end);
    // Any text after the number gives the default.
    return *end == '\0' ? d : def;
}

bool IniFile::readStruct(std::string_view section, std::string_view key, void* data,
                         std::size_t size) const {
    // A struct is read whole like the profile call reads it: no cut at kMaxValue.
    const auto v = fullValue(section, key);
    // The text must hold the data bytes plus one checksum byte, two hex digits each, so 2 bytes
    // need exactly 6 digits.
    if (!v || v->size() != 2 * (size + 1))
        return false;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return -1;
    };
    std::string bytes(size + 1, '\0');
    for (std::size_t i = 0; i <= size; ++i) {
        const int hi = nibble((*v)[2 * i]), lo = nibble((*v)[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // Lower-case digits are accepted too, though writeStruct writes upper case.
        bytes[i] = static_cast<char>(hi * 16 + lo);
    }
    unsigned sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum += static_cast<unsigned char>(bytes[i]);
    // Example: bytes 01 FF sum to 256, so the checksum byte must be 00 and the text is "01FF00".
    if ((sum & 0xFF) != static_cast<unsigned char>(bytes[size]))
        return false;
    // data is written only after every check has passed, so a false result leaves it unchanged.
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size),
              static_cast<char*>(data));
    return true;
}

bool IniFile::sectionExists(std::string_view section) const {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    return findSection(section) >= 0;
}

bool IniFile::valueExists(std::string_view section, std::string_view key) const {
    return value(section, key).has_value();
}

std::vector<std::string> IniFile::sections() const {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (l.kind == 1)
            out.push_back(l.name);
    return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    std::vector<std::string> out;
    const int s = findSection(section);
    // Duplicate keys in the section are listed each time they occur.
    if (s >= 0)
        for (std::size_t i = s + 1; i < lines_.size() && lines_[i].kind != 1; ++i)
            if (lines_[i].kind == 2)
                out.push_back(lines_[i].name);
    return out;
}

bool IniFile::save() {
    std::string text;
    // Every line gets CRLF, the last included, whatever endings the file had.
    for (const auto& l : lines_) {
        text += l.text;
        text += "\r\n";
    }
    // Characters the code page lacks are written as '?'.
    if (!paths::writeFileAtomic(path_, cp1251::fromUtf8(text)))
        return false;
    std::error_code ec;
    // Remembering the new size and time lets the next reloadIfChanged skip rereading the file just
    // written.
    size_ = std::filesystem::file_size(path_, ec);
    stamp_ = std::filesystem::last_write_time(path_, ec);
    return true;
}

bool IniFile::setValue(std::string_view section, std::string_view key, std::string_view value) {
    // Checked before anything is locked or read, so a refused write leaves both the file and the
    // list untouched.
    if (breaksLine(value) || !safeKey(key) || !safeSection(section))
        return false;
    std::lock_guard lock(mutex_);
    // Reloads first so the edit applies to the file as it is now on disk, not to an older copy.
    reloadIfChanged();
    Line pair;
    pair.kind = 2;
    pair.name = std::string(trim(key));
    pair.text = pair.name + "=" + std::string(value);
    int s = findSection(section);
    if (s < 0) {
        // A new section goes at the end of the file, after a blank line when the last line is not
        // blank.
        if (!lines_.empty() && !trim(lines_.back().text).empty())
            lines_.push_back(Line{});
        Line head;
        head.kind = 1;
        head.name = std::string(trim(section));
        head.text = "[" + head.name + "]";
        lines_.push_back(std::move(head));
        lines_.push_back(std::move(pair));
        return save();
    }
    const int k = findKey(s, key);
    if (k >= 0) {
        // The existing key's spelling is kept, so writing "Width" over "width=1" leaves
        // "width=..."; the old line's spacing is replaced.
        pair.name = lines_[k].name;
        pair.text = pair.name + "=" + std::string(value);
        lines_[k] = std::move(pair);
        return save();
    }
    // After the section's last pair or other non-blank line.
    std::size_t at = s + 1;
    // Trailing blank lines stay after the new pair: in "[a]", "x=1", "", "[b]" a new key goes
    // straight after x=1.
    for (std::size_t i = s + 1; i < lines_.size() && lines_[i].kind != 1; ++i)
        if (!trim(lines_[i].text).empty())
            at = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), std::move(pair));
    return save();
}

bool IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    return setValue(section, key, value);
}

bool IniFile::writeInteger(std::string_view section, std::string_view key, int value) {
    return setValue(section, key, std::to_string(value));
}

bool IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    return setValue(section, key, value ? "1" : "0");
}

bool IniFile::writeFloat(std::string_view section, std::string_view key, double value) {
    char buf[64];
    // Fifteen significant digits, in a form readFloat parses back.
    std::snprintf(buf, sizeof buf, "%.15g", value);
    return setValue(section, key, buf);
}

bool IniFile::writeStruct(std::string_view section, std::string_view key, const void* data,
                          std::size_t size) {
    std::string hex;
    hex.reserve(2 * (size + 1));
    unsigned sum = 0;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hex += kHex[p[i] >> 4];
        hex += kHex[p[i] & 0xF];
        sum += p[i];
    }
    // Only the low byte of the sum is written, the byte readStruct checks.
    hex += kHex[(sum >> 4) & 0xF];
    hex += kHex[sum & 0xF];
    return setValue(section, key, hex);
}

bool IniFile::deleteKey(std::string_view section, std::string_view key) {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    // A missing section or key already gives the wanted result, so nothing is written and true is
    // returned.
    const int s = findSection(section);
    if (s < 0)
        return true;
    const int k = findKey(s, key);
    if (k < 0)
        return true;
    // Only the first matching pair is removed; a duplicate further down then becomes the visible
    // one.
    lines_.erase(lines_.begin() + k);
    return save();
}

bool IniFile::eraseSection(std::string_view section) {
    std::lock_guard lock(mutex_);
    reloadIfChanged();
    const int s = findSection(section);
    if (s < 0)
        return true;
    std::size_t e = s + 1;
    while (e < lines_.size() && lines_[e].kind != 1)
        ++e;
    // Removes the header and every line up to the next header, comments and blank lines included;
    // a later section with the same name stays.
    lines_.erase(lines_.begin() + s, lines_.begin() + static_cast<std::ptrdiff_t>(e));
    return save();
}

} // namespace zelan
