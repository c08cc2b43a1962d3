#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace zelan::paths {

// Folder of the running program (from /proc/self/exe), without a trailing '/'.
std::string executableDir();
// a + "/" + b with exactly one separator; an empty `a` gives b.
std::string join(std::string_view a, std::string_view b);
// The file `name` in `dir` in any letter case: the existing one, else nullopt.
std::optional<std::string> findNoCase(std::string_view dir, std::string_view name);
// The existing case variant, else join(dir, name): what a reader opens.
std::string resolveNoCase(std::string_view dir, std::string_view name);
// A name typed by the operator or read from a file never leaves its folder.
bool isSafeName(std::string_view name);
// Writes through a temporary file in the same folder renamed over the target.
bool writeFileAtomic(const std::string& path, std::string_view data);
std::optional<std::string> readFile(const std::string& path);

} // namespace zelan::paths
