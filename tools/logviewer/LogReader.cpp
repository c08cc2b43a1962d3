#include "LogReader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Cp1251.h"
#include "logs/EventLog.h"
#include "texts/LineState.h"

namespace zelan::logviewer {

namespace {

constexpr std::size_t kWindow = 500;
constexpr std::size_t kMinRead = 25;

// Characters first..last (1-based, inclusive) of the window, cut at a zero byte.
std::string slice(const char* window, std::size_t first, std::size_t last) {
    if (last < first)
        return {};
    std::string_view part(window + first - 1, last - first + 1);
    const auto zero = part.find('\0');
    if (zero != std::string_view::npos)
        part = part.substr(0, zero);
    return cp1251::toUtf8(part);
}

} // namespace

std::vector<EventLogRow> parseEventLog(std::string_view bytes) {
    std::vector<EventLogRow> rows;
    std::size_t pos = 0;
    for (;;) {
        if (pos >= bytes.size())
            break;
        char window[kWindow] = {};
        const std::size_t got = std::min(kWindow, bytes.size() - pos);
        std::memcpy(window, bytes.data() + pos, got);
        // A short remainder ends the list (it can hold no whole line).
        if (got <= kMinRead)
            break;
        const void* cr = std::memchr(window, '\r', got);
        if (!cr) {
            pos += kWindow + 1;
            continue;
        }
        const std::size_t i = std::size_t(static_cast<const char*>(cr) - window) + 1;
        rows.push_back({slice(window, 1, 20), slice(window, 25, 45), slice(window, 46, i - 1)});
        pos += i;
    }
    return rows;
}

std::string resultText(int code, const ResultTexts& texts) {
    if (code >= 0 && code < int(texts.size()))
        return texts[std::size_t(code)];
    // A disabled line reads as result 1 does; the busy-signal analysis by its state
    // text: both in the operator's language, not the driver's constant names.
    if (code == -1 && texts.size() > 1)
        return texts[1];
    if (code == 17)
        if (const auto look = zelan::lineStateLook(code, true))
            return look->Text;
    return zelan::lineStateName(code);
}

std::vector<ResultLogRow> parseResultLog(std::string_view bytes, const ResultTexts& texts) {
    std::vector<ResultLogRow> rows;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = 0; at + kResultRecordSize <= bytes.size(); at += kResultRecordSize) {
        const TResultRecord r = decodeResultRecord(p + at);
        rows.push_back({r.Name, std::to_string(std::int64_t(r.LineIndex) + 1), r.DialString,
                        resultText(r.Result, texts), r.Time});
    }
    return rows;
}

std::optional<std::string> readLogFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        data.append(buf, std::size_t(n));
    }
    ::close(fd);
    return data;
}

} // namespace zelan::logviewer
