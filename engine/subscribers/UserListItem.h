#pragma once
// One subscriber. The stored fields come from the subscriber table; the run fields
// (InCall to Flags) and Marked live only in memory and are zero after every load.
#include "DateTime.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zelan {

struct TTimeWindow {
    bool Active = false;
    DateTime From; // only the time of day counts
    DateTime To;
    bool operator==(const TTimeWindow&) const = default;
};

struct TUserListItem {
    bool Marked = false;
    std::int32_t ID = 0;
    std::string FIO; // at most 40 characters
    std::string TLF; // at most 30 characters
    TTimeWindow TimeWindow;
    std::int32_t Line = -1; // 0-based line index, -1 any line
    std::string Comment;    // at most 50 characters
    std::vector<std::string> Extra;
    std::int32_t ConfirmType = 0; // 0 by pattern, bit 0 touch-tone, bit 1 hang-up
    std::int32_t InCall = 0;
    std::int32_t RecNo = 0; // 0-based record slot in the table
    DateTime LastCallTime;
    std::int32_t Status = 0; // line state code of the last call; 14 = notified
    DateTime NotifiedTime;
    std::int32_t Attempts = 0;
    std::int32_t Flags = 0; // bit 0 driver's flag of the last call, bit 2 repeated run
};

// Items keep their identity for as long as anyone holds them: sorting moves the
// pointers, and a line still calling a deleted subscriber keeps that subscriber alive.
using TUserListItemPtr = std::shared_ptr<TUserListItem>;

inline constexpr int kFioLength = 40;
inline constexpr int kTlfLength = 30;
inline constexpr int kCommentLength = 50;

} // namespace zelan
