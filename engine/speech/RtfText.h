#pragma once
// The text message files: rich text (RTF) in the Cyrillic code page. Only the text
// and its paragraphs are kept; fonts, colours and pictures of files from other
// editors are read past.
#include <optional>
#include <string>
#include <string_view>

namespace zelan {

// An RTF document holding the UTF-8 text; "\n" separates paragraphs. Characters
// of code page 1251 are written as \'xx, others as \uN.
std::string RtfFromText(std::string_view utf8);

// The UTF-8 text of an RTF document, paragraphs separated by "\n"; nullopt when
// the data is no RTF document.
std::optional<std::string> TextFromRtf(std::string_view rtf);

} // namespace zelan
