#pragma once
// The text message files: rich text (RTF) in the Cyrillic code page. A message keeps
// its paragraphs (alignment, indents) and its runs of characters (font, size, bold,
// italic, underline, strike-out, text and background colour). Files of other editors
// are read as their writers meant: bytes in the code page of their font or document,
// the character formats of their styles, table cells apart by tabs and rows as
// paragraphs, list bullets and numbers as text; hidden text, pictures and the like are
// read past. The reader takes outside bytes: its memory and work are bounded by the
// input's size.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelan {

// A colour as 0xRRGGBB.
using TRtfColor = std::uint32_t;

struct TRtfCharFormat {
    std::string Font;   // the family; empty: the document's default
    int HalfPoints = 0; // the size in half points; 0: the default
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool Strike = false;
    std::optional<TRtfColor> Color;      // the text colour; none: automatic
    std::optional<TRtfColor> Background; // the highlight; none: no highlight
    bool operator==(const TRtfCharFormat&) const = default;
};

struct TRtfRun {
    TRtfCharFormat Format;
    std::string Text; // UTF-8; U+2028 is a line break inside the paragraph
    bool operator==(const TRtfRun&) const = default;
};

enum class TRtfAlign { Left, Center, Right, Justify };

struct TRtfParagraph {
    TRtfAlign Align = TRtfAlign::Left;
    int LeftIndent = 0, RightIndent = 0, FirstIndent = 0; // twips
    std::vector<TRtfRun> Runs;
    // The format of the paragraph mark: what an empty paragraph is typed in.
    TRtfCharFormat Mark;
    bool operator==(const TRtfParagraph&) const = default;
};

struct TRichText {
    std::vector<TRtfParagraph> Paragraphs;
    // Paragraphs joined by "\n"; line breaks become "\n" too.
    std::string PlainText() const;
    bool operator==(const TRichText&) const = default;
};

// Bounds of the reader: fonts and colours beyond these are not kept; group nesting
// beyond the depth keeps the innermost kept group's format.
inline constexpr std::size_t kRtfMaxFonts = 1024;
inline constexpr std::size_t kRtfMaxColors = 1024;
inline constexpr std::size_t kRtfMaxFontName = 128;
inline constexpr std::size_t kRtfMaxDepth = 256;
// Sizes the editor can draw: 1 to 1638 points.
inline constexpr int kRtfMinHalfPoints = 2;
inline constexpr int kRtfMaxHalfPoints = 3276;
// RTF's own size where a document gives none: 12 points.
inline constexpr int kRtfDefaultHalfPoints = 24;

// An RTF document of the rich text. Characters of code page 1251 are written as
// \'xx, others as \uN; `defaultFont` names font 0 (the runs without a font).
std::string RtfFromRichText(const TRichText& text, const std::string& defaultFont = "Arial");
// The rich text of an RTF document; nullopt when the data is no RTF document.
std::optional<TRichText> RichTextFromRtf(std::string_view rtf);

// The same for plain text: "\n" separates paragraphs.
std::string RtfFromText(std::string_view utf8);
std::optional<std::string> TextFromRtf(std::string_view rtf);

} // namespace zelan
