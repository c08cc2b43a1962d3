#pragma once
// Windows-1251 on disk, UTF-8 in memory.
#include <cstddef>
#include <string>
#include <string_view>

namespace zelan::cp1251 {

// Appends one character in UTF-8 (the code page tables' common output).
void appendUtf8(std::string& out, char32_t cp);

// CP1251 bytes to UTF-8. Every byte maps; 0x98, unassigned, maps to U+0098 so the page round-trips.
std::string toUtf8(std::string_view cp);

// UTF-8 to CP1251. Characters the code page lacks and malformed sequences become '?'.
std::string fromUtf8(std::string_view utf8);

// Reads a fixed field: the text stops at the first NUL or at the field's end.
std::string readField(const void* data, std::size_t size);

// Writes a fixed field: encodes, cuts to `size` bytes (CP1251 is one byte a character,
// so the cut never splits one) and pads with NUL. Returns false when the text was cut.
bool writeField(void* data, std::size_t size, std::string_view utf8);

// Upper / lower case of a UTF-8 text for the Latin and Cyrillic letters of the code page.
std::string toUpper(std::string_view utf8);
std::string toLower(std::string_view utf8);

// Case-insensitive equality as the Windows profile and registry calls compare names.
bool equalsNoCase(std::string_view a, std::string_view b);

// Number of CP1251 bytes a UTF-8 text takes.
std::size_t encodedLength(std::string_view utf8);

} // namespace zelan::cp1251
