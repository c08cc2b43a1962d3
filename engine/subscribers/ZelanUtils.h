#pragma once
// Subscriber field routines: the text forms of bound lines and calling time
// windows, the telephone-number key filter and the delimited-field reader.
#include "UserListItem.h"
#include "texts/Utf8Cut.h"

#include <string>
#include <string_view>
#include <vector>

namespace zelan {

// line + 1 in decimal; empty for a negative line (any line).
std::string LineToStr(int line);
// The decimal value - 1; -1 (any line) when the text is no number or the value is
// below 1.
int StrToLine(std::string_view text);
// "8:00 - 17:30": active with both times; empty, one-sided or unreadable: not active.
TTimeWindow ParseTimeWindow(std::string_view text);
// "h:nn - h:nn" when active, else empty.
std::string TimeWindowToStr(const TTimeWindow& window);
// The table fields of an item in field order: ID, FIO, TLF, TIME, LINE, COMMENT,
// CONFIRMTYPE, then the extra columns.
std::vector<std::string> ItemToStrings(const TUserListItem& item);
// Key filter of the telephone-number edits (character 22, the paste key, refused).
bool IsPhoneKey(char32_t key);
std::string PhoneKeysHint();
// Field n (0-based) of the text split at every occurrence of the delimiter. A text
// without the delimiter has no fields; `field` is left unchanged when n is missing.
bool GetField(std::string_view delimiter, std::string_view text, int n, std::string& field);
// The text without leading and trailing blanks, tabs and line ends.
std::string Trim(std::string_view text);

} // namespace zelan
