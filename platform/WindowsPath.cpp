/*
 * Turns paths stored by a Windows installation into paths on this machine. components splits a
 * value into names; partsAfterProgramFolder finds what follows each occurrence of the program
 * folder's own name; mapFile and mapFolder try those tails under programDir, latest occurrence
 * first, before their fallbacks. Existence checks count filesystem errors as absent.
 */
#include "WindowsPath.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "Cp1251.h"
#include "Paths.h"

namespace zelan::winpath {
namespace {

bool hasDrive(std::string_view v) {
    return v.size() >= 2 && std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == ':';
}

bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// "/opt/zelan/" gives "zelan", a path without '/' gives itself, and "/" stays "/", which the
// caller rejects.
std::string baseName(std::string_view dir) {
    while (dir.size() > 1 && dir.back() == '/')
        dir.remove_suffix(1);
    const auto slash = dir.rfind('/');
    return std::string(slash == std::string_view::npos ? dir : dir.substr(slash + 1));
}

// Names {a, b, c} from 1 give "b/c"; starting at the end gives an empty string.
std::string joined(const std::vector<std::string>& names, std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < names.size(); ++i)
        out += (out.empty() ? "" : "/") + names[i];
    return out;
}

// The places after a name equal to the program folder's own, the last one first:
// "C:\Program Files\ZELAN\Messages\Wav" under a folder named "zelan" gives
// "Messages/Wav".
std::vector<std::string> partsAfterProgramFolder(const std::vector<std::string>& names,
                                                 std::string_view programDir) {
    std::vector<std::string> out;
    const std::string own = baseName(programDir);
    if (own.empty() || own == "/" || own == ".")
        return out;
    // With names {ZELAN, X, ZELAN, Y} and own name "ZELAN" the result is {"Y", "X/ZELAN/Y"}; a
    // match on the last name gives an empty tail.
    for (std::size_t i = names.size(); i-- > 0;)
        if (cp1251::equalsNoCase(names[i], own))
            out.push_back(joined(names, i + 1));
    return out;
}

bool endsWithNames(const std::vector<std::string>& names, const std::vector<std::string>& tail) {
    // An empty tail never matches, so an empty default name maps nothing.
    if (tail.empty() || tail.size() > names.size())
        return false;
    const std::size_t off = names.size() - tail.size();
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (!cp1251::equalsNoCase(names[off + i], tail[i]))
            return false;
    return true;
}

} // namespace

bool isWindowsPath(std::string_view value) {
    return hasDrive(value) || value.find('\\') != std::string_view::npos;
}

std::vector<std::string> components(std::string_view value) {
    if (hasDrive(value))
        value.remove_prefix(2);
    // "\\server\share\..." names a share, not a folder of the program.
    const bool share = value.starts_with("\\\\");
    std::vector<std::string> out;
    std::string cur;
    // Both separators split; empty and "." names are dropped, while ".." is kept as a name.
    for (char c : value) {
        if (c == '\\' || c == '/') {
            if (!cur.empty() && cur != ".")
                out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty() && cur != ".")
        out.push_back(cur);
    // \\srv\share\dir\f.txt splits into {srv, share, dir, f.txt}, of which {dir, f.txt} is kept.
    if (share)
        out.erase(out.begin(), out.begin() + std::min<std::size_t>(2, out.size()));
    return out;
}

std::optional<std::string> mapFile(std::string_view value, std::string_view programDir,
                                   std::string_view folder) {
    if (value.empty())
        return std::nullopt;
    // An existing value is returned unchanged, whatever its form.
    if (exists(std::string(value)))
        return std::string(value);
    const auto names = components(value);
    // A bare drive such as "C:\" has no names and maps to nothing.
    if (names.empty())
        return std::nullopt;
    for (const std::string& rest : partsAfterProgramFolder(names, programDir)) {
        // An empty tail means the value ended at the program folder's name.
        if (rest.empty())
            continue;
        const std::string here = paths::resolvePathNoCase(programDir, rest);
        if (exists(here))
            return here;
    }
    // Last fallback: only the last name is looked up in folder via paths::findNoCase.
    if (!folder.empty())
        if (auto here = paths::findNoCase(folder, names.back()))
            return here;
    return std::nullopt;
}

std::optional<std::string> mapFolder(std::string_view value, std::string_view programDir,
                                     std::string_view defaultRelative) {
    // Values not in Windows form are returned even when missing; only Windows paths are mapped.
    if (!isWindowsPath(value) || exists(std::string(value)))
        return std::string(value);
    const auto names = components(value);
    const auto after = partsAfterProgramFolder(names, programDir);
    // The last place the program folder's name stands wins, existing or not: what
    // follows it is a folder of the program folder, made when missing as its default is.
    for (const std::string& rest : after)
        if (std::string here = paths::resolvePathNoCase(programDir, rest); exists(here))
            return here;
    // No candidate exists: the tail after the last occurrence is returned anyway.
    if (!after.empty())
        return paths::resolvePathNoCase(programDir, after.front());
    // "D:\Data\Reports" with defaultRelative "Reports" and no program folder name in it gives the
    // Reports folder under programDir.
    if (endsWithNames(names, components(defaultRelative)))
        return paths::resolvePathNoCase(programDir, defaultRelative);
    return std::nullopt;
}

bool namesNoFolderHere(std::string_view value) {
    // A missing path with neither a drive nor a backslash gives false.
    return isWindowsPath(value) && !exists(std::string(value));
}

std::string refusedValueText(std::string_view valueName, std::string_view value,
                             std::string_view key, std::string_view registryPath,
                             std::string_view usedInstead) {
    return "Значение \"" + std::string(valueName) + "\" = \"" + std::string(value) +
           "\" раздела [" + std::string(key) + "] в файле " + std::string(registryPath) +
           " — путь Windows, которому нет соответствия в папке программы: используется папка " +
           std::string(usedInstead) +
           ".\nУкажите в этом значении папку этого компьютера или удалите значение.";
}

} // namespace zelan::winpath
