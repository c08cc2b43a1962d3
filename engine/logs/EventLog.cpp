#include "EventLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Cp1251.h"
#include "Paths.h"
#include "SystemError.h"

namespace zelan {

namespace {

struct LogGlobals {
    std::mutex mutex;
    std::string programDirectory;
    std::string sysLogFileName = "ZelanSys.log";
    std::string dllLogFileName = "ZelanDll.log";
    std::string notifyLogName;
    std::string userName;
};

LogGlobals& globals() {
    static LogGlobals g;
    return g;
}

std::string get(std::string LogGlobals::*field) {
    auto& g = globals();
    std::lock_guard lock(g.mutex);
    return g.*field;
}

void set(std::string LogGlobals::*field, std::string value) {
    auto& g = globals();
    std::lock_guard lock(g.mutex);
    g.*field = std::move(value);
}

// One lock for every writer of the event log: lines and the halving never interleave.
std::mutex& eventLogMutex() {
    static std::mutex m;
    return m;
}

std::mutex& resultLogMutex() {
    static std::mutex m;
    return m;
}

// Appends the bytes whole or not at all: a write cut short (a full disk) is taken
// back, so that a log of fixed-size records never holds a torn one. 0, or the errno.
int appendBytes(const std::string& path, const void* data, std::size_t size) {
    // A new log takes the user's umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    struct stat st {};
    const off_t before = ::fstat(fd, &st) == 0 ? st.st_size : -1;
    const char* p = static_cast<const char*>(data);
    std::size_t left = size;
    int err = 0;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    if (err != 0 && left < size && before >= 0 && ::ftruncate(fd, before) != 0) {
        // Not taken back: the reader ignores a partial last record.
    }
    if (::close(fd) != 0 && err == 0)
        err = errno;
    return err;
}

// A short text field: length byte, then the text cut to the area.
void putShortString(std::uint8_t* p, std::size_t area, std::string_view utf8) {
    std::string cp = cp1251::fromUtf8(utf8);
    const std::size_t n = std::min(cp.size(), area);
    p[0] = std::uint8_t(n);
    std::memcpy(p + 1, cp.data(), n);
}

std::string getShortString(const std::uint8_t* p, std::size_t area) {
    const std::size_t n = std::min<std::size_t>(p[0], area);
    return cp1251::toUtf8(std::string_view(reinterpret_cast<const char*>(p + 1), n));
}

void putLe32(std::uint8_t* p, std::int32_t v) {
    const auto u = std::uint32_t(v);
    p[0] = std::uint8_t(u);
    p[1] = std::uint8_t(u >> 8);
    p[2] = std::uint8_t(u >> 16);
    p[3] = std::uint8_t(u >> 24);
}

// Control bytes (CR and LF among them) inside a logged text would let a name start a
// line of its own in the log viewer: each becomes '?'. Zero bytes are kept where
// `keepZero` says so (the padding of the user field).
void replaceControls(char* p, std::size_t size, bool keepZero) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        if ((c < 0x20 && !(keepZero && c == 0)) || c == 0x7F)
            p[i] = '?';
    }
}

std::uint64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

std::int32_t getLe32(const std::uint8_t* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

} // namespace

std::string ProgramDirectory() {
    return get(&LogGlobals::programDirectory);
}
void setProgramDirectory(std::string dir) {
    set(&LogGlobals::programDirectory, std::move(dir));
}
std::string SysLogFileName() {
    return get(&LogGlobals::sysLogFileName);
}
void setSysLogFileName(std::string name) {
    set(&LogGlobals::sysLogFileName, std::move(name));
}
std::string DllLogFileName() {
    return get(&LogGlobals::dllLogFileName);
}
void setDllLogFileName(std::string name) {
    set(&LogGlobals::dllLogFileName, std::move(name));
}
std::string NotifyLogName() {
    return get(&LogGlobals::notifyLogName);
}
void setNotifyLogName(std::string name) {
    set(&LogGlobals::notifyLogName, std::move(name));
}
void setLogUserName(std::string name) {
    set(&LogGlobals::userName, std::move(name));
}
std::string logUserName() {
    return get(&LogGlobals::userName);
}

std::string notifyLogNameFor(const DateTime& start) {
    return formatStamp(start) + ".log";
}

std::string shortenLogText(std::string_view utf8) {
    // Counted in characters: the CP1251 form has one byte per character.
    const std::string cp = cp1251::fromUtf8(utf8);
    if (cp.size() <= kLogTextLimit) {
        return std::string(utf8);
    }
    return cp1251::toUtf8(cp.substr(0, 3) + "..." + cp.substr(cp.size() - 70));
}

