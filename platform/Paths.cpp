/*
 * Helpers for files: lookup of names in any letter case by scanning a folder's listing, a name
 * check, crash-safe rewrites and a sparse copy. A rewrite runs writeFileAtomic, then
 * removeStaleTemporaries, then createTemporary (named by temporaryPathFor with ownerTag's process
 * id and start time), then write and fsync, then replaceWithTemporary, which renames over the
 * target and syncs its folder. parseTempName reads that tag back so that stale can tell a dead
 * writer's leftover from a file a live writer still fills. copyFileSparse copies only the ranges
 * dataRegions reports.
 */
#include "Paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "Cp1251.h"

namespace zelan::paths {

std::string executableDir() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

// Leading slashes of `b` are dropped, and one '/' is added only when `a` lacks it: join("d/",
// "//f") and join("d", "f") both give "d/f". Past the first check `a` is non-empty, so out.back()
// is valid.
std::string join(std::string_view a, std::string_view b) {
    if (a.empty())
        return std::string(b);
    while (!b.empty() && b.front() == '/')
        b.remove_prefix(1);
    std::string out(a);
    if (out.back() != '/')
        out += '/';
    out += b;
    return out;
}

// The exact spelling is tried first with one existence check. Only when it is missing is the
// listing scanned, and the first case match in listing order wins when several exist. A listing
// error ends the scan with nullopt. An empty `dir` scans "." but returns a bare name.
std::optional<std::string> findNoCase(std::string_view dir, std::string_view name) {
    const std::string exact = join(dir, name);
    std::error_code ec;
    if (std::filesystem::exists(exact, ec))
        return exact;
    const std::string d = dir.empty() ? std::string(".") : std::string(dir);
    for (std::filesystem::directory_iterator it(d, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string fn = it->path().filename().string();
        if (cp1251::equalsNoCase(fn, name))
            return join(dir, fn);
    }
    return std::nullopt;
}

std::string resolveNoCase(std::string_view dir, std::string_view name) {
    auto found = findNoCase(dir, name);
    return found ? *found : join(dir, name);
}

// `found` turns false at the first component with no match and stays false, since a missing folder
// has no listing to scan. Trace with base "/srv" and "Messages/Wav": "Messages" matches
// "/srv/MESSAGES", then "Wav" matches "wav", giving "/srv/MESSAGES/wav". Empty components from
// "//" or a trailing '/' are skipped.
std::string resolvePathNoCase(std::string_view base, std::string_view relative) {
    std::string out(base);
    bool found = true;
    while (!relative.empty()) {
        const auto slash = relative.find('/');
        const std::string_view part = relative.substr(0, slash);
        relative =
            slash == std::string_view::npos ? std::string_view() : relative.substr(slash + 1);
        if (part.empty())
            continue;
        if (found) {
            auto hit = findNoCase(out, part);
            found = hit.has_value();
            out = found ? *hit : join(out, part);
        } else {
            out = join(out, part);
        }
    }
    return out;
}

bool isSafeName(std::string_view name) {
    if (name.empty())
        return false;
    return name.find('/') == std::string_view::npos && name.find('\\') == std::string_view::npos &&
           name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

namespace {

constexpr std::string_view kTempSuffix = ".tmp";

std::string folderOf(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    return parent.empty() ? std::string(".") : parent;
}

// For a temporary's file name: the target's name, the writer's process id and, in
// the names made now, that process's start time (a process id alone is reused once
// the ids wrap on a busy machine; with its start time it names one process only).
struct TempName {
    std::string target;
    pid_t pid = 0;
    std::optional<unsigned long long> started;
};

// When the process started, in clock ticks since boot; nothing when it is gone.
std::optional<unsigned long long> processStart(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The name in parentheses may hold blanks: fields are counted after its end.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Counting starts at 3 after the ')', since the id and the parenthesised name are fields 1 and
    // 2. The last field read, left in `field`, is the 22nd: the start time.
    for (int i = 3; i <= 22; ++i)
        if (!(fields >> field))
            return std::nullopt;
    unsigned long long ticks = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (ec != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return ticks;
}

std::string ownerTag() {
    // Made once per process, so every temporary it names carries one tag, such as "4182-998877",
    // or "4182" alone when its own stat line cannot be read.
    static const std::string tag = [] {
        const auto started = processStart(::getpid());
        return std::to_string(::getpid()) + (started ? "-" + std::to_string(*started) : "");
    }();
    return tag;
}

// ".<target>.<pid>[-<start>].<6 letters or digits>.tmp"
std::optional<TempName> parseTempName(std::string_view name) {
    // The shortest name accepted has a one-letter target and a one-digit id: '.', 'x', '.', '7',
    // '.', six random characters and ".tmp", 15 characters in all.
    if (name.size() < 1 + 1 + 1 + 1 + 1 + 6 + kTempSuffix.size() || name[0] != '.' ||
        !name.ends_with(kTempSuffix))
        return std::nullopt;
    name.remove_prefix(1);
    name.remove_suffix(kTempSuffix.size());
    const std::string_view random = name.substr(name.size() - 6);
    for (const char c : random) {
        if (!std::isalnum(static_cast<unsigned char>(c)))
            return std::nullopt;
    }
    name.remove_suffix(6);
    if (!name.ends_with('.'))
        return std::nullopt;
    name.remove_suffix(1);
    // Trace: ".data.ini.4182-998877.aB3xZ9.tmp" has lost '.', ".tmp", "aB3xZ9" and its dot,
    // leaving "data.ini.4182-998877". The last dot splits the target from the id, so "data.ini"
    // stays whole. A dot at 0 would leave an empty target, and a dot at the end an empty id.
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size())
        return std::nullopt;
    TempName out;
    std::string_view digits = name.substr(dot + 1);
    if (const auto dash = digits.find('-'); dash != std::string_view::npos) {
        const std::string_view start = digits.substr(dash + 1);
        unsigned long long ticks = 0;
        const auto [end, ec] = std::from_chars(start.data(), start.data() + start.size(), ticks);
        if (ec != std::errc() || end != start.data() + start.size() || start.empty())
            return std::nullopt;
        out.started = ticks;
        digits = digits.substr(0, dash);
    }
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out.pid);
    // An id of zero or below is refused, because kill() with such an id addresses process groups
    // rather than one process.
    if (ec != std::errc() || end != digits.data() + digits.size() || out.pid <= 0)
        return std::nullopt;
    out.target = std::string(name.substr(0, dot));
    return out;
}

// A temporary is stale when the process that made it is gone: no process has its id,
// or the one that has it started at another time (the id was reused). This
// process's own temporaries are never stale: another thread may be filling one.
bool stale(const TempName& t) {
    // A name with this process's id is this process's own when it has no start time or has this
    // process's start time. The same id with another start time was left by an earlier process
    // that held it.
    if (t.pid == ::getpid() && (!t.started || t.started == processStart(::getpid())))
        return false;
    // Signal 0 only checks for the process. ESRCH means no process has the id, while EPERM
    // (another user's process) counts as alive.
    if (::kill(t.pid, 0) != 0 && errno == ESRCH)
        return true;
    if (!t.started)
        return false; // an old name: a live process with that id may be its writer
    const auto now = processStart(t.pid);
    return now && *now != *t.started;
}

void removeStale(const std::string& dir, const std::string* onlyTarget) {
    const int saved = errno;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const auto t = parseTempName(name);
        if (!t || (onlyTarget && t->target != *onlyTarget) || !stale(*t))
            continue;
        std::error_code ignored;
        // Only regular files are removed, never a symlink or a folder with a matching name.
        // Removal errors are ignored.
        if (it->is_regular_file(ignored) && !it->is_symlink(ignored))
            std::filesystem::remove(it->path(), ignored);
    }
    errno = saved;
}

// Creates a new temporary beside `path`: with the old file's mode when there is
// one, else with 0666 less the umask. The mode is set before any byte is written.
int createTemporary(const std::string& path, std::string& tempPath, unsigned atMost) {
    struct stat old {};
    const bool haveOld = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // Each attempt draws a fresh random name. EEXIST means the name is taken and the next one is
    // tried, while any other open error returns -1 at once. After 100 taken names the result is -1
    // with errno EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = temporaryPathFor(path);
        // With an old file the temporary starts at 0600 within `atMost`, and fchmod then sets the
        // old mode under the same cap: an old 0644 with atMost 0600 gives 0600. Without an old
        // file, open applies the umask to 0666 & atMost.
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              (haveOld ? 0600 : 0666) & atMost);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd >= 0 && haveOld && ::fchmod(fd, old.st_mode & 07777 & atMost) != 0) {
            const int saved = errno;
            ::close(fd);
            ::unlink(tempPath.c_str());
            errno = saved;
            return -1;
        }
        return fd;
    }
    return -1;
}

} // namespace

