#pragma once
// Cutting UTF-8 text to a number of characters, never inside a character: the
// fixed-width fields of logs, caches and tables count characters, not bytes.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelan {

// The first `count` characters of a UTF-8 text.
std::string CutChars(std::string_view utf8, std::size_t count);

} // namespace zelan
