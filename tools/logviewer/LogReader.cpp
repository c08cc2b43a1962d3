/*
 * Reads the two kinds of log as rows of UTF-8 text. An event log is walked in windows of up to 500
 * bytes, and each row ends at the first CR in its window. The same walk drives parseEventLog over
 * bytes in memory and LogRows::openEventLog over a file through BlockReader, where only each row's
 * start is kept. A result log is made of fixed-size records, so its row count comes from the file
 * size and a row is read at its offset. LogRows keeps the descriptor in a shared_ptr and rereads a
 * row's bytes on every row() call.
 */
#include "LogReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
    // Empty when last comes before first. Example: a CR at position 46 asks for text 46..45, which
    // gives an empty text.
    if (last < first)
        return {};
    std::string_view part(window + first - 1, last - first + 1);
    // A zero byte ends the text. This also stops at the zero-filled part of a window beyond the
    // bytes read.
    const auto zero = part.find('\0');
    if (zero != std::string_view::npos)
        part = part.substr(0, zero);
    return cp1251::toUtf8(part);
}

// The event log's walk over any source of bytes: `readAt(pos, window)` fills up to
// 500 bytes at pos and gives the count; `row(pos, window, cr)` is called for each row.
template <class ReadAt, class OnRow> void walkEventLog(ReadAt readAt, OnRow row) {
    std::uint64_t pos = 0;
    for (;;) {
        // Zero-filled on each pass, so the bytes past got read as zeros for slice.
        char window[kWindow] = {};
        const std::size_t got = readAt(pos, window);
        // A short remainder ends the list (it can hold no whole line).
        if (got <= kMinRead)
            break;
        const void* cr = std::memchr(window, '\r', got);
        if (!cr) {
            pos += kWindow + 1;
            continue;
        }
        // i is the CR's 1-based position. Example: a CR at index 60 gives i 61, and the next row
        // starts just after the CR.
        const std::size_t i = std::size_t(static_cast<const char*>(cr) - window) + 1;
        row(pos, window, i);
        pos += i;
    }
}

EventLogRow eventRow(const char* window, std::size_t cr) {
    // Fixed columns: 1 to 20 are the date and time, 25 to 45 the user, and 46 up to the byte
    // before the CR the text. Bytes 21 to 24 are not read.
    return {slice(window, 1, 20), slice(window, 25, 45), slice(window, 46, cr - 1)};
}

// The texts of one whole result record, as both the parser and the listed file show it.
ResultLogRow resultRow(const std::uint8_t* record, const ResultTexts& texts) {
    const TResultRecord r = decodeResultRecord(record);
    // The line index is widened to 64 bits before the +1, so the sum is computed in 64 bits.
    return {r.Name, std::to_string(std::int64_t(r.LineIndex) + 1), r.DialString,
            resultText(r.Result, texts), r.Time};
}

std::size_t preadAll(int fd, char* data, std::size_t size, std::uint64_t offset) {
    std::size_t done = 0;
    // The loop is needed because pread may return fewer bytes than asked. It retries on EINTR and
    // stops at end of file (0) or any other error, returning what it read.
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

// A file read forward in large blocks, served a window at a time.
class BlockReader {
public:
    explicit BlockReader(int fd) : fd_(fd), block_(kBlock) {}
    std::size_t operator()(std::uint64_t pos, char* window) {
        // A new block is read when the window is not wholly inside the current one. The exception
        // is a block that already reached end of file with pos inside it: there are no more bytes
        // to fetch.
        if (pos < start_ || pos + kWindow > start_ + length_) {
            if (!(ended_ && pos >= start_ && pos <= start_ + length_)) {
                start_ = pos;
                length_ = preadAll(fd_, block_.data(), block_.size(), pos);
                ended_ = length_ < block_.size();
            }
        }
        // Gives 0 past the block's end and at most kWindow bytes otherwise. A short count near end
        // of file is what ends the walk.
        const std::size_t got =
            pos >= start_ + length_ ? 0 : std::min<std::uint64_t>(kWindow, start_ + length_ - pos);
        std::memcpy(window, block_.data() + (pos - start_), got);
        return got;
    }

private:
    static constexpr std::size_t kBlock = 1 << 20;
    int fd_;
    std::vector<char> block_;
    std::uint64_t start_ = 0;
    std::size_t length_ = 0;
    bool ended_ = false;
};

std::shared_ptr<const int> openReadOnly(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    // The descriptor is closed only when the last LogRows copy sharing it is destroyed.
    return std::shared_ptr<const int>(new int(fd), [](const int* p) {
        ::close(*p);
        delete p;
    });
}

} // namespace

