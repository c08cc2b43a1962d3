#pragma once
// The event log (one CP1251 text line per event, ended by a lone CR) and the run's
// result log (92-byte records), both in the program folder. The window thread and
// the run's worker write them; every call here is safe from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "DateTime.h"

namespace zelan {

// Globals naming the program folder and the log files.
std::string ProgramDirectory(); // empty before start-up sets it
void setProgramDirectory(std::string dir);
std::string SysLogFileName(); // "ZelanSys.log" until start-up names it after the product
void setSysLogFileName(std::string name);
std::string DllLogFileName(); // "ZelanDll.log" likewise
void setDllLogFileName(std::string name);
// The program folder's "Log" folder of result logs, in the letter case it has there.
std::string resultLogFolder(std::string_view programDirectory);
// Its "ZNSD" folder of state dumps likewise.
std::string stateDumpFolder(std::string_view programDirectory);
std::string NotifyLogName(); // the current run's result log, set by the run's worker
void setNotifyLogName(std::string name);
// "yyyymmdd_hhnnss_zzz.log" for a run started at `start`.
std::string notifyLogNameFor(const DateTime& start);

// The logged-in user's name written into every event log line (empty: none).
void setLogUserName(std::string name);
std::string logUserName();

// Levels: 0 run start notes, 1 start, logins, lists; 2 errors, refusals, closing;
// 3 notification events; -1 is written as 9.
inline constexpr int kLogLevelNotes = 0;
inline constexpr int kLogLevelInfo = 1;
inline constexpr int kLogLevelError = 2;
inline constexpr int kLogLevelNotify = 3;

inline constexpr std::uint64_t kEventLogLimit = 102400;
inline constexpr std::size_t kLogTextLimit = 80;

// A text of more than 80 characters becomes its first 3, "..." and its last 70.
std::string shortenLogText(std::string_view utf8);
// One event log line as stored (CP1251 bytes, CR at the end). A control character in
// the user name or the text (CR, LF, ...) is written as '?': no text forges a line.
std::string formatEventLogLine(const DateTime& t, int level, std::string_view user,
                               std::string_view text);
// Appends one line to ProgramDirectory/SysLogFileName. When the line would take the
// log past 102400 bytes, the older half is dropped first (again while it would still
// not fit). Failures are silent (false).
bool WriteLog(std::string_view text, int level);
// The halving step alone: the file keeps what follows the first CR at or after its
// middle, written to a new file renamed over the old one. False when it is left as
// it was (no CR after the middle, or the file cannot be read or replaced).
bool halveEventLog(const std::string& path);

// One finished call of a run, texts in UTF-8.
struct TResultRecord {
    std::int32_t LineIndex = 0; // 0-based
    std::int32_t Result = 0;    // TLineState
    std::string Time;           // up to 8 characters
    std::string DialString;     // up to 30
    std::string Name;           // up to 40

    bool operator==(const TResultRecord&) const = default;
};
inline constexpr std::size_t kResultRecordSize = 92;
using ResultRecordBytes = std::array<std::uint8_t, kResultRecordSize>;

// Zero-filled, then the fields (short texts: length byte + fixed area).
ResultRecordBytes encodeResultRecord(const TResultRecord& r);
TResultRecord decodeResultRecord(const std::uint8_t* bytes);
// The record of a call that ended at `end`: the driver's result taken as a signed
// byte, the time as "hh:nn:ss".
TResultRecord makeResultRecord(int lineIndex, std::int32_t driverResult, const DateTime& end,
                               std::string_view dialString, std::string_view name);
// Appends to ProgramDirectory/Log/NotifyLogName, creating the folder and the file.
// The record goes in whole or not at all; on a failure `error` gets the Russian text
// of what failed and where.
bool AppendResultRecord(const TResultRecord& r, std::string* error = nullptr);
// Every whole record of a result log (a partial last record is ignored).
std::vector<TResultRecord> readResultLog(const std::string& path);

} // namespace zelan
