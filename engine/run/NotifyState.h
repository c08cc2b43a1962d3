#pragma once
// The notification state dump: a run's progress saved by the operator and
// restored by a later run. One 66-byte record per marked row, in list order:
// name (32), number (24), attempts, last result, CR LF. No header.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "subscribers/UserListItem.h"

namespace zelan {

class TUserList;

inline constexpr std::size_t kNotifyStateRecordSize = 66;
inline constexpr std::size_t kNotifyStateNameSize = 32;
inline constexpr std::size_t kNotifyStateNumberSize = 24;
// Values a record may restore; others are ignored.
inline constexpr std::int32_t kMaxRestoredAttempts = 100;

// Texts in UTF-8, as stored: cut to their fields.
struct TNotifyStateRecord {
    std::string Name;
    std::string Number;
    std::int32_t Attempts = 0;
    std::int32_t Status = 0;
    bool operator==(const TNotifyStateRecord&) const = default;
};

std::array<std::uint8_t, kNotifyStateRecordSize>
encodeNotifyStateRecord(const TNotifyStateRecord& r);
TNotifyStateRecord decodeNotifyStateRecord(const std::uint8_t* bytes);

// The rows are the list's items in list order. Saving writes one record per marked
// row; false when the file cannot be written, with the system's reason in Russian in
// `error` when given (an old file of that name then stays as it was).
bool SaveNotifyState(const std::string& fileName, const std::vector<const TUserListItem*>& rows,
                     std::string* error = nullptr);
// Reads one record per marked row, in list order, until the file runs short, and
// restores each into the first row not yet restored whose name and number equal the
// record's, compared as stored (a name or
// number longer than its field matches by its stored prefix). An attempt count
// outside 0..100 or a result outside -1..17 is ignored. Returns the number of rows
// restored, -1 when the file cannot be read.
int LoadNotifyState(const std::string& fileName, const std::vector<TUserListItem*>& rows);

// The same over the subscriber list, under its lock.
bool SaveNotifyState(const std::string& fileName, const TUserList& list,
                     std::string* error = nullptr);
int LoadNotifyState(const std::string& fileName, TUserList& list);
// The same while the window goes on showing the list: names, numbers and marks are
// read without its lock, so nothing may change them meanwhile (the caller holds back
// whatever would), and attempts and results are set under it a block of records at a
// time, so a paint waits no longer than one block's setting.
int LoadNotifyStateLockingWrites(const std::string& fileName, TUserList& list);

} // namespace zelan
