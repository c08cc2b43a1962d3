#pragma once
// "Locale comparison": Russian collation of UTF-8 texts (QCollator).
#include <string_view>

namespace zelan {
// <0, 0, >0 like strcmp; case-insensitive like the Windows AnsiCompareText.
int localeCompare(std::string_view a, std::string_view b);
// Case-sensitive, like AnsiCompareStr.
int localeCompareCase(std::string_view a, std::string_view b);
} // namespace zelan