std::string formatEventLogLine(const DateTime& t, int level, std::string_view user,
                               std::string_view text) {
    if (level == -1) {
        level = 9;
    }
    char name[20];
    cp1251::writeField(name, sizeof name, user);
    replaceControls(name, sizeof name, true);
    std::string message = cp1251::fromUtf8(shortenLogText(text));
    replaceControls(message.data(), message.size(), false);
    std::string line = formatDate(t) + "  " + formatTime(t) + " 2 " + std::to_string(level) + " ";
    line.append(name, sizeof name);
    line += ' ';
    line += message;
    line += '\r';
    return line;
}

bool halveEventLog(const std::string& path) {
    const auto data = paths::readFile(path);
    if (!data) {
        return false;
    }
    const std::size_t cr = data->find('\r', data->size() / 2);
    if (cr == std::string::npos) {
        return false;
    }
    // A new file renamed over the old (it keeps the old one's mode): a crash keeps
    // one whole log, old or new.
    return paths::writeFileAtomic(path, std::string_view(*data).substr(cr + 1));
}

bool WriteLog(std::string_view text, int level) {
    std::string dir, file, user;
    {
        auto& g = globals();
        std::lock_guard lock(g.mutex);
        dir = g.programDirectory;
        file = g.sysLogFileName;
        user = g.userName;
    }
    const std::string line = formatEventLogLine(clock().now(), level, user, text);
    const std::string path = paths::join(dir, file);

    std::lock_guard lock(eventLogMutex());
    // Halved before the line goes in, so that the log never passes its limit, not even
    // for a moment a crash could make permanent; a log left too large (by a crash or
    // by hand) is halved again until the line fits.
    for (std::uint64_t size = fileSize(path); size + line.size() > kEventLogLimit;) {
        if (!halveEventLog(path)) {
            break;
        }
        const std::uint64_t halved = fileSize(path);
        if (halved >= size) {
            break;
        }
        size = halved;
    }
    return appendBytes(path, line.data(), line.size()) == 0;
}

ResultRecordBytes encodeResultRecord(const TResultRecord& r) {
    ResultRecordBytes b{}; // zero-filled: no stray bytes reach the disk
    putLe32(b.data() + 0, r.LineIndex);
    putLe32(b.data() + 4, r.Result);
    putShortString(b.data() + 8, 8, r.Time);
    putShortString(b.data() + 17, 30, r.DialString);
    putShortString(b.data() + 48, 40, r.Name);
    return b;
}

TResultRecord decodeResultRecord(const std::uint8_t* b) {
    TResultRecord r;
    r.LineIndex = getLe32(b + 0);
    r.Result = getLe32(b + 4);
    r.Time = getShortString(b + 8, 8);
    r.DialString = getShortString(b + 17, 30);
    r.Name = getShortString(b + 48, 40);
    return r;
}

TResultRecord makeResultRecord(int lineIndex, std::int32_t driverResult, const DateTime& end,
                               std::string_view dialString, std::string_view name) {
    TResultRecord r;
    r.LineIndex = lineIndex;
    r.Result = static_cast<std::int8_t>(driverResult & 0xFF);
    r.Time = formatTime(end);
    r.DialString = std::string(dialString);
    r.Name = std::string(name);
    return r;
}

std::string resultLogFolder(std::string_view programDirectory) {
    return paths::resolvePathNoCase(programDirectory, "Log");
}

std::string stateDumpFolder(std::string_view programDirectory) {
    return paths::resolvePathNoCase(programDirectory, "ZNSD");
}

bool AppendResultRecord(const TResultRecord& r, std::string* error) {
    const std::string name = NotifyLogName();
    const std::string folder = resultLogFolder(ProgramDirectory());
    auto fail = [&](const std::string& path, int err) {
        if (error)
            *error = "Ошибка записи журнала результатов \"" + path + "\": " + systemErrorText(err);
        return false;
    };
    if (name.empty() || !paths::isSafeName(name))
        return fail(paths::join(folder, name), EINVAL);
    std::error_code ec;
    std::filesystem::create_directory(folder, ec);
    const ResultRecordBytes bytes = encodeResultRecord(r);
    const std::string path = paths::join(folder, name);
    std::lock_guard lock(resultLogMutex());
    if (const int err = appendBytes(path, bytes.data(), bytes.size()); err != 0)
        return fail(path, err);
    return true;
}

std::vector<TResultRecord> readResultLog(const std::string& path) {
    std::vector<TResultRecord> out;
    const auto data = paths::readFile(path);
    if (!data) {
        return out;
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(data->data());
    for (std::size_t pos = 0; pos + kResultRecordSize <= data->size(); pos += kResultRecordSize) {
        out.push_back(decodeResultRecord(p + pos));
    }
    return out;
}

} // namespace zelan
