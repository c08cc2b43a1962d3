#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelan::paths {

// Folder of the running program (from /proc/self/exe), without a trailing '/'.
std::string executableDir();
// a + "/" + b with exactly one separator; an empty `a` gives b.
std::string join(std::string_view a, std::string_view b);
// The file `name` in `dir` in any letter case: the existing one, else nullopt.
std::optional<std::string> findNoCase(std::string_view dir, std::string_view name);
// The existing case variant, else join(dir, name): what a reader opens.
std::string resolveNoCase(std::string_view dir, std::string_view name);
// resolveNoCase one component at a time: "Messages/Wav" under `base` finds
// "MESSAGES/wav"; from the first component that does not exist on, the rest is
// joined as given (what a writer then creates).
std::string resolvePathNoCase(std::string_view base, std::string_view relative);
// A name typed by the operator or read from a file never leaves its folder.
bool isSafeName(std::string_view name);
// Writes through a temporary file in the same folder renamed over the target, then
// syncs the folder: after a crash or a power cut the target is the old file or the
// new one, whole. A rewritten file keeps the old file's mode; a new one takes the
// umask. Temporaries of the same target left by a crashed process are removed first.
// False with errno set when the old file stays as it was. `atMost` caps the mode (0600
// for a file of secrets: never readable by others, whatever the old file allowed).
bool writeFileAtomic(const std::string& path, std::string_view data, unsigned atMost = 07777);

// For writers that fill their own temporary file (a table rebuild, a workbook):
// a fresh name beside `path`, ".<name>.<process id>.<random>.tmp", which tells a
// crash's leftover from a file another running writer is still filling.
std::string temporaryPathFor(const std::string& path);
// Gives `temporary` the mode of `path` (when `path` exists; capped by `atMost`), renames
// it over `path` and syncs the folder. On failure `temporary` is removed.
bool replaceWithTemporary(const std::string& temporary, const std::string& path,
                          unsigned atMost = 07777);
// Removes the temporaries of `path` whose writing process no longer runs.
void removeStaleTemporaries(const std::string& path);
// The same for every target in `dir` (at a program's start).
void removeStaleTemporariesIn(const std::string& dir);
// fsync of the folder that holds `path`, so that a rename into it survives a power cut.
bool syncFolderOf(const std::string& path);
std::optional<std::string> readFile(const std::string& path);
// The regions [first, second) of [begin, end) of the open file `fd` that hold data, in
// order: the holes of a sparse file are left out unread. Where the file system cannot
// tell its holes, the whole range is one region.
std::vector<std::pair<std::uint64_t, std::uint64_t>> dataRegions(int fd, std::uint64_t begin,
                                                                 std::uint64_t end);
// Copies `from` to a new file `to` (never over an existing one) byte for byte with
// the same mode, writing only the file's data regions: the holes of a sparse file
// stay holes, so a copy takes no more disk than the original. False with errno set
// (and no file left) when it fails.
bool copyFileSparse(const std::string& from, const std::string& to);

} // namespace zelan::paths
