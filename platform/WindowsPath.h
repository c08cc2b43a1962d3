#pragma once
// Paths that the Windows installation stored (a drive letter, backslashes) in the
// registry file, schemes and settings of a program folder brought over from it. A
// path that names a file or folder of the program folder is taken as that file or
// folder here; one that cannot be mapped is told, and nothing is created from it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelan::winpath {

// A drive letter ("C:") or a backslash: a path written on Windows.
bool isWindowsPath(std::string_view value);
// The names of a path, split at "\" and "/", without its drive or server share.
std::vector<std::string> components(std::string_view value);

// The file a stored path names here: the path itself when it exists; else the part
// after the program folder's name, under `programDir`; else its file name in
// `folder`, the folder such files are kept in (any letter case). nullopt when none of
// them exists. A path of another machine and one whose folder moved map alike.
std::optional<std::string> mapFile(std::string_view value, std::string_view programDir,
                                   std::string_view folder);

// A stored folder value: a path of this machine as it stands; a Windows path as the
// part after the program folder's name, under `programDir`, else as the default
// folder `programDir`/`defaultRelative` when the value ends in the same names (a
// site's "D:\ZELAN\Reports" for "Reports"). nullopt: a Windows path that names no
// folder of the program folder.
std::optional<std::string> mapFolder(std::string_view value, std::string_view programDir,
                                     std::string_view defaultRelative);

// A "ProgrammDirectory" value written on Windows that names no folder here: the
// program keeps to its default folder and makes nothing of it.
bool namesNoFolderHere(std::string_view value);

// The operator's message for a registry value that names no folder here: the value,
// where it is stored, what is used instead and how to change it.
std::string refusedValueText(std::string_view valueName, std::string_view value,
                             std::string_view key, std::string_view registryPath,
                             std::string_view usedInstead);

} // namespace zelan::winpath
