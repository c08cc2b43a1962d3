#pragma once
// What the log viewer lists: the rows of the event log and of a run's result log,
// texts in UTF-8. Both logs are only read.
#include <array>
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

// The whole file, opened read-only; nothing when it cannot be read.
std::optional<std::string> readLogFile(const std::string& path);

} // namespace zelan::logviewer
