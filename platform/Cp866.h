#pragma once
// Code page 866 (DOS Cyrillic) to UTF-8, for text files written by DOS programs.
#include <string>
#include <string_view>

namespace zelan::cp866 {

// Every byte maps: 0x00-0x7F as ASCII, the upper half by the code page's table.
std::string toUtf8(std::string_view cp);

// The Unicode character of one byte.
char32_t toUnicode(unsigned char byte);

} // namespace zelan::cp866