std::string temporaryPathFor(const std::string& path) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937 random{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string tag(6, ' ');
    for (char& c : tag)
        c = kLetters[pick(random)];
    const std::filesystem::path target(path);
    // "dir/data.ini" gives "dir/.data.ini.4182-998877.aB3xZ9.tmp". A bare name gives a temporary
    // in the current folder.
    const std::string name =
        "." + target.filename().string() + "." + ownerTag() + "." + tag + ".tmp";
    return target.parent_path().empty() ? name : (target.parent_path() / name).string();
}

bool syncFolderOf(const std::string& path) {
    const int dir = ::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool ok = ::fsync(dir) == 0;
    ::close(dir);
    return ok;
}

bool replaceWithTemporary(const std::string& temporary, const std::string& path, unsigned atMost) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::chmod(temporary.c_str(), old.st_mode & 07777 & atMost);
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        return false;
    }
    // The rename is done; a folder that cannot be synced does not undo it.
    syncFolderOf(path);
    return true;
}

void removeStaleTemporaries(const std::string& path) {
    const std::string name = std::filesystem::path(path).filename().string();
    removeStale(folderOf(path), &name);
}

void removeStaleTemporariesIn(const std::string& dir) {
    removeStale(dir.empty() ? std::string(".") : dir, nullptr);
}

