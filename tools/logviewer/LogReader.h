#pragma once
// What the log viewer lists: the rows of the event log and of a run's result log,
// texts in UTF-8. Both logs are only read.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelan::logviewer {

// One event log line: date and time, a blank and the user name, a blank and the text.
struct EventLogRow {
    std::string dateTime;
    std::string user;
    std::string text;
    bool operator==(const EventLogRow&) const = default;
};

// Walks the log in windows of 500 bytes: a window of more than 25 bytes that holds a
// CR gives one row and the walk goes on after the CR; a window without one gives no
// row and the walk skips 501 bytes. A last line without its CR is not shown.
std::vector<EventLogRow> parseEventLog(std::string_view bytes);

// The result texts of codes 0 to 15; other codes (16, 17, -1, anything) take the line
// state name of the code, or the code in decimal when there is none.
using ResultTexts = std::array<std::string, 16>;
std::string resultText(int code, const ResultTexts& texts);

// One row per whole 92-byte record: subscriber, line number (1-based), dial string,
// result text, time. A partial last record is ignored.
using ResultLogRow = std::array<std::string, 5>;
std::vector<ResultLogRow> parseResultLog(std::string_view bytes, const ResultTexts& texts);

// A log listed without being held in memory: the file stays open, a result log's rows
// are its whole records, an event log's rows are found in one pass over the file in
// blocks and kept as their places in it (8 bytes a row); a row's texts are read from
// the file when the row is shown. Memory grows with the rows, never with the bytes.
class LogRows {
public:
    static constexpr int kColumns = 5;
    using Row = std::array<std::string, kColumns>;

    // Nothing when the file cannot be opened or read.
    static std::optional<LogRows> openEventLog(const std::string& path);
    static std::optional<LogRows> openResultLog(const std::string& path, const ResultTexts& texts);

    std::size_t size() const { return count_; }
    // The texts of row i; empty texts when the file no longer holds it.
    Row row(std::size_t i) const;
    // The memory the index takes, in bytes.
    std::size_t indexBytes() const { return starts_.capacity() * sizeof(std::uint64_t); }

private:
    enum class Kind { Event, Result };
    LogRows(std::shared_ptr<const int> fd, Kind kind) : fd_(std::move(fd)), kind_(kind) {}

    std::shared_ptr<const int> fd_; // closed with the last copy
    Kind kind_;
    std::size_t count_ = 0;
    std::vector<std::uint64_t> starts_; // event log: where each row's window begins
    ResultTexts texts_;
};

} // namespace zelan::logviewer
