#pragma once
// The one code set of line states and call results (TLineState, -1 to 17), shared
// by the driver's line states, the status rows, a subscriber's last result and the
// result log: its status texts and colours and its name tables.
#include <cstdint>
#include <optional>
#include <string>

namespace zelan {

struct LanguageTexts;

using TLineState = std::int32_t;
inline constexpr TLineState kLineStateMin = -1;
inline constexpr TLineState kLineStateMax = 17;

struct TRgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const TRgb&) const = default;
};
inline constexpr TRgb kRgbRed{255, 0, 0};
inline constexpr TRgb kRgbYellow{255, 255, 0};
inline constexpr TRgb kRgbLime{0, 255, 0};
inline constexpr TRgb kRgbGrey{128, 128, 128};
inline constexpr TRgb kRgbSilver{192, 192, 192};
inline constexpr TRgb kRgbBlack{0, 0, 0};
inline constexpr TRgb kRgbPaleBlue{230, 246, 253};

// What a line's status panel shows.
struct TLineStateLook {
    std::string Text;
    TRgb Background;
    TRgb Font;
    bool operator==(const TLineStateLook&) const = default;
};

// The status text (a language text) and colours of a state; `seized` tells a line
// that is not ready (0) from a disabled one. Nothing for a code outside -1..17: the
// panel keeps what it showed.
std::optional<TLineStateLook> lineStateLook(TLineState code, bool seized);
std::optional<TLineStateLook> lineStateLook(TLineState code, bool seized, const LanguageTexts& t);

// LineStateNames (19 entries, index = code + 1). Any other code gives its number.
std::string lineStateName(TLineState code);
// ResultStateTexts (16 entries, index = result code 0 to 15); other codes give
// their LineStateNames text.
std::string resultStateText(TLineState code);
// CommandResultNames (6) and InitResultNames (3); other indexes give their number.
std::string commandResultName(int index);
std::string initResultName(int index);

// The language replaces the Russian entries of LineStateNames and InitResultNames.
void applyLineStateLanguage(const LanguageTexts& t);
// Back to the built-in tables.
void resetLineStateNames();

} // namespace zelan