bool writeFileAtomic(const std::string& path, std::string_view data, unsigned atMost) {
    removeStaleTemporaries(path);
    std::string tmp;
    const int fd = createTemporary(path, tmp, atMost);
    if (fd < 0)
        return false;
    auto fail = [&] {
        const int saved = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    };
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return fail();
        done += static_cast<std::size_t>(n);
    }
    // The fsync comes before the rename so the bytes are on disk before the name points at them.
    // Without it, a power cut could leave the target renamed but empty.
    if (::fsync(fd) != 0)
        return fail();
    // The close is checked because a delayed write error can show up there. fail() is not used
    // because fd is already closed.
    if (::close(fd) != 0) {
        const int saved = errno;
        ::unlink(tmp.c_str());
        errno = saved;
        return false;
    }
    return replaceWithTemporary(tmp, path, atMost);
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream ss;
    ss << in.rdbuf();
    return std::move(ss).str();
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> dataRegions(int fd, std::uint64_t begin,
                                                                 std::uint64_t end) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> regions;
    // Trace over [0, 10 MiB) of a file with data at [0, 4 KiB) and [8 MiB, 10 MiB): SEEK_DATA from
    // 0 gives 0 and SEEK_HOLE gives 4 KiB. From 4 KiB, SEEK_DATA gives 8 MiB and SEEK_HOLE gives
    // the end of file, which counts as a hole. That yields two regions, and `at` reaches `end`.
    for (std::uint64_t at = begin; at < end;) {
        const off_t data = ::lseek(fd, static_cast<off_t>(at), SEEK_DATA);
        if (data < 0 && errno == ENXIO)
            break;      // only a hole is left
        if (data < 0) { // no hole search: all of it is data
            regions.emplace_back(at, end);
            break;
        }
        if (static_cast<std::uint64_t>(data) >= end)
            break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        const std::uint64_t stop =
            hole <= data ? end : std::min<std::uint64_t>(end, static_cast<std::uint64_t>(hole));
        regions.emplace_back(static_cast<std::uint64_t>(data), stop);
        at = stop;
    }
    return regions;
}

namespace {

bool copyRegion(int in, int out, off_t begin, off_t end, std::vector<char>& block) {
    for (off_t at = begin; at < end;) {
        const auto want =
            static_cast<std::size_t>(std::min<off_t>(end - at, static_cast<off_t>(block.size())));
        const ssize_t n = ::pread(in, block.data(), want, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0; // the file shrank while copied: the copy ends there
        for (ssize_t done = 0; done < n;) {
            const ssize_t w =
                ::pwrite(out, block.data() + done, static_cast<std::size_t>(n - done), at + done);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
        at += n;
    }
    return true;
}

} // namespace

bool copyFileSparse(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int e = errno;
        ::close(in);
        errno = e;
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int e = errno;
        ::close(in);
        errno = e;
        return false;
    }
    std::vector<char> block(1 << 20);
    bool ok = true;
    for (const auto& [first, last] : dataRegions(in, 0, static_cast<std::uint64_t>(st.st_size))) {
        ok = copyRegion(in, out, static_cast<off_t>(first), static_cast<off_t>(last), block);
        if (!ok)
            break;
    }
    // ftruncate gives the copy its full size even when the file ends in a hole that no region
    // wrote. For a 10 MiB file with data only in its first 4 KiB, 4 KiB are written and then the
    // length is set to 10 MiB.
    ok = ok && ::ftruncate(out, st.st_size) == 0;
    const int e = errno;
    ::close(in);
    if (::close(out) != 0)
        ok = false;
    if (!ok) {
        ::unlink(to.c_str());
        errno = e;
    }
    return ok;
}

} // namespace zelan::paths
