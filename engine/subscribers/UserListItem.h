#pragma once
// One subscriber. The stored fields come from the subscriber table; the run fields
// (LastCallTime, NotifiedTime, InCall, Status, Attempts, Flags) and Marked live only in
// memory and are zero after every load.
#include "DateTime.h"
#include "ItemText.h"
#include "PackedDateTime.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace zelan {

struct TTimeWindow {
    bool Active = false;
    TPackedDateTime From; // only the time of day counts
    TPackedDateTime To;
    bool operator==(const TTimeWindow&) const = default;
};

// The members are ordered largest first, so that no padding lies between them: a
// table of a million subscribers holds a million of these.
struct TUserListItem {
    TItemText FIO;     // at most 40 characters
    TItemText TLF;     // at most 30 characters
    TItemText Comment; // at most 50 characters
    std::vector<std::string> Extra;
    // When the last call ended on the steady clock (ms), the least value before: the
    // retry interval runs on it, whatever the wall clock does.
    std::int64_t LastCallMs = std::numeric_limits<std::int64_t>::min();
    TTimeWindow TimeWindow;
    TPackedDateTime LastCallTime;
    TPackedDateTime NotifiedTime;
    std::int32_t ID = 0;
    std::int32_t Line = -1;       // 0-based line index, -1 any line
    std::int32_t ConfirmType = 0; // 0 by pattern, bit 0 touch-tone, bit 1 hang-up
    std::int32_t InCall = 0;
    std::int32_t RecNo = 0;  // 0-based record slot in the table
    std::int32_t Status = 0; // line state code of the last call; 14 = notified
    std::int32_t Attempts = 0;
    std::int32_t Flags = 0; // bit 0 driver's flag of the last call, bit 2 repeated run
    bool Marked = false;
};

// Items keep their identity for as long as anyone holds them: sorting moves the
// pointers, and a line still calling a deleted subscriber keeps that subscriber alive.
using TUserListItemPtr = std::shared_ptr<TUserListItem>;

inline constexpr int kFioLength = 40;
inline constexpr int kTlfLength = 30;
inline constexpr int kCommentLength = 50;

} // namespace zelan