std::vector<EventLogRow> parseEventLog(std::string_view bytes) {
    std::vector<EventLogRow> rows;
    walkEventLog(
        [&](std::uint64_t pos, char* window) {
            if (pos >= bytes.size())
                return std::size_t{0};
            const std::size_t got = std::min<std::size_t>(kWindow, bytes.size() - pos);
            std::memcpy(window, bytes.data() + pos, got);
            return got;
        },
        [&](std::uint64_t, const char* window, std::size_t cr) {
            rows.push_back(eventRow(window, cr));
        });
    return rows;
}

std::string resultText(int code, const ResultTexts& texts) {
    // Codes 0 to 15 index the table directly.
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
    // Only whole records are read. Example: with 92-byte records and 200 bytes, there are 2 rows
    // and the last 16 bytes are ignored.
    for (std::size_t at = 0; at + kResultRecordSize <= bytes.size(); at += kResultRecordSize)
        rows.push_back(resultRow(p + at, texts));
    return rows;
}

std::optional<LogRows> LogRows::openEventLog(const std::string& path) {
    auto fd = openReadOnly(path);
    if (!fd)
        return std::nullopt;
    LogRows rows(fd, Kind::Event);
    walkEventLog(BlockReader(*fd),
                 [&](std::uint64_t pos, const char*, std::size_t) { rows.starts_.push_back(pos); });
    rows.starts_.shrink_to_fit();
    rows.count_ = rows.starts_.size();
    return rows;
}

std::optional<LogRows> LogRows::openResultLog(const std::string& path, const ResultTexts& texts) {
    auto fd = openReadOnly(path);
    struct stat st {};
    if (!fd || ::fstat(*fd, &st) != 0)
        return std::nullopt;
    LogRows rows(fd, Kind::Result);
    rows.texts_ = texts;
    // Rows are counted once, from the file size. Bytes appended later are not listed, and records
    // the file has since lost come back as empty texts.
    rows.count_ = std::size_t(st.st_size) / kResultRecordSize;
    return rows;
}

LogRows::Row LogRows::row(std::size_t i) const {
    if (i >= count_)
        return {};
    if (kind_ == Kind::Result) {
        std::array<char, kResultRecordSize> bytes{};
        // A short read, from a file that has shrunk, gives empty texts rather than a partial
        // record.
        if (preadAll(*fd_, bytes.data(), bytes.size(), std::uint64_t(i) * kResultRecordSize) !=
            bytes.size())
            return {};
        return resultRow(reinterpret_cast<const std::uint8_t*>(bytes.data()), texts_);
    }
    char window[kWindow] = {};
    // The row's window is reread from its recorded start. If the file has changed and the window
    // holds no CR or too few bytes, empty texts come back.
    const std::size_t got = preadAll(*fd_, window, kWindow, starts_[i]);
    const void* cr = std::memchr(window, '\r', got);
    if (got <= kMinRead || !cr)
        return {};
    const EventLogRow r = eventRow(window, std::size_t(static_cast<const char*>(cr) - window) + 1);
    // Only three columns are filled for an event log. The last two stay empty, and the window
    // hides them with width 0.
    return {r.dateTime, r.user, r.text, {}, {}};
}

} // namespace zelan::logviewer
